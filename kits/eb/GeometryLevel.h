#ifndef KORVEL_EB_GEOMETRYLEVEL_H
#define KORVEL_EB_GEOMETRYLEVEL_H

#include "Box.h"
#include "RealVect.h"
#include "Vector.h"

#include <memory>

/// Moments of one cut cell of phase 0; phase 1 takes the complement.
struct CutCell
{
  Real area = 0.0;        ///< physical boundary area (length in 2D)
  RealVect bndryCentroid; ///< physical position of the boundary centroid
  RealVect normal;        ///< unit normal of the boundary, pointing out of phase 0
  RealVect centroid0;     ///< physical position of the phase-0 volume centroid
};

/**
 * The geometry of both phases on one mesh level, over the whole level
 * domain: phase-0 volume fractions per cell, phase-0 apertures per face,
 * cut-cell moments, and per phase the connected-component label of every
 * cell (-1 where the phase has no fluid). Phase 1 is the exact complement:
 * kappa1 = 1 - kappa0, alpha1 = 1 - alpha0, same boundary, normal reversed.
 * A cell is cut in both phases or in neither.
 */
class GeometryLevel
{
public:
  Box domain;
  RealVect dx;
  RealVect origin;
  Vector<Real> kappa0;             ///< per cell, x fastest
  Vector<Real> area0[SpaceDim];    ///< per face of direction d: cells' low faces, iv[d] up to hi[d]+1
  Vector<int> cutIndex;            ///< per cell: index into cuts, or -1
  Vector<CutCell> cuts;
  Vector<int> label[2];            ///< per phase and cell: component number, -1 for none
  int numComponents[2] = {0, 0};
  long multiValuedCells = 0;       ///< coarse cells holding two components of a phase (kept by the first)

  long cellIndex(const IntVect& iv) const { return domain.index(iv); }
  /// Box of the faces of direction d (a face is named by the cell above it).
  Box faceBox(int d) const { return Box(domain).growHi(d, 1); }
  long faceIndex(int d, const IntVect& iv) const { return faceBox(d).index(iv); }

  bool isCut(const IntVect& iv) const { return cutIndex[cellIndex(iv)] >= 0; }
  const CutCell& cut(const IntVect& iv) const { return cuts[cutIndex[cellIndex(iv)]]; }
  Real kappa(const IntVect& iv, int phase) const
  {
    Real k = kappa0[cellIndex(iv)];
    return phase == 0 ? k : 1.0 - k;
  }
  /// Aperture of the low face of cell iv in direction d for a phase.
  Real alpha(int d, const IntVect& iv, int phase) const
  {
    Real a = area0[d][faceIndex(d, iv)];
    return phase == 0 ? a : 1.0 - a;
  }
  /// Whether the cell belongs to a component (comp < 0: to any component) of the phase.
  bool inSpace(const IntVect& iv, int phase, int comp) const
  {
    if (!domain.contains(iv)) {
      return false;
    }
    int l = label[phase][cellIndex(iv)];
    return comp < 0 ? l >= 0 : l == comp;
  }
};

/// The geometry of every level, finest first (index 0), each coarsened by 2 from the one before.
struct PhaseGeometry
{
  Vector<std::shared_ptr<const GeometryLevel>> levels;
};

#endif
