#include "TestProblem.h"

#include "PoissonDomainBC.h"
#include "PoissonEBBC.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shapes;
using problem::FunctionDirichletEBBCFactory;
using problem::SingleLevel;

namespace
{

/// exp(a.x): its Laplacian is |a|^2 times itself.
RealVect growth()
{
  RealVect a;
  const Real c[3] = {0.7, 0.5, 0.3};
  for (int d = 0; d < SpaceDim; ++d) { a[d] = c[d]; }
  return a;
}

Real expField(const RealVect& x) { return std::exp(growth().dotProduct(x)); }

std::unique_ptr<EBAMRPoissonOpFactory> makeFactory(SingleLevel& p, RefCountedPtr<BaseDomainBCFactory> dom,
                                                   RefCountedPtr<BaseEBBCFactory> eb, Real alpha, Real beta)
{
  return std::unique_ptr<EBAMRPoissonOpFactory>(new EBAMRPoissonOpFactory(
    p.eblgs, {2}, {}, p.dx, RealVect::Zero, 4, 2, dom, eb, alpha, beta, 0.0, IntVect::Unit * 3, IntVect::Zero, 1));
}

Real observedOrder(const Real e[3]) { return 0.5 * (std::log2(e[0] / e[1]) + std::log2(e[1] / e[2])); }
}

// -Lap u = f inside a ball with u given on the sphere: the kappa-weighted L2 error falls at second order.
TEST(SteadyDirichletBall, ConvergesAtSecondOrderInL2)
{
  Sphere ball(fill(0.5) + RealVect::basis(0) * 0.013, 0.31);
  const int sizes[3] = {SpaceDim == 3 ? 12 : 16, SpaceDim == 3 ? 24 : 32, SpaceDim == 3 ? 48 : 64};
  Real err[3];
  for (int k = 0; k < 3; ++k) {
    SingleLevel p(ball, sizes[k], 0, 0, 32);
    auto dom = RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory());
    auto eb = RefCountedPtr<BaseEBBCFactory>(new FunctionDirichletEBBCFactory(expField));
    const Real D = 1.7;
    auto factory = makeFactory(p, dom, eb, 0.0, -D);
    auto phi = p.make();
    auto rhs = p.make();
    // kappa-weighted source -D Lap u sampled at the cell centre.
    p.forEach(rhs, [&](EBCellFAB& fab, const VolIndex& v, Real kappa, const RealVect& x) {
      fab(v, 0) = -D * kappa * growth().dotProduct(growth()) * expField(x);
    });
    AMRMultiGrid<LevelData<EBCellFAB>> mg;
    BiCGStabSolver<LevelData<EBCellFAB>> bottom;
    mg.define(p.eblgs[0].getDomain(), *factory, &bottom, 1);
    mg.setSolverParameters(3, 3, 3, 1, 400, 1e-11, 1e-15, 1e-30);
    mg.init(phi, rhs, 0, 0);
    SparseLinearSolver::Result r = mg.solve(phi, rhs, 0, 0, true, false);
    EXPECT_TRUE(r.bConverged);
    Real sum = 0.0, vol = 0.0;
    p.forEach(phi, [&](EBCellFAB& fab, const VolIndex& v, Real kappa, const RealVect& x) {
      Real e = fab(v, 0) - expField(x);
      sum += kappa * e * e;
      vol += kappa;
    });
    err[k] = std::sqrt(sum / vol);
  }
  RecordProperty("errors", std::to_string(err[0]) + " " + std::to_string(err[1]) + " " + std::to_string(err[2]));
  EXPECT_GT(observedOrder(err), 1.7) << err[0] << " " << err[1] << " " << err[2];
  EXPECT_LT(err[2], 1e-3);
}

// With zero flux through the sphere the total amount stays put, step after step.
TEST(NoFluxBall, BackwardEulerConservesTheTotal)
{
  Sphere ball(fill(0.5), 0.37);
  SingleLevel p(ball, SpaceDim == 3 ? 16 : 32, 0, 0, 16);
  auto dom = RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory());
  auto ebf = new NeumannPoissonEBBCFactory();
  ebf->setValue(0.0);
  auto eb = RefCountedPtr<BaseEBBCFactory>(ebf);
  const Real D = 0.9;
  auto factory = makeFactory(p, dom, eb, 1.0, D);
  auto oldPhi = p.make([](const RealVect& x) {
    RealVect c = x - fill(0.4);
    return std::exp(-c.dotProduct(c) / 0.01);
  });
  auto newPhi = p.make();
  auto src = p.make();
  RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> mg(new AMRMultiGrid<LevelData<EBCellFAB>>());
  BiCGStabSolver<LevelData<EBCellFAB>> bottom;
  mg->define(p.eblgs[0].getDomain(), *factory, &bottom, 1);
  mg->setSolverParameters(3, 3, 3, 1, 400, 1e-13, 1e-15, 1e-30);
  EBBackwardEuler be(mg, *factory, p.eblgs[0].getDomain(), {2}, 1, 0);
  EBPoissonSystem& sys = factory->system();
  const Real total0 = sys.volumeWeightedSum(oldPhi);
  Real lo = 1e300, hi = -1e300;
  for (int step = 0; step < 40; ++step) {
    be.oneStep(newPhi, oldPhi, src, 2e-3, 0, 0, true, false);
    EXPECT_NEAR(sys.volumeWeightedSum(newPhi), total0, 1e-11 * total0) << "step " << step;
    newPhi[0]->copyTo(*oldPhi[0]);
  }
  // The solution spreads toward the mean: the range shrinks and stays within the start's range.
  p.forEach(oldPhi, [&](EBCellFAB& fab, const VolIndex& v, Real, const RealVect&) {
    lo = std::min(lo, fab(v, 0));
    hi = std::max(hi, fab(v, 0));
  });
  EXPECT_GE(lo, -1e-12);
  EXPECT_LT(hi, 1.0);
}

// A sine mode of the unit box with zero boundary values decays as exp(-D D pi^2 t).
TEST(HeatMode, DecaysAtTheAnalyticRate)
{
  Plane everywhere(RealVect::basis(0), 10.0);
  const int n = SpaceDim == 3 ? 16 : 32;
  SingleLevel p(everywhere, n, 0, 0, 16);
  auto dom = RefCountedPtr<BaseDomainBCFactory>(new DirichletPoissonDomainBCFactory());
  auto eb = RefCountedPtr<BaseEBBCFactory>(new NeumannPoissonEBBCFactory());
  const Real D = 0.5;
  auto factory = makeFactory(p, dom, eb, 1.0, D);
  auto mode = [](const RealVect& x) {
    Real v = 1.0;
    for (int d = 0; d < SpaceDim; ++d) { v *= std::sin(PI * x[d]); }
    return v;
  };
  auto oldPhi = p.make(mode);
  auto newPhi = p.make();
  auto src = p.make();
  RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> mg(new AMRMultiGrid<LevelData<EBCellFAB>>());
  BiCGStabSolver<LevelData<EBCellFAB>> bottom;
  mg->define(p.eblgs[0].getDomain(), *factory, &bottom, 1);
  mg->setSolverParameters(3, 3, 3, 1, 400, 1e-12, 1e-15, 1e-30);
  EBBackwardEuler be(mg, *factory, p.eblgs[0].getDomain(), {2}, 1, 0);
  const Real dt = 1e-4;
  const int steps = 20;
  Real a0 = factory->system().volumeWeightedSum(oldPhi);
  for (int s = 0; s < steps; ++s) {
    be.oneStep(newPhi, oldPhi, src, dt, 0, 0, true, false);
    newPhi[0]->copyTo(*oldPhi[0]);
  }
  Real a1 = factory->system().volumeWeightedSum(oldPhi);
  Real rate = -std::log(a1 / a0) / (dt * steps);
  Real exact = D * SpaceDim * PI * PI;
  // Spatial error (pi h)^2 / 12 and the backward-Euler error dt * rate / 2 together stay below 1 %.
  EXPECT_NEAR(rate, exact, 1e-2 * exact);
  // The shape stays the mode's: every cell decays by the same factor.
  p.forEach(oldPhi, [&](EBCellFAB& fab, const VolIndex& v, Real, const RealVect& x) {
    EXPECT_NEAR(fab(v, 0), mode(x) * a1 / a0, 1e-9);
  });
}

// The slowest radial mode of a ball with zero flux through its sphere decays as exp(-D k^2 t),
// k R the first root of the radial derivative; the rate error shrinks with the mesh.
TEST(NoFluxBall, RadialModeDecaysAtTheAnalyticRate)
{
  const Real R = 0.4;
  const Real kR = SpaceDim == 3 ? 4.493409457909064 : 3.831705970207512;
  const Real k = kR / R;
  const RealVect centre = fill(0.5);
  auto mode = [&](const RealVect& x) {
    Real r = (x - centre).vectorLength();
    if (SpaceDim == 3) {
      return r < 1e-12 ? 1.0 : std::sin(k * r) / (k * r);
    }
    return std::cyl_bessel_j(0.0, k * r);
  };
  Sphere ball(centre, R);
  const int sizes[2] = {SpaceDim == 3 ? 12 : 32, SpaceDim == 3 ? 24 : 64};
  Real err[2];
  for (int s = 0; s < 2; ++s) {
    SingleLevel p(ball, sizes[s], 0, 0, 16);
    auto dom = RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory());
    auto eb = RefCountedPtr<BaseEBBCFactory>(new NeumannPoissonEBBCFactory());
    const Real D = 1.0;
    auto factory = makeFactory(p, dom, eb, 1.0, D);
    auto oldPhi = p.make(mode);
    auto newPhi = p.make();
    auto src = p.make();
    RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> mg(new AMRMultiGrid<LevelData<EBCellFAB>>());
    BiCGStabSolver<LevelData<EBCellFAB>> bottom;
    mg->define(p.eblgs[0].getDomain(), *factory, &bottom, 1);
    mg->setSolverParameters(3, 3, 3, 1, 400, 1e-12, 1e-15, 1e-30);
    EBBackwardEuler be(mg, *factory, p.eblgs[0].getDomain(), {2}, 1, 0);
    // Amplitude of the mode: projection of the solution onto it.
    auto amplitude = [&](const Vector<LevelData<EBCellFAB>*>& u) {
      Real num = 0.0, den = 0.0;
      p.forEach(u, [&](EBCellFAB& fab, const VolIndex& v, Real kappa, const RealVect& x) {
        num += kappa * fab(v, 0) * mode(x);
        den += kappa * mode(x) * mode(x);
      });
      return num / den;
    };
    const Real dt = 2e-5;
    const int steps = 50;
    Real a0 = amplitude(oldPhi);
    for (int n = 0; n < steps; ++n) {
      be.oneStep(newPhi, oldPhi, src, dt, 0, 0, true, false);
      newPhi[0]->copyTo(*oldPhi[0]);
    }
    Real rate = -std::log(amplitude(oldPhi) / a0) / (dt * steps);
    err[s] = std::fabs(rate - D * k * k) / (D * k * k);
  }
  RecordProperty("rateErrors", std::to_string(err[0]) + " " + std::to_string(err[1]));
  EXPECT_LT(err[1], 0.03) << err[0] << " " << err[1];
  EXPECT_LT(err[1], err[0]);
}

// With flux conditions everywhere the steady operator is singular: the solve still ends, fixing the mean.
TEST(SteadyAllNeumann, SolvesUpToTheMean)
{
  Plane everywhere(RealVect::basis(0), 10.0);
  const int n = 32;
  SingleLevel p(everywhere, n, 0, 0, 16);
  auto dom = RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory());
  auto eb = RefCountedPtr<BaseEBBCFactory>(new NeumannPoissonEBBCFactory());
  auto factory = makeFactory(p, dom, eb, 0.0, -1.0);
  auto phi = p.make();
  // -Lap cos(pi x) = pi^2 cos(pi x); cos(pi x) has zero mean and zero normal derivative on the box.
  auto rhs = p.make([](const RealVect& x) { return PI * PI * std::cos(PI * x[0]); });
  AMRMultiGrid<LevelData<EBCellFAB>> mg;
  BiCGStabSolver<LevelData<EBCellFAB>> bottom;
  mg.define(p.eblgs[0].getDomain(), *factory, &bottom, 1);
  mg.setSolverParameters(3, 3, 3, 1, 400, 1e-10, 1e-15, 1e-30);
  testing::internal::CaptureStdout();
  SparseLinearSolver::Result r = mg.solve(phi, rhs, 0, 0, true, false);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("zero mean"), std::string::npos);
  EXPECT_TRUE(r.bConverged) << r.iterations << " " << r.relativeResidual;
  Real err = 0.0;
  p.forEach(phi, [&](EBCellFAB& fab, const VolIndex& v, Real, const RealVect& x) {
    err = std::max(err, std::fabs(fab(v, 0) - std::cos(PI * x[0])));
  });
  EXPECT_LT(err, 2e-3);
}
