/*
 * Implicit functions for test geometries, plus helpers around them. Each shape is negative inside
 * its region and positive outside. build turns one of them into the geometry of a cube with n
 * cells per side. totals sums a level's fluid volume and boundary area, for comparison with
 * ballVolume and ballSurface.
 */
#ifndef KORVEL_TESTS_KITS_EB_TESTSHAPES_H
#define KORVEL_TESTS_KITS_EB_TESTSHAPES_H

#include "BaseIF.h"
#include "EBIndexSpace.h"

#include <cmath>

namespace shapes
{
constexpr double PI = 3.14159265358979323846;

/// Sphere (circle): negative inside.
class Sphere : public BaseIF
{
public:
  Sphere(const RealVect& c, Real r) : centre(c), radius(r) {}
  // Signed distance from the sphere: with centre (0.5, 0.5) and radius 0.3, the point (0.5, 0.9)
  // gives 0.4 - 0.3 = 0.1, which is outside.
  Real value(const RealVect& p) const override { return (p - centre).vectorLength() - radius; }
  BaseIF* newImplicitFunction() const override { return new Sphere(*this); }

private:
  RealVect centre;
  Real radius;
};

/// Half space n.x < d.
class Plane : public BaseIF
{
public:
  Plane(const RealVect& n, Real d) : normal(n), offset(d) {}
  // This is a signed distance only when normal has unit length; otherwise the value is scaled by
  // that length.
  Real value(const RealVect& p) const override { return normal.dotProduct(p) - offset; }
  BaseIF* newImplicitFunction() const override { return new Plane(*this); }

private:
  RealVect normal;
  Real offset;
};

/// Spherical shell r1 < |x - c| < r2.
class Shell : public BaseIF
{
public:
  Shell(const RealVect& c, Real r1, Real r2) : centre(c), inner(r1), outer(r2) {}
  Real value(const RealVect& p) const override
  {
    Real r = (p - centre).vectorLength();
    // Negative only when both terms are negative: with r1 = 0.2, r2 = 0.4 and r = 0.3, this gives
    // max(-0.1, -0.1) = -0.1, inside the shell.
    return std::max(inner - r, r - outer);
  }
  BaseIF* newImplicitFunction() const override { return new Shell(*this); }

private:
  RealVect centre;
  Real inner;
  Real outer;
};

inline RealVect fill(Real x) { return RealVect::Unit * x; }

inline IntVect cells(int n) { return IntVect::Unit * n; }

/// Volume of a ball of radius r in SpaceDim dimensions, and its surface measure.
inline Real ballVolume(Real r) { return SpaceDim == 3 ? 4.0 / 3.0 * PI * r * r * r : PI * r * r; }
inline Real ballSurface(Real r) { return SpaceDim == 3 ? 4.0 * PI * r * r : 2.0 * PI * r; }

/// Geometry of [0, L]^D with n cells per direction.
inline std::shared_ptr<const PhaseGeometry> build(const BaseIF& f, int n, Real length = 1.0, int coarsenings = -1)
{
  // Cells run from 0 to n-1, so the box holds n cells per side, each length / n wide; coarsenings
  // is passed through unchanged.
  return EBIndexSpace::buildGeometry(f, Box(IntVect::Zero, cells(n - 1)), RealVect::Zero, fill(length / n),
                                     coarsenings);
}

/// Phase volume and boundary area of a level.
struct Totals
{
  Real volume = 0.0;
  Real area = 0.0;
};

inline Totals totals(const EBIndexSpace& ebis, int level)
{
  Totals t;
  EBISBox b = ebis.levelBox(level);
  // volFrac is a fraction of a cell, so it is multiplied by the physical cell volume;
  // bndryAreaPhysical is already in physical units.
  Real cellVol = b.dx().product();
  for (BoxIterator bit(b.getRegion()); bit.ok(); ++bit) {
    if (b.isCovered(bit())) {
      continue;
    }
    // Only the first VoF of each uncovered cell is counted.
    VolIndex v(bit(), 0);
    t.volume += b.volFrac(v) * cellVol;
    t.area += b.bndryAreaPhysical(v);
  }
  return t;
}
}

#endif
