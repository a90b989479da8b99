/*
 * Geometry helpers for embedded-boundary stencils: cell-centre positions, a test of whether a cell
 * may appear in a stencil, and stencils that sample along the boundary normal or extrapolate from
 * a cell. normalLinePoint follows the normal from a cut cell's boundary centroid to the cell plane
 * k cells away in the normal's largest direction and interpolates there from usable cells.
 * johanStencil asks it for k = 1 and 2 and sets dropOrder if either point fails.
 */
#include "EBArith.h"

#include <algorithm>
#include <cmath>
#include <utility>

RealVect EBArith::getIVLocation(const IntVect& iv, const RealVect& dx, const RealVect& origin)
{
  return origin + (RealVect(iv) + RealVect::Unit * 0.5) * dx;
}

RealVect EBArith::getVofLocation(const VolIndex& vof, const RealVect& dx, const RealVect& origin)
{
  return getIVLocation(vof.gridIndex(), dx, origin);
}

bool EBArith::usable(const IntVect& iv, const EBISBox& ebisBox, const IntVectSet* cfivs)
{
  // A cell is usable only if it lies in the box's region and the domain, is not covered, and is
  // outside cfivs when cfivs is given.
  if (!ebisBox.getRegion().contains(iv) || !ebisBox.getDomain().contains(iv) || ebisBox.isCovered(iv)) {
    return false;
  }
  return cfivs == nullptr || !cfivs->contains(iv);
}

void EBArith::johanStencil(bool& dropOrder, Vector<VoFStencil>& pointStencils, Vector<Real>& distances,
                           const VolIndex& vof, const EBISBox& ebisBox, const RealVect& dx,
                           const IntVectSet& cfivs, int ivar)
{
  dropOrder = false;
  pointStencils.assign(2, VoFStencil());
  distances.assign(2, 0.0);
  for (int k = 1; k <= 2; ++k) {
    if (!normalLinePoint(pointStencils[k - 1], distances[k - 1], k, vof, ebisBox, dx, cfivs, ivar)) {
      dropOrder = true;
      return;
    }
  }
}

bool EBArith::normalLinePoint(VoFStencil& pointStencil, Real& distance, int k, const VolIndex& vof,
                              const EBISBox& ebisBox, const RealVect& dx, const IntVectSet& cfivs, int ivar,
                              bool bShift)
{
  pointStencil.clear();
  distance = 0.0;
  RealVect n = ebisBox.normal(vof);
  const IntVect& iv = vof.gridIndex();
  // A zero normal gives no line to follow.
  if (n.vectorLength() == 0.0) {
    return false;
  }
  // dstar is the normal's largest direction; on a tie the lower index is kept.
  int dstar = 0;
  for (int d = 1; d < SpaceDim; ++d) {
    if (std::fabs(n[d]) > std::fabs(n[dstar])) {
      dstar = d;
    }
  }
  int sgn = n[dstar] > 0.0 ? 1 : -1;
  // Positions in units of the cell size relative to the cell centre.
  RealVect bc = ebisBox.bndryCentroid(vof);
  // s is the physical distance along the normal to the plane. Example: n = (0.6, 0.8), bc = 0, k =
  // 1 and dx = 1 give dstar 1 and s = 1/0.8 = 1.25.
  Real s = (sgn * k - bc[dstar]) * dx[dstar] / n[dstar];
  IntVect lo = iv;
  lo[dstar] += sgn * k;
  // Interpolate over the directions other than dstar.
  Real frac[SpaceDim];
  for (int d = 0; d < SpaceDim; ++d) {
    if (d == dstar) {
      frac[d] = 0.0;
      continue;
    }
    Real t = bc[d] + s * n[d] / dx[d];
    int j0 = static_cast<int>(std::floor(t));
    lo[d] = iv[d] + j0;
    // Continuing the example, t = 1.25*0.6 = 0.75, so the crossing lies three quarters of the way
    // from iv's centre to its neighbour's centre in x.
    frac[d] = t - j0;
  }
  // The square of cells around the crossing, or with bShift the nearest usable one moved by up to
  // one cell in each direction across dstar (the unmoved square first).
  const IntVect corner = IntVect::Unit - IntVect::basis(dstar);
  const Box shifts = bShift ? Box(IntVect::Zero - corner, corner) : Box(IntVect::Zero, IntVect::Zero);
  Vector<std::pair<Real, IntVect>> order;
  for (BoxIterator sit(shifts); sit.ok(); ++sit) {
    Real dist2 = 0.0;
    for (int d = 0; d < SpaceDim; ++d) {
      // Distance from the crossing to the centre of the moved square, in cells.
      Real c = sit()[d] + 0.5 - frac[d];
      // Candidate squares are ranked by how near their centre lies to the crossing; stable_sort
      // keeps iteration order on ties.
      dist2 += d == dstar ? 0.0 : c * c;
    }
    order.emplace_back(dist2, sit());
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<Real, IntVect>& a, const std::pair<Real, IntVect>& b) {
                     return a.first < b.first;
                   });
  bool bFound = false;
  for (std::size_t i = 0; i < order.size() && !bFound; ++i) {
    const IntVect& shift = order[i].second;
    pointStencil.clear();
    bFound = true;
    for (BoxIterator bit(Box(IntVect::Zero, corner)); bit.ok(); ++bit) {
      Real w = 1.0;
      for (int d = 0; d < SpaceDim; ++d) {
        if (d != dstar) {
          // In a moved square f falls outside [0,1], so the weights extrapolate. Example: frac
          // 0.25 with shift +1 gives f = -0.75 and weights 1.75 and -0.75, which still sum to 1.
          Real f = frac[d] - shift[d];
          w *= bit()[d] ? f : 1.0 - f;
        }
      }
      // A cell of the unmoved square with zero weight, which happens when frac is exactly 0, is
      // skipped so that an unusable cell cannot reject the square.
      if (w == 0.0 && shift == IntVect::Zero) {
        continue;
      }
      IntVect cell = lo + shift + bit();
      // One unusable cell rejects the whole square, and the next square in the ranking is tried.
      if (!usable(cell, ebisBox, &cfivs)) {
        bFound = false;
        break;
      }
      pointStencil.add(VolIndex(cell, 0), w, ivar);
    }
  }
  if (!bFound) {
    pointStencil.clear();
    return false;
  }
  distance = s;
  return true;
}

void EBArith::getExtrapolationStencil(VoFStencil& stencil, const RealVect& dist, const RealVect& dx,
                                      const VolIndex& vof, const EBISBox& ebisBox, int noExtrapThisDir,
                                      const IntVectSet& cfivs, int ivar)
{
  stencil.clear();
  const IntVect& iv = vof.gridIndex();
  // Starts from the cell's own value. Each direction adds a first-derivative estimate times
  // dist[d]/dx[d]: a central difference when both neighbours are usable, a one-sided difference
  // when only one is, and nothing when neither is. Example: dist = 0.5 dx with both neighbours
  // usable gives +0.25 on hi and -0.25 on lo.
  stencil.add(vof, 1.0, ivar);
  for (int d = 0; d < SpaceDim; ++d) {
    if (d == noExtrapThisDir || dist[d] == 0.0) {
      continue;
    }
    IntVect lo = iv - IntVect::basis(d);
    IntVect hi = iv + IntVect::basis(d);
    bool bLo = usable(lo, ebisBox, &cfivs);
    bool bHi = usable(hi, ebisBox, &cfivs);
    Real f = dist[d] / dx[d];
    if (bLo && bHi) {
      stencil.add(VolIndex(hi, 0), 0.5 * f, ivar);
      stencil.add(VolIndex(lo, 0), -0.5 * f, ivar);
    } else if (bHi) {
      stencil.add(VolIndex(hi, 0), f, ivar);
      stencil.add(vof, -f, ivar);
    } else if (bLo) {
      stencil.add(vof, f, ivar);
      stencil.add(VolIndex(lo, 0), -f, ivar);
    }
  }
}
