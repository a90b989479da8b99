#include "IntVectSet.h"

IntVectSet::IntVectSet(const Box& b) { *this |= b; }

IntVectSet& IntVectSet::operator|=(const IntVect& p)
{
  cells.insert(cells.end(), p); // constant time when cells come in scan order
  return *this;
}

IntVectSet& IntVectSet::operator|=(const IntVectSet& s)
{
  cells.insert(s.cells.begin(), s.cells.end());
  return *this;
}

IntVectSet& IntVectSet::operator|=(const Box& b)
{
  for (BoxIterator bit(b); bit.ok(); ++bit) {
    cells.insert(cells.end(), bit());
  }
  return *this;
}

IntVectSet& IntVectSet::operator&=(const Box& b)
{
  for (auto it = cells.begin(); it != cells.end();) {
    it = b.contains(*it) ? std::next(it) : cells.erase(it);
  }
  return *this;
}

IntVectSet& IntVectSet::operator-=(const IntVect& p)
{
  cells.erase(p);
  return *this;
}

IntVectSet& IntVectSet::operator-=(const Box& b)
{
  for (auto it = cells.begin(); it != cells.end();) {
    it = b.contains(*it) ? cells.erase(it) : std::next(it);
  }
  return *this;
}

IntVectSet& IntVectSet::grow(int n)
{
  if (n <= 0) {
    return *this;
  }
  Set grown;
  for (const IntVect& p : cells) {
    for (BoxIterator bit(Box(p, p).grow(n)); bit.ok(); ++bit) {
      grown.insert(bit());
    }
  }
  cells.swap(grown);
  return *this;
}

IntVectSet& IntVectSet::refine(int ratio)
{
  Set fine;
  for (const IntVect& p : cells) {
    for (BoxIterator bit(::refine(Box(p, p), ratio)); bit.ok(); ++bit) {
      fine.insert(bit());
    }
  }
  cells.swap(fine);
  return *this;
}

IntVectSet& IntVectSet::coarsen(int ratio)
{
  Set coarse;
  for (const IntVect& p : cells) {
    coarse.insert(p.coarsen(ratio));
  }
  cells.swap(coarse);
  return *this;
}

Box IntVectSet::minBox() const
{
  if (cells.empty()) {
    return Box();
  }
  IntVect lo = *cells.begin();
  IntVect hi = lo;
  for (const IntVect& p : cells) {
    lo = lo.min(p);
    hi = hi.max(p);
  }
  return Box(lo, hi);
}
