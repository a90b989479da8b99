#include "TimeInterval.h"

#include <cmath>
#include <sstream>

namespace {
/// Largest difference between the interval length and its steps.
constexpr double eps = 1e-12;
} // namespace

TimeInterval::TimeInterval(double start, double end, double dt, int keepEvery)
    : start(start), end(end), dt(dt), keepEvery(keepEvery), stepsDone(0), numSteps(0)
{
    double steps = std::round((end - start) / dt);
    // A zero or non-finite step, or a step count beyond int, cannot describe
    // an interval: refuse it with the same text as a length mismatch.
    bool bValid = std::isfinite(steps) && steps >= 0 && steps <= 2147483647.0;
    if (bValid) {
        numSteps = static_cast<int>(steps);
    }
    if (!bValid || !(std::fabs((end - start) - numSteps * dt) <= eps)) {
        std::stringstream ss;
        ss << "[" << start << " " << end << "] interval length has to be a multiple of dt";
        throw ss.str();
    }
}
