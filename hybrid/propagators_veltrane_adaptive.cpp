// The adaptive propagator of hybridsde_adaptive: the fast reactions advance by
// Milstein steps on the Brownian path tree, the step chosen by rejection and
// refinement; slow reactions and scheduled events inside a step fire within it.
#include <cmath>
#include <cstdio>

#include "priorityqueue.h"
#include "propagators_veltrane.h"
#include "randomgen.h"
#include "sdeintegration.h"
#include "textout.h"

namespace veltrane {

namespace {
/// Fewest molecules a species changed by fast reactions may keep after a step.
constexpr double FAST_SPECIES_FLOOR = 20.0;
/// Tree depth at which the run warns that memory use is growing fast.
constexpr int TREE_WARNING_ROWS = 15;
/// Deepest tree the integrator refines to: beyond it a row would need more
/// than MAX_ROW_INCREMENTS doubles, or powers of two past 32 bits.
constexpr int MAX_TREE_ROWS = 30;
constexpr long long MAX_ROW_INCREMENTS = 1LL << 24;
/// Slack of the check that the tree position still fits the output interval.
constexpr double TREE_RESTART_SLACK = 1e-9;

const char* const MSG_TREE_WARNING1 = "***WARNING***: The Brownian Tree Is Allocated To >=15 Rows.";
const char* const MSG_TREE_WARNING2 = "A Segmentation Fault (Out of Memory) May Be Approaching!";

/// Stops the refinement before the tree outgrows memory: the step cannot be
/// made acceptable (for instance a fast species already below the floor).
bool treetoodeep(int row, int nfast, double t, double dt)
{
    if (row <= MAX_TREE_ROWS && static_cast<long long>(nfast) << (row - 1) <= MAX_ROW_INCREMENTS) {
        return false;
    }
    say("Error: no acceptable SDE step at time ", t, " (step ", dt, " after ", row - 1, " refinements).");
    return true;
}

}  // namespace

int sde_iteration(TamselCall& c, double& t)
{
    const int nfast = sde_iteration_begin(c, true);
    std::vector<double> dW(static_cast<size_t>(nfast) + 1, 0.0);

    int p = pow2(tree_row - 1);
    const double ratio = p != 0 ? static_cast<double>(branch) / static_cast<double>(p) : HUGE_VAL;
    if ((1.0 - ratio) * initial_dt - c.saveTime > TREE_RESTART_SLACK) {
        branch = 1;
        tree_row = 1;
        c.savedDt = initial_dt;
        initial_dt = c.saveTime;
        sde_brownianpath_generate(fast, 0, tree_row, true);
    }

    // Saved copies: a retried step repeats the slow firings from here.
    const std::vector<double> xSaved = c.X;
    const std::vector<double> residualSaved = rxnresidual;
    const double tSaved = t;
    const std::vector<double> aSaved = a;
    const std::vector<int> countSaved = reactioncount;
    const int multiSaved = multicounter;
    random_seed_get(randseed_old);
    queue_savesnapshot();

    std::vector<double> fastchange(static_cast<size_t>(n) + 1, 0.0);
    std::vector<double> slowchange(static_cast<size_t>(n) + 1, 0.0);
    bool accepted = false;
    bool slowDone = false;
    double dt = 0.0;
    do {
        p = pow2(tree_row - 1);
        dt = initial_dt / p;
        const double sq = std::sqrt(initial_dt);
        const std::vector<double>& row = brownian_paths[tree_row];
        for (int k = 1; k <= nfast; ++k) {
            dW[k] = sq * row[static_cast<size_t>(branch - 1) * nfast + k - 1];
        }
        accepted = true;
        sde_check_criteria(fast, fastspecies, c.X, dt, dW, a, der_a, vdim, c.sdeTolerance, accepted);
        if (accepted) {
            sde_milstein_2dterms(fast, fastspecies, fastindex, a, der_a, dt, dW);
            sde_driftdiffusion(fast, fastindex, a, dt, dW, rxnem);
            sde_explicit_milstein(fast, fastspecies, n, rxnem, fastchange);
            for (int i = 1; i <= n; ++i) {
                if (fastspecies[i] && c.X[i] + fastchange[i] < FAST_SPECIES_FLOOR) {
                    accepted = false;
                    break;
                }
            }
            if (accepted) {
                if (slowDone) {
                    rxnresidual = residualSaved;
                    a = aSaved;
                    c.X = xSaved;
                    t = tSaved;
                    reactioncount = countSaved;
                    multicounter = multiSaved;
                    random_seed_put(randseed_old);
                    queue_loadsnapshot();
                }
                executeslowrxns(c.X, t, rxnresidual, a, dt, c.msrTolerance, slowchange, c.eventId, c.eventFlag,
                                c.offset, c.fired, reactioncount, multicounter, accepted);
                slowDone = true;
                if (c.eventFlag) {
                    if (!c.restart) {
                        // The shortened step must reach the event (still at
                        // the root of the event heap): t + (te - t) can round
                        // below te, and the event would then wait a whole
                        // shortened coarse step.
                        const double te = queue_mintimesq();
                        while (t + c.offset < te) {
                            c.offset = std::nextafter(c.offset, HUGE_VAL);
                        }
                        c.savedDt = initial_dt;
                        initial_dt = c.offset;
                        dt = c.offset;
                        tree_row = 1;
                        branch = 1;
                        accepted = false;
                        c.restart = true;
                        sde_brownianpath_generate(fast, 0, tree_row, true);
                        continue;
                    }
                    accepted = true;
                }
            }
        }
        const int oldrow = tree_row;
        sde_adaptive_time_stepping(accepted, tree_row, branch);
        if (!accepted && treetoodeep(tree_row, nfast, t, dt)) {
            return 1;
        }
        sde_brownianpath_generate(fast, oldrow, tree_row, false);
        if (tree_row >= TREE_WARNING_ROWS) {
            if (browniantreewarningcount == 0) {
                std::printf(" %s\n %s\n", MSG_TREE_WARNING1, MSG_TREE_WARNING2);
            }
            browniantreewarningcount += 1;
        }
    } while (!accepted);

    p = pow2(tree_row - 1);
    if (branch == p + 1) {
        branch = 1;
        sde_brownianpath_generate(fast, 0, tree_row, true);
    }
    std::vector<double> v(static_cast<size_t>(n) + 1, 0.0);
    for (int i = 1; i <= n; ++i) {
        v[i] = (c.X[i] + slowchange[i]) + fastchange[i];
    }
    sde_iteration_close(c, t, dt, v);
    return 0;
}

}  // namespace veltrane
