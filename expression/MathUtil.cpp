#include "MathUtil.h"

#include <cmath>
#include <limits>

namespace Korvel {

const double MathUtil::double_infinity = std::numeric_limits<double>::infinity();

// The inverse hyperbolic functions go through the library's asinh, acosh and atanh rather than their
// logarithm formulas: log(sqrt(x*x + 1) + x) cancels to log(0) for large negative x and x*x overflows
// for large |x|, which would turn ordinary arguments into range errors.

double MathUtil::acosh(double x) { return std::acosh(x); }

double MathUtil::acot(double x) { return std::atan(1.0 / x); }

double MathUtil::acoth(double x) { return std::atanh(1.0 / x); }

double MathUtil::acsc(double x) { return std::asin(1.0 / x); }

double MathUtil::acsch(double x) {
    if (x == 0.0 || std::isnan(x)) {
        return 0.0;
    }
    return std::asinh(1.0 / x);
}

double MathUtil::asec(double x) { return std::acos(1.0 / x); }

double MathUtil::asech(double x) { return std::acosh(1.0 / x); }

double MathUtil::asinh(double x) { return std::asinh(x); }

double MathUtil::atanh(double x) { return std::atanh(x); }

double MathUtil::coth(double x) { return 1.0 / std::tanh(x); }

double MathUtil::csch(double x) { return 1.0 / std::sinh(x); }

double MathUtil::sech(double x) { return 1.0 / std::cosh(x); }

double MathUtil::factorial(double x) {
    if (!(x >= 1.0)) {
        return 1.0;
    }
    // Truncation to int; anything at or above 2^31 overflows the product long before its end.
    const double n = x < 2147483648.0 ? static_cast<double>(static_cast<int>(x)) : 2147483648.0;
    double product = 1.0;
    for (double i = 2.0; i <= n; i += 1.0) {
        product *= i;
        if (std::isinf(product)) {
            break; // stays infinite: stop early instead of running billions of steps
        }
    }
    return product;
}

double MathUtil::round(double x) { return std::floor(x + 0.5); }

} // namespace Korvel
