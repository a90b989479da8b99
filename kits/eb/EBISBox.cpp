/*
 * Answers cell-type and moment queries for one phase (and optionally one component) of a shared
 * geometry level, reading the level's volume fractions, apertures and cut-cell records. Each cell
 * holds at most one VoF. Stored moments are phase-0 values in physical units, and the methods
 * convert them to the requested phase and to units relative to the cell. VoFIterator collects the
 * uncovered cells of a set for traversal.
 */
#include "EBISBox.h"

#include <algorithm>
#include <cmath>

EBISBox::EBISBox(std::shared_ptr<const GeometryLevel> level, int phase, int c, const Box& r)
  : geom(std::move(level)), phaseNo(phase), comp(c), region(r)
{
}

bool EBISBox::isRegular(const IntVect& iv) const
{
  return geom->inSpace(iv, phaseNo, comp) && !geom->isCut(iv);
}

bool EBISBox::isCovered(const IntVect& iv) const { return !geom->inSpace(iv, phaseNo, comp); }

bool EBISBox::isIrregular(const IntVect& iv) const
{
  return geom->inSpace(iv, phaseNo, comp) && geom->isCut(iv);
}

bool EBISBox::isAllRegular() const
{
  // Cells outside the domain are not checked, so a region that reaches past the domain can still
  // count as all regular.
  for (BoxIterator bit(region & geom->domain); bit.ok(); ++bit) {
    if (!isRegular(bit())) {
      return false;
    }
  }
  return true;
}

Vector<VolIndex> EBISBox::getVoFs(const IntVect& iv) const
{
  Vector<VolIndex> v;
  if (!isCovered(iv)) {
    v.emplace_back(iv, 0);
  }
  return v;
}

IntVectSet EBISBox::getIrregIVS(const Box& box) const
{
  IntVectSet s;
  for (BoxIterator bit(box & region & geom->domain); bit.ok(); ++bit) {
    if (isIrregular(bit())) {
      s |= bit();
    }
  }
  return s;
}

EBGraph EBISBox::getEBGraph() const { return EBGraph(*this); }

Real EBISBox::volFrac(const VolIndex& vof) const
{
  const IntVect& iv = vof.gridIndex();
  return isCovered(iv) ? 0.0 : geom->kappa(iv, phaseNo);
}

RealVect EBISBox::centroid(const VolIndex& vof) const
{
  const IntVect& iv = vof.gridIndex();
  if (!isIrregular(iv)) {
    return RealVect::Zero;
  }
  const CutCell& c = geom->cut(iv);
  RealVect centre = geom->origin + (RealVect(iv) + RealVect::Unit * 0.5) * geom->dx;
  RealVect pos = c.centroid0;
  // Phase 1's centroid follows from the cell centre being the kappa-weighted mean of both phases'
  // centroids: centre 0, phase-0 centroid -0.2 and k0 0.5 give (0 + 0.1)/0.5 = 0.2.
  if (phaseNo == 1) {
    Real k0 = geom->kappa(iv, 0);
    pos = (centre - c.centroid0 * k0) / (1.0 - k0);
  }
  return (pos - centre) / geom->dx;
}

RealVect EBISBox::bndryCentroid(const VolIndex& vof) const
{
  const IntVect& iv = vof.gridIndex();
  if (!isIrregular(iv)) {
    return RealVect::Zero;
  }
  RealVect centre = geom->origin + (RealVect(iv) + RealVect::Unit * 0.5) * geom->dx;
  return (geom->cut(iv).bndryCentroid - centre) / geom->dx;
}

Real EBISBox::bndryAreaPhysical(const VolIndex& vof) const
{
  const IntVect& iv = vof.gridIndex();
  return isIrregular(iv) ? geom->cut(iv).area : 0.0;
}

Real EBISBox::bndryArea(const VolIndex& vof) const
{
  // Scales by the largest cell size to the power D-1: with dx 0.1 in 2D, a physical area of 0.05
  // becomes 0.5.
  return bndryAreaPhysical(vof) / std::pow(geom->dx.max(), SpaceDim - 1);
}

RealVect EBISBox::normal(const VolIndex& vof) const
{
  const IntVect& iv = vof.gridIndex();
  if (!isIrregular(iv)) {
    return RealVect::Zero;
  }
  // Stored normals point out of phase 0: into phase 1's fluid.
  RealVect n = geom->cut(iv).normal;
  return phaseNo == 0 ? -n : n;
}

Real EBISBox::areaFrac(const IntVect& iv, int dir, Side::LoHiSide side) const
{
  if (isCovered(iv)) {
    return 0.0;
  }
  IntVect faceCell = side == Side::Lo ? iv : iv + IntVect::basis(dir);
  IntVect other = side == Side::Lo ? iv - IntVect::basis(dir) : iv + IntVect::basis(dir);
  // A face toward a covered neighbour inside the domain is closed, while domain-edge faces keep
  // their stored aperture.
  if (geom->domain.contains(other) && isCovered(other)) {
    return 0.0;
  }
  return geom->alpha(dir, faceCell, phaseNo);
}

Vector<FaceIndex> EBISBox::getFaces(const VolIndex& vof, int dir, Side::LoHiSide side) const
{
  Vector<FaceIndex> faces;
  const IntVect& iv = vof.gridIndex();
  IntVect other = side == Side::Lo ? iv - IntVect::basis(dir) : iv + IntVect::basis(dir);
  if (!geom->domain.contains(other) || isCovered(iv) || isCovered(other)) {
    return faces;
  }
  if (areaFrac(iv, dir, side) > 0.0) {
    faces.emplace_back(vof, VolIndex(other, 0), dir);
  }
  return faces;
}

Real EBISBox::areaFrac(const FaceIndex& face) const
{
  const VolIndex& lo = face.getVoF(Side::Lo);
  const VolIndex& hi = face.getVoF(Side::Hi);
  // When the lo VoF's cell index is negative, the aperture is read from the lo side of the hi cell
  // instead.
  if (lo.cellIndex() >= 0) {
    return areaFrac(lo.gridIndex(), face.direction(), Side::Hi);
  }
  return areaFrac(hi.gridIndex(), face.direction(), Side::Lo);
}

void VoFIterator::define(const IntVectSet& ivs, const EBGraph& graph)
{
  vofs.clear();
  cur = 0;
  for (const IntVect& iv : ivs) {
    if (!graph.isCovered(iv)) {
      vofs.emplace_back(iv, 0);
    }
  }
}
