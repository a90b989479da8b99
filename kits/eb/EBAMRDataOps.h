#ifndef KORVEL_EB_EBAMRDATAOPS_H
#define KORVEL_EB_EBAMRDATAOPS_H

#include "LevelData.h"

/// Operations on EB cell data of every level of a hierarchy.
class EBAMRDataOps
{
public:
  /// lhs := rhs for the given components on every level (box by box, ghost cells included).
  static void assign(Vector<LevelData<EBCellFAB>*>& lhs, const Vector<LevelData<EBCellFAB>*>& rhs,
                     const Interval& lhsComps, const Interval& rhsComps);
  /// lhs := rhs for every component.
  static void assign(Vector<LevelData<EBCellFAB>*>& lhs, const Vector<LevelData<EBCellFAB>*>& rhs);
};

/**
 * Which VoFs volWeightedSum visits (this kit's numbering): regular VoFs are
 * whole fluid cells, irregular ones the cells cut by the embedded boundary.
 */
namespace EBNormType
{
enum NormMode { OverOnlyRegular = 0, OverOnlyIrregular = 1, OverBoth = 2 };
}

/// Volume-weighted sums over one level.
class EBLevelArith
{
public:
  /**
   * Over the VoFs of the level's boxes outside `exclude` that the mode selects
   * (EBNormType: 0 regular only, 1 irregular only, 2 both): with p = -2 (or 0)
   * the sum of u kappa V, with p >= 1 the p-norm (sum |u|^p kappa V)^(1/p).
   * volume receives the sum of kappa V over the same VoFs. Any other mode is
   * an error.
   */
  static Real volWeightedSum(Real& volume, const LevelData<EBCellFAB>& data, const DisjointBoxLayout& grids,
                             const EBISLayout& ebisl, const RealVect& dx, const IntVectSet& exclude, int comp, int p,
                             int mode = EBNormType::OverBoth);
};

#endif
