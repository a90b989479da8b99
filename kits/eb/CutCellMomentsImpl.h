#ifndef KORVEL_EB_CUTCELLMOMENTSIMPL_H
#define KORVEL_EB_CUTCELLMOMENTSIMPL_H

#include "RealVect.h"

/**
 * Moments of the region {phi < 0} inside one cell, for phi given at the
 * cell's corners and interpolated linearly on a fixed simplex split of the
 * cell (2 triangles in 2D, 6 Kuhn tetrahedra along the main diagonal in 3D).
 * The split is the same in every cell, so a face shared by two cells is cut
 * identically from both sides and the discrete divergence theorem holds
 * exactly: sum over faces of (aperture * area * outward normal) of the
 * inside region equals minus the boundary's area-weighted normal.
 */
struct CellMoments
{
  Real volume = 0.0;          ///< physical volume of the inside part
  RealVect volCentroid;       ///< its centroid, relative to the cell's low corner (physical units)
  Real bndryArea = 0.0;       ///< physical area (length in 2D) of the boundary inside the cell
  RealVect bndryCentroid;     ///< its centroid, relative to the cell's low corner
  RealVect bndryNormalSum;    ///< sum of area * unit gradient of phi (points out of the inside region)
};

/// Corner values are ordered x fastest (corner c has bit d set when it is at the high side in d).
CellMoments cutCellMoments(const Real* cornerValues, const RealVect& dx);

/**
 * Fraction of a face with {phi < 0}: faceCorners are the 2^(D-1) corner values
 * ordered by the face's remaining directions in increasing order, lowest fastest.
 */
Real cutFaceFraction(const Real* faceCorners);

#endif
