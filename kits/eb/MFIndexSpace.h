#ifndef KORVEL_EB_MFINDEXSPACE_H
#define KORVEL_EB_MFINDEXSPACE_H

#include "EBIndexSpace.h"
#include "GeometryShop.h"

/**
 * The index spaces of the two phases of one geometry. The first service's
 * function defines phase 0; phase 1 is its exact complement, so the two
 * phases' cut cells coincide.
 */
class MFIndexSpace
{
public:
  void define(const Box& finestDomain, const RealVect& origin, const Real& dx,
              const Vector<GeometryService*>& services, int nCellMax = -1, int maxCoarsenings = -1,
              bool fixOnlyFirstPhaseRegNextToMultiValued = false);
  /// The same with a cell size per direction.
  void define(const Box& finestDomain, const RealVect& origin, const RealVect& dx,
              const Vector<GeometryService*>& services, int nCellMax = -1, int maxCoarsenings = -1);
  int numPhases() const { return static_cast<int>(phases.size()); }
  /// The index space of a phase; owned by this object.
  const EBIndexSpace* EBIS(int phase) const { return phases[phase].get(); }

private:
  Vector<std::unique_ptr<EBIndexSpace>> phases;
};

#endif
