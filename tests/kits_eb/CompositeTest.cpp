/*
 * Tests the composite two-level Poisson system built by EBAMRPoissonOpFactory. It checks
 * conservation under backward Euler diffusion across a coarse-fine interface, second-order
 * convergence of a steady solve with a refined central patch, and that assembly rejects a fine
 * level not aligned to coarse cells. TwoLevels builds a ball geometry with a level refined around
 * the cut cells and hands out solution arrays it owns. expField, exp(a·x), has Laplacian |a|^2
 * exp(a·x), so it serves both as Dirichlet data and to form the right-hand side.
 */
#include "TestProblem.h"

#include "PoissonDomainBC.h"
#include "PoissonEBBC.h"

#include <gtest/gtest.h>

using namespace shapes;

namespace
{
RealVect growth()
{
  RealVect a;
  const Real c[3] = {0.7, 0.5, 0.3};
  // The components 0.7, 0.5 and 0.3, cut to SpaceDim, form the vector a in exp(a·x).
  for (int d = 0; d < SpaceDim; ++d) { a[d] = c[d]; }
  return a;
}

Real expField(const RealVect& x) { return std::exp(growth().dotProduct(x)); }

class ExpValue : public BaseBCValue
{
public:
  // Dirichlet data for the domain sides: the exact field at the point, ignoring the other
  // arguments.
  Real value(const RealVect& p, const RealVect&, const Real&, const int&) const override { return expField(p); }
};

/// A ball on two levels: level 1 (ratio 2) over the cut cells of level 0.
struct TwoLevels
{
  RefCountedPtr<EBIndexSpace> ebis;
  Vector<EBLevelGrid> eblgs;
  Vector<std::unique_ptr<LevelData<EBCellFAB>>> store;
  RealVect dx0;

  TwoLevels(const BaseIF& f, int n)
  {
    // The geometry is generated on 2n cells per direction, the resolution of level 1.
    auto geom = build(f, 2 * n);
    ebis = EBIndexSpace(geom, 0, -1).connectedComponents()[0];
    ProblemDomain d0(Box(IntVect::Zero, cells(n - 1)));
    ProblemDomain d1 = refine(d0, 2);
    Vector<Box> base;
    domainSplit(d0, base, 16, 8);
    mortonOrdering(base);
    // Every cut cell of level 0 is tagged and grown by one cell, so the refined region covers the
    // sphere with a coarse-cell margin.
    IntVectSet tags = ebis->irregCells(ebis->getLevel(d0));
    tags.grow(1);
    BRMeshRefine refiner(d0, {2, 2}, 0.75, 8, 2, 16);
    Vector<Vector<Box>> boxes;
    refiner.regrid(boxes, {tags}, 0, 1, {base});
    mortonOrdering(boxes[1]);
    Vector<ProblemDomain> doms = {d0, d1};
    for (int l = 0; l < 2; ++l) {
      Vector<int> procs;
      // Boxes are balanced over a single process.
      LoadBalance(procs, boxes[l], 1);
      DisjointBoxLayout dbl(boxes[l], procs, doms[l]);
      EBISLayout ebisl;
      ebis->fillEBISLayout(ebisl, dbl, doms[l], 4);
      eblgs.emplace_back(dbl, ebisl, doms[l]);
    }
    // Level 0 spacing; make divides it by 2^l for level l.
    dx0 = fill(1.0 / n);
  }

  // Each call allocates one array per level with three ghost cells, keeps ownership in store and
  // returns raw pointers valid while this object lives. With f given, every cell of the FAB box,
  // ghosts included, is set to f at the point getIVLocation gives; otherwise all cells are zero.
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
  // Tagging must yield at least one fine box, otherwise no coarse-fine interface is exercised.
  ASSERT_FALSE(p.eblgs[1].getDBL().boxArray().empty());
  auto dom = RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory());
  auto eb = RefCountedPtr<BaseEBBCFactory>(new NeumannPoissonEBBCFactory());
  EBAMRPoissonOpFactory factory(p.eblgs, {2, 2}, {}, p.dx0, RealVect::Zero, 4, 2, dom, eb, 1.0, 0.8, 0.0,
                                IntVect::Unit * 3, IntVect::Zero, 2);
  auto oldPhi = p.make([](const RealVect& x) { return std::exp(-(x - fill(0.3)).dotProduct(x - fill(0.3)) / 0.02); });
  auto newPhi = p.make();
  auto src = p.make();
  // Held by reference-counted pointer because the backward Euler integrator shares it.
  RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> mg(new AMRMultiGrid<LevelData<EBCellFAB>>());
  BiCGStabSolver<LevelData<EBCellFAB>> bottom;
  mg->define(p.eblgs[0].getDomain(), factory, &bottom, 2);
  mg->setSolverParameters(3, 3, 3, 1, 400, 1e-13, 1e-15, 1e-30);
  EBBackwardEuler be(mg, factory, p.eblgs[0].getDomain(), {2, 2}, 2, 0);
  EBPoissonSystem& sys = factory.system();
  // Averaging down first makes the coarse cells under level 1 consistent with the fine data, which
  // the coarse-only total at the end relies on.
  sys.averageDown(oldPhi);
  const Real total0 = sys.volumeWeightedSum(oldPhi);
  for (int step = 0; step < 10; ++step) {
    be.oneStep(newPhi, oldPhi, src, 1e-3, 0, 1, true, false);
    // With Neumann conditions on the domain sides and the embedded boundary and zero source, each
    // step must keep the total to a relative 1e-11; a coarse-fine flux counted on one level only
    // would break this.
    EXPECT_NEAR(sys.volumeWeightedSum(newPhi), total0, 1e-11 * total0) << "step " << step;
    for (int l = 0; l < 2; ++l) {
      // The new solution becomes the old one for the next step.
      newPhi[l]->copyTo(*oldPhi[l]);
    }
  }
  // After averaging down, the coarse level alone carries the same total.
  Real coarseTotal = 0.0;
  for (DataIterator dit = p.eblgs[0].getDBL().dataIterator(); dit.ok(); ++dit) {
    const EBCellFAB& fab = (*oldPhi[0])[dit()];
    for (BoxIterator bit(p.eblgs[0].getDBL()[dit()]); bit.ok(); ++bit) {
      // Sum of volume fraction times cell volume times value over level 0's valid cells, using
      // each cell's first VoF.
      coarseTotal += fab.getEBISBox().volFrac(VolIndex(bit(), 0)) * p.dx0.product() * fab.getFArrayBox()(bit(), 0);
    }
  }
  // This holds only if the coarse cells under level 1 carry the average of the fine solution after
  // the steps.
  EXPECT_NEAR(coarseTotal, total0, 1e-11 * total0);
}

// A refined patch in the middle of the box: the coarse-fine treatment keeps the steady solve
// second order in the maximum norm on both levels.
TEST(CompositeGrid, SteadySolveIsSecondOrderAcrossTheInterface)
{
  Plane everywhere(RealVect::basis(0), 10.0);
  Real errors[2][2];
  // Level 0 has n cells per direction, 16 then 32 in 2D (8 then 16 in 3D); the ratio of the errors
  // between the two runs gives the observed order.
  const int sizes[2] = {SpaceDim == 3 ? 8 : 16, SpaceDim == 3 ? 16 : 32};
  for (int k = 0; k < 2; ++k) {
    const int n = sizes[k];
    auto geom = build(everywhere, 2 * n);
    auto ebis = EBIndexSpace(geom, 0, -1).connectedComponents()[0];
    ProblemDomain d0(Box(IntVect::Zero, cells(n - 1))), d1 = refine(d0, 2);
    Vector<Box> b0, b1;
    domainSplit(d0, b0, n / 2, 8);
    // Level 1 covers fine cells n/2 to 3n/2-1, which are coarse cells n/4 to 3n/4-1, the middle
    // half of the domain; for n = 16 this is fine cells 8..23.
    domainSplit(Box(IntVect::Unit * (n / 2), IntVect::Unit * (3 * n / 2 - 1)), b1, n, 8);
    Vector<Vector<Box>> boxes = {b0, b1};
    Vector<ProblemDomain> doms = {d0, d1};
    Vector<EBLevelGrid> eblgs;
    for (int l = 0; l < 2; ++l) {
      DisjointBoxLayout dbl(boxes[l], Vector<int>(boxes[l].size(), 0), doms[l]);
      EBISLayout e;
      ebis->fillEBISLayout(e, dbl, doms[l], 4);
      eblgs.emplace_back(dbl, e, doms[l]);
    }
    auto dom = new DirichletPoissonDomainBCFactory();
    dom->setFunction(RefCountedPtr<BaseBCValue>(new ExpValue()));
    EBAMRPoissonOpFactory factory(eblgs, {2, 2}, {}, fill(1.0 / n), RealVect::Zero, 4, 2,
                                  RefCountedPtr<BaseDomainBCFactory>(dom),
                                  RefCountedPtr<BaseEBBCFactory>(new NeumannPoissonEBBCFactory()), 0.0, -1.0, 0.0,
                                  IntVect::Unit * 3, IntVect::Zero, 2);
    Vector<std::unique_ptr<LevelData<EBCellFAB>>> store;
    Vector<LevelData<EBCellFAB>*> phi, rhs;
    for (int l = 0; l < 2; ++l) {
      RealVect h = fill(1.0 / n / (1 << l));
      for (int which = 0; which < 2; ++which) {
        store.emplace_back(new LevelData<EBCellFAB>(eblgs[l].getDBL(), 1, IntVect::Unit * 3,
                                                    EBCellFactory(eblgs[l].getEBISL())));
        (which ? rhs : phi).push_back(store.back().get());
      }
      for (DataIterator dit = rhs[l]->dataIterator(); dit.ok(); ++dit) {
        for (BoxIterator bit((*rhs[l])[dit()].box()); bit.ok(); ++bit) {
          (*rhs[l])[dit()].getFArrayBox()(bit(), 0) =
            -growth().dotProduct(growth()) * expField(EBArith::getIVLocation(bit(), h, RealVect::Zero));
        }
      }
    }
    // Both levels are solved together through the factory's composite system.
    SparseLinearSolver::Result r = factory.system().solve(phi, rhs, 0.0, true, false, 1e-12, 400);
    EXPECT_TRUE(r.bConverged);
    for (int l = 0; l < 2; ++l) {
      RealVect h = fill(1.0 / n / (1 << l));
      errors[k][l] = 0.0;
      for (DataIterator dit = phi[l]->dataIterator(); dit.ok(); ++dit) {
        for (BoxIterator bit(eblgs[l].getDBL()[dit()]); bit.ok(); ++bit) {
          Real e = (*phi[l])[dit()].getFArrayBox()(bit(), 0) - expField(EBArith::getIVLocation(bit(), h, RealVect::Zero));
          // The maximum-norm error covers each level's valid cells, including coarse cells lying
          // under level 1.
          errors[k][l] = std::max(errors[k][l], std::fabs(e));
        }
      }
    }
  }
  for (int l = 0; l < 2; ++l) {
    // Halving the mesh spacing must cut the error by more than 2^1.8, about 3.5.
    EXPECT_GT(std::log2(errors[0][l] / errors[1][l]), 1.8) << "level " << l << ": " << errors[0][l] << " "
                                                             << errors[1][l];
  }
  // The refined level is at least as accurate as the coarse one around it.
  EXPECT_LT(errors[1][1], 1.2 * errors[1][0]);
}

// A stencil entry the composite system cannot place is an error, not a silently lost term: here
// a refined box off the coarse cells' grid leaves a coarse cell half refined, so a coarse-fine
// face finds no coarse unknown behind it.
TEST(CompositeGrid, UnplaceableStencilEntryStopsTheAssembly)
{
  Plane everywhere(RealVect::basis(0), 10.0);
  const int n = 8;
  auto ebis = EBIndexSpace(build(everywhere, 2 * n), 0, -1).connectedComponents()[0];
  ProblemDomain d0(Box(IntVect::Zero, cells(n - 1))), d1 = refine(d0, 2);
  // The fine box 3..10 starts at an odd index, so fine 3 is only the upper half of coarse cell 1
  // and fine 10 only the lower half of coarse cell 5.
  Vector<Vector<Box>> boxes = {{d0.domainBox()}, {Box(IntVect::Unit * 3, IntVect::Unit * 10)}};
  Vector<ProblemDomain> doms = {d0, d1};
  Vector<EBLevelGrid> eblgs;
  for (int l = 0; l < 2; ++l) {
    DisjointBoxLayout dbl(boxes[l], Vector<int>(boxes[l].size(), 0), doms[l]);
    EBISLayout e;
    ebis->fillEBISLayout(e, dbl, doms[l], 4);
    eblgs.emplace_back(dbl, e, doms[l]);
  }
  EBAMRPoissonOpFactory factory(eblgs, {2, 2}, {}, fill(1.0 / n), RealVect::Zero, 4, 2,
                                RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory()),
                                RefCountedPtr<BaseEBBCFactory>(new NeumannPoissonEBBCFactory()), 0.0, -1.0, 0.0,
                                IntVect::Unit * 3, IntVect::Zero, 2);
  // Assembly happens inside system(), and it must exit with status 1 and a message containing this
  // text rather than drop the stencil entry.
  EXPECT_EXIT(factory.system(), testing::ExitedWithCode(1), "not properly nested");
}
