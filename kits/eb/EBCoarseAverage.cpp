#include "EBCoarseAverage.h"

EBCoarseAverage::EBCoarseAverage(const DisjointBoxLayout& fg, const DisjointBoxLayout& cg, const EBISLayout&,
                                 const EBISLayout&, const ProblemDomain&, const int& r, const int&,
                                 const EBIndexSpace*)
  : fineGrids(fg), coarseGrids(cg), ratio(r)
{
}

void EBCoarseAverage::average(LevelData<EBCellFAB>& coarse, const LevelData<EBCellFAB>& fine,
                              const Interval& vars) const
{
  for (DataIterator cit = coarseGrids.dataIterator(); cit.ok(); ++cit) {
    EBCellFAB& cfab = coarse[cit()];
    const Box& cbox = coarseGrids[cit()];
    for (DataIterator fit = fineGrids.dataIterator(); fit.ok(); ++fit) {
      const EBCellFAB& ffab = fine[fit()];
      const Box& fbox = fineGrids[fit()];
      for (BoxIterator bit(coarsen(fbox, ratio) & cbox); bit.ok(); ++bit) {
        for (int c = vars.begin(); c <= vars.end(); ++c) {
          Real num = 0.0, den = 0.0;
          for (BoxIterator kid(refine(Box(bit(), bit()), ratio) & fbox); kid.ok(); ++kid) {
            Real k = ffab.getEBISBox().volFrac(VolIndex(kid(), 0));
            num += k * ffab.getFArrayBox()(kid(), c);
            den += k;
          }
          if (den > 0.0) {
            cfab.getFArrayBox()(bit(), c) = num / den;
          }
        }
      }
    }
  }
}

EBQuadCFInterp::EBQuadCFInterp(const DisjointBoxLayout& fg, const DisjointBoxLayout& cg, const EBISLayout&,
                               const EBISLayout& cebisl, const ProblemDomain& cdom, const int& r, const int&,
                               const LayoutData<IntVectSet>&, const EBIndexSpace*, bool)
  : fineGrids(fg), coarseGrids(cg), coarseEBISL(cebisl), coarseDomain(cdom), ratio(r)
{
}

void EBQuadCFInterp::interpolate(LevelData<EBCellFAB>& fine, const LevelData<EBCellFAB>& coarse,
                                 const Interval& vars, bool) const
{
  auto coarseValue = [&](const IntVect& C, int comp, bool& ok) -> Real {
    ok = false;
    if (!coarseDomain.contains(C)) {
      return 0.0;
    }
    int b = coarseGrids.find(C);
    if (b < 0 || coarseEBISL[DataIndex(b)].isCovered(C)) {
      return 0.0;
    }
    ok = true;
    return coarse[DataIndex(b)].getFArrayBox()(C, comp);
  };
  for (DataIterator fit = fineGrids.dataIterator(); fit.ok(); ++fit) {
    EBCellFAB& ffab = fine[fit()];
    Box ghosted = ffab.box() & refine(coarseDomain.domainBox(), ratio);
    for (BoxIterator bit(ghosted); bit.ok(); ++bit) {
      const IntVect& iv = bit();
      if (fineGrids.find(iv) >= 0) {
        continue;
      }
      IntVect C = iv.coarsen(ratio);
      for (int c = vars.begin(); c <= vars.end(); ++c) {
        bool ok;
        Real uc = coarseValue(C, c, ok);
        if (!ok) {
          continue;
        }
        Real value = uc;
        for (int d = 0; d < SpaceDim; ++d) {
          // Offset of the fine centre from the coarse centre, in coarse cells.
          Real off = ((iv[d] - C[d] * ratio) + 0.5) / ratio - 0.5;
          bool okLo, okHi;
          Real lo = coarseValue(C - IntVect::basis(d), c, okLo);
          Real hi = coarseValue(C + IntVect::basis(d), c, okHi);
          Real slope = okLo && okHi ? 0.5 * (hi - lo) : (okHi ? hi - uc : (okLo ? uc - lo : 0.0));
          value += slope * off;
        }
        ffab.getFArrayBox()(iv, c) = value;
      }
    }
  }
}
