#pragma once

namespace Korvel {

/// Mathematical helpers of the built-in functions that the C++ library lacks.
class MathUtil {
public:
    static double acosh(double x);
    static double acot(double x);
    static double acoth(double x);
    static double acsc(double x);
    static double acsch(double x);
    static double asec(double x);
    static double asech(double x);
    static double asinh(double x);
    static double atanh(double x);
    static double coth(double x);
    static double csch(double x);
    static double sech(double x);
    /// n! for n = x truncated to an integer; 1 for n <= 0; infinity once the product overflows.
    static double factorial(double x);
    /// floor(x + 0.5)
    static double round(double x);

    /// Positive infinity.
    static const double double_infinity;
};

} // namespace Korvel
