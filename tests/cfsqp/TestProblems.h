// Classic constrained test problems with published optima (W. Hock, K. Schittkowski,
// Test Examples for Nonlinear Programming Codes, 1981; the minimax problem CB2 from
// Lukšan & Vlček's nonsmooth test set), problems solved by hand, with analytic gradients.
// Shared by the optimiser's tests and its benchmark.
#ifndef KORVEL_TESTS_CFSQP_TESTPROBLEMS_H
#define KORVEL_TESTS_CFSQP_TESTPROBLEMS_H

#include <cmath>
#include <string>
#include <vector>

#include "cfsqpusr.h"

namespace {

// Stands in for a missing bound: in the table at the end, each variable with no finite limit gets
// -BIG in bl or BIG in bu.
constexpr double BIG = 1e10;

// One test problem in the form the optimiser takes. It has nparam variables and nf objectives. It
// has nineq inequalities, the first nineqn of them nonlinear, and neq equalities, the first neqn
// nonlinear. It also carries mode, the start x0 and the bounds bl, bu. Every callback gets the
// index j of the function wanted, counting from 1, with equalities numbered after the
// inequalities, as HS71 shows with its equality at j = 2. An inequality is met when its value is
// <= 0, an equality when it is 0.
struct Problem {
    std::string name;
    int nparam, nf, nineqn, nineq, neqn, neq, mode;
    std::vector<double> x0, bl, bu;
    cfsqp_fn obj, constr;
    cfsqp_grad gradob, gradcn;
    // Published or hand-derived minimiser and the objective value there.
    std::vector<double> xstar;
    double fstar;
    double xtol;  ///< how closely the published point is determined by the problem
};


// Used only where the table gives zero inequalities and zero equalities, so writing nothing is
// enough.
void noConstraints(int, int, double*, double*, void*) {}
void noConstraintGradients(int, int, double*, double*, cfsqp_fn, void*) {}

// ---- HS1: Rosenbrock with x2 >= -1.5.
void hs1Obj(int, int, double* x, double* f, void*)
{
    *f = 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
}
// At the start (-2, 1), x2 - x1^2 = -3 gives g = (-2406, -600); both entries vanish at the optimum
// (1, 1).
void hs1Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
    g[1] = 200 * (x[1] - x[0] * x[0]);
}

// ---- HS6: one nonlinear equality.
void hs6Obj(int, int, double* x, double* f, void*) { *f = std::pow(1 - x[0], 2); }
// The objective ignores x2, so g[1] is written as zero and no entry of g is left unset.
void hs6Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = -2 * (1 - x[0]);
    g[1] = 0;
}
// Equality x2 = x1^2 scaled by 10; the start (-1.2, 1) gives 10 (1 - 1.44) = -4.4, so it is not
// met there.
void hs6Con(int, int, double* x, double* c, void*) { *c = 10 * (x[1] - x[0] * x[0]); }
void hs6ConGrad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = -20 * x[0];
    g[1] = 10;
}

// ---- HS21: infeasible standard start, one linear inequality.
void hs21Obj(int, int, double* x, double* f, void*) { *f = 0.01 * x[0] * x[0] + x[1] * x[1] - 100; }
void hs21Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 0.02 * x[0];
    g[1] = 2 * x[1];
}
// Met when 10 x1 - x2 >= 10. The start (-1, -1) gives 19 > 0, so it is infeasible. At (2, 0) it
// gives -10, so only the bound x1 >= 2 is active and f = 0.04 - 100 = -99.96.
void hs21Con(int, int, double* x, double* c, void*) { *c = -10 * x[0] + x[1] + 10; }
void hs21ConGrad(int, int, double*, double* g, cfsqp_fn, void*)
{
    g[0] = -10;
    g[1] = 1;
}

// ---- HS35: quadratic with one linear inequality.
void hs35Obj(int, int, double* x, double* f, void*)
{
    *f = 9 - 8 * x[0] - 6 * x[1] - 4 * x[2] + 2 * x[0] * x[0] + 2 * x[1] * x[1] + x[2] * x[2] +
         2 * x[0] * x[1] + 2 * x[0] * x[2];
}
// The cross terms 2 x1 x2 and 2 x1 x3 add 2 x2 + 2 x3 to g[0], and 2 x1 each to g[1] and g[2].
void hs35Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
    g[1] = -6 + 4 * x[1] + 2 * x[0];
    g[2] = -4 + 2 * x[2] + 2 * x[0];
}
// Met when x1 + x2 + 2 x3 <= 3. It is active at the optimum: 12/9 + 7/9 + 8/9 - 27/9 = 0.
void hs35Con(int, int, double* x, double* c, void*) { *c = x[0] + x[1] + 2 * x[2] - 3; }
void hs35ConGrad(int, int, double*, double* g, cfsqp_fn, void*)
{
    g[0] = 1;
    g[1] = 1;
    g[2] = 2;
}

// ---- HS48: linear equalities only.
void hs48Obj(int, int, double* x, double* f, void*)
{
    *f = std::pow(x[0] - 1, 2) + std::pow(x[1] - x[2], 2) + std::pow(x[3] - x[4], 2);
}
void hs48Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * (x[0] - 1);
    g[1] = 2 * (x[1] - x[2]);
    g[2] = -2 * (x[1] - x[2]);
    g[3] = 2 * (x[3] - x[4]);
    g[4] = -2 * (x[3] - x[4]);
}
// With nineq = 0, both j = 1 and j = 2 are equalities. The start (3, 5, -3, 2, -2) already meets
// both: 5 - 5 = 0 and -3 - 0 + 3 = 0.
void hs48Con(int, int j, double* x, double* c, void*)
{
    *c = (j == 1) ? x[0] + x[1] + x[2] + x[3] + x[4] - 5 : x[2] - 2 * (x[3] + x[4]) + 3;
}
void hs48ConGrad(int, int j, double*, double* g, cfsqp_fn, void*)
{
    // Both constraints are linear, so their gradients are constant rows and x is not read.
    static const double g1[5] = {1, 1, 1, 1, 1};
    static const double g2[5] = {0, 0, 1, -2, -2};
    for (int i = 0; i < 5; ++i) {
        g[i] = (j == 1) ? g1[i] : g2[i];
    }
}

// ---- HS71: nonlinear inequality and nonlinear equality on a box.
void hs71Obj(int, int, double* x, double* f, void*)
{
    *f = x[0] * x[3] * (x[0] + x[1] + x[2]) + x[2];
}
// The product rule on x1 x4 (x1 + x2 + x3) gives g[0] = x4 (2 x1 + x2 + x3); g[2] gains 1 from the
// trailing + x3.
void hs71Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
}
// j = 1 is the inequality x1 x2 x3 x4 >= 25 and any other j is the equality |x|^2 = 40. At the
// start (1, 5, 5, 1) the first value is exactly 0 and the second is 52 - 40 = 12.
void hs71Con(int, int j, double* x, double* c, void*)
{
    if (j == 1) {
        *c = 25 - x[0] * x[1] * x[2] * x[3];
    } else {
        *c = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3] - 40;
    }
}
void hs71ConGrad(int, int j, double* x, double* g, cfsqp_fn, void*)
{
    if (j == 1) {
        g[0] = -x[1] * x[2] * x[3];
        g[1] = -x[0] * x[2] * x[3];
        g[2] = -x[0] * x[1] * x[3];
        g[3] = -x[0] * x[1] * x[2];
    } else {
        for (int i = 0; i < 4; ++i) {
            g[i] = 2 * x[i];
        }
    }
}

// ---- HS76: linear inequalities only.
void hs76Obj(int, int, double* x, double* f, void*)
{
    *f = x[0] * x[0] + 0.5 * x[1] * x[1] + x[2] * x[2] + 0.5 * x[3] * x[3] - x[0] * x[2] +
         x[2] * x[3] - x[0] - 3 * x[1] + x[2] - x[3];
}
void hs76Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * x[0] - x[2] - 1;
    g[1] = x[1] - 3;
    g[2] = 2 * x[2] - x[0] + x[3] + 1;
    g[3] = x[3] + x[2] - 1;
}
void hs76Con(int, int j, double* x, double* c, void*)
{
    // Three linear inequalities; the default branch serves j = 3.
    switch (j) {
    case 1: *c = x[0] + 2 * x[1] + x[2] + x[3] - 5; break;
    case 2: *c = 3 * x[0] + x[1] + 2 * x[2] - x[3] - 4; break;
    default: *c = -x[1] - 4 * x[2] + 1.5; break;
    }
}
void hs76ConGrad(int, int j, double*, double* g, cfsqp_fn, void*)
{
    // Row j - 1 holds the constant gradient of constraint j, so j must lie in 1..3 for the read to
    // stay inside the table.
    static const double rows[3][4] = {{1, 2, 1, 1}, {3, 1, 2, -1}, {0, -1, -4, 0}};
    for (int i = 0; i < 4; ++i) {
        g[i] = rows[j - 1][i];
    }
}

// ---- HS100: four nonlinear inequalities, seven variables.
void hs100Obj(int, int, double* x, double* f, void*)
{
    *f = std::pow(x[0] - 10, 2) + 5 * std::pow(x[1] - 12, 2) + std::pow(x[2], 4) +
         3 * std::pow(x[3] - 11, 2) + 10 * std::pow(x[4], 6) + 7 * x[5] * x[5] + std::pow(x[6], 4) -
         4 * x[5] * x[6] - 10 * x[5] - 8 * x[6];
}
void hs100Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * (x[0] - 10);
    g[1] = 10 * (x[1] - 12);
    g[2] = 4 * std::pow(x[2], 3);
    g[3] = 6 * (x[3] - 11);
    g[4] = 60 * std::pow(x[4], 5);
    g[5] = 14 * x[5] - 4 * x[6] - 10;
    g[6] = 4 * std::pow(x[6], 3) - 4 * x[5] - 8;
}
void hs100Con(int, int j, double* x, double* c, void*)
{
    // Four nonlinear inequalities, each met when its value is <= 0; the default branch is j = 4.
    switch (j) {
    case 1: *c = 2 * x[0] * x[0] + 3 * std::pow(x[1], 4) + x[2] + 4 * x[3] * x[3] + 5 * x[4] - 127; break;
    case 2: *c = 7 * x[0] + 3 * x[1] + 10 * x[2] * x[2] + x[3] - x[4] - 282; break;
    case 3: *c = 23 * x[0] + x[1] * x[1] + 6 * x[5] * x[5] - 8 * x[6] - 196; break;
    default:
        *c = 4 * x[0] * x[0] + x[1] * x[1] - 3 * x[0] * x[1] + 2 * x[2] * x[2] + 5 * x[5] - 11 * x[6];
        break;
    }
}
void hs100ConGrad(int, int j, double* x, double* g, cfsqp_fn, void*)
{
    // Each case below sets only the entries its constraint depends on, so all seven are cleared
    // first; without this the other entries keep whatever g held.
    for (int i = 0; i < 7; ++i) {
        g[i] = 0;
    }
    switch (j) {
    case 1:
        g[0] = 4 * x[0]; g[1] = 12 * std::pow(x[1], 3); g[2] = 1; g[3] = 8 * x[3]; g[4] = 5;
        break;
    case 2:
        g[0] = 7; g[1] = 3; g[2] = 20 * x[2]; g[3] = 1; g[4] = -1;
        break;
    case 3:
        g[0] = 23; g[1] = 2 * x[1]; g[5] = 12 * x[5]; g[6] = -8;
        break;
    default:
        g[0] = 8 * x[0] - 3 * x[1]; g[1] = 2 * x[1] - 3 * x[0]; g[2] = 4 * x[2]; g[5] = 5; g[6] = -11;
        break;
    }
}

// ---- HS113: five nonlinear, then three linear inequalities, ten variables.
void hs113Obj(int, int, double* x, double* f, void*)
{
    *f = x[0] * x[0] + x[1] * x[1] + x[0] * x[1] - 14 * x[0] - 16 * x[1] + std::pow(x[2] - 10, 2) +
         4 * std::pow(x[3] - 5, 2) + std::pow(x[4] - 3, 2) + 2 * std::pow(x[5] - 1, 2) +
         5 * x[6] * x[6] + 7 * std::pow(x[7] - 11, 2) + 2 * std::pow(x[8] - 10, 2) +
         std::pow(x[9] - 7, 2) + 45;
}
void hs113Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    // The term x1 x2 couples the first two entries, giving 2 x1 + x2 - 14 and 2 x2 + x1 - 16.
    g[0] = 2 * x[0] + x[1] - 14;
    g[1] = 2 * x[1] + x[0] - 16;
    g[2] = 2 * (x[2] - 10);
    g[3] = 8 * (x[3] - 5);
    g[4] = 2 * (x[4] - 3);
    g[5] = 4 * (x[5] - 1);
    g[6] = 10 * x[6];
    g[7] = 14 * (x[7] - 11);
    g[8] = 4 * (x[8] - 10);
    g[9] = 2 * (x[9] - 7);
}
void hs113Con(int, int j, double* x, double* c, void*)
{
    // j = 1..5 are the nonlinear inequalities and j = 6..8 the linear ones, matching nineqn = 5
    // and nineq = 8 in the table; the default branch is j = 8.
    switch (j) {
    case 1: *c = 3 * std::pow(x[0] - 2, 2) + 4 * std::pow(x[1] - 3, 2) + 2 * x[2] * x[2] - 7 * x[3] - 120; break;
    case 2: *c = 5 * x[0] * x[0] + 8 * x[1] + std::pow(x[2] - 6, 2) - 2 * x[3] - 40; break;
    case 3: *c = 0.5 * std::pow(x[0] - 8, 2) + 2 * std::pow(x[1] - 4, 2) + 3 * x[4] * x[4] - x[5] - 30; break;
    case 4: *c = x[0] * x[0] + 2 * std::pow(x[1] - 2, 2) - 2 * x[0] * x[1] + 14 * x[4] - 6 * x[5]; break;
    case 5: *c = -3 * x[0] + 6 * x[1] + 12 * std::pow(x[8] - 8, 2) - 7 * x[9]; break;
    case 6: *c = 4 * x[0] + 5 * x[1] - 3 * x[6] + 9 * x[7] - 105; break;
    case 7: *c = 10 * x[0] - 8 * x[1] - 17 * x[6] + 2 * x[7]; break;
    default: *c = -8 * x[0] + 2 * x[1] + 5 * x[8] - 2 * x[9] - 12; break;
    }
}
void hs113ConGrad(int, int j, double* x, double* g, cfsqp_fn, void*)
{
    // Cleared for the same reason as in hs100ConGrad: each case sets only its own nonzero entries.
    for (int i = 0; i < 10; ++i) {
        g[i] = 0;
    }
    switch (j) {
    case 1: g[0] = 6 * (x[0] - 2); g[1] = 8 * (x[1] - 3); g[2] = 4 * x[2]; g[3] = -7; break;
    case 2: g[0] = 10 * x[0]; g[1] = 8; g[2] = 2 * (x[2] - 6); g[3] = -2; break;
    case 3: g[0] = x[0] - 8; g[1] = 4 * (x[1] - 4); g[4] = 6 * x[4]; g[5] = -1; break;
    case 4: g[0] = 2 * x[0] - 2 * x[1]; g[1] = 4 * (x[1] - 2) - 2 * x[0]; g[4] = 14; g[5] = -6; break;
    case 5: g[0] = -3; g[1] = 6; g[8] = 24 * (x[8] - 8); g[9] = -7; break;
    case 6: g[0] = 4; g[1] = 5; g[6] = -3; g[7] = 9; break;
    case 7: g[0] = 10; g[1] = -8; g[6] = -17; g[7] = 2; break;
    default: g[0] = -8; g[1] = 2; g[8] = 5; g[9] = -2; break;
    }
}

// ---- CB2: min max of three smooth functions.
void cb2Obj(int, int j, double* x, double* f, void*)
{
    // The three pieces whose largest value is minimised; nf = 3 in the table makes j run over
    // 1..3.
    switch (j) {
    case 1: *f = x[0] * x[0] + std::pow(x[1], 4); break;
    case 2: *f = std::pow(2 - x[0], 2) + std::pow(2 - x[1], 2); break;
    default: *f = 2 * std::exp(-x[0] + x[1]); break;
    }
}
void cb2Grad(int, int j, double* x, double* g, cfsqp_fn, void*)
{
    switch (j) {
    case 1: g[0] = 2 * x[0]; g[1] = 4 * std::pow(x[1], 3); break;
    case 2: g[0] = -2 * (2 - x[0]); g[1] = -2 * (2 - x[1]); break;
    default: g[0] = -2 * std::exp(-x[0] + x[1]); g[1] = 2 * std::exp(-x[0] + x[1]); break;
    }
}

// ---- max_i |x - c_i| for c = (-1, 0, 3): smallest at the midpoint 1 of the extremes, value 2.
void absObj(int, int j, double* x, double* f, void*)
{
    // Returns the signed difference x - c_j, and the absolute value is not taken here; the table
    // pairs this problem with mode 101 rather than 100. At x = 1 the values are 2, 1 and -2, so
    // the largest magnitude is the optimum value 2.
    static const double c[3] = {-1, 0, 3};
    *f = x[0] - c[j - 1];
}
// d/dx (x - c_j) = 1 for every j, so the gradient ignores both j and x.
void absGrad(int, int, double*, double* g, cfsqp_fn, void*) { g[0] = 1; }

// ---- Circle: min |x - (3,3)|^2 inside x1^2 + x2^2 <= 4, started outside the circle;
// the optimum is the nearest point of the circle, (sqrt 2, sqrt 2), value 22 - 12 sqrt 2.
void circleObj(int, int, double* x, double* f, void*)
{
    *f = std::pow(x[0] - 3, 2) + std::pow(x[1] - 3, 2);
}
// At (sqrt 2, sqrt 2) this gradient is 2 (sqrt 2 - 3)(1, 1), opposite to the constraint gradient 2
// sqrt 2 (1, 1), as the multiplier rule needs for an active inequality.
void circleGrad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * (x[0] - 3);
    g[1] = 2 * (x[1] - 3);
}
// Met inside the circle of radius 2; the start (3, 3) gives 18 - 4 = 14 > 0.
void circleCon(int, int, double* x, double* c, void*) { *c = x[0] * x[0] + x[1] * x[1] - 4; }
void circleConGrad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * x[0];
    g[1] = 2 * x[1];
}

// ---- Two curves: min x1 + 2 x2 inside the unit circle and right of x1 = 0.9 - x2^2,
// started at (3, 3) outside both. Both are active at the optimum: x1^2 - x1 - 0.1 = 0 gives
// x1 = (1 - sqrt 1.4) / 2, x2 = -sqrt(1 - x1^2).
void curvesObj(int, int, double* x, double* f, void*) { *f = x[0] + 2 * x[1]; }
void curvesGrad(int, int, double*, double* g, cfsqp_fn, void*)
{
    g[0] = 1;
    g[1] = 2;
}
// j = 1 is the unit circle and j = 2 the region x1 >= 0.9 - x2^2. At the start (3, 3) the first
// gives 17 > 0.
void curvesCon(int, int j, double* x, double* c, void*)
{
    *c = (j == 1) ? x[0] * x[0] + x[1] * x[1] - 1 : 0.9 - x[0] - x[1] * x[1];
}
void curvesConGrad(int, int j, double* x, double* g, cfsqp_fn, void*)
{
    // For the second constraint, d/dx1 (0.9 - x1 - x2^2) = -1 and d/dx2 = -2 x2.
    g[0] = (j == 1) ? 2 * x[0] : -1;
    g[1] = (j == 1) ? 2 * x[1] : -2 * x[1];
}

std::vector<Problem> publishedProblems()
{
    // Constants for the circle and two-curve optima. c1 = (1 - sqrt 1.4) / 2, about -0.0916, is
    // the root of x1^2 - x1 - 0.1 = 0 that keeps 1 - x1^2 >= 0. The other root, about 1.09, lies
    // outside the unit circle. x2 = -sqrt(1 - c1^2), about -0.9958, is negative because the
    // objective x1 + 2 x2 is minimised.
    const double r2 = std::sqrt(2.0);
    const double c1 = (1 - std::sqrt(1.4)) / 2;
    // Entries follow the field order of Problem. xtol is 1e-3 for HS100 and HS113 and 1e-4 for the
    // other published problems. It is 1e-5 or 1e-6 for the hand-solved ones, whose optima are
    // given exactly.
    return {
        {"HS1", 2, 1, 0, 0, 0, 0, 100, {-2, 1}, {-BIG, -1.5}, {BIG, BIG}, hs1Obj, noConstraints,
         hs1Grad, noConstraintGradients, {1, 1}, 0.0, 1e-4},
        {"HS6", 2, 1, 0, 0, 1, 1, 100, {-1.2, 1}, {-BIG, -BIG}, {BIG, BIG}, hs6Obj, hs6Con, hs6Grad,
         hs6ConGrad, {1, 1}, 0.0, 1e-4},
        {"HS21", 2, 1, 0, 1, 0, 0, 100, {-1, -1}, {2, -50}, {50, 50}, hs21Obj, hs21Con, hs21Grad,
         hs21ConGrad, {2, 0}, -99.96, 1e-4},
        {"HS35", 3, 1, 0, 1, 0, 0, 100, {0.5, 0.5, 0.5}, {0, 0, 0}, {BIG, BIG, BIG}, hs35Obj,
         hs35Con, hs35Grad, hs35ConGrad, {4.0 / 3, 7.0 / 9, 4.0 / 9}, 1.0 / 9, 1e-4},
        {"HS48", 5, 1, 0, 0, 0, 2, 100, {3, 5, -3, 2, -2}, std::vector<double>(5, -BIG),
         std::vector<double>(5, BIG), hs48Obj, hs48Con, hs48Grad, hs48ConGrad, {1, 1, 1, 1, 1},
         0.0, 1e-4},
        {"HS71", 4, 1, 1, 1, 1, 1, 100, {1, 5, 5, 1}, {1, 1, 1, 1}, {5, 5, 5, 5}, hs71Obj,
         hs71Con, hs71Grad, hs71ConGrad, {1, 4.7429994, 3.8211503, 1.3794082}, 17.0140173, 1e-4},
        {"HS76", 4, 1, 0, 3, 0, 0, 100, {0.5, 0.5, 0.5, 0.5}, {0, 0, 0, 0}, {BIG, BIG, BIG, BIG},
         hs76Obj, hs76Con, hs76Grad, hs76ConGrad, {0.2727273, 2.090909, 0, 0.5454545},
         -4.681818181, 1e-4},
        {"HS100", 7, 1, 4, 4, 0, 0, 100, {1, 2, 0, 4, 0, 1, 1}, std::vector<double>(7, -BIG),
         std::vector<double>(7, BIG), hs100Obj, hs100Con, hs100Grad, hs100ConGrad,
         {2.330499, 1.951372, -0.4775414, 4.365726, -0.6244870, 1.038131, 1.594227}, 680.6300573,
         1e-3},
        {"HS113", 10, 1, 5, 8, 0, 0, 100, {2, 3, 5, 5, 1, 2, 7, 3, 6, 10},
         std::vector<double>(10, -BIG), std::vector<double>(10, BIG), hs113Obj, hs113Con,
         hs113Grad, hs113ConGrad,
         {2.171996, 2.363683, 8.773926, 5.095984, 0.9906548, 1.430574, 1.321644, 9.828726,
          8.280092, 8.375927},
         24.3062091, 1e-3},
        {"CB2Minimax", 2, 3, 0, 0, 0, 0, 100, {2, 2}, {-BIG, -BIG}, {BIG, BIG}, cb2Obj,
         noConstraints, cb2Grad, noConstraintGradients, {1.139039, 0.899575}, 1.9522245, 1e-4},
        {"AbsoluteMinimax", 1, 3, 0, 0, 0, 0, 101, {5}, {-BIG}, {BIG}, absObj, noConstraints,
         absGrad, noConstraintGradients, {1}, 2.0, 1e-6},
        {"InfeasibleStartCircle", 2, 1, 1, 1, 0, 0, 100, {3, 3}, {-BIG, -BIG}, {BIG, BIG},
         circleObj, circleCon, circleGrad, circleConGrad, {r2, r2}, 22 - 12 * r2, 1e-5},
        {"InfeasibleStartTwoCurves", 2, 1, 2, 2, 0, 0, 100, {3, 3}, {-BIG, -BIG}, {BIG, BIG},
         curvesObj, curvesCon, curvesGrad, curvesConGrad, {c1, -std::sqrt(1 - c1 * c1)},
         c1 - 2 * std::sqrt(1 - c1 * c1), 1e-6},
    };
}

}  // namespace

#endif
