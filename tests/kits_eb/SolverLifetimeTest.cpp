// Who owns what: solvers and integrators keep the assembled operator alive after the operator
// factory that made them is gone, and the embedded-boundary condition factory receives the ghost
// vectors it is asked to copy.

#include "TestProblem.h"

#include "PoissonDomainBC.h"
#include "PoissonEBBC.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shapes;
using problem::SingleLevel;

namespace
{
/// What the recording condition factory saw.
struct Seen
{
  int creates = 0;
  int nullGhosts = 0;
  IntVect ghostPhi = IntVect::Unit * -1;
  IntVect ghostRhs = IntVect::Unit * -1;
  int applies = 0;
};

/**
 * A zero-flux condition that copies the ghost vectors it is made with, as the model's own
 * condition does, and keeps the addresses too: every application reads through them again.
 */
class RecordingEBBC : public NeumannPoissonEBBC
{
public:
  RecordingEBBC(const ProblemDomain& d, const EBISLayout& l, const RealVect& dx, const IntVect* gp,
                const IntVect* gr, Seen& s)
    : NeumannPoissonEBBC(d, l, dx), phiCopy(*gp), rhsCopy(*gr), phiAt(gp), rhsAt(gr), seen(s)
  {
  }
  void applyEBFlux(EBCellFAB& lphi, const EBCellFAB& phi, VoFIterator& vofit, const LayoutData<IntVectSet>& cfivs,
                   const DataIndex& dit, const RealVect& probLo, const RealVect& dx, const Real& factor,
                   const bool& useHomogeneous, const Real& time) override
  {
    ++seen.applies;
    EXPECT_EQ(*phiAt, phiCopy);
    EXPECT_EQ(*rhsAt, rhsCopy);
    NeumannPoissonEBBC::applyEBFlux(lphi, phi, vofit, cfivs, dit, probLo, dx, factor, useHomogeneous, time);
  }

private:
  IntVect phiCopy, rhsCopy;
  const IntVect* phiAt;
  const IntVect* rhsAt;
  Seen& seen;
};

class RecordingEBBCFactory : public BaseEBBCFactory
{
public:
  explicit RecordingEBBCFactory(Seen& s) : seen(s) {}
  BaseEBBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx,
                   const IntVect* ghostPhi, const IntVect* ghostRhs) override
  {
    ++seen.creates;
    if (!ghostPhi || !ghostRhs) {
      ++seen.nullGhosts;
      return new NeumannPoissonEBBC(domain, layout, dx);
    }
    seen.ghostPhi = *ghostPhi;
    seen.ghostRhs = *ghostRhs;
    return new RecordingEBBC(domain, layout, dx, ghostPhi, ghostRhs, seen);
  }

private:
  Seen& seen;
};

/// The solver objects of one diffusing variable, as the scheduler keeps them.
struct Integrator
{
  RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> solver;
  RefCountedPtr<EBBackwardEuler> euler;
};

/**
 * Builds the solver and the integrator the way the time-dependent variables get theirs: the
 * operator factory and both condition factories live in this function only.
 */
Integrator define(SingleLevel& p, Real D, BaseEBBCFactory* ebFactory, Real relTol,
                  const Vector<LevelData<EBCellFAB>*>& phi, const Vector<LevelData<EBCellFAB>*>& rhs)
{
  Integrator out;
  out.solver = RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>>(new AMRMultiGrid<LevelData<EBCellFAB>>());
  auto* bottom = new BiCGStabSolver<LevelData<EBCellFAB>>();
  RefCountedPtr<EBAMRPoissonOpFactory> factory;
  {
    RefCountedPtr<BaseDomainBCFactory> dom(new DirichletPoissonDomainBCFactory());
    RefCountedPtr<BaseEBBCFactory> eb(ebFactory);
    const IntVect ghostPhi = IntVect::Unit * 3;
    const IntVect ghostRhs = IntVect::Zero;
    factory = RefCountedPtr<EBAMRPoissonOpFactory>(new EBAMRPoissonOpFactory(
      p.eblgs, {2}, {}, p.dx, RealVect::Zero, 4, 2, dom, eb, 1.0, D, 0.0, ghostPhi, ghostRhs, 1));
  }
  out.solver->define(p.eblgs[0].getDomain(), *factory, bottom, 1);
  out.solver->setSolverParameters(3, 3, 3, 1, 400, relTol, 1e-15, 1e-30);
  out.solver->init(phi, rhs, 0, 0);
  Vector<int> ratios = {2};
  out.euler = RefCountedPtr<EBBackwardEuler>(
    new EBBackwardEuler(out.solver, *factory, p.eblgs[0].getDomain(), ratios, 1, 0));
  delete bottom;
  return out;
}

/// The discrete Laplacian's eigenvalue of the slowest sine mode with zero values half a cell outside.
Real discreteEigenvalue(Real h)
{
  Real s = std::sin(PI * h / 2.0);
  return SpaceDim * 4.0 * s * s / (h * h);
}
}

// The factory and its condition factories are released before the first step; the steps still run
// on the operator they described, and a sine mode decays by the backward-Euler factor of the
// discrete Laplacian, cell by cell.
TEST(SolverLifetime, StepsAfterTheFactoryIsGone)
{
  Plane everywhere(RealVect::basis(0), 10.0);
  const int n = SpaceDim == 3 ? 8 : 16;
  SingleLevel p(everywhere, n, 0, 0, n / 2);
  auto mode = [](const RealVect& x) {
    Real v = 1.0;
    for (int d = 0; d < SpaceDim; ++d) { v *= std::sin(PI * x[d]); }
    return v;
  };
  auto oldPhi = p.make(mode);
  auto newPhi = p.make();
  auto src = p.make();
  Seen seen;
  const Real D = 0.7;
  Integrator it = define(p, D, new RecordingEBBCFactory(seen), 1e-12, oldPhi, src);
  const Real dt = 2e-3;
  const Real factor = 1.0 / (1.0 + dt * D * discreteEigenvalue(1.0 / n));
  const int steps = 5;
  for (int s = 0; s < steps; ++s) {
    it.euler->oneStep(newPhi, oldPhi, src, dt, 0, 0, true, false);
    newPhi[0]->copyTo(*oldPhi[0]);
  }
  const Real expected = std::pow(factor, steps);
  p.forEach(oldPhi, [&](EBCellFAB& fab, const VolIndex& v, Real, const RealVect& x) {
    EXPECT_NEAR(fab(v, 0), mode(x) * expected, 1e-10);
  });
  // The solver alone solves on the same operator: (1 - dt D Lap) u = mode gives mode * factor.
  // With alpha 1 and beta D its steady operator is (1 + D Lap).
  auto rhs = p.make(mode);
  auto phi = p.make();
  it.solver->solve(phi, rhs, 0, 0, true, false);
  const Real steady = 1.0 / (1.0 - D * discreteEigenvalue(1.0 / n));
  p.forEach(phi, [&](EBCellFAB& fab, const VolIndex& v, Real, const RealVect& x) {
    EXPECT_NEAR(fab(v, 0), mode(x) * steady, 1e-9 * std::fabs(steady));
  });
}

// The condition factory gets the addresses of the ghost vectors the operator factory was made with;
// they stay readable as long as the conditions live, also after the operator factory is gone.
TEST(SolverLifetime, ConditionFactoryReceivesTheGhostVectors)
{
  Sphere ball(fill(0.5), 0.37);
  const int n = SpaceDim == 3 ? 12 : 24;
  SingleLevel p(ball, n, 0, 0, 16);
  auto phi = p.make([](const RealVect& x) { return x[0]; });
  auto newPhi = p.make();
  auto src = p.make();
  Seen seen;
  Integrator it = define(p, 1.0, new RecordingEBBCFactory(seen), 1e-10, phi, src);
  EXPECT_EQ(seen.creates, 1);
  EXPECT_EQ(seen.nullGhosts, 0);
  EXPECT_EQ(seen.ghostPhi, IntVect::Unit * 3);
  EXPECT_EQ(seen.ghostRhs, IntVect::Zero);
  it.euler->oneStep(newPhi, phi, src, 1e-3, 0, 0, true, false);
  EXPECT_GT(seen.applies, 0);
}

// The kit's Dirichlet factory accepts what the operator factory passes and still builds its condition.
TEST(SolverLifetime, KitDirichletFactoryTakesTheGhostVectors)
{
  Sphere ball(fill(0.5), 0.37);
  SingleLevel p(ball, SpaceDim == 3 ? 12 : 24, 0, 0, 16);
  DirichletPoissonEBBCFactory f;
  const IntVect gp = IntVect::Unit * 3, gr = IntVect::Zero;
  std::unique_ptr<BaseEBBC> bc(f.create(p.eblgs[0].getDomain(), p.eblgs[0].getEBISL(), p.dx, &gp, &gr));
  ASSERT_NE(bc->getFluxStencil(0), nullptr);
}
