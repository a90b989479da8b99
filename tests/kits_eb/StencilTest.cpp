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

/// A full quadratic, mixed terms included.
Real quadratic(const RealVect& x)
{
  Real v = linear(x) + 0.8 * x[0] * x[0] - 1.3 * x[0] * x[1] + 0.6 * x[1] * x[1];
  if (SpaceDim == 3) {
    Real z = x[SpaceDim - 1];
    v += -0.9 * z * z + 0.7 * x[0] * z + 1.1 * x[1] * z;
  }
  return v;
}

/// A coarse level of n^3 cells in boxes of 8 and a fine level over boxes of the refined coarse cells.
struct TwoLayouts
{
  ProblemDomain cdom, fdom;
  DisjointBoxLayout cdbl, fdbl;
  EBISLayout cl, fl;
  RealVect hc, hf;

  TwoLayouts(const EBIndexSpace& ebis, int n, const Vector<Box>& fineBoxes)
    : cdom(Box(IntVect::Zero, cells(n - 1))), fdom(refine(cdom, 2)), hc(fill(1.0 / n)), hf(fill(0.5 / n))
  {
    Vector<Box> cboxes;
    domainSplit(cdom, cboxes, 8, 8);
    cdbl.define(cboxes, Vector<int>(cboxes.size(), 0), cdom);
    fdbl.define(fineBoxes, Vector<int>(fineBoxes.size(), 0), fdom);
    ebis.fillEBISLayout(cl, cdbl, cdom, 4);
    ebis.fillEBISLayout(fl, fdbl, fdom, 4);
  }
  /// Coarse data from a field on the boxes only (ghost cells hold nonsense: the fill must not read them).
  void setCoarse(LevelData<EBCellFAB>& coarse, const std::function<Real(const RealVect&)>& f) const
  {
    for (DataIterator dit = cdbl.dataIterator(); dit.ok(); ++dit) {
      coarse[dit()].setVal(1e30);
      for (BoxIterator bit(cdbl[dit()]); bit.ok(); ++bit) {
        coarse[dit()].getFArrayBox()(bit(), 0) = f(EBArith::getIVLocation(bit(), hc, RealVect::Zero));
      }
    }
  }
};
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

// The coarse-fine fill and coarse averaging: quadratic fields pass the fill unchanged away from
// the boundary, linear fields pass averaging unchanged.
TEST(CoarseFineTransfer, QuadraticFieldsAreKeptAcrossLevels)
{
  Plane everywhere(RealVect::basis(0), 10.0);
  const int n = 16;
  EBIndexSpace ebis(build(everywhere, 2 * n), 0, 0);
  // Two fine boxes: the fill sees a concave corner and the domain edge.
  Box a(IntVect::Unit * 8, IntVect::Unit * 23), b(IntVect::Unit * 8 + IntVect::basis(0) * 16, IntVect::Unit * 15 + IntVect::basis(0) * 16);
  TwoLayouts t(ebis, n, {a, b});
  EBLevelGrid fgrid(t.fdbl, t.fl, t.fdom);
  LevelData<EBCellFAB> coarse(t.cdbl, 1, IntVect::Unit * 3, EBCellFactory(t.cl));
  LevelData<EBCellFAB> fine(t.fdbl, 1, IntVect::Unit * 3, EBCellFactory(t.fl));
  t.setCoarse(coarse, quadratic);
  for (DataIterator dit = t.fdbl.dataIterator(); dit.ok(); ++dit) {
    fine[dit()].setVal(0.0);
  }
  EBQuadCFInterp interp(t.fdbl, t.cdbl, t.fl, t.cl, t.cdom, 2, 1, *fgrid.getCFIVS(), &ebis, true);
  interp.interpolate(fine, coarse, Interval(0, 0));
  int filled = 0;
  for (DataIterator dit = t.fdbl.dataIterator(); dit.ok(); ++dit) {
    const EBCellFAB& ff = fine[dit()];
    for (BoxIterator bit(ff.box() & t.fdom.domainBox()); bit.ok(); ++bit) {
      if (t.fdbl.find(bit()) < 0) {
        EXPECT_NEAR(ff.getFArrayBox()(bit(), 0), quadratic(EBArith::getIVLocation(bit(), t.hf, RealVect::Zero)),
                    1e-12)
          << bit();
        ++filled;
      }
    }
  }
  EXPECT_GT(filled, 0);
  // Fine values of a linear field average to the coarse cell-centre values.
  for (DataIterator dit = t.fdbl.dataIterator(); dit.ok(); ++dit) {
    for (BoxIterator bit(t.fdbl[dit()]); bit.ok(); ++bit) {
      fine[dit()].getFArrayBox()(bit(), 0) = linear(EBArith::getIVLocation(bit(), t.hf, RealVect::Zero)) + 1.0;
    }
  }
  t.setCoarse(coarse, linear);
  EBCoarseAverage avg(t.fdbl, t.cdbl, t.fl, t.cl, t.cdom, 2, 1, &ebis);
  avg.average(coarse, fine, Interval(0, 0));
  for (DataIterator dit = t.cdbl.dataIterator(); dit.ok(); ++dit) {
    for (BoxIterator bit(t.cdbl[dit()]); bit.ok(); ++bit) {
      bool under = t.fdbl.find(bit() * 2) >= 0;
      Real expected = linear(EBArith::getIVLocation(bit(), t.hc, RealVect::Zero)) + (under ? 1.0 : 0.0);
      EXPECT_NEAR(coarse[dit()].getFArrayBox()(bit(), 0), expected, 1e-12);
    }
  }
}

// Where the sphere cuts the coarse cells the fill uses only coarse cells of the volume, so a linear
// field is still reproduced in every ghost cell whose coarse parent holds fluid; ghost cells under a
// covered parent keep their values. A second interpolator on the same layouts (as every time step
// makes) fills from the new coarse values.
TEST(CoarseFineTransfer, LinearFieldsAreKeptWhereTheBoundaryCutsTheStencil)
{
  Sphere ball(fill(0.5) + RealVect::basis(1) * 0.02, 0.3);
  const int n = 16;
  auto comps = EBIndexSpace(build(ball, 2 * n), 1, -1).connectedComponents();
  const EBIndexSpace& outside = *comps.at(0);
  // The fine box holds the upper half of the ball's outside and the sphere's top: its ghost
  // cells lie around the sphere.
  TwoLayouts t(outside, n, {Box(IntVect::Unit * 8 + IntVect::basis(1) * 8, IntVect::Unit * 23)});
  EBLevelGrid fgrid(t.fdbl, t.fl, t.fdom);
  LevelData<EBCellFAB> coarse(t.cdbl, 1, IntVect::Unit * 3, EBCellFactory(t.cl));
  LevelData<EBCellFAB> fine(t.fdbl, 1, IntVect::Unit * 3, EBCellFactory(t.fl));
  const EBISBox coarseView = outside.levelBox(1);
  const Real slope[2] = {1.0, -2.5};
  for (Real s : slope) {
    auto field = [s](const RealVect& x) { return s * linear(x); };
    t.setCoarse(coarse, field);
    fine[DataIndex(0)].setVal(-7.0);
    EBQuadCFInterp interp(t.fdbl, t.cdbl, t.fl, t.cl, t.cdom, 2, 1, *fgrid.getCFIVS(), &outside, true);
    interp.interpolate(fine, coarse, Interval(0, 0));
    int nearBoundary = 0;
    const EBCellFAB& ff = fine[DataIndex(0)];
    for (BoxIterator bit(ff.box() & t.fdom.domainBox()); bit.ok(); ++bit) {
      if (t.fdbl.find(bit()) >= 0) {
        continue;
      }
      const IntVect C = bit().coarsen(2);
      if (coarseView.isCovered(C)) {
        EXPECT_EQ(ff.getFArrayBox()(bit(), 0), -7.0) << bit();
        continue;
      }
      bool cutNearby = false;
      for (BoxIterator nb(Box(C, C).grow(2) & t.cdom.domainBox()); nb.ok(); ++nb) {
        cutNearby = cutNearby || !coarseView.isRegular(nb());
      }
      nearBoundary += cutNearby ? 1 : 0;
      EXPECT_NEAR(ff.getFArrayBox()(bit(), 0), field(EBArith::getIVLocation(bit(), t.hf, RealVect::Zero)), 1e-12)
        << bit();
    }
    EXPECT_GT(nearBoundary, 0);
  }
}

// The coarse-fine cell sets hold every cell within the stencils' reach of a box that lies in the
// domain but in no box of the level, and nothing else; level grids made again share them.
TEST(CoarseFineCells, CoverTheStencilReachOutsideTheLevel)
{
  Plane everywhere(RealVect::basis(0), 10.0);
  const int n = 16;
  EBIndexSpace ebis(build(everywhere, 2 * n), 0, 0);
  Box a(IntVect::Zero, IntVect::Unit * 15), b(IntVect::basis(0) * 16, IntVect::Unit * 7 + IntVect::basis(0) * 16);
  TwoLayouts t(ebis, n, {a, b});
  EBLevelGrid g(t.fdbl, t.fl, t.fdom);
  for (DataIterator dit = t.fdbl.dataIterator(); dit.ok(); ++dit) {
    const IntVectSet& cf = (*g.getCFIVS())[dit()];
    for (BoxIterator bit(Box(t.fdbl[dit()]).grow(EBLevelGrid::CF_WIDTH + 1)); bit.ok(); ++bit) {
      bool expected = t.fdom.contains(bit()) && t.fdbl.find(bit()) < 0 &&
                      Box(t.fdbl[dit()]).grow(EBLevelGrid::CF_WIDTH).contains(bit());
      ASSERT_EQ(cf.contains(bit()), expected) << bit();
    }
  }
  EBLevelGrid again(t.fdbl, t.fl, t.fdom);
  EXPECT_EQ(again.getCFIVS().getPtr(), g.getCFIVS().getPtr());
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
