/*
 * Implements the arithmetic of RealVect as loops over its SpaceDim components. Vector-vector
 * operators act component by component. The compound operators are built from the binary ones, and
 * Zero and Unit are filled once at static initialisation.
 */
#include "RealVect.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace
{
// Returns a vector with every component set to x; it is used only to build Zero and Unit.
RealVect filled(Real x)
{
  RealVect r;
  for (int d = 0; d < SpaceDim; ++d) { r[d] = x; }
  return r;
}
}

const RealVect RealVect::Zero = filled(0.0);
const RealVect RealVect::Unit = filled(1.0);

bool RealVect::operator==(const RealVect& o) const
{
  for (int d = 0; d < SpaceDim; ++d) {
    if (v[d] != o.v[d]) {
      return false;
    }
  }
  return true;
}

// Generates +, -, * and / between two vectors, each component by component. The * here is not the
// dot product, which is dotProduct.
#define KORVEL_RV_BINOP(OP)                                        \
  RealVect RealVect::operator OP(const RealVect& o) const          \
  {                                                                \
    RealVect r;                                                    \
    for (int d = 0; d < SpaceDim; ++d) { r.v[d] = v[d] OP o.v[d]; } \
    return r;                                                      \
  }
KORVEL_RV_BINOP(+)
KORVEL_RV_BINOP(-)
KORVEL_RV_BINOP(*)
KORVEL_RV_BINOP(/)
#undef KORVEL_RV_BINOP

RealVect RealVect::operator*(Real s) const
{
  RealVect r;
  for (int d = 0; d < SpaceDim; ++d) { r.v[d] = v[d] * s; }
  return r;
}

RealVect RealVect::operator/(Real s) const
{
  RealVect r;
  for (int d = 0; d < SpaceDim; ++d) { r.v[d] = v[d] / s; }
  return r;
}

// Negation is multiplication by -1.
RealVect RealVect::operator-() const { return *this * -1.0; }
RealVect& RealVect::operator+=(const RealVect& o) { return *this = *this + o; }
RealVect& RealVect::operator-=(const RealVect& o) { return *this = *this - o; }
RealVect& RealVect::operator*=(Real s) { return *this = *this * s; }

Real RealVect::dotProduct(const RealVect& o) const
{
  Real s = 0.0;
  for (int d = 0; d < SpaceDim; ++d) { s += v[d] * o.v[d]; }
  return s;
}

Real RealVect::vectorLength() const { return std::sqrt(dotProduct(*this)); }

Real RealVect::sum() const
{
  Real s = 0.0;
  for (int d = 0; d < SpaceDim; ++d) { s += v[d]; }
  return s;
}

Real RealVect::product() const
{
  Real p = 1.0;
  for (int d = 0; d < SpaceDim; ++d) { p *= v[d]; }
  return p;
}

// The largest and smallest component, not a length.
Real RealVect::max() const { return *std::max_element(v, v + SpaceDim); }
Real RealVect::min() const { return *std::min_element(v, v + SpaceDim); }

// All other components are zero from the default constructor; d must lie in 0 to SpaceDim - 1.
RealVect RealVect::basis(int d)
{
  RealVect r;
  r.v[d] = 1.0;
  return r;
}

std::ostream& operator<<(std::ostream& os, const RealVect& rv)
{
  os << '(';
  for (int d = 0; d < SpaceDim; ++d) {
    // A comma goes before every component but the first, so a 3D vector prints as "(1,2,3)".
    os << (d ? "," : "") << rv[d];
  }
  return os << ')';
}
