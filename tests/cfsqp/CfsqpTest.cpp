// The optimiser on the published test problems of TestProblems.h, on problems solved by
// hand, and on its error paths.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestProblems.h"

namespace {

// Lets gtest print a Problem parameter by its name in test names and failure messages.
void PrintTo(const Problem& p, std::ostream* os) { *os << p.name; }

// Holds the outputs of one run. inform starts at -1, so a code the optimiser never wrote stands
// out.
struct Result {
    int inform = -1;
    std::vector<double> x, f, g, lambda;
};

/// Tolerance on the sum of the absolute nonlinear equality values.
constexpr double EPSEQN = 1e-8;

// Runs the optimiser on copies of the start point and the bounds, so the shared Problem is never
// changed. f and g get at least one element even with no objectives or constraints. lambda holds
// nparam bound multipliers, then the constraint multipliers, then the objective multipliers; for
// HS35 (3 variables, 1 constraint, 1 objective) that is 5 entries. With differences set, grobfd
// and grcnfd replace the analytic gradients.
Result runCfsqp(const Problem& p, bool differences, int miter = 500, double eps = 1e-8,
                void* cd = nullptr)
{
    Result r;
    int ncnstr = p.nineq + p.neq;
    r.x = p.x0;
    r.f.assign(std::max(p.nf, 1), 0.0);
    r.g.assign(std::max(ncnstr, 1), 0.0);
    r.lambda.assign(p.nparam + ncnstr + std::max(p.nf, 1), 0.0);
    std::vector<double> bl = p.bl, bu = p.bu;
    // No sequentially related sets are used here, so no mesh array is passed, and the print level
    // is 0.
    cfsqp(p.nparam, p.nf, 0, p.nineqn, p.nineq, p.neqn, p.neq, 0, 0, nullptr, p.mode, 0, miter,
          &r.inform, BIG, eps, EPSEQN, 0.0, bl.data(), bu.data(), r.x.data(), r.f.data(), r.g.data(),
          r.lambda.data(), p.obj, p.constr, differences ? grobfd : p.gradob,
          differences ? grcnfd : p.gradcn, cd);
    return r;
}

// Returns the value the run minimises: the largest f_i, or the largest |f_i| when the last digit
// of mode is 1. With nf of 0 the result stays -HUGE_VAL.
double largestObjective(const Problem& p, const Result& r)
{
    double m = -HUGE_VAL;
    for (int i = 0; i < p.nf; ++i) {
        m = std::max(m, p.mode % 10 == 1 ? std::fabs(r.f[i]) : r.f[i]);
    }
    return m;
}

/// Every constraint of the problem holds at the result (equalities within tol).
void expectFeasible(const Problem& p, const Result& r, double tol)
{
    // Bounds get 1e-12 of slack for rounding.
    for (int i = 0; i < p.nparam; ++i) {
        EXPECT_GE(r.x[i], p.bl[i] - 1e-12);
        EXPECT_LE(r.x[i], p.bu[i] + 1e-12);
    }
    // A copy is used because constr takes a non-const pointer, so the call cannot touch the
    // result.
    std::vector<double> x = r.x;
    for (int j = 1; j <= p.nineq + p.neq; ++j) {
        double c = 0;
        // Constraint indices are 1-based. Inequalities come first (j <= nineq), then equalities.
        p.constr(p.nparam, j, x.data(), &c, nullptr);
        if (j <= p.nineq) {
            EXPECT_LE(c, tol) << "constraint " << j;
        } else {
            EXPECT_NEAR(c, 0.0, tol) << "equality " << j;
        }
        // The value reported in g must equal a fresh evaluation at the returned x.
        EXPECT_NEAR(r.g[j - 1], c, 1e-9) << "reported value of constraint " << j;
    }
}

class PublishedOptimum : public ::testing::TestWithParam<Problem> {};

TEST_P(PublishedOptimum, ReachedWithAnalyticGradients)
{
    const Problem& p = GetParam();
    // Captures output to show that print level 0 writes nothing.
    testing::internal::CaptureStdout();
    Result r = runCfsqp(p, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // silent at print level 0
    ASSERT_EQ(r.inform, CFSQP_NORMAL);
    // The tolerance is relative when |fstar| exceeds 1 and absolute otherwise; fstar = -30 gives a
    // tolerance of 3e-5.
    EXPECT_NEAR(largestObjective(p, r), p.fstar, 1e-6 * std::max(1.0, std::fabs(p.fstar)));
    for (int i = 0; i < p.nparam; ++i) {
        EXPECT_NEAR(r.x[i], p.xstar[i], p.xtol * std::max(1.0, std::fabs(p.xstar[i]))) << "x[" << i << "]";
    }
    expectFeasible(p, r, 1e-6);
}

TEST_P(PublishedOptimum, ReachedWithForwardDifferenceGradients)
{
    const Problem& p = GetParam();
    Result r = runCfsqp(p, true);
    // Difference noise of about 1e-8 may keep |d0| just above eps at the optimum; the run
    // then ends when the step no longer moves x.
    ASSERT_TRUE(r.inform == CFSQP_NORMAL || r.inform == CFSQP_NO_PROGRESS) << r.inform;
    // Tolerances are ten times looser than with analytic gradients.
    EXPECT_NEAR(largestObjective(p, r), p.fstar, 1e-5 * std::max(1.0, std::fabs(p.fstar)));
    for (int i = 0; i < p.nparam; ++i) {
        EXPECT_NEAR(r.x[i], p.xstar[i], 10 * p.xtol * std::max(1.0, std::fabs(p.xstar[i]))) << "x[" << i << "]";
    }
    expectFeasible(p, r, 1e-6);
}

TEST_P(PublishedOptimum, MultipliersMakeTheLagrangianStationary)
{
    // sum_i mu_i grad f_i + sum_j lambda_j grad g_j + lambda_bounds = 0, with mu_i >= 0 for
    // plain objective values, lambda_j >= 0 for inequalities, lambda <= 0 on an active lower
    // bound and >= 0 on an active upper bound.
    const Problem& p = GetParam();
    Result r = runCfsqp(p, false);
    ASSERT_EQ(r.inform, CFSQP_NORMAL);
    const int n = p.nparam;
    const int ncnstr = p.nineq + p.neq;
    std::vector<double> x = r.x, grad(n), stationarity(n, 0.0);
    double scale = 1.0;
    for (int i = 1; i <= p.nf; ++i) {
        // Objective multipliers come after the nparam bound multipliers and the ncnstr constraint
        // multipliers.
        double mu = r.lambda[n + ncnstr + i - 1];
        // The sign of mu is checked only when objectives enter as plain values (last mode digit
        // 0).
        if (p.mode % 10 == 0) {
            EXPECT_GE(mu, -1e-10);
        }
        p.gradob(n, i, x.data(), grad.data(), p.obj, nullptr);
        for (int k = 0; k < n; ++k) {
            stationarity[k] += mu * grad[k];
            // The scale is the largest objective gradient component, at least 1. Constraint
            // gradients do not raise it.
            scale = std::max(scale, std::fabs(grad[k]));
        }
    }
    for (int j = 1; j <= ncnstr; ++j) {
        double lambda = r.lambda[n + j - 1];
        if (j <= p.nineq) {
            EXPECT_GE(lambda, -1e-10) << "constraint " << j;
        }
        p.gradcn(n, j, x.data(), grad.data(), p.constr, nullptr);
        for (int k = 0; k < n; ++k) {
            stationarity[k] += lambda * grad[k];
        }
    }
    for (int k = 0; k < n; ++k) {
        // A bound's gradient is a unit vector, so its multiplier is added directly. A nonzero sign
        // must match an active bound: negative at bl, positive at bu.
        stationarity[k] += r.lambda[k];
        if (r.lambda[k] < 0) {
            EXPECT_NEAR(r.x[k], p.bl[k], 1e-8) << "lower bound " << k;
        } else if (r.lambda[k] > 0) {
            EXPECT_NEAR(r.x[k], p.bu[k], 1e-8) << "upper bound " << k;
        }
        EXPECT_NEAR(stationarity[k], 0.0, 1e-5 * scale) << "component " << k;
    }
}

// Test instances are named after the problems, so each published name must be unique and a valid
// gtest name.
INSTANTIATE_TEST_SUITE_P(Cfsqp, PublishedOptimum, ::testing::ValuesIn(publishedProblems()),
                         [](const ::testing::TestParamInfo<Problem>& info) { return info.param.name; });

}  // namespace

namespace {

// Builds the problem list once, on first use, and returns a reference into it. An unknown name
// throws invalid_argument carrying that name, so a misspelt problem fails the test.
const Problem& problemNamed(const std::string& name)
{
    static const std::vector<Problem> problems = publishedProblems();
    for (const Problem& p : problems) {
        if (p.name == name) {
            return p;
        }
    }
    throw std::invalid_argument(name);
}

TEST(CfsqpResults, MultipliersSatisfyTheKuhnTuckerConditionsOfHs35)
{
    // At (4/3, 7/9, 4/9) the gradient of the objective is -(2/9)(1, 1, 2), the gradient of
    // the active linear constraint times -2/9; no bound is active.
    Result r = runCfsqp(problemNamed("HS35"), false);
    ASSERT_EQ(r.inform, CFSQP_NORMAL);
    // Entries 0 to 2 are the bound multipliers, 3 is the constraint multiplier and 4 is the
    // objective multiplier.
    EXPECT_NEAR(r.lambda[0], 0.0, 1e-8);
    EXPECT_NEAR(r.lambda[1], 0.0, 1e-8);
    EXPECT_NEAR(r.lambda[2], 0.0, 1e-8);
    EXPECT_NEAR(r.lambda[3], 2.0 / 9.0, 1e-7);
    EXPECT_EQ(r.lambda[4], 1.0);  // the single objective's multiplier
    EXPECT_NEAR(r.f[0], 1.0 / 9.0, 1e-10);
}

TEST(CfsqpResults, StartOutsideTheBoundsIsMovedInsideAndTheBoundsAreLeftAlone)
{
    const Problem& p = problemNamed("HS21");  // starts at (-1, -1) with x1 >= 2
    Result r = runCfsqp(p, false);
    ASSERT_EQ(r.inform, CFSQP_NORMAL);
    EXPECT_NEAR(r.x[0], 2.0, 1e-8);
    // The active lower bound x1 >= 2 carries -df/dx1 = -0.04 (negative for a lower bound).
    EXPECT_NEAR(r.lambda[0], -0.04, 1e-8);
    // Repeats the run with its own bound vectors to show that cfsqp leaves them exactly as given.
    // The call has 2 variables, 1 objective, 1 linear inequality and mode 100.
    std::vector<double> bl = {2, -1e20}, bu = {50, 1e20}, x = {-1, -1}, f(1), g(1), lambda(4);
    int inform = -1;
    cfsqp(2, 1, 0, 0, 1, 0, 0, 0, 0, nullptr, 100, 0, 500, &inform, BIG, 1e-8, 0.0, 0.0, bl.data(),
          bu.data(), x.data(), f.data(), g.data(), lambda.data(), hs21Obj, hs21Con, hs21Grad,
          hs21ConGrad, nullptr);
    EXPECT_EQ(inform, CFSQP_NORMAL);
    EXPECT_EQ(bl, (std::vector<double>{2, -1e20}));
    EXPECT_EQ(bu, (std::vector<double>{50, 1e20}));
}

TEST(CfsqpResults, IterationCapEndsWithCodeThreeAndTheValuesOfTheLastIterate)
{
    const Problem& p = problemNamed("HS1");
    testing::internal::CaptureStdout();
    // miter = 3 caps the run at three iterations.
    Result r = runCfsqp(p, false, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // silent at print level 0
    EXPECT_EQ(r.inform, CFSQP_MAX_ITERATIONS);
    double f = 0;
    hs1Obj(2, 1, r.x.data(), &f, nullptr);
    // An exact match: the reported objective is the value at the reported x.
    EXPECT_EQ(r.f[0], f);
    EXPECT_NE(r.x, p.x0);
    EXPECT_GT(f, 1e-3);  // far from the optimum after three iterations
}

TEST(CfsqpResults, EqualityValuesKeepTheirOwnSignWhenTheRunStopsEarly)
{
    // HS71 starts with x'x - 40 = 12 > 0; the reported value must be the function's own.
    const Problem& p = problemNamed("HS71");
    // miter = 2 stops the run while the start's equality value of 12 may still be far from zero.
    Result r = runCfsqp(p, false, 2);
    EXPECT_EQ(r.inform, CFSQP_MAX_ITERATIONS);
    for (int j = 1; j <= 2; ++j) {
        double c = 0;
        hs71Con(4, j, r.x.data(), &c, nullptr);
        EXPECT_NEAR(r.g[j - 1], c, 1e-12) << "constraint " << j;
    }
}

TEST(CfsqpResults, WithoutObjectivesTheFeasiblePointIsReportedAsItIs)
{
    // nf is 0 and there is one nonlinear inequality, so the run only seeks a feasible point. f and
    // lambda still get storage.
    std::vector<double> bl = {-BIG, -BIG}, bu = {BIG, BIG}, x = {3, 3}, f(1), g(1), lambda(3);
    int inform = -1;
    cfsqp(2, 0, 0, 1, 1, 0, 0, 0, 0, nullptr, 100, 0, 500, &inform, BIG, 1e-8, 0.0, 0.0, bl.data(),
          bu.data(), x.data(), f.data(), g.data(), lambda.data(), circleObj, circleCon, circleGrad,
          circleConGrad, nullptr);
    EXPECT_EQ(inform, CFSQP_NORMAL);
    EXPECT_EQ(x, (std::vector<double>{3, 3}));  // the caller's x is not written
    EXPECT_LE(g[0], 0.0);                        // the feasible point found for the circle
}

TEST(CfsqpResults, EqualityAloneIsSatisfiedWithoutObjectives)
{
    // No objective, one nonlinear equality: the run drives x1^2 + x2^2 - 1 to zero.
    std::vector<double> bl = {-BIG, -BIG}, bu = {BIG, BIG}, x = {2, 0}, f(1), g(1), lambda(3);
    int inform = -1;
    // One nonlinear equality (neqn = neq = 1), with EPSEQN of 1e-8 passed as the equality
    // tolerance.
    cfsqp(2, 0, 0, 0, 0, 1, 1, 0, 0, nullptr, 100, 0, 500, &inform, BIG, 1e-8, 1e-8, 0.0, bl.data(),
          bu.data(), x.data(), f.data(), g.data(), lambda.data(), circleObj, curvesCon, circleGrad,
          curvesConGrad, nullptr);
    EXPECT_EQ(inform, CFSQP_NORMAL);
    EXPECT_NEAR(x[0] * x[0] + x[1] * x[1], 1.0, 1e-8);
    EXPECT_NEAR(g[0], x[0] * x[0] + x[1] * x[1] - 1, 1e-12);
}

TEST(CfsqpResults, ReportsAtPrintLevelsOneToThreeEndWithTheClosingMessage)
{
    const Problem& p = problemNamed("HS71");
    // Each print level is run to convergence (miter 500) and also stopped by the iteration cap
    // (miter 2), so both closing messages are checked.
    for (int iprint : {1, 2, 3, 13}) {
        for (int miter : {500, 2}) {
            std::vector<double> x = p.x0, bl = p.bl, bu = p.bu, f(1), g(2), lambda(7);
            int inform = -1;
            testing::internal::CaptureStdout();
            // Forward-difference gradients are used here, so the report path is also exercised
            // with differences.
            cfsqp(4, 1, 0, 1, 1, 1, 1, 0, 0, nullptr, 100, iprint, miter, &inform, BIG, 1e-8, 1e-8, 0.0,
                  bl.data(), bu.data(), x.data(), f.data(), g.data(), lambda.data(), p.obj, p.constr,
                  grobfd, grcnfd, nullptr);
            std::string out = testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("\n\n  CFSQP Version 2.5d (Released February 1998) \n"), std::string::npos);
            if (miter == 500) {
                EXPECT_EQ(inform, CFSQP_NORMAL);
                EXPECT_NE(out.find("\nNormal termination: You have obtained a solution !!\n"), std::string::npos);
            } else {
                EXPECT_EQ(inform, CFSQP_MAX_ITERATIONS);
                EXPECT_NE(out.find("\nWarning: Maximum iterations have been reached before\n"
                                   "obtaining a solution !!\n\n"),
                          std::string::npos);
            }
        }
    }
}

/// Runs HS71 (nonlinear inequality and equality, bounds) with the given mode and iprint and
/// returns what the optimiser wrote on standard output.
std::string hs71Report(int mode, int iprint)
{
    // Uses analytic gradients. A run that does not end normally also fails the calling test,
    // through the EXPECT inside.
    const Problem& p = problemNamed("HS71");
    std::vector<double> x = p.x0, bl = p.bl, bu = p.bu, f(1), g(2), lambda(7);
    int inform = -1;
    testing::internal::CaptureStdout();
    cfsqp(4, 1, 0, 1, 1, 1, 1, 0, 0, nullptr, mode, iprint, 500, &inform, BIG, 1e-8, 1e-8, 0.0,
          bl.data(), bu.data(), x.data(), f.data(), g.data(), lambda.data(), p.obj, p.constr, p.gradob,
          p.gradcn, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inform, CFSQP_NORMAL) << "mode " << mode;
    return out;
}

TEST(CfsqpResults, DetailedReportShowsTheIterationAndArcSearchQuantities)
{
    const std::string monotone = hs71Report(100, 3);
    // Labels are padded to 20 characters; the texts are fixed.
    const char* iterationTexts[] = {
        "\t\t\t d0                  \t ", "\t\t\t d1norm              \t ", "\t\t\t rho                 \t ",
        "\t\t\t dtilde              \t ", " multipliers for x   \t ", "            for g    \t ",
        "            for f    \t ", "\t\t\t gradf(j)            \t ", "\t\t\t gradg(j,     1 )\t ",
        "\t\t\t grdpsf(j)           \t ", "\t\t\t P                   \t ", "\t\t\t psmu                \t ",
        "\t\t\t hess (j,     1 )\t ", "\n The following was calculated during iteration     1:\n"};
    for (const char* text : iterationTexts) {
        EXPECT_NE(monotone.find(text), std::string::npos) << "missing: " << text;
    }
    const char* searchTexts[] = {
        "\t\t\t directional deriv   \t ", "\t\t\t trial number                                 1\n",
        "\t\t\t trial step          \t ", "\t\t\t trial point         \t ",
        "\t\t\t trial constraints  1 \t ", "\t\t\t trial objectives   1 \t "};
    for (const char* text : searchTexts) {
        EXPECT_NE(monotone.find(text), std::string::npos) << "missing: " << text;
    }
    // The nonmonotone search reports its straight-line quantities as well.
    const std::string nonmonotone = hs71Report(110, 3);
    for (const char* text : {"\t\t\t Ck                  \t ", "\t\t\t rhol                \t ",
                             "\t\t\t dl                  \t ", "\t\t\t dlnorm              \t "}) {
        EXPECT_NE(nonmonotone.find(text), std::string::npos) << "missing: " << text;
    }
    // Nothing of this at print level 2.
    const std::string level2 = hs71Report(100, 2);
    // None of the level-3 detail appears at print level 2.
    EXPECT_EQ(level2.find("trial number"), std::string::npos);
    EXPECT_EQ(level2.find("multipliers for x"), std::string::npos);
}

// The objective is not a number at the first trial point of the first two arc searches.
int nanCalls = 0;
// Returns NaN on the second and fourth objective calls and HS35's value on all others. The counter
// is global, so it must be reset before each run.
void nanAtTrialObj(int n, int j, double* x, double* f, void* cd)
{
    ++nanCalls;
    if (nanCalls == 2 || nanCalls == 4) {
        *f = std::nan("");
        return;
    }
    hs35Obj(n, j, x, f, cd);
}

TEST(CfsqpResults, TrialPointWhereTheObjectiveIsNotANumberIsRejected)
{
    Problem p = problemNamed("HS35");
    p.obj = nanAtTrialObj;
    nanCalls = 0;
    Result r = runCfsqp(p, false);
    EXPECT_EQ(r.inform, CFSQP_NORMAL);
    EXPECT_NEAR(r.f[0], 1.0 / 9.0, 1e-10);
    // More than four calls shows that the run carried on past both NaN values.
    EXPECT_GT(nanCalls, 4);
}

TEST(CfsqpResults, ObjectiveChangeToleranceStopsAfterTheFirstStep)
{
    // With an absolute tolerance larger than any change the first accepted step ends the run.
    const Problem& p = problemNamed("HS35");
    // objeps is global state seen by later tests, so it is set back to -1.0 right after the run.
    objeps = 1e30;
    Result r = runCfsqp(p, false);
    objeps = -1.0;
    EXPECT_EQ(r.inform, CFSQP_NORMAL);
    EXPECT_LT(r.f[0], 2.25);             // f at the start (0.5, 0.5, 0.5)
    EXPECT_GT(r.f[0], 1.0 / 9.0 + 1e-6);  // but not yet the optimum
    Result full = runCfsqp(p, false);
    EXPECT_NEAR(full.f[0], 1.0 / 9.0, 1e-10);
}

// ---- Problems without a solution.
void unreachableCon(int, int, double* x, double* c, void*) { *c = x[0] * x[0] + x[1] * x[1] + 1; }
// Gradient of x1^2 + x2^2 + 1, a constraint that is at least 1 everywhere and so can never be <=
// 0.
void unreachableConGrad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * x[0];
    g[1] = 2 * x[1];
}
// The constraint 3 - x1 - x2 <= 0 needs x1 + x2 >= 3, but inside the box [0, 1]^2 the sum is at
// most 2.
void outsideBoxCon(int, int, double* x, double* c, void*) { *c = 3 - x[0] - x[1]; }
void outsideBoxConGrad(int, int, double*, double* g, cfsqp_fn, void*)
{
    g[0] = -1;
    g[1] = -1;
}

TEST(CfsqpInfeasible, LinearConstraintOutsideTheBoxGivesCodeOne)
{
    // One linear inequality on the unit box with mode 100. Since no point satisfies it, x is
    // expected back unchanged.
    Problem p{"OutsideBox", 2, 1, 0, 1, 0, 0, 100, {0.5, 0.5}, {0, 0}, {1, 1}, circleObj,
              outsideBoxCon, circleGrad, outsideBoxConGrad, {}, 0, 0};
    Result r = runCfsqp(p, false);
    EXPECT_EQ(r.inform, CFSQP_LINEAR_INFEASIBLE);
    EXPECT_EQ(r.x, p.x0);
}

TEST(CfsqpInfeasible, UnsatisfiableNonlinearInequalityGivesCodeTwo)
{
    // One nonlinear inequality with unbounded variables, starting at (1, 2).
    Problem p{"Unreachable", 2, 1, 1, 1, 0, 0, 100, {1, 2}, {-BIG, -BIG}, {BIG, BIG}, circleObj,
              unreachableCon, circleGrad, unreachableConGrad, {}, 0, 0};
    Result r = runCfsqp(p, false);
    EXPECT_EQ(r.inform, CFSQP_NONLINEAR_INFEASIBLE);
    EXPECT_EQ(r.x, p.x0);
}

// A gradient of the wrong sign makes every direction point uphill.
void uphillGrad(int n, int j, double* x, double* g, cfsqp_fn fn, void* cd)
{
    // Negates only the objective gradient of HS35. The constraint gradient is left as it is.
    hs35Grad(n, j, x, g, fn, cd);
    for (int i = 0; i < n; ++i) {
        g[i] = -g[i];
    }
}

TEST(CfsqpInfeasible, UphillDirectionEndsWithTheStepBelowMachinePrecision)
{
    Problem p = problemNamed("HS35");
    p.gradob = uphillGrad;
    Result r = runCfsqp(p, false);
    EXPECT_EQ(r.inform, CFSQP_STEP_TOO_SMALL);
    EXPECT_EQ(r.x, p.x0);  // no trial point was accepted
}

// ---- Wrong arguments.
int callbackCalls = 0;
// Each counting callback bumps callbackCalls, so the test can show that no callback ran.
void countingObj(int, int, double*, double* f, void*)
{
    ++callbackCalls;
    *f = 0;
}
void countingCon(int, int, double*, double* c, void*)
{
    ++callbackCalls;
    *c = -1;
}
void countingGrad(int n, int, double*, double* g, cfsqp_fn, void*)
{
    ++callbackCalls;
    for (int i = 0; i < n; ++i) {
        g[i] = 0;
    }
}

// One argument set for a bad-input case. bl0 replaces the first lower bound, whose upper bound is
// 1.
struct BadInput {
    const char* name;
    int nparam, nf, nineqn, nineq, neqn, neq, mode, iprint;
    double eps;
    double bl0;
};

void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

class CfsqpBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(CfsqpBadInput, GivesCodeSevenWithoutCallingBackOrWritingResults)
{
    const BadInput& b = GetParam();
    // With bl0 = 2 the first lower bound exceeds its upper bound of 1.
    std::vector<double> bl = {b.bl0, -1, -1}, bu = {1, 1, 1}, x = {0.5, 0.5, 0.5};
    // Arrays are pre-filled with -7 so that any write by the optimiser is detected.
    std::vector<double> f(4, -7), g(8, -7), lambda(16, -7);
    int inform = -1;
    callbackCalls = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cfsqp(b.nparam, b.nf, 0, b.nineqn, b.nineq, b.neqn, b.neq, 0, 0, nullptr, b.mode, b.iprint,
          500, &inform, BIG, b.eps, 0.0, 0.0, bl.data(), bu.data(), x.data(), f.data(), g.data(),
          lambda.data(), countingObj, countingCon, countingGrad, countingGrad, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    // Output on standard error is captured only so that it is discarded.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(inform, CFSQP_BAD_INPUT);
    EXPECT_EQ(callbackCalls, 0);
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(f, std::vector<double>(4, -7));
    EXPECT_EQ(g, std::vector<double>(8, -7));
    // Crossed bounds produce a message of their own; every other case gives the general
    // consistency error.
    if (b.bl0 > 1) {
        EXPECT_EQ(out, "lower bounds should be smaller than upper bounds\n");
    } else {
        EXPECT_NE(out.find("Error: Input parameters are not consistent.\n"), std::string::npos);
    }
}

// Each case changes one or two arguments from a valid base: 3 variables, 1 objective, no
// constraints, mode 100, print level 0, eps 1e-8 and bl0 -1.
INSTANTIATE_TEST_SUITE_P(
    Cfsqp, CfsqpBadInput,
    ::testing::Values(BadInput{"NoVariables", 0, 1, 0, 0, 0, 0, 100, 0, 1e-8, -1},
                      BadInput{"NegativeObjectiveCount", 3, -1, 0, 0, 0, 0, 100, 0, 1e-8, -1},
                      BadInput{"NegativeInequalityCount", 3, 1, 0, -1, 0, 0, 100, 0, 1e-8, -1},
                      BadInput{"MoreNonlinearThanInequalities", 3, 1, 2, 1, 0, 0, 100, 0, 1e-8, -1},
                      BadInput{"NegativeEqualityCount", 3, 1, 0, 0, -1, 0, 100, 0, 1e-8, -1},
                      BadInput{"FewerEqualitiesThanNonlinear", 3, 1, 0, 0, 2, 1, 100, 0, 1e-8, -1},
                      BadInput{"TooManyLinearEqualities", 3, 1, 0, 0, 0, 3, 100, 0, 1e-8, -1},
                      BadInput{"PrintLevelTooHigh", 3, 1, 0, 0, 0, 0, 100, 4, 1e-8, -1},
                      BadInput{"NegativePrintLevel", 3, 1, 0, 0, 0, 0, 100, -1, 1e-8, -1},
                      BadInput{"EpsBelowMachinePrecision", 3, 1, 0, 0, 0, 0, 100, 0, 1e-20, -1},
                      BadInput{"ModeDigitTwo", 3, 1, 0, 0, 0, 0, 102, 0, 1e-8, -1},
                      BadInput{"ModeOutOfRange", 3, 1, 0, 0, 0, 0, 300, 0, 1e-8, -1},
                      BadInput{"BoundsCrossed", 3, 1, 0, 0, 0, 0, 100, 0, 1e-8, 2},
                      // Counts whose work space an int cannot index (or the memory cannot
                      // hold) are refused before anything is allocated for them.
                      BadInput{"WorkSpaceOverflowsAnInt", 33000, 1, 0, 0, 0, 0, 100, 0, 1e-8, -1},
                      BadInput{"WorkSpaceJustBeyondAnInt", 17000, 1, 0, 0, 0, 0, 100, 0, 1e-8, -1},
                      BadInput{"ConstraintCountBeyondItsLimit", 3, 1, 0, 1 << 30, 0, 0, 100, 0, 1e-8, -1},
                      BadInput{"CountsOverflowWhenAdded", 3, 1, 0, 2147483647, 0, 2147483647, 100, 0, 1e-8, -1},
                      BadInput{"ObjectiveCountBeyondItsLimit", 3, 2147483647, 0, 0, 0, 0, 100, 0, 1e-8, -1}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST(CfsqpBadInput, EpsBelowMachinePrecisionNamesTheMachinePrecision)
{
    const Problem& p = problemNamed("HS35");
    testing::internal::CaptureStdout();
    // An eps of 1e-20 is below machine precision, so the run is refused before any callback.
    Result r = runCfsqp(p, false, 500, 1e-20);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.inform, CFSQP_BAD_INPUT);
    EXPECT_EQ(out, "epsmac =   4.44089209850063e-16 which is machine dependent.\n"
                   "Error: Input parameters are not consistent.\n");
}

TEST(CfsqpBadInput, MissingSetSizesAreRejected)
{
    std::vector<double> bl = {-1}, bu = {1}, x = {0}, f(1), g(1), lambda(3);
    int inform = -1;
    testing::internal::CaptureStdout();
    // Passes 1 as the third argument (a sequentially related objective set) together with a null
    // mesh.
    cfsqp(1, 1, 1, 0, 0, 0, 0, 0, 0, nullptr, 100, 0, 500, &inform, BIG, 1e-8, 0.0, 0.0, bl.data(),
          bu.data(), x.data(), f.data(), g.data(), lambda.data(), countingObj, countingCon,
          countingGrad, countingGrad, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(inform, CFSQP_BAD_INPUT);
}

// ---- Exceptions from callbacks.
struct ThrowAfter {
    // Calls left before a throw; 0 throws on the first call.
    int remaining;
};
void throwingObj(int n, int j, double* x, double* f, void* cd)
{
    auto* t = static_cast<ThrowAfter*>(cd);
    // The decrement comes after the test, so remaining = 1 allows one normal call and then throws.
    if (t->remaining-- == 0) {
        throw std::runtime_error("stop requested");
    }
    hs35Obj(n, j, x, f, nullptr);
}
void throwingCircleCon(int n, int j, double* x, double* c, void* cd)
{
    auto* t = static_cast<ThrowAfter*>(cd);
    if (t->remaining-- == 0) {
        throw std::runtime_error("constraint failed");
    }
    circleCon(n, j, x, c, nullptr);
}

TEST(CfsqpExceptions, ObjectiveExceptionPassesThroughAndTheNextRunWorks)
{
    // After each throwing run, a fresh run must still reach the optimum. This shows that a thrown
    // exception leaves nothing behind that spoils the next call.
    for (int after : {0, 1, 4}) {
        Problem p = problemNamed("HS35");
        p.obj = throwingObj;
        ThrowAfter t{after};
        EXPECT_THROW(runCfsqp(p, false, 500, 1e-8, &t), std::runtime_error) << after;
        Result r = runCfsqp(problemNamed("HS35"), false);
        EXPECT_EQ(r.inform, CFSQP_NORMAL);
        EXPECT_NEAR(r.f[0], 1.0 / 9.0, 1e-10);
    }
}

TEST(CfsqpExceptions, ExceptionInsideTheFeasibilityPhaseAndInDifferencesPassesThrough)
{
    Problem p = problemNamed("InfeasibleStartCircle");
    p.constr = throwingCircleCon;
    // Throw points 0, 2 and 5 are tried with analytic and with difference gradients.
    for (int after : {0, 2, 5}) {
        for (bool differences : {false, true}) {
            ThrowAfter t{after};
            EXPECT_THROW(runCfsqp(p, differences, 500, 1e-8, &t), std::runtime_error);
        }
    }
    Result r = runCfsqp(problemNamed("InfeasibleStartCircle"), false);
    EXPECT_EQ(r.inform, CFSQP_NORMAL);
    EXPECT_NEAR(r.f[0], 22 - 12 * std::sqrt(2.0), 1e-6);
}

// ---- Forward differences, checked from inside a run that uses them.
struct DifferenceCheck {
    // While set, the objective records each point it is called at. It is only set during a
    // difference gradient.
    bool recording = false;
    std::vector<std::vector<double>> points;
    int calls = 0;
    // Largest relative error of a difference gradient seen so far.
    double worst = 0;
    // Stays true only if grobfd gave x back unchanged on every call.
    bool restored = true;
    // Stays true only if every call made one evaluation per variable with the expected step.
    bool stepsRight = true;
};
// Kept global because the callbacks are plain function pointers and cd is null in this test.
DifferenceCheck diffCheck;

void recordingHs100Obj(int n, int j, double* x, double* f, void* cd)
{
    if (diffCheck.recording) {
        diffCheck.points.emplace_back(x, x + n);
    }
    hs100Obj(n, j, x, f, cd);
}

// Wraps grobfd. It records the points it evaluates, checks them against the expected steps and
// compares the result with the analytic HS100 gradient.
void checkingGradob(int n, int j, double* x, double* g, cfsqp_fn fn, void* cd)
{
    std::vector<double> before(x, x + n);
    diffCheck.points.clear();
    diffCheck.recording = true;
    grobfd(n, j, x, g, fn, cd);
    diffCheck.recording = false;
    diffCheck.calls += 1;
    diffCheck.restored = diffCheck.restored && std::vector<double>(x, x + n) == before;
    // One evaluation per variable, moved by sqrt(2^-51) max(1, |x_i|) with the sign of x_i.
    diffCheck.stepsRight = diffCheck.stepsRight && static_cast<int>(diffCheck.points.size()) == n;
    for (int i = 0; i < n && diffCheck.stepsRight; ++i) {
        // Only component i of the i-th recorded point should differ from the start.
        double delta = diffCheck.points[static_cast<size_t>(i)][static_cast<size_t>(i)] - before[static_cast<size_t>(i)];
        double expected = std::sqrt(std::ldexp(1.0, -51)) * std::max(1.0, std::fabs(before[static_cast<size_t>(i)]));
        if (before[static_cast<size_t>(i)] < 0) {
            expected = -expected;
        }
        // The step must agree with the expected value to a relative 1e-6.
        diffCheck.stepsRight = std::fabs(delta - expected) <= 1e-6 * std::fabs(expected);
    }
    std::vector<double> exact(static_cast<size_t>(n));
    hs100Grad(n, j, x, exact.data(), fn, cd);
    for (int i = 0; i < n; ++i) {
        // Relative error against max(1, |exact|), so components near zero are compared absolutely.
        double err = std::fabs(g[i] - exact[static_cast<size_t>(i)]) / std::max(1.0, std::fabs(exact[static_cast<size_t>(i)]));
        diffCheck.worst = std::max(diffCheck.worst, err);
    }
}

TEST(CfsqpDifferences, ForwardDifferencesFollowTheAnalyticGradientAndRestoreThePoint)
{
    Problem p = problemNamed("HS100");  // its optimum has negative coordinates
    p.obj = recordingHs100Obj;
    p.gradob = checkingGradob;
    diffCheck = DifferenceCheck();
    Result r = runCfsqp(p, false);
    EXPECT_EQ(r.inform, CFSQP_NORMAL);
    EXPECT_GT(diffCheck.calls, 1);
    EXPECT_TRUE(diffCheck.restored);
    EXPECT_TRUE(diffCheck.stepsRight);
    EXPECT_LT(diffCheck.worst, 1e-5);
}

}  // namespace

namespace {

// ---- Search variants: the nonmonotone arc search (B = 1) and constraints-first evaluation
// order (C = 2) reach the same published optima.
struct VariantCase {
    Problem problem;
    int modeOffset;
};

void PrintTo(const VariantCase& v, std::ostream* os) { *os << v.problem.name << "+" << v.modeOffset; }

// Pairs each published problem with offsets 10, 100 and 110. These raise the tens digit, the
// hundreds digit, or both, of its mode; a mode 100 problem runs as 110, 200 and 210.
std::vector<VariantCase> variantCases()
{
    std::vector<VariantCase> cases;
    for (const Problem& p : publishedProblems()) {
        for (int offset : {10, 100, 110}) {
            cases.push_back({p, offset});
        }
    }
    return cases;
}

class SearchVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(SearchVariant, ReachesThePublishedOptimum)
{
    Problem p = GetParam().problem;
    p.mode += GetParam().modeOffset;
    Result r = runCfsqp(p, false);
    ASSERT_EQ(r.inform, CFSQP_NORMAL);
    EXPECT_NEAR(largestObjective(p, r), p.fstar, 1e-6 * std::max(1.0, std::fabs(p.fstar)));
    expectFeasible(p, r, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cfsqp, SearchVariant, ::testing::ValuesIn(variantCases()),
                         [](const ::testing::TestParamInfo<VariantCase>& info) {
                             // The combined mode is put in the name so that the variants of one
                             // problem get distinct names.
                             return info.param.problem.name + "_mode" +
                                    std::to_string(info.param.problem.mode + info.param.modeOffset);
                         });

// ---- Shared work arrays, read by a client from inside its callbacks.
}  // namespace
extern "C" {
// Work arrays and their lengths that the optimiser exposes while a run is in progress.
extern double* w;
extern int lenw;
extern int* iw;
extern int leniw;
}
namespace {

struct WorkSizes {
    const Problem* problem = nullptr;
    // Stays true only if both arrays were non-null at every objective call.
    bool arraysPresent = true;
    int lenw = -1, leniw = -1;
};
WorkSizes workSizes;

// Records the lengths at each objective call, then forwards to the real objective through
// workSizes.problem. That pointer must be set before the run.
void sizeRecordingObj(int n, int j, double* x, double* f, void* cd)
{
    workSizes.arraysPresent = workSizes.arraysPresent && w != nullptr && iw != nullptr;
    workSizes.lenw = lenw;
    workSizes.leniw = leniw;
    workSizes.problem->obj(n, j, x, f, cd);
}

struct WorkSizeCase {
    const char* problem;
    int lenw, leniw;  ///< by hand from nparam, the objective functions and the constraints
};

TEST(CfsqpSharedState, WorkArraysOfTheIterationHaveTheirDocumentedLengths)
{
    // lenw = 6 (F + ncnstr) + (2 (n + 1) + 10) (n + 1) + 6, leniw = 2 (n + 1) + 6 + 2 (F + ncnstr)
    // with F = max(1, nfun), nfun = nf or 2 nf for the largest absolute value.
    const WorkSizeCase cases[] = {
        {"HS35", 6 * 2 + 18 * 4 + 6, 8 + 6 + 2 * 2},             // n 3, nfun 1, one constraint
        {"CB2Minimax", 6 * 3 + 16 * 3 + 6, 6 + 6 + 2 * 3},       // n 2, nfun 3
        {"AbsoluteMinimax", 6 * 6 + 14 * 2 + 6, 4 + 6 + 2 * 6},  // n 1, nfun 2 x 3
    };
    for (const WorkSizeCase& c : cases) {
        Problem p = problemNamed(c.problem);
        // Reset for each case so that no earlier case's values carry over.
        workSizes = WorkSizes{};
        workSizes.problem = &p;
        // The wrapped copy keeps p intact, so workSizes.problem still points at the real
        // objective.
        Problem wrapped = p;
        wrapped.obj = sizeRecordingObj;
        Result r = runCfsqp(wrapped, false);
        EXPECT_EQ(r.inform, CFSQP_NORMAL) << c.problem;
        EXPECT_TRUE(workSizes.arraysPresent) << c.problem;
        EXPECT_EQ(workSizes.lenw, c.lenw) << c.problem;
        EXPECT_EQ(workSizes.leniw, c.leniw) << c.problem;
    }
}

// ---- Sequentially related objectives: the best straight line a + b t to e^t on a grid of
// [0, 1] in the largest absolute error. On the whole interval the error equioscillates at
// 0, ln(e - 1) and 1 (Chebyshev), which gives b = e - 1, a = (e - (e - 1) ln(e - 1)) / 2
// and the error 1 - a; the grid of step 0.01 changes these by less than 1e-4.
constexpr int GRID = 101;
// Maps j = 1 to 101 onto t = 0, 0.01, up to 1.
double gridT(int j) { return (j - 1) / static_cast<double>(GRID - 1); }
// Signed error of the line at grid point j. Mode 101 minimises the largest absolute value of these
// errors.
void lineErr(int, int j, double* x, double* f, void*) { *f = std::exp(gridT(j)) - x[0] - x[1] * gridT(j); }
void lineErrGrad(int, int j, double*, double* g, cfsqp_fn, void*)
{
    g[0] = -1;
    g[1] = -gridT(j);
}

TEST(CfsqpSets, SampledObjectiveSetGivesTheChebyshevLine)
{
    const double e = std::exp(1.0);
    const double b = e - 1;
    const double a = (e - (e - 1) * std::log(e - 1)) / 2;
    // With nfsr 0 the grid is 101 separate objectives. With nfsr 1 it is one sequentially related
    // set whose size comes from mesh. Either way f holds all 101 values.
    for (int nfsr : {0, 1}) {
        int nf = nfsr ? 1 : GRID;
        int mesh[1] = {GRID};
        std::vector<double> x = {0, 0}, bl = {-BIG, -BIG}, bu = {BIG, BIG}, f(GRID), g(1), lambda(2 + GRID);
        int inform = -1;
        cfsqp(2, nf, nfsr, 0, 0, 0, 0, 0, 0, mesh, 101, 0, 500, &inform, BIG, 1e-8, 0.0, 0.0, bl.data(),
              bu.data(), x.data(), f.data(), g.data(), lambda.data(), lineErr, noConstraints,
              lineErrGrad, noConstraintGradients, nullptr);
        ASSERT_EQ(inform, CFSQP_NORMAL) << "nfsr " << nfsr;
        double worst = 0;
        for (int j = 0; j < GRID; ++j) {
            worst = std::max(worst, std::fabs(f[j]));
        }
        EXPECT_NEAR(x[0], a, 1e-4) << "nfsr " << nfsr;
        EXPECT_NEAR(x[1], b, 1e-4) << "nfsr " << nfsr;
        EXPECT_NEAR(worst, 1 - a, 1e-4) << "nfsr " << nfsr;
    }
}

// ---- Sequentially related constraints: the nearest point to (2, 2) under the tangent
// lines x1 cos t + x2 sin t <= 1, t on a grid of [0, pi/2] that contains pi/4. The line at
// pi/4 alone decides: x = (1/sqrt 2, 1/sqrt 2), value 9 - 4 sqrt 2.
double gridAngle(int j) { return (j - 1) * std::acos(-1.0) / 2 / (GRID - 1); }
// Angle for j = 51 is 50 * pi / 2 / 100 = pi / 4, the line that decides the optimum.
void tangentCon(int, int j, double* x, double* c, void*)
{
    *c = x[0] * std::cos(gridAngle(j)) + x[1] * std::sin(gridAngle(j)) - 1;
}
void tangentConGrad(int, int j, double*, double* g, cfsqp_fn, void*)
{
    g[0] = std::cos(gridAngle(j));
    g[1] = std::sin(gridAngle(j));
}
void towardsTwo(int, int, double* x, double* f, void*) { *f = std::pow(x[0] - 2, 2) + std::pow(x[1] - 2, 2); }
void towardsTwoGrad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * (x[0] - 2);
    g[1] = 2 * (x[1] - 2);
}

TEST(CfsqpSets, SampledConstraintSetAsLinearOrNonlinear)
{
    for (bool nonlinear : {false, true}) {
        int mesh[1] = {GRID};
        std::vector<double> x = {0, 0}, bl = {-BIG, -BIG}, bu = {BIG, BIG}, f(1), g(GRID), lambda(3 + GRID);
        int inform = -1;
        // In both runs the grid is one inequality set, counted as nineq 1. It is declared as a
        // linear set (eighth argument) or as a nonlinear one (ninth argument, with nineqn 1).
        cfsqp(2, 1, 0, nonlinear ? 1 : 0, 1, 0, 0, nonlinear ? 0 : 1, nonlinear ? 1 : 0, mesh, 100, 0,
              500, &inform, BIG, 1e-8, 0.0, 0.0, bl.data(), bu.data(), x.data(), f.data(), g.data(),
              lambda.data(), towardsTwo, tangentCon, towardsTwoGrad, tangentConGrad, nullptr);
        ASSERT_EQ(inform, CFSQP_NORMAL) << "nonlinear " << nonlinear;
        EXPECT_NEAR(x[0], std::sqrt(0.5), 1e-6);
        EXPECT_NEAR(x[1], std::sqrt(0.5), 1e-6);
        EXPECT_NEAR(f[0], 9 - 4 * std::sqrt(2.0), 1e-8);
        for (int j = 0; j < GRID; ++j) {
            // Every sampled line must hold at the optimum, to within 1e-10.
            EXPECT_LE(g[j], 1e-10) << "sample " << j;
        }
    }
}

}  // namespace
