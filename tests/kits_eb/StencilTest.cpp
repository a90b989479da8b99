#include "TestProblem.h"

#include "AggStencil.h"
#include "EBCoarseAverage.h"

#include <gtest/gtest.h>

using namespace shapes;
using problem::SingleLevel;

namespace
{
Real linear(const RealVect& x)
{
  Real v = 0.3;
  const Real g[3] = {1.1, -0.7, 0.45};
  for (int d = 0; d < SpaceDim; ++d) { v += g[d] * x[d]; }
  return v;
}
}

// Extrapolation along the normal line to the boundary centroid reproduces a linear field exactly,
// and the fallback Taylor stencil does too; applied through an aggregated stencil as the callers do.
TEST(ExtrapolationStencils, LinearFieldsAreReproducedAtTheBoundary)
{
  Sphere ball(fill(0.5), 0.3);
  for (int phase = 0; phase < 2; ++phase) {
    SingleLevel p(ball, 32, phase, 0, 16);
    auto data = p.make(linear);
    data[0]->exchange();
    const EBLevelGrid& g = p.eblgs[0];
    int normalLine = 0, fallback = 0;
    for (DataIterator dit = g.getDBL().dataIterator(); dit.ok(); ++dit) {
      const EBISBox& e = g.getEBISL()[dit()];
      IntVectSet irreg = e.getIrregIVS(g.getDBL()[dit()]);
      Vector<RefCountedPtr<BaseIndex>> dst;
      Vector<RefCountedPtr<BaseStencil>> sts;
      Vector<RealVect> points;
      for (VoFIterator vit(irreg, e.getEBGraph()); vit.ok(); ++vit) {
        bool drop;
        Vector<VoFStencil> pts;
        Vector<Real> dist;
        EBArith::johanStencil(drop, pts, dist, vit(), e, p.dx, (*g.getCFIVS())[dit()], 0);
        auto* st = new VoFStencil();
        if (!drop) {
          ++normalLine;
          EXPECT_GT(dist[1], dist[0]);
          EXPECT_GT(dist[0], 0.0);
          VoFStencil a = pts[0], b = pts[1];
          a *= dist[1] / (dist[1] - dist[0]);
          b *= -dist[0] / (dist[1] - dist[0]);
          *st += a;
          *st += b;
        } else {
          ++fallback;
          EBArith::getExtrapolationStencil(*st, e.bndryCentroid(vit()) * p.dx, p.dx, vit(), e, -1,
                                           (*g.getCFIVS())[dit()], 0);
        }
        dst.emplace_back(new VolIndex(vit()));
        sts.emplace_back(st);
        points.push_back(EBArith::getVofLocation(vit(), p.dx, RealVect::Zero) + e.bndryCentroid(vit()) * p.dx);
      }
      BaseIVFAB<Real> out(irreg, e.getEBGraph(), 1);
      AggStencil<EBCellFAB, BaseIVFAB<Real>> agg(dst, sts, (*data[0])[dit()], out);
      agg.apply(out, (*data[0])[dit()], 0, 0, 1, false);
      int i = 0;
      for (VoFIterator vit(irreg, e.getEBGraph()); vit.ok(); ++vit, ++i) {
        EXPECT_NEAR(out(vit(), 0), linear(points[i]), 1e-12) << vit();
      }
    }
    EXPECT_GT(normalLine, 0);
    EXPECT_GT(normalLine, 10 * fallback);
  }
}

// The coarse-fine fill and coarse averaging: linear fields pass through both unchanged.
TEST(CoarseFineTransfer, LinearFieldsAreKeptAcrossLevels)
{
  Plane everywhere(RealVect::basis(0), 10.0);
  const int n = 16;
  auto geom = build(everywhere, 2 * n);
  EBIndexSpace ebis(geom, 0, 0);
  ProblemDomain cdom(Box(IntVect::Zero, cells(n - 1)));
  ProblemDomain fdom = refine(cdom, 2);
  Vector<Box> cboxes;
  domainSplit(cdom, cboxes, 8, 8);
  Vector<int> cprocs(cboxes.size(), 0);
  DisjointBoxLayout cdbl(cboxes, cprocs, cdom);
  Box fineBox(IntVect::Unit * 8, IntVect::Unit * 23);
  DisjointBoxLayout fdbl({fineBox}, {0}, fdom);
  EBISLayout cl, fl;
  ebis.fillEBISLayout(cl, cdbl, cdom, 4);
  ebis.fillEBISLayout(fl, fdbl, fdom, 4);
  EBLevelGrid fgrid(fdbl, fl, fdom);
  LevelData<EBCellFAB> coarse(cdbl, 1, IntVect::Unit * 3, EBCellFactory(cl));
  LevelData<EBCellFAB> fine(fdbl, 1, IntVect::Unit * 3, EBCellFactory(fl));
  const RealVect hc = fill(1.0 / n), hf = fill(0.5 / n);
  for (DataIterator dit = cdbl.dataIterator(); dit.ok(); ++dit) {
    for (BoxIterator bit(cdbl[dit()]); bit.ok(); ++bit) {
      coarse[dit()].getFArrayBox()(bit(), 0) = linear(EBArith::getIVLocation(bit(), hc, RealVect::Zero));
    }
  }
  coarse.exchange();
  fine[DataIndex(0)].setVal(0.0);
  EBQuadCFInterp interp(fdbl, cdbl, fl, cl, cdom, 2, 1, *fgrid.getCFIVS(), &ebis, true);
  interp.interpolate(fine, coarse, Interval(0, 0));
  const EBCellFAB& ff = fine[DataIndex(0)];
  int filled = 0;
  for (BoxIterator bit(ff.box()); bit.ok(); ++bit) {
    if (!fineBox.contains(bit())) {
      EXPECT_NEAR(ff.getFArrayBox()(bit(), 0), linear(EBArith::getIVLocation(bit(), hf, RealVect::Zero)), 1e-12);
      ++filled;
    }
  }
  EXPECT_GT(filled, 0);
  // Fine values of the linear field average to the coarse cell-centre values.
  for (BoxIterator bit(fineBox); bit.ok(); ++bit) {
    fine[DataIndex(0)].getFArrayBox()(bit(), 0) = linear(EBArith::getIVLocation(bit(), hf, RealVect::Zero)) + 1.0;
  }
  EBCoarseAverage avg(fdbl, cdbl, fl, cl, cdom, 2, 1, &ebis);
  avg.average(coarse, fine, Interval(0, 0));
  for (DataIterator dit = cdbl.dataIterator(); dit.ok(); ++dit) {
    for (BoxIterator bit(cdbl[dit()]); bit.ok(); ++bit) {
      Real expected = linear(EBArith::getIVLocation(bit(), hc, RealVect::Zero)) +
                      (coarsen(fineBox, 2).contains(bit()) ? 1.0 : 0.0);
      EXPECT_NEAR(coarse[dit()].getFArrayBox()(bit(), 0), expected, 1e-12);
    }
  }
}

// Level sums weight each VoF by its volume fraction and skip excluded cells; assign copies components.
TEST(LevelSums, VolumeWeightedSumAndAssign)
{
  Sphere ball(fill(0.5), 0.3);
  SingleLevel p(ball, 16, 0, 0, 8);
  auto ones = p.make([](const RealVect&) { return 1.0; });
  auto twos = p.make([](const RealVect&) { return 2.0; });
  const EBLevelGrid& g = p.eblgs[0];
  Real volume = 0.0;
  Real sum = EBArith::volWeightedSum(volume, *ones[0], g.getDBL(), g.getEBISL(), p.dx, IntVectSet(), 0, -2, 2);
  Totals t = totals(*p.ebis, 0);
  EXPECT_NEAR(sum, t.volume, 1e-13);
  EXPECT_NEAR(volume, t.volume, 1e-13);
  IntVectSet lowHalf(Box(IntVect::Zero, cells(15) - IntVect::basis(0) * 8));
  Real part = EBArith::volWeightedSum(volume, *ones[0], g.getDBL(), g.getEBISL(), p.dx, lowHalf, 0, -2, 2);
  EXPECT_NEAR(part, 0.5 * t.volume, 1e-13);
  EBAMRDataOps::assign(ones, twos);
  EXPECT_NEAR(EBArith::volWeightedSum(volume, *ones[0], g.getDBL(), g.getEBISL(), p.dx, IntVectSet(), 0, -2, 2),
              2.0 * t.volume, 1e-13);
}
