#pragma once

/// One stretch of simulated time with a constant step.
class TimeInterval {
public:
    /// Refuses an interval whose length is not a whole number of steps
    /// within the rounding of its times (see tolerance).
    TimeInterval(double start, double end, double dt, int keepEvery);

    /// The largest difference between two times of a run that is rounding
    /// and not a difference: a trillionth of the larger magnitude, so that
    /// times compare alike whether they are millionths or thousands of seconds.
    static double tolerance(double a, double b);

    double start;   ///< seconds
    double end;     ///< seconds
    double dt;      ///< seconds
    int keepEvery;  ///< an output after every keepEvery steps; <= 0: none
    int stepsDone;  ///< steps taken in this interval
    int numSteps;   ///< steps of the interval
};
