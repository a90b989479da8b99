#pragma once

/// One stretch of simulated time with a constant step.
class TimeInterval {
public:
    /// Refuses an interval whose length is not a whole number of steps
    /// within 1e-12.
    TimeInterval(double start, double end, double dt, int keepEvery);

    double start;   ///< seconds
    double end;     ///< seconds
    double dt;      ///< seconds
    int keepEvery;  ///< an output after every keepEvery steps; <= 0: none
    int stepsDone;  ///< steps taken in this interval
    int numSteps;   ///< steps of the interval
};
