/*
 * Carries out the timed events of a trial through the shared event queue. A cell division halves
 * each species flagged in splitondivision and queues the next division, while each perturbation
 * sets a rate constant or a species value once. One template handles both kinds. The real- and
 * integer-state entry points differ only in how they halve a count and convert an assigned value.
 */
#include "specialevents.h"

#include <cmath>
#include <cstdint>

#include "globalvariables.h"
#include "priorityqueue.h"
#include "randomgen.h"

namespace veltrane {

namespace {
// The next division falls at t plus cellgrowthtime plus cellgrowthtimesd times the draw that
// normal_rand leaves in z[1].
double nextdivision(double t)
{
    std::vector<double> z(3, 0.0);
    const flags both{0, 1, 1};
    normal_rand(z, both);
    return z[1] * cellgrowthtimesd + cellgrowthtime + t;
}

template <typename State, typename Halve, typename Assign>
void execute(State& X, double t, int id, Halve halve, Assign assign)
{
    if (id == DIVISION_ID) {
        const int ns = static_cast<int>(X.size()) - 1;
        for (int i = 1; i <= ns && i < static_cast<int>(splitondivision.size()); ++i) {
            if (splitondivision[i]) {
                X[i] = halve(X[i]);
            }
        }
        // The event being executed sits at the heap root (position 1), so it is removed before the
        // next division is queued.
        queue_delete(1);
        timelastcelldivision = t;
        queue_add(DIVISION_ID, nextdivision(t));
    } else if (id < PERTURBATION_ID0) {
        // Perturbation ids count down from PERTURBATION_ID0, so id -1003 gives k = 3. An id whose
        // k lies outside 1..numperturbations changes nothing but is still removed. Perturbations
        // are never requeued.
        const int k = PERTURBATION_ID0 - id;
        if (k >= 1 && k <= numperturbations) {
            const int kind = perturbationids(k, 1);
            const int target = perturbationids(k, 2);
            if (kind == 0) {
                rxndata[target].rate_constants[perturbationids(k, 3)] = perturbationdata(k, 2);
            } else if (kind == 1) {
                X[target] = assign(perturbationdata(k, 2));
            }
        }
        queue_delete(1);
    }
}
}  // namespace

void init_specialevents(double t0)
{
    if (cellgrowthtime <= 0.0) {
        cellgrowthtime = NEVER;
    }
    timelastcelldivision = t0;
    queue_add(DIVISION_ID, nextdivision(t0));
    for (int k = 1; k <= numperturbations; ++k) {
        queue_add(PERTURBATION_ID0 - k, perturbationdata(k, 1));
    }
}

void execute_specialevents_real(std::vector<double>& X, double t, int id)
{
    execute(
        // The integer part of half the count, also beyond the 32-bit range
        // that an SDE step can carry a count to (+ 0.0 keeps -0 out).
        X, t, id, [](double x) { return std::trunc(0.5 * x) + 0.0; },
        [](double v) { return v; });
}

void execute_specialevents_int(std::vector<int>& X, double t, int id)
{
    // Integer division truncates toward zero, so a count of 7 becomes 3; assigned values are
    // truncated by the cast as well.
    execute(
        X, t, id, [](int x) { return x / 2; }, [](double v) { return static_cast<int>(v); });
}

}  // namespace veltrane
