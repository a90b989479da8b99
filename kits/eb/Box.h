#ifndef KORVEL_EB_BOX_H
#define KORVEL_EB_BOX_H

#include "IntVect.h"

#include <iosfwd>

/**
 * A rectangular, cell-centred index region [lo, hi] (both inclusive).
 * A box with hi < lo in some direction is empty.
 */
class Box
{
public:
  /// The empty box.
  Box();
  Box(const IntVect& lo, const IntVect& hi);

  const IntVect& smallEnd() const { return lo; }
  const IntVect& bigEnd() const { return hi; }
  int smallEnd(int d) const { return lo[d]; }
  int bigEnd(int d) const { return hi[d]; }
  /// Cells per direction (0 for an empty box).
  IntVect size() const;
  int size(int d) const { return hi[d] >= lo[d] ? hi[d] - lo[d] + 1 : 0; }
  /// Number of cells.
  long numPts() const;
  bool isEmpty() const;
  bool ok() const { return !isEmpty(); }
  /// The longest side and its direction.
  int longside(int& dir) const;

  bool contains(const IntVect& p) const { return p.allGE(lo) && p.allLE(hi); }
  bool contains(const Box& b) const;
  bool intersects(const Box& b) const;
  bool operator==(const Box& b) const;
  bool operator!=(const Box& b) const { return !(*this == b); }
  /// Intersection (possibly empty).
  Box operator&(const Box& b) const;
  Box& operator&=(const Box& b) { return *this = *this & b; }

  /// Grows by n cells on every side (shrinks for negative n).
  Box& grow(int n);
  Box& grow(const IntVect& n);
  Box& grow(int dir, int n);
  Box& growLo(int dir, int n);
  Box& growHi(int dir, int n);
  Box& shift(const IntVect& s);
  /// Every cell split into ratio^D cells.
  Box& refine(int ratio);
  /// The cells of the coarser mesh that hold this box's cells.
  Box& coarsen(int ratio);

  /// Linear index of p within the box, x fastest; p must be inside.
  long index(const IntVect& p) const
  {
    long idx = 0;
    for (int d = SpaceDim - 1; d >= 0; --d) {
      idx = idx * size(d) + (p[d] - lo[d]);
    }
    return idx;
  }

  /// The kit's order of boxes: by low corner in scan order.
  bool operator<(const Box& b) const;

private:
  IntVect lo;
  IntVect hi;
};

Box grow(const Box& b, int n);
Box refine(const Box& b, int ratio);
Box coarsen(const Box& b, int ratio);
Box adjCellLo(const Box& b, int dir, int len = 1);
Box adjCellHi(const Box& b, int dir, int len = 1);

/// Text form "((lo) (hi) (0,0,0))": corners and cell centring.
std::ostream& operator<<(std::ostream& os, const Box& b);

/// Visits the cells of a box in scan order (x fastest, highest direction outermost).
class BoxIterator
{
public:
  explicit BoxIterator(const Box& b);
  void begin();
  bool ok() const { return bOk; }
  void operator++();
  const IntVect& operator()() const { return cur; }

private:
  Box box;
  IntVect cur;
  bool bOk;
};

#endif
