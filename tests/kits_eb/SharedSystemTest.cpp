// Variables whose matrices are equal share one matrix and one set of linear solvers; variables
// whose matrices differ do not; boundary values, which enter only the right-hand side, stay each
// variable's own; a new time step releases the solver of the previous one.

#include "TestProblem.h"

#include "PoissonDomainBC.h"
#include "PoissonEBBC.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shapes;
using problem::SingleLevel;

namespace
{
/// The solver objects of one diffusing variable, made as the scheduler makes them.
struct Var
{
  RefCountedPtr<EBAMRPoissonOpFactory> factory;
  RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> solver;
  RefCountedPtr<EBBackwardEuler> euler;
  EBPoissonSystem& system() { return solver->system(); }
};

enum class DomainType { Value, Flux };

Var makeVar(SingleLevel& p, Real alpha, Real beta, DomainType type, Real boundaryValue)
{
  Var v;
  RefCountedPtr<BaseDomainBCFactory> dom;
  if (type == DomainType::Value) {
    auto* f = new DirichletPoissonDomainBCFactory();
    f->setValue(boundaryValue);
    dom = RefCountedPtr<BaseDomainBCFactory>(f);
  } else {
    auto* f = new NeumannPoissonDomainBCFactory();
    f->setValue(boundaryValue);
    dom = RefCountedPtr<BaseDomainBCFactory>(f);
  }
  RefCountedPtr<BaseEBBCFactory> eb(new NeumannPoissonEBBCFactory());
  v.factory = RefCountedPtr<EBAMRPoissonOpFactory>(new EBAMRPoissonOpFactory(
    p.eblgs, {2}, {}, p.dx, RealVect::Zero, 4, 2, dom, eb, alpha, beta, 0.0, IntVect::Unit * 3, IntVect::Zero, 1));
  v.solver = RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>>(new AMRMultiGrid<LevelData<EBCellFAB>>());
  BiCGStabSolver<LevelData<EBCellFAB>> bottom;
  v.solver->define(p.eblgs[0].getDomain(), *v.factory, &bottom, 1);
  v.solver->setSolverParameters(3, 3, 3, 1, 400, 1e-12, 1e-15, 1e-30);
  v.euler = RefCountedPtr<EBBackwardEuler>(
    new EBBackwardEuler(v.solver, *v.factory, p.eblgs[0].getDomain(), {2}, 1, 0));
  return v;
}

/// The fluid outside a ball in the unit box: cut cells, a flux condition on the sphere, the box's own faces.
struct Fixture
{
  Sphere ball{fill(0.5), 0.3};
  SingleLevel p{ball, SpaceDim == 3 ? 12 : 24, 1, 0, 8};
};

Real maxDeviation(SingleLevel& p, const Vector<LevelData<EBCellFAB>*>& u, Real c)
{
  Real m = 0.0;
  p.forEach(u, [&](EBCellFAB& fab, const VolIndex& v, Real, const RealVect&) {
    m = std::max(m, std::fabs(fab(v, 0) - c));
  });
  return m;
}
}

// Equal coefficients and condition types: one matrix, one solver; each variable's boundary value is
// its own (a constant equal to its boundary value stays put), and equal data give equal results.
TEST(SharedSystem, EqualMatricesShareOneSolver)
{
  Fixture f;
  SingleLevel& p = f.p;
  const int live = EBPoissonSystem::liveOperators();
  Var a = makeVar(p, 1.0, 0.8, DomainType::Value, 1.0);
  Var b = makeVar(p, 1.0, 0.8, DomainType::Value, 3.0);
  EXPECT_TRUE(a.system().sharesOperatorWith(b.system()));
  EXPECT_EQ(a.system().operatorUsers(), 2);
  EXPECT_EQ(EBPoissonSystem::liveOperators(), live + 1);
  EXPECT_EQ(a.system().operatorBytes(), b.system().operatorBytes());

  auto ua = p.make([](const RealVect&) { return 1.0; });
  auto ub = p.make([](const RealVect&) { return 3.0; });
  auto na = p.make();
  auto nb = p.make();
  auto src = p.make();
  for (int s = 0; s < 3; ++s) {
    a.euler->oneStep(na, ua, src, 0.01, 0, 0, true, false);
    b.euler->oneStep(nb, ub, src, 0.01, 0, 0, true, false);
    na[0]->copyTo(*ua[0]);
    nb[0]->copyTo(*ub[0]);
  }
  EXPECT_EQ(a.system().numSolvers(), 1);
  EXPECT_LT(maxDeviation(p, ua, 1.0), 1e-9);
  EXPECT_LT(maxDeviation(p, ub, 3.0), 1e-9);

  // A third variable with b's data from a fresh start gives bit for bit what a variable alone would.
  auto g = [](const RealVect& x) { return std::exp(-10.0 * x.dotProduct(x)); };
  auto u1 = p.make(g), u2 = p.make(g), n1 = p.make(), n2 = p.make();
  a.euler->oneStep(n1, u1, src, 0.01, 0, 0, true, false);
  Var c = makeVar(p, 1.0, 0.8, DomainType::Value, 1.0);
  EXPECT_EQ(a.system().operatorUsers(), 3);
  c.euler->oneStep(n2, u2, src, 0.01, 0, 0, true, false);
  Real diff = 0.0;
  for (DataIterator dit = n1[0]->dataIterator(); dit.ok(); ++dit) {
    for (BoxIterator bit(n1[0]->disjointBoxLayout()[dit()]); bit.ok(); ++bit) {
      diff = std::max(diff, std::fabs((*n1[0])[dit()].getFArrayBox()(bit(), 0) -
                                      (*n2[0])[dit()].getFArrayBox()(bit(), 0)));
    }
  }
  EXPECT_EQ(diff, 0.0);

  // Released by one variable, the shared solver goes on serving the other.
  a = Var();
  c = Var();
  EXPECT_EQ(b.system().operatorUsers(), 1);
  b.euler->oneStep(nb, ub, src, 0.01, 0, 0, true, false);
  EXPECT_LT(maxDeviation(p, nb, 3.0), 1e-9);
}

// What enters the matrix keeps variables apart: the diffusion constant, steady against
// time-dependent coefficients, and the type of the domain condition.
TEST(SharedSystem, DifferentMatricesDoNotShare)
{
  Fixture f;
  SingleLevel& p = f.p;
  const int live = EBPoissonSystem::liveOperators();
  Var base = makeVar(p, 1.0, 0.8, DomainType::Value, 0.0);
  struct Case
  {
    const char* what;
    Real alpha;
    Real beta;
    DomainType type;
  };
  const Case cases[] = {
    {"other diffusion constant", 1.0, 0.4, DomainType::Value},
    {"steady coefficients", 0.0, -0.8, DomainType::Value},
    {"flux condition on the box", 1.0, 0.8, DomainType::Flux},
  };
  Vector<Var> others;
  for (const Case& c : cases) {
    others.push_back(makeVar(p, c.alpha, c.beta, c.type, 0.0));
    EXPECT_FALSE(base.system().sharesOperatorWith(others.back().system())) << c.what;
    EXPECT_EQ(others.back().system().operatorUsers(), 1) << c.what;
  }
  EXPECT_EQ(EBPoissonSystem::liveOperators(), live + 4);

  // Each applies its own operator: away from the sphere and the box, L x^2 = alpha x^2 + 2 beta.
  others.push_back(base);
  const Case all[] = {cases[0], cases[1], cases[2], {"base", 1.0, 0.8, DomainType::Value}};
  auto square = [](const RealVect& x) { return x[0] * x[0]; };
  for (int k = 0; k < 4; ++k) {
    auto u = p.make(square), lu = p.make();
    others[k].system().apply(lu, u, 0.0, true);
    int checked = 0;
    p.forEach(lu, [&](EBCellFAB& fab, const VolIndex& v, Real, const RealVect& x) {
      const EBISBox& e = fab.getEBISBox();
      for (BoxIterator nb(Box(v.gridIndex() - IntVect::Unit, v.gridIndex() + IntVect::Unit)); nb.ok(); ++nb) {
        if (!p.eblgs[0].getDomain().contains(nb()) || !e.isRegular(nb())) {
          return;
        }
      }
      ++checked;
      EXPECT_NEAR(fab(v, 0), all[k].alpha * square(x) + 2.0 * all[k].beta, 1e-9) << all[k].what;
    });
    EXPECT_GT(checked, 0);
  }
}

// Only the solver of the time step in use is kept beside the steady one; going back to an earlier
// step rebuilds its solver and gives the same answer as before.
TEST(SharedSystem, ANewTimeStepReleasesThePreviousSolver)
{
  Fixture f;
  SingleLevel& p = f.p;
  Var v = makeVar(p, 1.0, 0.8, DomainType::Value, 0.0);
  auto g = [](const RealVect& x) { return std::sin(3.0 * x[0]) + x[1]; };
  auto u = p.make(g), first = p.make(), again = p.make(), src = p.make();
  v.euler->oneStep(first, u, src, 0.01, 0, 0, true, false);
  EXPECT_EQ(v.system().numSolvers(), 1);
  const std::size_t oneSolver = v.system().operatorBytes();
  v.euler->oneStep(again, u, src, 0.02, 0, 0, true, false);
  EXPECT_EQ(v.system().numSolvers(), 1);
  // The same size within the few rows whose shared entries depend on dt; the old solver kept would double it.
  EXPECT_NEAR(static_cast<double>(v.system().operatorBytes()), static_cast<double>(oneSolver), 0.02 * oneSolver);
  auto rhs = p.make(), phi = p.make();
  v.solver->solve(phi, rhs, 0, 0, true, false);
  EXPECT_EQ(v.system().numSolvers(), 2);
  v.euler->oneStep(again, u, src, 0.01, 0, 0, true, false);
  EXPECT_EQ(v.system().numSolvers(), 2);
  Real worst = 0.0;
  for (DataIterator dit = first[0]->dataIterator(); dit.ok(); ++dit) {
    for (BoxIterator bit(first[0]->disjointBoxLayout()[dit()]); bit.ok(); ++bit) {
      if (!(*first[0])[dit()].getEBISBox().isCovered(bit())) {
        worst = std::max(worst, std::fabs((*first[0])[dit()].getFArrayBox()(bit(), 0) -
                                          (*again[0])[dit()].getFArrayBox()(bit(), 0)));
      }
    }
  }
  EXPECT_EQ(worst, 0.0);
}
