// Scaled sums of squares, norms and products, and the weighted residuals of
// the fit, against references computed in extended precision (long double,
// whose exponent range holds every square of a double) and against the plain
// sums, which they must equal bit for bit where those do not overflow.
#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CFitProblem.h"
#include "ScaledSums.h"

namespace
{
constexpr double Inf = std::numeric_limits<double>::infinity();

/// Whether long double holds the square of every double (x87 extended precision).
bool extendedReferences()
{
  // The square of a double can need twice its exponent range; x87 extended precision reaches
  // exponent 16384 against 1024 for double, and where long double is a plain double the comparison
  // fails and the reference tests skip.
  return std::numeric_limits<long double>::max_exponent > 2 * std::numeric_limits<double>::max_exponent;
}

// Sums the squares in long double, in the given order, as the reference the scaled sum must match.
long double referenceSum(const std::vector<double>& v)
{
  long double sum = 0.0L;
  for (double x : v) sum += static_cast<long double>(x) * static_cast<long double>(x);
  return sum;
}

/// The long double reference as a double: +inf beyond the range of a double.
double toDouble(long double v)
{
  // A reference beyond DBL_MAX becomes +inf, the value a saturated double result takes.
  return v > static_cast<long double>(DBL_MAX) ? Inf : static_cast<double>(v);
}

// Infinite and zero references must match exactly; otherwise the gap may be relTol times the
// reference plus, for references below DBL_MIN, one subnormal step, since there a double cannot
// keep a relative error.
void expectRelative(double actual, long double expected, double relTol, const std::string& what)
{
  if (std::isinf(toDouble(expected)) || expected == 0.0L)
  {
    EXPECT_EQ(actual, toDouble(expected)) << what;
    return;
  }
  // Below the normal range a double has a fixed step, the smallest subnormal.
  const long double step = std::fabs(expected) < DBL_MIN ? std::numeric_limits<double>::denorm_min() : 0.0;
  EXPECT_LE(std::fabs(static_cast<long double>(actual) - expected), relTol * std::fabs(expected) + step)
    << what << ": " << actual << " against " << static_cast<double>(expected);
}

struct SumCase
{
  const char* label;
  std::vector<double> values;
};

// Lets gtest print a case by its label instead of its bytes.
void PrintTo(const SumCase& c, std::ostream* os)
{
  *os << c.label;
}

// Takes the vector by value and returns a scaled copy, leaving the shared ORDINARY untouched.
std::vector<double> times(std::vector<double> v, double factor)
{
  for (double& x : v) x *= factor;
  return v;
}

const std::vector<double> ORDINARY = {0.5, -1.25, 3.0, 1e-3, 0.7788007831, -0.2100610583, 7.0};

class SumOfSquaresCase : public ::testing::TestWithParam<SumCase>
{
};
}

// The tolerance grows with the number of terms: seven ordinary values allow 28 DBL_EPSILON, about
// 6.2e-15 relative.
TEST_P(SumOfSquaresCase, MatchesTheExtendedReference)
{
  if (!extendedReferences()) GTEST_SKIP() << "long double does not hold the squares of doubles here";
  const SumCase& c = GetParam();
  SumOfSquares sum;
  for (double x : c.values) sum.add(x);
  const long double ref = referenceSum(c.values);
  const size_t n = c.values.size();
  expectRelative(sum.value(), ref, 4 * DBL_EPSILON * n, "value");
  expectRelative(sum.root(), std::sqrt(ref), 4 * DBL_EPSILON * n, "root");
  // rootMean divides by the count, so it is checked only for a non-empty input; log10 only for a
  // positive sum.
  if (n > 0)
  {
    expectRelative(sum.rootMean(n), std::sqrt(ref / n), 4 * DBL_EPSILON * n, "root mean");
  }
  if (ref > 0.0L)
  {
    EXPECT_NEAR(sum.log10Value(), static_cast<double>(std::log10(ref)), 1e-12);
  }
  // The norm is the root of the same sum.
  EXPECT_EQ(ScaledSums::norm(c.values), sum.root());
  // Even the case whose sum exceeds the largest double is not flagged, so notFinite reports
  // non-finite terms, not an overflowing total.
  EXPECT_FALSE(sum.notFinite());
}

// The scales push squares past both ends of a double: 1e160 squared is 1e320, above about 1.8e308,
// and 1e-170 squared is 1e-340, below the smallest subnormal of about 4.9e-324.
INSTANTIATE_TEST_SUITE_P(
  Magnitudes, SumOfSquaresCase,
  ::testing::Values(SumCase{"ordinary", ORDINARY}, SumCase{"squares beyond a double at 1e160", times(ORDINARY, 1e160)},
                    SumCase{"values near the largest double", times(ORDINARY, 1e300)},
                    SumCase{"squares below the smallest double at 1e-170", times(ORDINARY, 1e-170)},
                    SumCase{"subnormal values", {1e-310, -3e-315, 4.9e-324, 2e-308}},
                    SumCase{"growing magnitudes", {1.0, -1e100, 1e200, 3e300, -1e-300}},
                    SumCase{"shrinking magnitudes", {3e300, 1e200, -1e100, 1.0, 1e-300}},
                    SumCase{"one large among small", {1e-3, 2e-3, 1e305, 4e-3}},
                    SumCase{"a sum beyond the largest double", {1e200, -1e200, 1.7e308}},
                    SumCase{"zeros", {0.0, -0.0, 0.0}}, SumCase{"nothing", {}}),
  [](const ::testing::TestParamInfo<SumCase>& info) {
    // Test names may hold only letters, digits and underscores, so every other character of a
    // label becomes an underscore.
    std::string name = info.param.label;
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
  });

TEST(SumOfSquares, EqualsThePlainSumBitForBitWhereThatDoesNotOverflow)
{
  // A fixed seed keeps the values reproducible; exponents within plus or minus 100 keep every
  // square and product inside the range of a double, so the plain sums are valid references.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-100, 100);
  for (int trial = 0; trial < 200; ++trial)
  {
    // Lengths cycle from 1 to 37.
    std::vector<double> v(1 + trial % 37);
    for (double& x : v) x = std::ldexp(mantissa(random), exponent(random));
    const double plain = std::inner_product(v.begin(), v.end(), v.begin(), 0.0);
    SumOfSquares sum;
    for (double x : v) sum.add(x);
    // Equality is exact: where no scaling is needed the scaled sum must produce the same bits as
    // the left-to-right sum of inner_product.
    ASSERT_EQ(sum.value(), plain);
    ASSERT_EQ(sum.root(), std::sqrt(plain));
    ASSERT_EQ(sum.rootMean(v.size()), std::sqrt(plain / static_cast<double>(v.size())));
    std::vector<double> w(v.size());
    for (double& x : w) x = std::ldexp(mantissa(random), exponent(random));
    double m = 0.0;
    int e = 0;
    // The dot product comes back as a mantissa m and a binary exponent e, worth m times 2 to the
    // e.
    ScaledSums::dot(v, w, m, e);
    ASSERT_EQ(std::ldexp(m, e), std::inner_product(v.begin(), v.end(), w.begin(), 0.0));
  }
}

// An infinite term makes the sum, its root and notFinite all report infinity; a NaN term makes the
// value NaN.
TEST(SumOfSquares, ATermThatIsNotFiniteMakesTheSumSo)
{
  SumOfSquares withInf;
  for (double x : {1.0, Inf, 2.0}) withInf.add(x);
  EXPECT_TRUE(withInf.notFinite());
  EXPECT_EQ(withInf.value(), Inf);
  EXPECT_EQ(withInf.root(), Inf);
  SumOfSquares withNaN;
  for (double x : {1.0, std::nan(""), 2.0}) withNaN.add(x);
  EXPECT_TRUE(std::isnan(withNaN.value()));
}

TEST(ScaledDot, HoldsProductsBeyondTheRangeOfADouble)
{
  if (!extendedReferences()) GTEST_SKIP() << "long double does not hold the products of doubles here";
  // The first case has products near 2e400, above a double, the second near 3e-400, below one, and
  // the third mixes 1e300 with 1e-300.
  const std::vector<std::vector<double>> as = {{1e200, -3e199, 2e150}, {1e-200, 5e-201, -1e-250}, {1.5, -2.5, 4.0}};
  const std::vector<std::vector<double>> bs = {{2e200, 1e200, -7e100}, {3e-200, -1e-200, 1.0}, {1e300, 1e300, 1e-300}};
  for (size_t c = 0; c < as.size(); ++c)
  {
    double m = 0.0;
    int e = 0;
    ScaledSums::dot(as[c], bs[c], m, e);
    long double ref = 0.0L;
    for (size_t i = 0; i < as[c].size(); ++i) ref += static_cast<long double>(as[c][i]) * bs[c][i];
    const long double got = std::ldexp(static_cast<long double>(m), e);
    EXPECT_LE(std::fabs(got - ref), 1e-15L * std::fabs(ref)) << "case " << c;
  }
}

TEST(ResidualWeight, IsTheInverseRootMeanSquareAtEveryMagnitude)
{
  if (!extendedReferences()) GTEST_SKIP() << "long double does not hold the squares of doubles here";
  // Of the seven data points only the five finite ones count: NaN and infinity are left out of
  // both the sum and the count, as the reference below does.
  const std::vector<double> base = {1.0, 0.7788007831, 0.6065306597, std::nan(""), 0.4723665527, Inf, 0.0};
  for (double scale : {1.0, 1e160, 1e300, 1e-170, 1e-300, 1e-310})
  {
    SCOPED_TRACE("scale " + std::to_string(std::log10(scale)));
    const std::vector<double> measured = times(base, scale);
    long double sum = 0.0L;
    size_t count = 0;
    for (double y : measured)
    {
      if (std::isfinite(y))
      {
        sum += static_cast<long double>(y) * y;
        ++count;
      }
    }
    // The weight is the inverse root mean square of the finite data; at scale 1 it is 1 over the
    // root of the sum of five squares divided by 5.
    const long double weight = 1.0L / std::sqrt(sum / count);
    const CFitProblem::Weight w = CFitProblem::residualWeight(measured);
    // The weight too comes as mantissa and exponent, so it holds at scales whose mean square a
    // double cannot represent.
    const long double got = std::ldexp(static_cast<long double>(w.mantissa), w.exponent);
    EXPECT_LE(std::fabs(got - weight), 1e-14L * weight);
    // The weighted residual of a simulated value 10 % above the data point.
    for (double y : measured)
    {
      if (!std::isfinite(y)) continue;
      // The offset 0.01 times scale gives the zero data point a nonzero residual too.
      const double simulated = 1.1 * y + 0.01 * scale;
      const long double expected = (static_cast<long double>(simulated) - y) * weight;
      const double r = CFitProblem::weightedResidual(w, simulated, y);
      EXPECT_TRUE(std::isfinite(r));
      EXPECT_LE(std::fabs(r - expected), 1e-13L * std::fabs(expected)) << y;
    }
  }
  // The plain formula, bit for bit, where it does not overflow.
  double plain = 0.0;
  for (double y : {1.0, 0.7788007831, 0.6065306597, 0.4723665527, 0.0}) plain += y * y;
  EXPECT_EQ(CFitProblem::residualWeight(base).value(), 1.0 / std::sqrt(plain / 5.0));
  EXPECT_EQ(CFitProblem::weightedResidual(CFitProblem::residualWeight(base), 0.9, 0.7788007831),
            (0.9 - 0.7788007831) * (1.0 / std::sqrt(plain / 5.0)));
}

TEST(ResidualWeight, ADifferenceBeyondADoubleIsWeightedFirst)
{
  // Data of +-1e308: the difference 2e308 is beyond a double, the residual is not.
  const CFitProblem::Weight w = CFitProblem::residualWeight({1e308, -1e308});
  // The weight of the data plus and minus 1e308 is 1/1e308, so the difference 2e308 weighted is 2.
  EXPECT_NEAR(CFitProblem::weightedResidual(w, 1e308, -1e308), 2.0, 1e-15);
  // A column of zeros weighs 1; a residual beyond a double is +-inf.
  const CFitProblem::Weight one = CFitProblem::residualWeight({0.0, 0.0});
  EXPECT_EQ(one.value(), 1.0);
  // The weight of the single point 1e-300 is 1e300, so a residual of 1e10 would be 1e310 and
  // saturates to infinity.
  EXPECT_EQ(CFitProblem::weightedResidual(CFitProblem::residualWeight({1e-300}), 1e10, 0.0), Inf);
}
