#ifndef KORVEL_EB_EBINDEXSPACE_H
#define KORVEL_EB_EBINDEXSPACE_H

#include "BaseIF.h"
#include "EBISLayout.h"
#include "GeometryLevel.h"
#include "ProblemDomain.h"
#include "RefCountedPtr.h"

#include <memory>

/**
 * The embedded-boundary index space of one phase, or of one connected
 * component of a phase, on every level from the finest (level 0) down by
 * factors of 2. All index spaces built from one function share one geometry.
 */
class EBIndexSpace
{
public:
  EBIndexSpace(std::shared_ptr<const PhaseGeometry> geometry, int phase, int comp);

  int numLevels() const { return static_cast<int>(geom->levels.size()); }
  /// The level whose domain is the given one, or -1.
  int getLevel(const ProblemDomain& domain) const;
  ProblemDomain getBox(int level) const { return ProblemDomain(geom->levels[level]->domain); }
  const GeometryLevel& levelGeometry(int level) const { return *geom->levels[level]; }
  int phase() const { return phaseNo; }
  /// Component number within the phase, -1 for the whole phase.
  int component() const { return comp; }

  /// The layout of EBISBoxes of the level with that domain; stops the program if there is none.
  void fillEBISLayout(EBISLayout& ebisl, const DisjointBoxLayout& grids, const ProblemDomain& domain,
                      const int& nghost) const;
  /// The view of a whole level.
  EBISBox levelBox(int level) const;
  /// The cut cells of the index space on a level, over the whole level domain.
  IntVectSet irregCells(int level) const;
  /// One index space per connected component, numbered by their first cell in scan order on the finest level.
  Vector<RefCountedPtr<EBIndexSpace>> connectedComponents() const;

  /**
   * Builds the shared geometry of both phases: phase 0 is {f < 0}, phase 1
   * its complement. f is sampled at the finest cell corners; values >= 0
   * are raised to at least 1e-10 of the smallest cell size, so a boundary
   * through nodes or faces makes thin cut cells, never a regular cell next
   * to a covered one. Coarser levels are aggregated from the finest, so the
   * totals of every level agree.
   */
  static std::shared_ptr<const PhaseGeometry> buildGeometry(const BaseIF& f, const Box& finest,
                                                             const RealVect& origin, const RealVect& dx,
                                                             int maxCoarsenings = -1);

private:
  std::shared_ptr<const PhaseGeometry> geom;
  int phaseNo;
  int comp;
};

/// The kit's current index space.
class Chombo_EBIS
{
public:
  static void alias(const EBIndexSpace* ebis) { current = ebis; }
  static const EBIndexSpace* instance() { return current; }

private:
  static const EBIndexSpace* current;
};

#endif
