/*
 * Declares RealVect, a fixed array of SpaceDim reals with component access, arithmetic and
 * reductions. Its constructors take real components, an IntVect or a raw array, with the component
 * constructor's arity set by CH_SPACEDIM. Zero and Unit are shared constants.
 */
#ifndef KORVEL_EB_REALVECT_H
#define KORVEL_EB_REALVECT_H

#include "IntVect.h"

#include <iosfwd>

/// A real vector of SpaceDim components: a position, a cell size or a normal.
class RealVect
{
public:
  // Every component starts at 0.
  RealVect() { for (int d = 0; d < SpaceDim; ++d) { v[d] = 0.0; } }
#if CH_SPACEDIM == 2
  // The component constructor takes exactly SpaceDim reals, so code written for one dimension does
  // not compile for the other.
  RealVect(Real x, Real y) { v[0] = x; v[1] = y; }
#else
  RealVect(Real x, Real y, Real z) { v[0] = x; v[1] = y; v[2] = z; }
#endif
  // Converts each integer component to Real.
  explicit RealVect(const IntVect& iv) { for (int d = 0; d < SpaceDim; ++d) { v[d] = iv[d]; } }
  // Reads the first SpaceDim values of a, so a must hold at least that many.
  explicit RealVect(const Real* a) { for (int d = 0; d < SpaceDim; ++d) { v[d] = a[d]; } }

  Real& operator[](int d) { return v[d]; }
  // The const form returns a copy, so it cannot be used to change a component.
  Real operator[](int d) const { return v[d]; }
  const Real* dataPtr() const { return v; }

  bool operator==(const RealVect& o) const;
  bool operator!=(const RealVect& o) const { return !(*this == o); }

  RealVect operator+(const RealVect& o) const;
  RealVect operator-(const RealVect& o) const;
  // Component by component, as are the other vector-vector operators.
  RealVect operator*(const RealVect& o) const;
  RealVect operator/(const RealVect& o) const;
  RealVect operator*(Real s) const;
  RealVect operator/(Real s) const;
  RealVect operator-() const;
  RealVect& operator+=(const RealVect& o);
  RealVect& operator-=(const RealVect& o);
  RealVect& operator*=(Real s);

  Real dotProduct(const RealVect& o) const;
  Real vectorLength() const;
  Real sum() const;
  Real product() const;
  Real max() const;
  Real min() const;

  static RealVect basis(int d);
  static const RealVect Zero;
  static const RealVect Unit;

private:
  Real v[SpaceDim];
};

// Lets a scalar stand on the left, as in 2.0 * v.
inline RealVect operator*(Real s, const RealVect& r) { return r * s; }

/// Text form "(x,y,z)" with the stream's current formatting of doubles.
std::ostream& operator<<(std::ostream& os, const RealVect& rv);

#endif
