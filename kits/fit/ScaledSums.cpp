#include "ScaledSums.h"

#include <cmath>

namespace
{
/// The binary exponent e of v: |v| = m 2^e with m in [1/2, 1); 0 for 0.
int binaryExponent(double v)
{
  int e = 0;
  std::frexp(v, &e);
  return e;
}

/// The binary exponent of the largest magnitude in v (0 when all are 0 or v is empty).
int largestExponent(const std::vector<double>& v)
{
  double largest = 0.0;
  for (double x : v)
  {
    const double a = std::fabs(x);
    if (a > largest)
    {
      largest = a;
    }
  }
  return std::isfinite(largest) ? binaryExponent(largest) : 0;
}
}

void SumOfSquares::add(double v)
{
  if (!std::isfinite(v))
  {
    mNotFinite += v * v;
    return;
  }
  if (v == 0.0)
  {
    return;
  }
  const int e = binaryExponent(v);
  if (mSum == 0.0)
  {
    mExponent = e;
  }
  else if (e > mExponent)
  {
    // Exact unless the earlier terms are negligible beside this one.
    mSum = std::ldexp(mSum, 2 * (mExponent - e));
    mExponent = e;
  }
  const double s = std::ldexp(v, -mExponent);
  mSum += s * s;
}

double SumOfSquares::value() const
{
  if (notFinite())
  {
    return mNotFinite;
  }
  return std::ldexp(mSum, 2 * mExponent);
}

double SumOfSquares::root() const
{
  if (notFinite())
  {
    return std::sqrt(mNotFinite);
  }
  return std::ldexp(std::sqrt(mSum), mExponent);
}

double SumOfSquares::rootMean(size_t count) const
{
  if (notFinite())
  {
    return std::sqrt(mNotFinite);
  }
  if (count == 0)
  {
    return 0.0;
  }
  return std::ldexp(std::sqrt(mSum / static_cast<double>(count)), mExponent);
}

double SumOfSquares::log10Value() const
{
  if (notFinite())
  {
    return mNotFinite;
  }
  return std::log10(mSum) + 2.0 * mExponent * std::log10(2.0);
}

namespace ScaledSums
{
double norm(const std::vector<double>& v)
{
  SumOfSquares sum;
  for (double x : v)
  {
    sum.add(x);
  }
  return sum.root();
}

void dot(const std::vector<double>& a, const std::vector<double>& b, double& mantissa, int& exponent)
{
  const int ea = largestExponent(a);
  const int eb = largestExponent(b);
  mantissa = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
  {
    mantissa += std::ldexp(a[i], -ea) * std::ldexp(b[i], -eb);
  }
  exponent = ea + eb;
}
}
