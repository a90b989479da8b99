// The optimiser on classic constrained test problems with published optima
// (W. Hock, K. Schittkowski, Test Examples for Nonlinear Programming Codes, 1981; the
// minimax problem CB2 from Lukšan & Vlček's nonsmooth test set), on problems solved by
// hand, and on its error paths.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "cfsqpusr.h"

namespace {

constexpr double BIG = 1e10;

struct Problem {
    std::string name;
    int nparam, nf, nineqn, nineq, neqn, neq, mode;
    std::vector<double> x0, bl, bu;
    cfsqp_fn obj, constr;
    cfsqp_grad gradob, gradcn;
    std::vector<double> xstar;
    double fstar;
    double xtol;  ///< how closely the published point is determined by the problem
};

void PrintTo(const Problem& p, std::ostream* os) { *os << p.name; }

struct Result {
    int inform = -1;
    std::vector<double> x, f, g, lambda;
};

/// Tolerance on the sum of the absolute nonlinear equality values.
constexpr double EPSEQN = 1e-8;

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
    cfsqp(p.nparam, p.nf, 0, p.nineqn, p.nineq, p.neqn, p.neq, 0, 0, nullptr, p.mode, 0, miter,
          &r.inform, BIG, eps, EPSEQN, 0.0, bl.data(), bu.data(), r.x.data(), r.f.data(), r.g.data(),
          r.lambda.data(), p.obj, p.constr, differences ? grobfd : p.gradob,
          differences ? grcnfd : p.gradcn, cd);
    return r;
}

void noConstraints(int, int, double*, double*, void*) {}
void noConstraintGradients(int, int, double*, double*, cfsqp_fn, void*) {}

// ---- HS1: Rosenbrock with x2 >= -1.5.
void hs1Obj(int, int, double* x, double* f, void*)
{
    *f = 100 * std::pow(x[1] - x[0] * x[0], 2) + std::pow(1 - x[0], 2);
}
void hs1Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
    g[1] = 200 * (x[1] - x[0] * x[0]);
}

// ---- HS6: one nonlinear equality.
void hs6Obj(int, int, double* x, double* f, void*) { *f = std::pow(1 - x[0], 2); }
void hs6Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = -2 * (1 - x[0]);
    g[1] = 0;
}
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
void hs35Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = -8 + 4 * x[0] + 2 * x[1] + 2 * x[2];
    g[1] = -6 + 4 * x[1] + 2 * x[0];
    g[2] = -4 + 2 * x[2] + 2 * x[0];
}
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
void hs48Con(int, int j, double* x, double* c, void*)
{
    *c = (j == 1) ? x[0] + x[1] + x[2] + x[3] + x[4] - 5 : x[2] - 2 * (x[3] + x[4]) + 3;
}
void hs48ConGrad(int, int j, double*, double* g, cfsqp_fn, void*)
{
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
void hs71Grad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = x[3] * (2 * x[0] + x[1] + x[2]);
    g[1] = x[0] * x[3];
    g[2] = x[0] * x[3] + 1;
    g[3] = x[0] * (x[0] + x[1] + x[2]);
}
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
    switch (j) {
    case 1: *c = x[0] + 2 * x[1] + x[2] + x[3] - 5; break;
    case 2: *c = 3 * x[0] + x[1] + 2 * x[2] - x[3] - 4; break;
    default: *c = -x[1] - 4 * x[2] + 1.5; break;
    }
}
void hs76ConGrad(int, int j, double*, double* g, cfsqp_fn, void*)
{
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
    static const double c[3] = {-1, 0, 3};
    *f = x[0] - c[j - 1];
}
void absGrad(int, int, double*, double* g, cfsqp_fn, void*) { g[0] = 1; }

// ---- Circle: min |x - (3,3)|^2 inside x1^2 + x2^2 <= 4, started outside the circle;
// the optimum is the nearest point of the circle, (sqrt 2, sqrt 2), value 22 - 12 sqrt 2.
void circleObj(int, int, double* x, double* f, void*)
{
    *f = std::pow(x[0] - 3, 2) + std::pow(x[1] - 3, 2);
}
void circleGrad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * (x[0] - 3);
    g[1] = 2 * (x[1] - 3);
}
void circleCon(int, int, double* x, double* c, void*) { *c = x[0] * x[0] + x[1] * x[1] - 4; }
void circleConGrad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * x[0];
    g[1] = 2 * x[1];
}

std::vector<Problem> publishedProblems()
{
    const double r2 = std::sqrt(2.0);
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
    };
}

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
    for (int i = 0; i < p.nparam; ++i) {
        EXPECT_GE(r.x[i], p.bl[i] - 1e-12);
        EXPECT_LE(r.x[i], p.bu[i] + 1e-12);
    }
    std::vector<double> x = r.x;
    for (int j = 1; j <= p.nineq + p.neq; ++j) {
        double c = 0;
        p.constr(p.nparam, j, x.data(), &c, nullptr);
        if (j <= p.nineq) {
            EXPECT_LE(c, tol) << "constraint " << j;
        } else {
            EXPECT_NEAR(c, 0.0, tol) << "equality " << j;
        }
        EXPECT_NEAR(r.g[j - 1], c, 1e-9) << "reported value of constraint " << j;
    }
}

class PublishedOptimum : public ::testing::TestWithParam<Problem> {};

TEST_P(PublishedOptimum, ReachedWithAnalyticGradients)
{
    const Problem& p = GetParam();
    Result r = runCfsqp(p, false);
    ASSERT_EQ(r.inform, CFSQP_NORMAL);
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
    EXPECT_NEAR(largestObjective(p, r), p.fstar, 1e-5 * std::max(1.0, std::fabs(p.fstar)));
    for (int i = 0; i < p.nparam; ++i) {
        EXPECT_NEAR(r.x[i], p.xstar[i], 10 * p.xtol * std::max(1.0, std::fabs(p.xstar[i]))) << "x[" << i << "]";
    }
    expectFeasible(p, r, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cfsqp, PublishedOptimum, ::testing::ValuesIn(publishedProblems()),
                         [](const ::testing::TestParamInfo<Problem>& info) { return info.param.name; });

}  // namespace

namespace {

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
    Result r = runCfsqp(p, false, 3);
    EXPECT_EQ(r.inform, CFSQP_MAX_ITERATIONS);
    double f = 0;
    hs1Obj(2, 1, r.x.data(), &f, nullptr);
    EXPECT_EQ(r.f[0], f);
    EXPECT_NE(r.x, p.x0);
    EXPECT_GT(f, 1e-3);  // far from the optimum after three iterations
}

TEST(CfsqpResults, EqualityValuesKeepTheirOwnSignWhenTheRunStopsEarly)
{
    // HS71 starts with x'x - 40 = 12 > 0; the reported value must be the function's own.
    const Problem& p = problemNamed("HS71");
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
    std::vector<double> bl = {-BIG, -BIG}, bu = {BIG, BIG}, x = {3, 3}, f(1), g(1), lambda(3);
    int inform = -1;
    cfsqp(2, 0, 0, 1, 1, 0, 0, 0, 0, nullptr, 100, 0, 500, &inform, BIG, 1e-8, 0.0, 0.0, bl.data(),
          bu.data(), x.data(), f.data(), g.data(), lambda.data(), circleObj, circleCon, circleGrad,
          circleConGrad, nullptr);
    EXPECT_EQ(inform, CFSQP_NORMAL);
    EXPECT_EQ(x, (std::vector<double>{3, 3}));  // the caller's x is not written
    EXPECT_LE(g[0], 0.0);                        // the feasible point found for the circle
}

// ---- Problems without a solution.
void unreachableCon(int, int, double* x, double* c, void*) { *c = x[0] * x[0] + x[1] * x[1] + 1; }
void unreachableConGrad(int, int, double* x, double* g, cfsqp_fn, void*)
{
    g[0] = 2 * x[0];
    g[1] = 2 * x[1];
}
void outsideBoxCon(int, int, double* x, double* c, void*) { *c = 3 - x[0] - x[1]; }
void outsideBoxConGrad(int, int, double*, double* g, cfsqp_fn, void*)
{
    g[0] = -1;
    g[1] = -1;
}

TEST(CfsqpInfeasible, LinearConstraintOutsideTheBoxGivesCodeOne)
{
    Problem p{"OutsideBox", 2, 1, 0, 1, 0, 0, 100, {0.5, 0.5}, {0, 0}, {1, 1}, circleObj,
              outsideBoxCon, circleGrad, outsideBoxConGrad, {}, 0, 0};
    Result r = runCfsqp(p, false);
    EXPECT_EQ(r.inform, CFSQP_LINEAR_INFEASIBLE);
    EXPECT_EQ(r.x, p.x0);
}

TEST(CfsqpInfeasible, UnsatisfiableNonlinearInequalityGivesCodeTwo)
{
    Problem p{"Unreachable", 2, 1, 1, 1, 0, 0, 100, {1, 2}, {-BIG, -BIG}, {BIG, BIG}, circleObj,
              unreachableCon, circleGrad, unreachableConGrad, {}, 0, 0};
    Result r = runCfsqp(p, false);
    EXPECT_EQ(r.inform, CFSQP_NONLINEAR_INFEASIBLE);
    EXPECT_EQ(r.x, p.x0);
}

// ---- Wrong arguments.
int callbackCalls = 0;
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

struct BadInput {
    const char* name;
    int nparam, nf, nineqn, nineq, neqn, neq, mode, iprint;
    double eps;
    double bl0;
};

class CfsqpBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(CfsqpBadInput, GivesCodeSevenWithoutCallingBackOrWritingResults)
{
    const BadInput& b = GetParam();
    std::vector<double> bl = {b.bl0, -1, -1}, bu = {1, 1, 1}, x = {0.5, 0.5, 0.5};
    std::vector<double> f(4, -7), g(8, -7), lambda(16, -7);
    int inform = -1;
    callbackCalls = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    cfsqp(b.nparam, b.nf, 0, b.nineqn, b.nineq, b.neqn, b.neq, 0, 0, nullptr, b.mode, b.iprint,
          500, &inform, BIG, b.eps, 0.0, 0.0, bl.data(), bu.data(), x.data(), f.data(), g.data(),
          lambda.data(), countingObj, countingCon, countingGrad, countingGrad, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(inform, CFSQP_BAD_INPUT);
    EXPECT_EQ(callbackCalls, 0);
    EXPECT_EQ(x, (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_EQ(f, std::vector<double>(4, -7));
    EXPECT_EQ(g, std::vector<double>(8, -7));
    if (b.bl0 > 1) {
        EXPECT_EQ(out, "lower bounds should be smaller than upper bounds\n");
    } else {
        EXPECT_NE(out.find("Error: Input parameters are not consistent.\n"), std::string::npos);
    }
}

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
                      BadInput{"BoundsCrossed", 3, 1, 0, 0, 0, 0, 100, 0, 1e-8, 2}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST(CfsqpBadInput, EpsBelowMachinePrecisionNamesTheMachinePrecision)
{
    const Problem& p = problemNamed("HS35");
    testing::internal::CaptureStdout();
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
    cfsqp(1, 1, 1, 0, 0, 0, 0, 0, 0, nullptr, 100, 0, 500, &inform, BIG, 1e-8, 0.0, 0.0, bl.data(),
          bu.data(), x.data(), f.data(), g.data(), lambda.data(), countingObj, countingCon,
          countingGrad, countingGrad, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(inform, CFSQP_BAD_INPUT);
}

// ---- Exceptions from callbacks.
struct ThrowAfter {
    int remaining;
};
void throwingObj(int n, int j, double* x, double* f, void* cd)
{
    auto* t = static_cast<ThrowAfter*>(cd);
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
    bool recording = false;
    std::vector<std::vector<double>> points;
    int calls = 0;
    double worst = 0;
    bool restored = true;
    bool stepsRight = true;
};
DifferenceCheck diffCheck;

void recordingHs100Obj(int n, int j, double* x, double* f, void* cd)
{
    if (diffCheck.recording) {
        diffCheck.points.emplace_back(x, x + n);
    }
    hs100Obj(n, j, x, f, cd);
}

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
        double delta = diffCheck.points[static_cast<size_t>(i)][static_cast<size_t>(i)] - before[static_cast<size_t>(i)];
        double expected = std::sqrt(std::ldexp(1.0, -51)) * std::max(1.0, std::fabs(before[static_cast<size_t>(i)]));
        if (before[static_cast<size_t>(i)] < 0) {
            expected = -expected;
        }
        diffCheck.stepsRight = std::fabs(delta - expected) <= 1e-6 * std::fabs(expected);
    }
    std::vector<double> exact(static_cast<size_t>(n));
    hs100Grad(n, j, x, exact.data(), fn, cd);
    for (int i = 0; i < n; ++i) {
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
