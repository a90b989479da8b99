/*
 * Copies EB cell data level by level between two hierarchies, and sums one level's cell data
 * weighted by volume fraction times cell volume, either plainly or as a p-norm, choosing regular
 * cells, cut cells or both.
 */
#include "EBAMRDataOps.h"

#include "EBArith.h"
#include "MayDay.h"

#include <string>

#include <cmath>

void EBAMRDataOps::assign(Vector<LevelData<EBCellFAB>*>& lhs, const Vector<LevelData<EBCellFAB>*>& rhs,
                          const Interval& lhsComps, const Interval& rhsComps)
{
  // Stops at the shorter hierarchy; rhs is indexed by lhs's DataIndex, so each level's two layouts
  // must match box for box.
  for (std::size_t l = 0; l < lhs.size() && l < rhs.size(); ++l) {
    for (DataIterator dit = lhs[l]->dataIterator(); dit.ok(); ++dit) {
      EBCellFAB& dst = (*lhs[l])[dit()];
      const EBCellFAB& src = (*rhs[l])[dit()];
      dst.copy(dst.box(), lhsComps, src, rhsComps);
    }
  }
}

void EBAMRDataOps::assign(Vector<LevelData<EBCellFAB>*>& lhs, const Vector<LevelData<EBCellFAB>*>& rhs)
{
  if (lhs.empty() || rhs.empty()) {
    return;
  }
  // The component ranges of level 0 are used on every level.
  assign(lhs, rhs, lhs[0]->interval(), rhs[0]->interval());
}

Real EBLevelArith::volWeightedSum(Real& volume, const LevelData<EBCellFAB>& data, const DisjointBoxLayout& grids,
                                  const EBISLayout& ebisl, const RealVect& dx, const IntVectSet& exclude, int comp,
                                  int p, int mode)
{
  if (mode != EBNormType::OverOnlyRegular && mode != EBNormType::OverOnlyIrregular && mode != EBNormType::OverBoth) {
    MayDay::Error(("EBLevelArith::volWeightedSum: unknown mode " + std::to_string(mode) +
                   " (0 regular VoFs, 1 irregular VoFs, 2 both)")
                    .c_str());
  }
  const bool bRegular = mode != EBNormType::OverOnlyIrregular;
  const bool bIrregular = mode != EBNormType::OverOnlyRegular;
  const Real V = dx.product();
  Real sum = 0.0;
  volume = 0.0;
  for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
    const EBISBox& e = ebisl[dit()];
    const FArrayBox& fab = data[dit()].getFArrayBox();
    for (BoxIterator bit(grids[dit()]); bit.ok(); ++bit) {
      if (e.isCovered(bit()) || exclude.contains(bit()) || !(e.isIrregular(bit()) ? bIrregular : bRegular)) {
        continue;
      }
      // Only VoF 0 of each cell is weighted, so a multi-valued cell counts once.
      Real w = e.volFrac(VolIndex(bit(), 0)) * V;
      Real u = fab(bit(), comp);
      volume += w;
      sum += p >= 1 ? std::pow(std::fabs(u), p) * w : u * w;
    }
  }
  // Example: p = 2 with u = 3 and w = 0.5 gives sum 4.5 and result sqrt(4.5); p below 1 returns
  // the plain weighted sum.
  return p >= 1 ? std::pow(sum, 1.0 / p) : sum;
}
