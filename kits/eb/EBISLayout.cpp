/*
 * Builds one EBISBox per layout box, grown by nghost and clipped to the domain, plus a whole-level
 * view.
 */
#include "EBISLayout.h"

void EBISLayout::define(std::shared_ptr<const GeometryLevel> level, int phase, int comp,
                        const DisjointBoxLayout& dbl, int nghost)
{
  grids = dbl;
  ghost = nghost;
  boxes.clear();
  for (int i = 0; i < dbl.size(); ++i) {
    boxes.emplace_back(level, phase, comp, grow(dbl.box(i), nghost) & level->domain);
  }
  whole = EBISBox(level, phase, comp, level->domain);
}
