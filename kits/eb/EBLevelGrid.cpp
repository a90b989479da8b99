/*
 * Defines a level grid and attaches its coarse-fine cell sets. The sets are built once and cached
 * on the box layout under a key made of the domain box and CF_WIDTH, so level grids on the same
 * boxes and domain share them.
 */
#include "EBLevelGrid.h"

#include <sstream>

void EBLevelGrid::define(const DisjointBoxLayout& g, const EBISLayout& e, const ProblemDomain& d)
{
  grids = g;
  ebisl = e;
  domain = d;
  std::ostringstream key;
  key << "coarse-fine cells " << d.domainBox() << " " << CF_WIDTH;
  std::shared_ptr<LayoutData<IntVectSet>> sets =
    g.cachedWhileUsed<LayoutData<IntVectSet>>(key.str(), [&g, &d]() {
      auto out = std::make_shared<LayoutData<IntVectSet>>(g);
      for (DataIterator dit = g.dataIterator(); dit.ok(); ++dit) {
        const Box& box = g[dit()];
        IntVectSet& s = (*out)[dit()];
        // Scan order, so each cell goes to the end of the set.
        for (BoxIterator bit(grow(box, CF_WIDTH) & d.domainBox()); bit.ok(); ++bit) {
          // A cell counts only when it lies outside this box and in no box of the level; the clip
          // to the domain box has already dropped cells outside the domain.
          if (!box.contains(bit()) && g.find(bit()) < 0) {
            s |= bit();
          }
        }
      }
      return out;
    });
  cfivs = RefCountedPtr<LayoutData<IntVectSet>>(sets);
}
