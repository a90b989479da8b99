// Sample run: build/bench/cfsqp/bench_cfsqp
// Description: runs every problem of the optimiser's test table with cfsqp and with NLopt's
// SLSQP (minimax problems as min t s.t. f_i(x) <= t), prints per problem the function values
// and gradients each used and the error of the final objective against the published
// optimum, then times both solvers per problem.

#include <benchmark/benchmark.h>
#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "TestProblems.h"

namespace {

/// Final tolerance of cfsqp and relative x tolerance of SLSQP.
constexpr double CFSQP_EPS = 1e-8;
constexpr double SLSQP_XTOL = 1e-10;
/// Evaluation budget of SLSQP.
constexpr int SLSQP_MAXEVAL = 20000;

// One solver run's tally. Each scalar function value counts one and each gradient vector counts
// one, so both solvers are counted the same way.
struct Outcome {
    long values = 0;      ///< scalar function values (objectives and constraints)
    long gradients = 0;   ///< gradient vectors
    double objective = 0; ///< final objective (largest value for minimax problems)
    // The solver's status: cfsqp's returned code, or the nlopt_result cast to int. The same number
    // means different things in the two columns.
    int code = 0;
};

// Passed as cfsqp's client data, so the counting wrappers reach both the problem's callbacks and
// the Outcome they add to.
struct Counted {
    const Problem* p;
    Outcome* out;
};

// Forwards with null client data, so the problem's own functions never see the counter.
void countedObj(int n, int j, double* x, double* f, void* cd)
{
    auto* c = static_cast<Counted*>(cd);
    c->out->values += 1;
    c->p->obj(n, j, x, f, nullptr);
}
void countedConstr(int n, int j, double* x, double* g, void* cd)
{
    auto* c = static_cast<Counted*>(cd);
    c->out->values += 1;
    c->p->constr(n, j, x, g, nullptr);
}
// The function cfsqp passes in is ignored, and the problem's gradob gets p->obj directly. Any
// evaluations it makes for differencing therefore do not add to values.
void countedGradob(int n, int j, double* x, double* g, cfsqp_fn, void* cd)
{
    auto* c = static_cast<Counted*>(cd);
    c->out->gradients += 1;
    c->p->gradob(n, j, x, g, c->p->obj, nullptr);
}
void countedGradcn(int n, int j, double* x, double* g, cfsqp_fn, void* cd)
{
    auto* c = static_cast<Counted*>(cd);
    c->out->gradients += 1;
    c->p->gradcn(n, j, x, g, c->p->constr, nullptr);
}

Outcome runCfsqp(const Problem& p)
{
    Outcome o;
    Counted c{&p, &o};
    int ncnstr = p.nineq + p.neq;
    std::vector<double> x = p.x0, bl = p.bl, bu = p.bu;
    // Every buffer has at least one element, so data() is usable when there are no constraints.
    // lambda holds one multiplier per variable, constraint and objective.
    std::vector<double> f(std::max(p.nf, 1)), g(std::max(ncnstr, 1)), lambda(p.nparam + ncnstr + p.nf);
    // cfsqp updates x in place, leaves the final objective values in f, and writes its status into
    // o.code.
    cfsqp(p.nparam, p.nf, 0, p.nineqn, p.nineq, p.neqn, p.neq, 0, 0, nullptr, p.mode, 0, 5000,
          &o.code, BIG, CFSQP_EPS, 1e-8, 0.0, bl.data(), bu.data(), x.data(), f.data(), g.data(),
          lambda.data(), countedObj, countedConstr, countedGradob, countedGradcn, &c);
    // The objective is the largest of the nf values, taken in absolute value when mode % 10 == 1.
    // Example: f = (0.3, -0.7) scores 0.3, or 0.7 in that mode.
    o.objective = -HUGE_VAL;
    for (int i = 0; i < p.nf; ++i) {
        o.objective = std::max(o.objective, p.mode % 10 == 1 ? std::fabs(f[i]) : f[i]);
    }
    return o;
}

/// One function of the SLSQP formulation: the objective (index 0) or constraint k.
struct SlsqpFunction {
    const Problem* p;
    Outcome* out;
    int kind;   ///< 0 objective, 1 constraint j, 2 f_j - t, 3 -f_j - t, 4 the level t
    // One-based index of the objective or constraint, as the problem callbacks expect; kind 4 does
    // not use it.
    int j;
};

// x has n entries: the np parameters plus, in the minimax form, the level t at index np. The
// parameters are copied because the problem callbacks take non-const pointers. grad is zeroed in
// full so the t slot stays 0 unless set below.
double slsqpCallback(unsigned n, const double* x, double* grad, void* data)
{
    auto* s = static_cast<SlsqpFunction*>(data);
    const Problem& p = *s->p;
    const int np = p.nparam;
    std::vector<double> xv(x, x + np), gv(static_cast<size_t>(np), 0.0);
    double value = 0.0;
    s->out->values += 1;
    if (grad) {
        s->out->gradients += 1;
        std::fill(grad, grad + n, 0.0);
    }
    switch (s->kind) {
    // The minimax objective is t itself, with a gradient of 1 in the t slot only.
    case 4:
        if (grad) {
            grad[np] = 1.0;
        }
        return x[np];
    case 1:
        p.constr(np, s->j, xv.data(), &value, nullptr);
        if (grad) {
            p.gradcn(np, s->j, xv.data(), gv.data(), p.constr, nullptr);
        }
        break;
    default:
        p.obj(np, s->j, xv.data(), &value, nullptr);
        if (grad) {
            p.gradob(np, s->j, xv.data(), gv.data(), p.obj, nullptr);
        }
        break;
    }
    // Kind 3 negates f_j, so together with kind 2 it bounds |f_j| by t. Example: f_j = -2 and t =
    // 1.5 give -3.5 for kind 2 (met) and 0.5 for kind 3 (violated), which pushes t up toward 2.
    double sign = (s->kind == 3) ? -1.0 : 1.0;
    if (grad) {
        for (int i = 0; i < np; ++i) {
            grad[i] = sign * gv[static_cast<size_t>(i)];
        }
        if (s->kind == 2 || s->kind == 3) {
            grad[np] = -1.0;
        }
    }
    if (s->kind == 2 || s->kind == 3) {
        return sign * value - x[np];
    }
    return value;
}

/// Clips the start into the bounds: SLSQP rejects a start outside them, while cfsqp moves
/// such a start inside by itself.
std::vector<double> startInBounds(const Problem& p)
{
    std::vector<double> x = p.x0;
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = std::min(std::max(x[i], p.bl[i]), p.bu[i]);
    }
    return x;
}

// A problem is minimax when it has several objectives or mode % 10 == 1. It then gets an extra
// variable t and becomes: minimise t subject to f_j(x) - t <= 0, and also -f_j(x) - t <= 0 in
// absolute mode.
Outcome runSlsqp(const Problem& p)
{
    Outcome o;
    const bool minimax = p.nf > 1 || p.mode % 10 == 1;
    const unsigned n = static_cast<unsigned>(p.nparam + (minimax ? 1 : 0));
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, n);
    std::vector<SlsqpFunction> fns;
    // The reserve covers every push below, so each &fns.back() handed to nlopt stays valid;
    // letting the vector grow would move those addresses.
    fns.reserve(static_cast<size_t>(2 * p.nf + p.nineq + p.neq + 1));
    std::vector<double> lb(n), ub(n), x(n);
    for (int i = 0; i < p.nparam; ++i) {
        // A bound at or beyond BIG means that side is open, and nlopt expects an infinity there.
        lb[static_cast<size_t>(i)] = p.bl[static_cast<size_t>(i)] <= -BIG ? -HUGE_VAL : p.bl[static_cast<size_t>(i)];
        ub[static_cast<size_t>(i)] = p.bu[static_cast<size_t>(i)] >= BIG ? HUGE_VAL : p.bu[static_cast<size_t>(i)];
    }
    const std::vector<double> start = startInBounds(p);
    std::copy(start.begin(), start.end(), x.begin());
    if (minimax) {
        lb[n - 1] = -HUGE_VAL;
        ub[n - 1] = HUGE_VAL;
        double t = -HUGE_VAL;
        std::vector<double> x0 = start;
        for (int j = 1; j <= p.nf; ++j) {
            double v = 0;
            p.obj(p.nparam, j, x0.data(), &v, nullptr);
            t = std::max(t, p.mode % 10 == 1 ? std::fabs(v) : v);
        }
        // t starts at the largest (absolute) objective value at the clipped start, so every level
        // constraint holds at the starting point.
        x[n - 1] = t;
        fns.push_back({&p, &o, 4, 0});
        nlopt_set_min_objective(opt, slsqpCallback, &fns.back());
        for (int j = 1; j <= p.nf; ++j) {
            fns.push_back({&p, &o, 2, j});
            nlopt_add_inequality_constraint(opt, slsqpCallback, &fns.back(), 0.0);
            if (p.mode % 10 == 1) {
                fns.push_back({&p, &o, 3, j});
                nlopt_add_inequality_constraint(opt, slsqpCallback, &fns.back(), 0.0);
            }
        }
    } else {
        fns.push_back({&p, &o, 0, 1});
        nlopt_set_min_objective(opt, slsqpCallback, &fns.back());
    }
    // Constraints 1..nineq are passed as inequalities and the rest as equalities, each with
    // tolerance 0.
    for (int j = 1; j <= p.nineq + p.neq; ++j) {
        fns.push_back({&p, &o, 1, j});
        if (j <= p.nineq) {
            nlopt_add_inequality_constraint(opt, slsqpCallback, &fns.back(), 0.0);
        } else {
            nlopt_add_equality_constraint(opt, slsqpCallback, &fns.back(), 0.0);
        }
    }
    nlopt_set_lower_bounds(opt, lb.data());
    nlopt_set_upper_bounds(opt, ub.data());
    nlopt_set_xtol_rel(opt, SLSQP_XTOL);
    nlopt_set_maxeval(opt, SLSQP_MAXEVAL);
    double minf = 0;
    // nlopt_optimize writes the final point into x. minf is not reported, since in the minimax
    // form it is t rather than the objective.
    o.code = static_cast<int>(nlopt_optimize(opt, x.data(), &minf));
    nlopt_destroy(opt);
    // The objective is recomputed from x with the same max rule as runCfsqp, so both f errors are
    // measured the same way.
    o.objective = -HUGE_VAL;
    for (int j = 1; j <= p.nf; ++j) {
        double v = 0;
        p.obj(p.nparam, j, x.data(), &v, nullptr);
        o.objective = std::max(o.objective, p.mode % 10 == 1 ? std::fabs(v) : v);
    }
    return o;
}

// Each problem is solved once per solver outside any timing. The f error is |objective - fstar|.
void printComparison()
{
    std::printf("%-22s | %8s %8s %12s %5s | %8s %8s %12s %5s\n", "problem", "values", "grads",
                "f error", "code", "values", "grads", "f error", "code");
    std::printf("%-22s | %-38s | %-38s\n", "", "cfsqp", "NLopt SLSQP");
    for (const Problem& p : publishedProblems()) {
        Outcome a = runCfsqp(p);
        Outcome b = runSlsqp(p);
        std::printf("%-22s | %8ld %8ld %12.3e %5d | %8ld %8ld %12.3e %5d\n", p.name.c_str(),
                    a.values, a.gradients, std::fabs(a.objective - p.fstar), a.code, b.values,
                    b.gradients, std::fabs(b.objective - p.fstar), b.code);
    }
    std::printf("\n");
}

// The counters come from the last iteration, and each iteration is a fresh solve, so values is a
// count for one solve.
void bmSolver(benchmark::State& state, Outcome (*solver)(const Problem&), const Problem& p)
{
    Outcome o;
    for (auto _ : state) {
        o = solver(p);
        benchmark::DoNotOptimize(o.values);
    }
    state.counters["values"] = static_cast<double>(o.values);
    state.counters["fError"] = std::fabs(o.objective - p.fstar);
}

}  // namespace

int main(int argc, char** argv)
{
    // The table is printed before benchmark::Initialize, so it appears even when a filter selects
    // no benchmark.
    printComparison();
    static const std::vector<Problem> problems = publishedProblems();
    for (const Problem& p : problems) {
        // The "cfsqp/" and "slsqp/" prefixes let a benchmark filter pick one solver's runs.
        benchmark::RegisterBenchmark(("cfsqp/" + p.name).c_str(), bmSolver, runCfsqp, p);
        benchmark::RegisterBenchmark(("slsqp/" + p.name).c_str(), bmSolver, runSlsqp, p);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
