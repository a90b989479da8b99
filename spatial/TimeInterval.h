#pragma once

/// One stretch of simulated time with a constant step.
class TimeInterval {
public:
    /// Refuses an interval whose length is not a whole number of steps
    /// within the rounding of its times (see tolerance).
    TimeInterval(double start, double end, double dt, int keepEvery);

    /// The largest difference between two times of a run that is rounding
    /// and not a difference: 1e-12 seconds, or a trillionth of the larger
    /// magnitude where that is more, so that times of thousands of seconds
    /// compare within the rounding of their doubles.
    static double tolerance(double a, double b);

    double start;   ///< seconds
    double end;     ///< seconds
    double dt;      ///< seconds
    int keepEvery;  ///< an output after every keepEvery steps; <= 0: none
    int stepsDone;  ///< steps taken in this interval
    int numSteps;   ///< steps of the interval
};
