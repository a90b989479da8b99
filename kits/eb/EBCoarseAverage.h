#ifndef KORVEL_EB_EBCOARSEAVERAGE_H
#define KORVEL_EB_EBCOARSEAVERAGE_H

#include "EBIndexSpace.h"
#include "LevelData.h"

/// Replaces coarse values under a finer level by the kappa-weighted mean of their children.
class EBCoarseAverage
{
public:
  EBCoarseAverage(const DisjointBoxLayout& fineGrids, const DisjointBoxLayout& coarseGrids,
                  const EBISLayout& fineEBISL, const EBISLayout& coarseEBISL, const ProblemDomain& coarseDomain,
                  const int& refRatio, const int& nvar, const EBIndexSpace* ebis = nullptr);
  void average(LevelData<EBCellFAB>& coarse, const LevelData<EBCellFAB>& fine, const Interval& variables) const;

private:
  DisjointBoxLayout fineGrids;
  DisjointBoxLayout coarseGrids;
  int ratio;
};

/**
 * Fills the ghost cells of a fine level that lie outside its boxes (inside
 * the domain) from the coarse level: the coarse cell's value plus central
 * (one-sided near covered cells or the domain edge) slopes toward the fine
 * cell centre, from coarse cells of the same volume.
 */
class EBQuadCFInterp
{
public:
  EBQuadCFInterp(const DisjointBoxLayout& fineGrids, const DisjointBoxLayout& coarseGrids,
                 const EBISLayout& fineEBISL, const EBISLayout& coarseEBISL, const ProblemDomain& coarseDomain,
                 const int& refRatio, const int& nvar, const LayoutData<IntVectSet>& cfivs,
                 const EBIndexSpace* ebis = nullptr, bool doEBCFCrossing = true);
  void interpolate(LevelData<EBCellFAB>& fine, const LevelData<EBCellFAB>& coarse, const Interval& variables,
                   bool doOnlyRegularInterp = false) const;

private:
  DisjointBoxLayout fineGrids;
  DisjointBoxLayout coarseGrids;
  EBISLayout coarseEBISL;
  ProblemDomain coarseDomain;
  int ratio;
};

#endif
