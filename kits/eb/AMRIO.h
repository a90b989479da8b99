#ifndef KORVEL_EB_AMRIO_H
#define KORVEL_EB_AMRIO_H

#include "LevelData.h"

#include <string>

/**
 * Writes an AMR hierarchy of EB cell data to a new HDF5 file (an existing
 * file is replaced). Per level: "dx", "dt", "time", "prob_domain",
 * "ref_ratio" (1 on the finest level), the boxes, their processors and the
 * data, box after box, component after component, x fastest, without ghost
 * cells. After the given components come the geometry components
 * "fraction-0", the face apertures "xAreafractionLo-0", "xAreafractionHi-0", ...,
 * the normal "xnormal-0", ... (into the fluid, 0 off the boundary) and
 * "distance-0" (signed distance from the cell centre to the boundary plane
 * through the boundary centroid, positive in the fluid, 0 off the boundary).
 * Covered-cell replacement is accepted for compatibility and ignored unless
 * replaceCovered is set (then covered cells get coveredValues per component).
 * A file that cannot be created stops the program ("Problem opening file ").
 */
void writeEBHDF5(const std::string& fileName, const Vector<DisjointBoxLayout>& grids,
                 const Vector<LevelData<EBCellFAB>*>& data, const Vector<std::string>& names, const Box& domain,
                 const Real& dx, const Real& dt, const Real& time, const Vector<int>& refRatios, const int& numLevels,
                 const bool& replaceCovered, const Vector<Real>& coveredValues, const IntVect& ghost = IntVect::Zero);

/**
 * Reads a hierarchy written by writeEBHDF5 (all of its components) into new
 * level data that the caller owns. Returns 0 on success, a non-zero code
 * when the file cannot be opened or lacks a part of the format.
 */
int ReadAMRHierarchyHDF5(const std::string& fileName, Vector<DisjointBoxLayout>& grids,
                         Vector<LevelData<FArrayBox>*>& data, Box& domain, Vector<int>& refRatios, int& numLevels);

/// The names of the components of a hierarchy file, in order (empty when the file cannot be read).
Vector<std::string> readAMRComponentNames(const std::string& fileName);

#endif
