#include "TestProblem.h"

#include "PoissonDomainBC.h"
#include "PoissonEBBC.h"

#include <gtest/gtest.h>

using namespace shapes;

namespace
{
/// A ball on two levels: level 1 (ratio 2) over the cut cells of level 0.
struct TwoLevels
{
  RefCountedPtr<EBIndexSpace> ebis;
  Vector<EBLevelGrid> eblgs;
  Vector<std::unique_ptr<LevelData<EBCellFAB>>> store;
  RealVect dx0;

  TwoLevels(const BaseIF& f, int n)
  {
    auto geom = build(f, 2 * n);
    ebis = EBIndexSpace(geom, 0, -1).connectedComponents()[0];
    ProblemDomain d0(Box(IntVect::Zero, cells(n - 1)));
    ProblemDomain d1 = refine(d0, 2);
    Vector<Box> base;
    domainSplit(d0, base, 16, 8);
    mortonOrdering(base);
    IntVectSet tags = ebis->irregCells(ebis->getLevel(d0));
    tags.grow(1);
    BRMeshRefine refiner(d0, {2, 2}, 0.75, 8, 2, 16);
    Vector<Vector<Box>> boxes;
    refiner.regrid(boxes, {tags}, 0, 1, {base});
    mortonOrdering(boxes[1]);
    Vector<ProblemDomain> doms = {d0, d1};
    for (int l = 0; l < 2; ++l) {
      Vector<int> procs;
      LoadBalance(procs, boxes[l], 1);
      DisjointBoxLayout dbl(boxes[l], procs, doms[l]);
      EBISLayout ebisl;
      ebis->fillEBISLayout(ebisl, dbl, doms[l], 4);
      eblgs.emplace_back(dbl, ebisl, doms[l]);
    }
    dx0 = fill(1.0 / n);
  }

  Vector<LevelData<EBCellFAB>*> make(const std::function<Real(const RealVect&)>& f = nullptr)
  {
    Vector<LevelData<EBCellFAB>*> out;
    for (int l = 0; l < 2; ++l) {
      const EBLevelGrid& g = eblgs[l];
      store.emplace_back(new LevelData<EBCellFAB>(g.getDBL(), 1, IntVect::Unit * 3, EBCellFactory(g.getEBISL())));
      RealVect dx = dx0 / static_cast<Real>(1 << l);
      for (DataIterator dit = store.back()->dataIterator(); dit.ok(); ++dit) {
        EBCellFAB& fab = (*store.back())[dit()];
        fab.setVal(0.0);
        if (f) {
          for (BoxIterator bit(fab.box()); bit.ok(); ++bit) {
            fab.getFArrayBox()(bit(), 0) = f(EBArith::getIVLocation(bit(), dx, RealVect::Zero));
          }
        }
      }
      out.push_back(store.back().get());
    }
    return out;
  }
};
}

// Over a composite grid the coarse-fine fluxes enter both levels: zero-flux diffusion keeps the total.
TEST(CompositeGrid, BackwardEulerConservesAcrossLevels)
{
  Sphere ball(fill(0.5), 0.36);
  TwoLevels p(ball, SpaceDim == 3 ? 16 : 32);
  ASSERT_FALSE(p.eblgs[1].getDBL().boxArray().empty());
  auto dom = RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory());
  auto eb = RefCountedPtr<BaseEBBCFactory>(new NeumannPoissonEBBCFactory());
  EBAMRPoissonOpFactory factory(p.eblgs, {2, 2}, {}, p.dx0, RealVect::Zero, 4, 2, dom, eb, 1.0, 0.8, 0.0,
                                IntVect::Unit * 3, IntVect::Zero, 2);
  auto oldPhi = p.make([](const RealVect& x) { return std::exp(-(x - fill(0.3)).dotProduct(x - fill(0.3)) / 0.02); });
  auto newPhi = p.make();
  auto src = p.make();
  RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> mg(new AMRMultiGrid<LevelData<EBCellFAB>>());
  BiCGStabSolver<LevelData<EBCellFAB>> bottom;
  mg->define(p.eblgs[0].getDomain(), factory, &bottom, 2);
  mg->setSolverParameters(3, 3, 3, 1, 400, 1e-13, 1e-15, 1e-30);
  EBBackwardEuler be(mg, factory, p.eblgs[0].getDomain(), {2, 2}, 2, 0);
  EBPoissonSystem& sys = factory.system();
  sys.averageDown(oldPhi);
  const Real total0 = sys.volumeWeightedSum(oldPhi);
  for (int step = 0; step < 20; ++step) {
    be.oneStep(newPhi, oldPhi, src, 1e-3, 0, 1, true, false);
    EXPECT_NEAR(sys.volumeWeightedSum(newPhi), total0, 1e-11 * total0) << "step " << step;
    for (int l = 0; l < 2; ++l) {
      newPhi[l]->copyTo(*oldPhi[l]);
    }
  }
  // After averaging down, the coarse level alone carries the same total.
  Real coarseTotal = 0.0;
  for (DataIterator dit = p.eblgs[0].getDBL().dataIterator(); dit.ok(); ++dit) {
    const EBCellFAB& fab = (*oldPhi[0])[dit()];
    for (BoxIterator bit(p.eblgs[0].getDBL()[dit()]); bit.ok(); ++bit) {
      coarseTotal += fab.getEBISBox().volFrac(VolIndex(bit(), 0)) * p.dx0.product() * fab.getFArrayBox()(bit(), 0);
    }
  }
  EXPECT_NEAR(coarseTotal, total0, 1e-11 * total0);
}
