#ifndef KORVEL_EB_EBLEVELGRID_H
#define KORVEL_EB_EBLEVELGRID_H

#include "EBISLayout.h"
#include "IntVectSet.h"
#include "LayoutData.h"
#include "RefCountedPtr.h"

/**
 * The boxes, EB layout and domain of one level, with the coarse-fine cells of
 * each box: the cells within CF_WIDTH cells of the box (faces, edges and
 * corners) that lie in the domain but in no box of the level. The width is
 * the reach of the kit's stencils (EBArith::johanStencil reaches 3 cells from
 * its cut cell), so a stencil that avoids these cells uses only cells of the
 * level. The sets are built once per box list and domain and shared by every
 * level grid made on them while one of them lives.
 */
class EBLevelGrid
{
public:
  /// Width of the coarse-fine cell sets.
  static constexpr int CF_WIDTH = 3;

  EBLevelGrid() = default;
  EBLevelGrid(const DisjointBoxLayout& grids, const EBISLayout& ebisl, const ProblemDomain& domain)
  {
    define(grids, ebisl, domain);
  }
  void define(const DisjointBoxLayout& grids, const EBISLayout& ebisl, const ProblemDomain& domain);
  const DisjointBoxLayout& getDBL() const { return grids; }
  const EBISLayout& getEBISL() const { return ebisl; }
  const ProblemDomain& getDomain() const { return domain; }
  RefCountedPtr<LayoutData<IntVectSet>> getCFIVS() const { return cfivs; }
  bool isDefined() const { return grids.isDefined(); }

private:
  DisjointBoxLayout grids;
  EBISLayout ebisl;
  ProblemDomain domain;
  RefCountedPtr<LayoutData<IntVectSet>> cfivs;
};

#endif
