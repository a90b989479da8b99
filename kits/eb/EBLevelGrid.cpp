#include "EBLevelGrid.h"

void EBLevelGrid::define(const DisjointBoxLayout& g, const EBISLayout& e, const ProblemDomain& d)
{
  grids = g;
  ebisl = e;
  domain = d;
  cfivs = RefCountedPtr<LayoutData<IntVectSet>>(new LayoutData<IntVectSet>(g));
  for (DataIterator dit = g.dataIterator(); dit.ok(); ++dit) {
    IntVectSet s(grow(g[dit()], 1) & d.domainBox());
    s -= g[dit()];
    for (int j = 0; j < g.size(); ++j) {
      if (j != dit().intCode()) {
        s -= g.box(j);
      }
    }
    (*cfivs)[dit()] = s;
  }
}
