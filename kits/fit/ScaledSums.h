#ifndef KORVEL_FIT_SCALEDSUMS_H
#define KORVEL_FIT_SCALEDSUMS_H

#include <cstddef>
#include <vector>

/**
 * Sums of squares that neither overflow nor underflow on the way to a result
 * that a double can hold.
 *
 * The terms are summed scaled by a power of two, 2^exponent, that follows the
 * largest magnitude added so far (the scaled terms stay below 1), in the
 * manner of LAPACK's dnrm2. Scaling by a power of two is exact, so wherever
 * the plain sum of the squares stays within the range of a double, the
 * results are bit for bit those of the plain sum; beyond that range they are
 * the correctly scaled values instead of +inf or 0.
 */
class SumOfSquares
{
public:
  /// Adds v^2. A value that is not finite makes the sum +inf (NaN: NaN).
  void add(double v);

  /// The sum of the squares; +inf when it is larger than any double.
  double value() const;
  /// The square root of the sum (the Euclidean norm of the terms).
  double root() const;
  /// The square root of the sum divided by count (the root mean square).
  double rootMean(size_t count) const;

  /// The sum is scaledSum() * 2^(2 scaleExponent()); scaledSum() is 0 or at
  /// least 1/4 (the largest term), and at most the number of terms.
  double scaledSum() const { return mSum; }
  int scaleExponent() const { return mExponent; }
  /// Whether a term was not finite (the sum is then +inf or NaN).
  bool notFinite() const { return mNotFinite != 0.0; }
  /// The decimal exponent of the sum (log10 of it), also when it is beyond
  /// the range of a double; -inf for a sum of 0.
  double log10Value() const;

private:
  double mSum = 0.0;
  int mExponent = 0;
  double mNotFinite = 0.0;   ///< the sum of the squares of the terms that are not finite
};

namespace ScaledSums
{
/// The Euclidean norm of v, without overflow or underflow of its squares.
double norm(const std::vector<double>& v);

/**
 * The dot product a . b as a value with a power-of-two exponent: a . b =
 * mantissa * 2^exponent, with the mantissa computed from the vectors scaled
 * by their largest magnitudes, so that neither overflows while the product is
 * formed. a and b have the same length.
 */
void dot(const std::vector<double>& a, const std::vector<double>& b, double& mantissa, int& exponent);
}

#endif
