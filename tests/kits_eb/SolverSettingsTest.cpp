// The settings a caller passes that change results: the sum modes of the level arithmetic, and the
// solvers' relative tolerance and iteration limit.

#include "TestProblem.h"

#include "PoissonDomainBC.h"
#include "PoissonEBBC.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace shapes;
using problem::SingleLevel;

namespace
{
/// Cells per direction of the hand-computed case and its cell size.
constexpr int N = 4;
constexpr Real H = 0.25;
/// The fluid x < 0.3: the first column of cells is whole, the second cut with kappa 0.2, the rest covered.
constexpr Real CUT = 0.3;
constexpr Real KAPPA_CUT = (CUT - H) / H;
/// Values: 2 in the whole cells, 5 in the cut ones, -1 in covered cells (never counted).
Real value(const RealVect& x) { return x[0] < H ? 2.0 : (x[0] < 2 * H ? 5.0 : -1.0); }
}

// Each mode sums its own VoFs; excluded cells drop out of both the sum and the volume.
TEST(LevelSums, ModesSumTheirOwnVoFs)
{
  Plane half(RealVect::basis(0), CUT);
  SingleLevel p(half, N, 0, 0, 2);
  auto data = p.make(value);
  const EBLevelGrid& g = p.eblgs[0];
  const Real V = std::pow(H, SpaceDim);
  const Real column = std::pow(Real(N), SpaceDim - 1); // cells per column of constant x
  // One whole and one cut cell excluded.
  IntVectSet exclude;
  exclude |= IntVect::Zero;
  exclude |= IntVect::basis(0);
  struct Case
  {
    int mode;
    bool bExclude;
    int p;
    Real sum;
    Real volume;
  };
  const Real regVol = column * V, irrVol = column * KAPPA_CUT * V;
  const Case cases[] = {
    {EBNormType::OverOnlyRegular, false, -2, 2.0 * regVol, regVol},
    {EBNormType::OverOnlyIrregular, false, -2, 5.0 * irrVol, irrVol},
    {EBNormType::OverBoth, false, -2, 2.0 * regVol + 5.0 * irrVol, regVol + irrVol},
    {EBNormType::OverOnlyRegular, true, -2, 2.0 * (regVol - V), regVol - V},
    {EBNormType::OverOnlyIrregular, true, -2, 5.0 * (irrVol - KAPPA_CUT * V), irrVol - KAPPA_CUT * V},
    {EBNormType::OverBoth, true, -2, 2.0 * (regVol - V) + 5.0 * (irrVol - KAPPA_CUT * V),
     regVol - V + irrVol - KAPPA_CUT * V},
    // The 2-norm: sqrt(sum u^2 kappa V).
    {EBNormType::OverOnlyIrregular, false, 2, std::sqrt(25.0 * irrVol), irrVol},
    {EBNormType::OverBoth, false, 2, std::sqrt(4.0 * regVol + 25.0 * irrVol), regVol + irrVol},
  };
  for (const Case& c : cases) {
    Real volume = -1.0;
    Real sum = EBArith::volWeightedSum(volume, *data[0], g.getDBL(), g.getEBISL(), p.dx,
                                       c.bExclude ? exclude : IntVectSet(), 0, c.p, c.mode);
    EXPECT_NEAR(sum, c.sum, 1e-12) << "mode " << c.mode << " exclude " << c.bExclude << " p " << c.p;
    EXPECT_NEAR(volume, c.volume, 1e-12) << "mode " << c.mode << " exclude " << c.bExclude << " p " << c.p;
  }
  // The default is the sum over both.
  Real volume = 0.0;
  EXPECT_NEAR(EBArith::volWeightedSum(volume, *data[0], g.getDBL(), g.getEBISL(), p.dx, IntVectSet(), 0, -2),
              2.0 * regVol + 5.0 * irrVol, 1e-12);
}

TEST(LevelSumsDeathTest, UnknownModeIsAnError)
{
  Plane half(RealVect::basis(0), CUT);
  SingleLevel p(half, N, 0, 0, 4);
  auto data = p.make(value);
  const EBLevelGrid& g = p.eblgs[0];
  Real volume = 0.0;
  EXPECT_EXIT(EBArith::volWeightedSum(volume, *data[0], g.getDBL(), g.getEBISL(), p.dx, IntVectSet(), 0, -2, 3),
              testing::ExitedWithCode(1), "unknown mode 3");
}

namespace
{
/// A steady problem on a ball with a value condition on its sphere, solved through AMRMultiGrid.
struct Steady
{
  Sphere ball{fill(0.5), 0.4};
  SingleLevel p{ball, SpaceDim == 3 ? 16 : 32, 0, 0, 8};
  RefCountedPtr<EBAMRPoissonOpFactory> factory;
  Vector<LevelData<EBCellFAB>*> rhs = p.make([](const RealVect& x) { return 1.0 + x[0] * x[1]; });

  Steady()
  {
    auto eb = new DirichletPoissonEBBCFactory();
    eb->setOrder(2);
    factory = RefCountedPtr<EBAMRPoissonOpFactory>(new EBAMRPoissonOpFactory(
      p.eblgs, {2}, {}, p.dx, RealVect::Zero, 4, 2,
      RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory()), RefCountedPtr<BaseEBBCFactory>(eb),
      0.0, -1.0, 0.0, IntVect::Unit * 3, IntVect::Zero, 1));
  }

  /// Solves with the given tolerance and iteration limit; r receives the solver's report.
  Vector<LevelData<EBCellFAB>*> solve(Real relTol, int maxIter, SparseLinearSolver::Result& r)
  {
    AMRMultiGrid<LevelData<EBCellFAB>> mg;
    BiCGStabSolver<LevelData<EBCellFAB>> bottom;
    mg.define(p.eblgs[0].getDomain(), *factory, &bottom, 1);
    mg.setSolverParameters(3, 3, 3, 1, maxIter, relTol, 1e-15, 1e-30);
    auto phi = p.make();
    r = mg.solve(phi, rhs, 0, 0, true, false);
    return phi;
  }

  /// ||rhs - L phi|| / ||rhs|| over the valid VoFs, from the operator applied anew.
  Real residual(const Vector<LevelData<EBCellFAB>*>& phi)
  {
    auto lphi = p.make();
    factory->system().apply(lphi, phi, 0.0, true);
    Real num = 0.0, den = 0.0;
    p.forEach(lphi, [&](EBCellFAB& fab, const VolIndex& v, Real, const RealVect& x) {
      Real b = 1.0 + x[0] * x[1];
      num += (b - fab(v, 0)) * (b - fab(v, 0));
      den += b * b;
    });
    return std::sqrt(num / den);
  }
};

Real maxAbsDifference(SingleLevel& p, const Vector<LevelData<EBCellFAB>*>& a, const Vector<LevelData<EBCellFAB>*>& b)
{
  Real m = 0.0;
  LevelData<EBCellFAB>& lb = *b[0];
  for (DataIterator dit = lb.dataIterator(); dit.ok(); ++dit) {
    const EBCellFAB& fa = (*a[0])[dit()];
    const EBCellFAB& fb = lb[dit()];
    for (BoxIterator bit(lb.disjointBoxLayout()[dit()]); bit.ok(); ++bit) {
      if (!fb.getEBISBox().isCovered(bit())) {
        m = std::max(m, std::fabs(fa.getFArrayBox()(bit(), 0) - fb.getFArrayBox()(bit(), 0)));
      }
    }
  }
  (void)p;
  return m;
}
}

// The tolerance is the relative residual at which the solve stops: looser stops sooner and further
// from the converged answer; each answer's residual, recomputed from the operator, meets its tolerance.
TEST(SolverSettings, RelativeToleranceBoundsTheResidual)
{
  Steady s;
  SparseLinearSolver::Result tight, loose;
  auto exact = s.solve(1e-12, 400, tight);
  auto rough = s.solve(1e-3, 400, loose);
  ASSERT_TRUE(tight.bConverged);
  ASSERT_TRUE(loose.bConverged);
  EXPECT_LT(loose.iterations, tight.iterations);
  EXPECT_LE(loose.relativeResidual, 1e-3);
  EXPECT_LE(tight.relativeResidual, 1e-12);
  EXPECT_NEAR(s.residual(exact), tight.relativeResidual, 1e-10);
  EXPECT_NEAR(s.residual(rough), loose.relativeResidual, 1e-3 * loose.relativeResidual + 1e-12);
  EXPECT_LE(s.residual(rough), 1e-3);
  // The loose answer differs visibly from the converged one, the tight one does not move with more work.
  EXPECT_GT(maxAbsDifference(s.p, rough, exact), 1e-9);
  SparseLinearSolver::Result tighter;
  auto again = s.solve(1e-13, 400, tighter);
  EXPECT_LT(maxAbsDifference(s.p, again, exact), 1e-9);
}

// The iteration limit stops a solve early: the report says it did not converge, and the answer is
// the iterate reached, with its own residual.
TEST(SolverSettings, IterationLimitStopsTheSolve)
{
  Steady s;
  SparseLinearSolver::Result full, one, two;
  s.solve(1e-12, 400, full);
  ASSERT_GT(full.iterations, 2);
  auto phi1 = s.solve(1e-12, 1, one);
  auto phi2 = s.solve(1e-12, 2, two);
  EXPECT_EQ(one.iterations, 1);
  EXPECT_EQ(two.iterations, 2);
  EXPECT_FALSE(one.bConverged);
  EXPECT_FALSE(two.bConverged);
  EXPECT_GT(one.relativeResidual, 1e-12);
  EXPECT_LT(two.relativeResidual, one.relativeResidual);
  EXPECT_NEAR(s.residual(phi1), one.relativeResidual, 1e-6 * one.relativeResidual);
}

// A backward-Euler integrator takes the tolerance and the limit of the solver it is made over.
TEST(SolverSettings, BackwardEulerUsesTheSolversSettings)
{
  Sphere ball(fill(0.5), 0.4);
  SingleLevel p(ball, SpaceDim == 3 ? 16 : 32, 0, 0, 8);
  auto factory = RefCountedPtr<EBAMRPoissonOpFactory>(new EBAMRPoissonOpFactory(
    p.eblgs, {2}, {}, p.dx, RealVect::Zero, 4, 2,
    RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory()),
    RefCountedPtr<BaseEBBCFactory>(new NeumannPoissonEBBCFactory()), 1.0, 1.0, 0.0, IntVect::Unit * 3,
    IntVect::Zero, 1));
  auto old = p.make([](const RealVect& x) { return std::sin(7.0 * x[0]) + x[1]; });
  auto src = p.make();
  struct Case
  {
    Real relTol;
    int maxIter;
  };
  for (const Case& c : {Case{1e-12, 400}, Case{1e-4, 400}, Case{1e-12, 1}}) {
    RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> mg(new AMRMultiGrid<LevelData<EBCellFAB>>());
    BiCGStabSolver<LevelData<EBCellFAB>> bottom;
    mg->define(p.eblgs[0].getDomain(), *factory, &bottom, 1);
    mg->setSolverParameters(3, 3, 3, 1, c.maxIter, c.relTol, 1e-15, 1e-30);
    EBBackwardEuler be(mg, *factory, p.eblgs[0].getDomain(), {2}, 1, 0);
    auto phi = p.make();
    SparseLinearSolver::Result r = be.oneStep(phi, old, src, 0.05, 0, 0, true, false);
    EXPECT_LE(r.iterations, c.maxIter);
    if (r.bConverged) {
      EXPECT_LE(r.relativeResidual, 10.0 * c.relTol) << c.relTol << " " << c.maxIter;
    } else {
      EXPECT_EQ(r.iterations, c.maxIter);
      EXPECT_GT(r.relativeResidual, c.relTol);
    }
    if (c.maxIter == 1) {
      EXPECT_FALSE(r.bConverged);
    }
  }
}

TEST(SolverSettingsDeathTest, NonsenseSettingsAreErrors)
{
  AMRMultiGrid<LevelData<EBCellFAB>> mg;
  EXPECT_EXIT(mg.setSolverParameters(3, 3, 3, 1, 0, 1e-9, 1e-15, 1e-30), testing::ExitedWithCode(1),
              "iteration limit");
  EXPECT_EXIT(mg.setSolverParameters(3, 3, 3, 1, 400, 0.0, 1e-15, 1e-30), testing::ExitedWithCode(1), "tolerance");
  EXPECT_EXIT(mg.setSolverParameters(3, 3, 3, 1, 400, std::nan(""), 1e-15, 1e-30), testing::ExitedWithCode(1),
              "tolerance");
}
