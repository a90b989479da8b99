/*
 * Implements the inclusive index box: size and emptiness tests, intersection and containment,
 * in-place growing, shifting, refining and coarsening with free-function copies, and the
 * scan-order cell iterator. A box is empty when hi falls below lo in any direction.
 */
#include "Box.h"

#include <algorithm>
#include <ostream>

// With lo 1 and hi 0 in every direction, size(d) gives 0 and the box is empty.
Box::Box() : lo(IntVect::Unit), hi(IntVect::Zero) {}

Box::Box(const IntVect& l, const IntVect& h) : lo(l), hi(h) {}

IntVect Box::size() const
{
  IntVect s;
  for (int d = 0; d < SpaceDim; ++d) { s[d] = size(d); }
  return s;
}

long Box::numPts() const { return isEmpty() ? 0 : size().product(); }

bool Box::isEmpty() const
{
  for (int d = 0; d < SpaceDim; ++d) {
    if (hi[d] < lo[d]) {
      return true;
    }
  }
  return false;
}

int Box::longside(int& dir) const
{
  // Ties keep the lower direction: sizes (4,4,2) give dir 0.
  dir = 0;
  for (int d = 1; d < SpaceDim; ++d) {
    if (size(d) > size(dir)) {
      dir = d;
    }
  }
  return size(dir);
}

bool Box::contains(const Box& b) const
{
  // An empty b lies in any box, even an empty one; a non-empty b needs a non-empty container.
  return b.isEmpty() || (!isEmpty() && b.lo.allGE(lo) && b.hi.allLE(hi));
}

bool Box::intersects(const Box& b) const { return !(*this & b).isEmpty(); }

bool Box::operator==(const Box& b) const
{
  // All empty boxes compare equal whatever their corners.
  return (isEmpty() && b.isEmpty()) || (lo == b.lo && hi == b.hi);
}

Box Box::operator&(const Box& b) const { return Box(lo.max(b.lo), hi.min(b.hi)); }

Box& Box::grow(int n) { return grow(IntVect::Unit * n); }

Box& Box::grow(const IntVect& n)
{
  lo -= n;
  hi += n;
  return *this;
}

Box& Box::grow(int dir, int n)
{
  lo[dir] -= n;
  hi[dir] += n;
  return *this;
}

Box& Box::growLo(int dir, int n)
{
  lo[dir] -= n;
  return *this;
}

Box& Box::growHi(int dir, int n)
{
  hi[dir] += n;
  return *this;
}

Box& Box::shift(const IntVect& s)
{
  lo += s;
  hi += s;
  return *this;
}

Box& Box::refine(int ratio)
{
  lo = lo * ratio;
  // hi maps to the last fine cell of its coarse cell: with ratio 2, cells 0..3 become 0..7.
  hi = (hi + 1) * ratio - 1;
  return *this;
}

Box& Box::coarsen(int ratio)
{
  lo = lo.coarsen(ratio);
  hi = hi.coarsen(ratio);
  return *this;
}

bool Box::operator<(const Box& b) const
{
  if (lo != b.lo) {
    return lo.scanLess(b.lo);
  }
  return hi.scanLess(b.hi);
}

Box grow(const Box& b, int n) { return Box(b).grow(n); }
Box refine(const Box& b, int ratio) { return Box(b).refine(ratio); }
Box coarsen(const Box& b, int ratio) { return Box(b).coarsen(ratio); }

Box adjCellLo(const Box& b, int dir, int len)
{
  IntVect lo = b.smallEnd();
  IntVect hi = b.bigEnd();
  // With lo 4 and len 2 in dir, this gives cells 2..3.
  hi[dir] = lo[dir] - 1;
  lo[dir] = lo[dir] - len;
  return Box(lo, hi);
}

Box adjCellHi(const Box& b, int dir, int len)
{
  IntVect lo = b.smallEnd();
  IntVect hi = b.bigEnd();
  lo[dir] = hi[dir] + 1;
  hi[dir] = hi[dir] + len;
  return Box(lo, hi);
}

std::ostream& operator<<(std::ostream& os, const Box& b)
{
  return os << '(' << b.smallEnd() << ' ' << b.bigEnd() << ' ' << IntVect::Zero << ')';
}

BoxIterator::BoxIterator(const Box& b) : box(b) { begin(); }

void BoxIterator::begin()
{
  cur = box.smallEnd();
  bOk = !box.isEmpty();
}

void BoxIterator::operator++()
{
  // x advances first; a direction past its end resets and carries into the next.
  for (int d = 0; d < SpaceDim; ++d) {
    if (++cur[d] <= box.bigEnd(d)) {
      return;
    }
    cur[d] = box.smallEnd(d);
  }
  bOk = false;
}
