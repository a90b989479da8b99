#include "TimeInterval.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {
/// Difference of two times that is taken for rounding: this much absolutely,
/// or relative to the larger time where that is more (above one second).
constexpr double EPS = 1e-12;
} // namespace

double TimeInterval::tolerance(double a, double b)
{
    return EPS * std::max({1.0, std::fabs(a), std::fabs(b)});
}

TimeInterval::TimeInterval(double start, double end, double dt, int keepEvery)
    : start(start), end(end), dt(dt), keepEvery(keepEvery), stepsDone(0), numSteps(0)
{
    double steps = std::round((end - start) / dt);
    // A zero, negative or non-finite step, or a step count beyond int, cannot
    // describe an interval: refuse it with the same text as a length mismatch.
    bool bValid = dt > 0 && std::isfinite(steps) && steps >= 0 && steps <= 2147483647.0;
    if (bValid) {
        numSteps = static_cast<int>(steps);
    }
    if (!bValid || !(std::fabs((end - start) - numSteps * dt) <= tolerance(start, end))) {
        std::stringstream ss;
        ss << "[" << start << " " << end << "] interval length has to be a multiple of dt";
        throw ss.str();
    }
}
