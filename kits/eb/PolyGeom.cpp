/*
 * Defines the static tolerance shared through PolyGeom, starting at 1e-12.
 */
#include "PolyGeom.h"

Real PolyGeom::tolerance = 1.0e-12;
