#include "DisjointBoxLayout.h"

#include "MayDay.h"

#include <sstream>

DisjointBoxLayout::DisjointBoxLayout(const Vector<Box>& boxes, const Vector<int>& procs, const ProblemDomain& domain)
{
  define(boxes, procs, domain);
}

void DisjointBoxLayout::define(const Vector<Box>& boxes, const Vector<int>& procs, const ProblemDomain& domain)
{
  if (procs.size() != boxes.size()) {
    MayDay::Error("DisjointBoxLayout: one process id per box is needed");
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!domain.contains(boxes[i]) || boxes[i].isEmpty()) {
      std::ostringstream msg;
      msg << "DisjointBoxLayout: box " << boxes[i] << " is empty or leaves the domain " << domain.domainBox();
      MayDay::Error(msg.str().c_str());
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (boxes[i].intersects(boxes[j])) {
        std::ostringstream msg;
        msg << "DisjointBoxLayout: boxes " << boxes[j] << " and " << boxes[i] << " overlap";
        MayDay::Error(msg.str().c_str());
      }
    }
  }
  auto d = std::make_shared<Data>();
  d->boxes = boxes;
  d->procs = procs;
  d->domain = domain;
  data = d;
}

long DisjointBoxLayout::numCells() const
{
  long n = 0;
  for (int i = 0; i < size(); ++i) {
    n += box(i).numPts();
  }
  return n;
}

int DisjointBoxLayout::find(const IntVect& p) const
{
  for (int i = 0; i < size(); ++i) {
    if (box(i).contains(p)) {
      return i;
    }
  }
  return -1;
}

bool DisjointBoxLayout::sameBoxes(const DisjointBoxLayout& o) const
{
  if (data == o.data) {
    return true;
  }
  if (size() != o.size()) {
    return false;
  }
  for (int i = 0; i < size(); ++i) {
    if (box(i) != o.box(i)) {
      return false;
    }
  }
  return true;
}
