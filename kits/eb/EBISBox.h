#ifndef KORVEL_EB_EBISBOX_H
#define KORVEL_EB_EBISBOX_H

#include "FaceIndex.h"
#include "GeometryLevel.h"
#include "IntVectSet.h"
#include "ProblemDomain.h"

#include <memory>

class EBGraph;

/**
 * The embedded-boundary view of one region of one level for one connected
 * component (or a whole phase): cell types, VoFs and their moments. Every
 * cell holds at most one VoF (number 0).
 *
 * Units: centroids are relative to the cell centre in units of the cell
 * size; bndryArea is the physical boundary area divided by (largest cell
 * size)^(D-1); normal is the unit normal pointing into the VoF's own fluid.
 */
class EBISBox
{
public:
  EBISBox() = default;
  EBISBox(std::shared_ptr<const GeometryLevel> level, int phase, int comp, const Box& region);

  const Box& getRegion() const { return region; }
  ProblemDomain getDomain() const { return ProblemDomain(geom->domain); }
  const RealVect& dx() const { return geom->dx; }
  const RealVect& origin() const { return geom->origin; }
  int phase() const { return phaseNo; }
  /// The connected component (-1: the whole phase).
  int component() const { return comp; }
  bool isDefined() const { return static_cast<bool>(geom); }

  bool isRegular(const IntVect& iv) const;
  bool isCovered(const IntVect& iv) const;
  bool isIrregular(const IntVect& iv) const;
  /// No cut or covered cell in the region.
  bool isAllRegular() const;
  int numVoFs(const IntVect& iv) const { return isCovered(iv) ? 0 : 1; }
  Vector<VolIndex> getVoFs(const IntVect& iv) const;
  /// The cut cells of the component inside a box (clipped to the region).
  IntVectSet getIrregIVS(const Box& box) const;
  EBGraph getEBGraph() const;

  Real volFrac(const VolIndex& vof) const;
  RealVect centroid(const VolIndex& vof) const;
  RealVect bndryCentroid(const VolIndex& vof) const;
  Real bndryArea(const VolIndex& vof) const;
  /// Physical boundary area.
  Real bndryAreaPhysical(const VolIndex& vof) const;
  RealVect normal(const VolIndex& vof) const;

  /// The faces to the neighbouring VoF on one side: none at the domain edge or toward a covered cell.
  Vector<FaceIndex> getFaces(const VolIndex& vof, int dir, Side::LoHiSide side) const;
  Real areaFrac(const FaceIndex& face) const;
  /// Aperture of the face on one side of a cell, domain faces included; 0 for a covered cell.
  Real areaFrac(const IntVect& iv, int dir, Side::LoHiSide side) const;

  /// The level geometry (shared).
  const GeometryLevel& level() const { return *geom; }
  const std::shared_ptr<const GeometryLevel>& levelPtr() const { return geom; }

private:
  std::shared_ptr<const GeometryLevel> geom;
  int phaseNo = 0;
  int comp = -1;
  Box region;
};

/// The VoF graph of an EBISBox (here the same view).
class EBGraph
{
public:
  EBGraph() = default;
  explicit EBGraph(const EBISBox& b) : ebis(b) {}
  const EBISBox& getEBISBox() const { return ebis; }
  bool isCovered(const IntVect& iv) const { return ebis.isCovered(iv); }
  bool isRegular(const IntVect& iv) const { return ebis.isRegular(iv); }
  bool isIrregular(const IntVect& iv) const { return ebis.isIrregular(iv); }
  Vector<VolIndex> getVoFs(const IntVect& iv) const { return ebis.getVoFs(iv); }
  const Box& getRegion() const { return ebis.getRegion(); }

private:
  EBISBox ebis;
};

/// Visits the VoFs of a set of cells in scan order (covered cells have none).
class VoFIterator
{
public:
  VoFIterator() = default;
  VoFIterator(const IntVectSet& ivs, const EBGraph& graph) { define(ivs, graph); }
  void define(const IntVectSet& ivs, const EBGraph& graph);
  void reset() { cur = 0; }
  bool ok() const { return cur < vofs.size(); }
  void operator++() { ++cur; }
  const VolIndex& operator()() const { return vofs[cur]; }
  const Vector<VolIndex>& getVector() const { return vofs; }
  int size() const { return static_cast<int>(vofs.size()); }

private:
  Vector<VolIndex> vofs;
  std::size_t cur = 0;
};

#endif
