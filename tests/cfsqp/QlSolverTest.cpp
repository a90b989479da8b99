// The dual active-set QP solver on small convex programmes whose solutions were worked out
// by hand from the Karush–Kuhn–Tucker conditions.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "qlsolver.h"

namespace {

constexpr double TOL = 1e-10;
constexpr double EPSMAC = 4.440892098500626e-16;
constexpr double BIG = 1e10;

/// A QP in the solver's form: rows given row by row, matrices handed column by column.
struct Qp {
    int n = 0;
    int me = 0;
    std::vector<std::vector<double>> C;  // n x n, by rows
    std::vector<double> d;
    std::vector<std::vector<double>> A;  // m rows of n
    std::vector<double> b;
    std::vector<double> xl, xu;
};

struct QpResult {
    int ifail = -1;
    std::vector<double> x;
    std::vector<double> u;  // m rows, n lower bounds, n upper bounds
    std::vector<double> cAfter;
};

QpResult solve(const Qp& qp, bool factorise = true, int lwarShort = 0)
{
    int n = qp.n;
    int m = static_cast<int>(qp.A.size());
    int me = qp.me;
    int mmax = m > 0 ? m : 1;
    int nmax = n;
    int mnn = m + 2 * n;
    std::vector<double> c(static_cast<size_t>(n) * n), a(static_cast<size_t>(mmax) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            c[static_cast<size_t>(j) * n + i] = qp.C[i][j];
        }
    }
    for (int k = 0; k < m; ++k) {
        for (int j = 0; j < n; ++j) {
            a[static_cast<size_t>(j) * mmax + k] = qp.A[k][j];
        }
    }
    std::vector<double> b = qp.b;
    b.resize(mmax, 0.0);
    std::vector<double> d = qp.d, xl = qp.xl, xu = qp.xu;
    QpResult r;
    r.x.assign(n, 0.0);
    r.u.assign(mnn, 0.0);
    int lwar = 3 * nmax * nmax / 2 + 10 * nmax + m + mmax + 1 - lwarShort;
    int liwar = n;
    std::vector<double> war(static_cast<size_t>(lwar > 0 ? lwar : 1));
    std::vector<int> iwar(static_cast<size_t>(liwar), 0);
    iwar[0] = factorise ? 1 : 0;
    int iout = 6, iprint = 0;
    double eps = EPSMAC;
    ql0001_(&m, &me, &mmax, &n, &nmax, &mnn, c.data(), d.data(), a.data(), b.data(), xl.data(),
            xu.data(), r.x.data(), r.u.data(), &iout, &r.ifail, &iprint, war.data(), &lwar,
            iwar.data(), &liwar, &eps);
    r.cAfter = c;
    return r;
}

struct SolvedCase {
    const char* name;
    Qp qp;
    std::vector<double> x;
    std::vector<double> u;
};

std::vector<SolvedCase> solvedCases()
{
    std::vector<SolvedCase> cases;
    // min x1^2 + 2 x2^2 - 2 x1 - 8 x2: stationary point (1, 2), no constraint active.
    cases.push_back({"Unconstrained",
                     {2, 0, {{2, 0}, {0, 4}}, {-2, -8}, {}, {}, {-BIG, -BIG}, {BIG, BIG}},
                     {1, 2},
                     {0, 0, 0, 0}});
    // min 1/2|x|^2 s.t. x1 + x2 - 2 = 0: x = (1, 1), x = u (1, 1) gives u = 1.
    cases.push_back({"Equality",
                     {2, 1, {{1, 0}, {0, 1}}, {0, 0}, {{1, 1}}, {-2}, {-BIG, -BIG}, {BIG, BIG}},
                     {1, 1},
                     {1, 0, 0, 0, 0}});
    // The same row as an inequality x1 + x2 >= 2: active with u = 1.
    cases.push_back({"ActiveInequality",
                     {2, 0, {{1, 0}, {0, 1}}, {0, 0}, {{1, 1}}, {-2}, {-BIG, -BIG}, {BIG, BIG}},
                     {1, 1},
                     {1, 0, 0, 0, 0}});
    // x1 + x2 >= -2 holds at the unconstrained minimiser: nothing active.
    cases.push_back({"InactiveInequality",
                     {2, 0, {{1, 0}, {0, 1}}, {0, 0}, {{1, 1}}, {2}, {-BIG, -BIG}, {BIG, BIG}},
                     {0, 0},
                     {0, 0, 0, 0, 0}});
    // min 1/2 x^2 - 3x on [0, 1]: x = 1, upper-bound multiplier 3 - 1 = 2.
    cases.push_back({"UpperBound", {1, 0, {{1}}, {-3}, {}, {}, {0}, {1}}, {1}, {0, 2}});
    // min 1/2 x^2 + 3x on [-1, 5]: x = -1, lower-bound multiplier -1 + 3 = 2.
    cases.push_back({"LowerBound", {1, 0, {{1}}, {3}, {}, {}, {-1}, {5}}, {-1}, {2, 0}});
    // min 1/2|x|^2 s.t. x1 + x2 + x3 = 3, x1 - x2 >= 1, 0 <= x3 <= 0.5:
    // x = 1.25 (1,1,1) + 0.5 (1,-1,0) - 0.75 e3 = (1.75, 0.75, 0.5).
    cases.push_back({"EqualityInequalityAndBound",
                     {3, 1, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}, {{1, 1, 1}, {1, -1, 0}},
                      {-3, -1}, {-BIG, -BIG, 0}, {BIG, BIG, 0.5}},
                     {1.75, 0.75, 0.5},
                     {1.25, 0.5, 0, 0, 0, 0, 0, 0.75}});
    // Nocedal & Wright, Example 16.4: min (x1-1)^2 + (x2-2.5)^2 under three rows and x >= 0;
    // solution (1.4, 1.7) with only the first row active, gradient (0.8, -1.6) = 0.8 (1, -2).
    cases.push_back({"ThreeRowsOneActive",
                     {2, 0, {{2, 0}, {0, 2}}, {-2, -5}, {{1, -2}, {-1, -2}, {-1, 2}}, {2, 6, 2},
                      {0, 0}, {BIG, BIG}},
                     {1.4, 1.7},
                     {0.8, 0, 0, 0, 0, 0, 0}});
    // min 1/2 x1^2 + x2 with C22 = 0 (the level variable of a minimax QP) s.t.
    // x2 - x1 - 1 >= 0 on a box: on the row x2 = x1 + 1 the minimum is at x1 = -1, x2 = 0,
    // and (x1, 1) = u (-1, 1) gives u = 1.
    cases.push_back({"ZeroLastDiagonal",
                     {2, 0, {{1, 0}, {0, 0}}, {0, 1}, {{-1, 1}}, {-1}, {-10, -10}, {10, 10}},
                     {-1, 0},
                     {1, 0, 0, 0, 0}});
    // A zero inequality row whose constant makes it always true is ignored.
    cases.push_back({"ZeroRowAlwaysTrue",
                     {2, 0, {{1, 0}, {0, 1}}, {-1, -1}, {{0, 0}}, {5}, {-BIG, -BIG}, {BIG, BIG}},
                     {1, 1},
                     {0, 0, 0, 0, 0}});
    return cases;
}

void PrintTo(const SolvedCase& c, std::ostream* os) { *os << c.name; }

class QlSolvedCase : public ::testing::TestWithParam<SolvedCase> {};

TEST_P(QlSolvedCase, ReachesTheHandComputedSolutionAndMultipliers)
{
    const SolvedCase& sc = GetParam();
    QpResult r = solve(sc.qp);
    ASSERT_EQ(r.ifail, 0);
    for (size_t i = 0; i < sc.x.size(); ++i) {
        EXPECT_NEAR(r.x[i], sc.x[i], TOL) << "x[" << i << "]";
    }
    for (size_t i = 0; i < sc.u.size(); ++i) {
        EXPECT_NEAR(r.u[i], sc.u[i], 1e-8) << "u[" << i << "]";
    }
}

INSTANTIATE_TEST_SUITE_P(QlSolver, QlSolvedCase, ::testing::ValuesIn(solvedCases()),
                         [](const ::testing::TestParamInfo<SolvedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(QlSolver, GivenFactorIsUsedAsItIsAndLeftUnchanged)
{
    // C holds R = diag(2, 3) of G = R'R = diag(4, 9); min 1/2 x'Gx - (4, 9)'x at (1, 1).
    Qp qp{2, 0, {{2, 0}, {0, 3}}, {-4, -9}, {}, {}, {-BIG, -BIG}, {BIG, BIG}};
    QpResult r = solve(qp, false);
    ASSERT_EQ(r.ifail, 0);
    EXPECT_NEAR(r.x[0], 1.0, TOL);
    EXPECT_NEAR(r.x[1], 1.0, TOL);
    EXPECT_EQ(r.cAfter, (std::vector<double>{2, 0, 0, 3}));
}

TEST(QlSolver, IndefiniteMatrixIsShiftedAndItsDiagonalRestored)
{
    Qp qp{2, 0, {{1, 0}, {0, -1}}, {0, 0}, {}, {}, {-1, -1}, {1, 1}};
    QpResult r = solve(qp);
    EXPECT_EQ(r.ifail, 0);
    EXPECT_EQ(r.cAfter, (std::vector<double>{1, 0, 0, -1}));
}

struct FailingCase {
    const char* name;
    Qp qp;
    int ifail;
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class QlFailingCase : public ::testing::TestWithParam<FailingCase> {};

TEST_P(QlFailingCase, ReportsItsFailureCode)
{
    const FailingCase& fc = GetParam();
    EXPECT_EQ(solve(fc.qp).ifail, fc.ifail);
}

INSTANTIATE_TEST_SUITE_P(
    QlSolver, QlFailingCase,
    ::testing::Values(
        // 0 = 1 cannot hold: row 1 at once.
        FailingCase{"ZeroEqualityRow",
                    {2, 1, {{1, 0}, {0, 1}}, {0, 0}, {{0, 0}}, {1}, {-BIG, -BIG}, {BIG, BIG}},
                    11},
        // 0 + b >= 0 with b < 0 cannot hold.
        FailingCase{"ZeroInequalityRowNeverTrue",
                    {2, 0, {{1, 0}, {0, 1}}, {0, 0}, {{0, 0}}, {-1}, {-BIG, -BIG}, {BIG, BIG}},
                    11},
        // x1 + x2 = 1 and x1 + x2 = 2.
        FailingCase{"ContradictoryEqualities",
                    {2, 2, {{1, 0}, {0, 1}}, {0, 0}, {{1, 1}, {1, 1}}, {-1, -2}, {-BIG, -BIG},
                     {BIG, BIG}},
                    12},
        // x1 >= 2 within 0 <= x1 <= 1: the row is met first, then the upper bound (constraint
        // m + n + 1 = 3) cannot be.
        FailingCase{"RowOutsideTheBox",
                    {1, 0, {{1}}, {0}, {{1}}, {-2}, {0}, {1}}, 13}),
    [](const ::testing::TestParamInfo<FailingCase>& info) { return std::string(info.param.name); });

TEST(QlSolver, InfeasibleRowsReportAnInconsistentConstraint)
{
    // x1 >= 2 and x1 <= 1 as two rows: whichever is added second cannot be met.
    Qp qp{1, 0, {{1}}, {0}, {{1}, {-1}}, {-2, 1}, {-BIG}, {BIG}};
    int ifail = solve(qp).ifail;
    EXPECT_TRUE(ifail == 11 || ifail == 12) << ifail;
}

TEST(QlSolver, ShortWorkArrayGivesCodeFiveAndLeavesTheOutputs)
{
    Qp qp{2, 0, {{1, 0}, {0, 1}}, {-1, -1}, {{1, 1}}, {-2}, {-BIG, -BIG}, {BIG, BIG}};
    QpResult r = solve(qp, true, 1);
    EXPECT_EQ(r.ifail, 5);
    EXPECT_EQ(r.x, (std::vector<double>{0, 0}));
}

}  // namespace

namespace {

/// Deterministic pseudo-random numbers in [-1, 1) (a fixed linear congruential sequence).
class Lcg {
public:
    explicit Lcg(unsigned long long seed) : state(seed) {}
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 52) - 1.0;
    }

private:
    unsigned long long state;
};

TEST(QlSolver, RandomFeasibleProgrammesMeetTheKuhnTuckerConditions)
{
    // Each programme is built around a point x0 that satisfies every constraint, so it is
    // feasible; the solution is then checked against the optimality conditions themselves:
    // feasibility, signs of the multipliers, complementarity and Cx + d = sum u_k n_k.
    Lcg rng(20261216);
    for (int trial = 0; trial < 400; ++trial) {
        int n = 2 + trial % 5;
        int m = trial % 11;  // up to five times as many rows as variables
        int me = std::min(m, trial % 4);
        Qp qp;
        qp.n = n;
        qp.me = me;
        std::vector<std::vector<double>> L(n, std::vector<double>(n, 0.0));
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j <= i; ++j) {
                L[i][j] = rng.next();
            }
            L[i][i] = 0.5 + std::fabs(L[i][i]);
        }
        qp.C.assign(n, std::vector<double>(n, 0.0));
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < n; ++k) {
                    qp.C[i][j] += L[i][k] * L[j][k];
                }
            }
        }
        std::vector<double> x0(n);
        for (int i = 0; i < n; ++i) {
            x0[i] = rng.next();
            qp.d.push_back(5 * rng.next());
            qp.xl.push_back(x0[i] - 0.2 - std::fabs(rng.next()));
            qp.xu.push_back(x0[i] + 0.2 + std::fabs(rng.next()));
        }
        for (int k = 0; k < m; ++k) {
            std::vector<double> row(n);
            double ax0 = 0;
            for (int i = 0; i < n; ++i) {
                // Every fifth row repeats the one before it (degenerate active sets).
                row[i] = (k > 0 && k % 5 == 0) ? qp.A[k - 1][i] : rng.next();
                ax0 += row[i] * x0[i];
            }
            qp.A.push_back(row);
            double slack = (k < me) ? 0.0 : 0.3 * std::fabs(rng.next());
            qp.b.push_back(slack - ax0);  // a x0 + b = slack >= 0
        }
        QpResult r = solve(qp);
        ASSERT_EQ(r.ifail, 0) << "trial " << trial;
        const double tol = 1e-8;
        std::vector<double> residual(n);
        for (int i = 0; i < n; ++i) {
            residual[i] = qp.d[i];
            for (int j = 0; j < n; ++j) {
                residual[i] += qp.C[i][j] * r.x[j];
            }
            residual[i] -= r.u[m + i] - r.u[m + n + i];
            EXPECT_GE(r.x[i], qp.xl[i] - tol) << "trial " << trial;
            EXPECT_LE(r.x[i], qp.xu[i] + tol) << "trial " << trial;
            EXPECT_GE(r.u[m + i], 0.0);
            EXPECT_GE(r.u[m + n + i], 0.0);
            EXPECT_NEAR(r.u[m + i] * (r.x[i] - qp.xl[i]), 0.0, tol) << "trial " << trial;
            EXPECT_NEAR(r.u[m + n + i] * (qp.xu[i] - r.x[i]), 0.0, tol) << "trial " << trial;
        }
        for (int k = 0; k < m; ++k) {
            double value = qp.b[k];
            for (int i = 0; i < n; ++i) {
                value += qp.A[k][i] * r.x[i];
                residual[i] -= r.u[k] * qp.A[k][i];
            }
            if (k < me) {
                EXPECT_NEAR(value, 0.0, tol) << "trial " << trial << " row " << k;
            } else {
                EXPECT_GE(value, -tol) << "trial " << trial << " row " << k;
                EXPECT_GE(r.u[k], 0.0) << "trial " << trial << " row " << k;
                EXPECT_NEAR(r.u[k] * value, 0.0, tol) << "trial " << trial << " row " << k;
            }
        }
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(residual[i], 0.0, 1e-7) << "trial " << trial << " stationarity " << i;
        }
    }
}

}  // namespace
