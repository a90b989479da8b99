#ifndef KORVEL_EB_EBLEVELGRID_H
#define KORVEL_EB_EBLEVELGRID_H

#include "EBISLayout.h"
#include "IntVectSet.h"
#include "LayoutData.h"
#include "RefCountedPtr.h"

/**
 * The boxes, EB layout and domain of one level, with the coarse-fine cells of
 * each box: the cells next to the box (one layer, faces and corners) that lie
 * in the domain but in no box of the level.
 */
class EBLevelGrid
{
public:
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
