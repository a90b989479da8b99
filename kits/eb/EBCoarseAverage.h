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
 * Fills the ghost cells of a fine level's data that lie outside its boxes
 * (inside the domain) from the coarse level: each takes the value at its
 * centre of the quadratic about its coarse parent cell (CoarseQuadratic),
 * built from coarse cells of the same volume that lie in the coarse boxes and
 * are not covered. Central differences where the cells allow, one-sided ones
 * where the embedded boundary or the domain edge cuts them off (exact for
 * linear fields as long as each direction keeps a usable neighbour); ghost
 * cells whose parent is covered or outside the coarse boxes keep their values.
 *
 * The list of ghost cells and the coarse cells each needs is built on the
 * first fill for a pair of layouts, volume and ghost widths, and kept with the
 * fine layout: interpolators made again on the same layouts (every time step)
 * reuse it. The coarse data is read in its boxes only, so its ghost cells need
 * no exchange first.
 */
class EBQuadCFInterp
{
public:
  EBQuadCFInterp(const DisjointBoxLayout& fineGrids, const DisjointBoxLayout& coarseGrids,
                 const EBISLayout& fineEBISL, const EBISLayout& coarseEBISL, const ProblemDomain& coarseDomain,
                 const int& refRatio, const int& nvar, const LayoutData<IntVectSet>& cfivs,
                 const EBIndexSpace* ebis = nullptr, bool doEBCFCrossing = true);
  /// Fills the components of variables; both data must be on this interpolator's layouts.
  void interpolate(LevelData<EBCellFAB>& fine, const LevelData<EBCellFAB>& coarse, const Interval& variables,
                   bool doOnlyRegularInterp = false) const;

  struct Plan;

private:
  std::shared_ptr<const Plan> plan(const IntVect& fineGhost, const IntVect& coarseGhost) const;

  DisjointBoxLayout fineGrids;
  DisjointBoxLayout coarseGrids;
  EBISLayout coarseEBISL;
  ProblemDomain coarseDomain;
  int ratio;
};

#endif
