// The fixed-step propagators of hybridsde_milstein and, built with
// VELTRANE_EULER_MARUYAMA, hybridsde_euler: one SDE step of length
// min(SDE_dt, SaveTime, time left in the output interval), shortened to where
// the slow firings inside it stopped; no step is tested, rejected or refined.
#include <cmath>
#include <cstdio>
#include <string>

#include "propagators_veltrane.h"
#include "sdeintegration.h"
#include "textout.h"

namespace veltrane {

namespace {
#ifdef VELTRANE_EULER_MARUYAMA
// Chooses at compile time whether the step carries the Milstein terms and whether
// sde_iteration_begin computes the fast reactions' derivatives.
constexpr bool MILSTEIN = false;
#else
constexpr bool MILSTEIN = true;
#endif

/// Width of the error text field.
constexpr size_t ERRMSG_WIDTH = 256;
const char* const MSG_UNSTABLE = "The fixed method is unstable! The number of molecules of a species has gone negative!";
const char* const MSG_STOPPING_CAPITAL = "Program is Stopping.";

std::string ERRMSG;

}  // namespace

int sde_iteration(TamselCall& c, double& t)
{
    const int nfast = sde_iteration_begin(c, MILSTEIN);
    std::vector<double> dW(static_cast<size_t>(nfast) + 1, 0.0);
    // A fixed step always draws from the first branch of the tree's first row, discarding any
    // position an earlier step left.
    branch = 1;
    tree_row = 1;

    // The step ends at the output interval at the latest: with initial_dt 0.1, t 0.95 and tend
    // 1.0, dt is 0.05.
    double dt = std::fmin(initial_dt, c.tend - t);
    std::vector<double> slowchange(static_cast<size_t>(n) + 1, 0.0);
    std::vector<double> fastchange(static_cast<size_t>(n) + 1, 0.0);
    bool accepted = true;
    executeslowrxns(c.X, t, rxnresidual, a, dt, c.msrTolerance, slowchange, c.eventId, c.eventFlag, c.offset, c.fired,
                    reactioncount, multicounter, accepted);
    // The slow firings run first so that the step can stop where they stopped. If they leave
    // c.offset at 0.02 inside a 0.05 step, the fast change covers only 0.02.
    dt = std::fmin(dt, c.offset);

    // Increments are scaled by the square root of the shortened dt.
    const double sq = std::sqrt(dt);
    const std::vector<double>& row = brownian_paths[tree_row];
    for (int k = 1; k <= nfast; ++k) {
        dW[k] = sq * row[static_cast<size_t>(branch - 1) * nfast + k - 1];
    }
    if (MILSTEIN) {
        sde_milstein_2dterms(fast, fastspecies, fastindex, a, der_a, dt, dW);
        sde_driftdiffusion(fast, fastindex, a, dt, dW, rxnem);
        sde_explicit_milstein(fast, fastspecies, n, rxnem, fastchange);
    } else {
        // Euler-Maruyama has no derivative terms, matching the derivatives sde_iteration_begin
        // leaves uncomputed.
        sde_driftdiffusion(fast, fastindex, a, dt, dW, rxnem);
        sde_explicit_eulermaruyama(fast, m, rxnem, fastchange);
    }

    std::vector<double> v(static_cast<size_t>(n) + 1, 0.0);
    bool negative = false;
    for (int i = 1; i <= n; ++i) {
        v[i] = (c.X[i] + slowchange[i]) + fastchange[i];
        negative = negative || v[i] < 0.0;
    }
    // A negative count stops the run with flag 1 before sde_iteration_close, so c.X and t keep
    // their values from before the step.
    if (negative) {
        ERRMSG = MSG_UNSTABLE;
        ERRMSG.resize(ERRMSG_WIDTH, ' ');
        std::fprintf(stderr, " %s\n %s\n", ERRMSG.c_str(), MSG_STOPPING_CAPITAL);
        std::fflush(stderr);
        std::string line = " X = ";
        for (int i = 1; i <= n; ++i) {
            line += " " + numbertext(v[i]) + " ";
        }
        std::printf("%s\n", line.c_str());
        say("Time = ", t + dt);
        return 1;
    }

    // Fresh first-row increments for the next step are drawn only once this step has succeeded.
    sde_brownianpath_generate(fast, 0, 1, true);
    sde_iteration_close(c, t, dt, v);
    return 0;
}

}  // namespace veltrane
