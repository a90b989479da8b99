#ifndef KORVEL_EB_POLYGEOM_H
#define KORVEL_EB_POLYGEOM_H

#include "SpaceDim.h"

/// Geometric tolerance of the kit's root finding (initially 1e-12).
class PolyGeom
{
public:
  static Real getTolerance() { return tolerance; }
  static void setTolerance(Real t) { tolerance = t; }

private:
  static Real tolerance;
};

#endif
