#ifndef KORVEL_EB_INTVECTSET_H
#define KORVEL_EB_INTVECTSET_H

#include "Box.h"

#include <set>

/**
 * A set of cells. Iteration visits the cells in scan order (highest direction
 * outermost, x fastest), which fixes every order derived from it.
 */
class IntVectSet
{
public:
  using Set = std::set<IntVect, IntVectScanLess>;

  IntVectSet() = default;
  explicit IntVectSet(const Box& b);

  IntVectSet& operator|=(const IntVect& p);
  IntVectSet& operator|=(const IntVectSet& s);
  IntVectSet& operator|=(const Box& b);
  /// Keeps only the cells inside the box.
  IntVectSet& operator&=(const Box& b);
  IntVectSet& operator-=(const IntVect& p);
  IntVectSet& operator-=(const Box& b);
  /// Adds every cell within n cells (in every direction) of a member: one cell becomes (2n+1)^D.
  IntVectSet& grow(int n);
  /**
   * The same as grow(n) followed by &= limit, in time bounded by the cells of
   * the result: a growth beyond the box costs nothing more. A negative n
   * grows nothing.
   */
  IntVectSet& grow(int n, const Box& limit);
  IntVectSet& refine(int ratio);
  IntVectSet& coarsen(int ratio);

  bool isEmpty() const { return cells.empty(); }
  long numPts() const { return static_cast<long>(cells.size()); }
  bool contains(const IntVect& p) const { return cells.count(p) > 0; }
  /// The smallest box holding every cell (empty box for the empty set).
  Box minBox() const;
  void clear() { cells.clear(); }

  Set::const_iterator begin() const { return cells.begin(); }
  Set::const_iterator end() const { return cells.end(); }

private:
  Set cells;
};

/// Visits an IntVectSet in scan order.
class IVSIterator
{
public:
  explicit IVSIterator(const IntVectSet& s) : ivs(&s), it(s.begin()) {}
  void begin() { it = ivs->begin(); }
  bool ok() const { return it != ivs->end(); }
  void operator++() { ++it; }
  const IntVect& operator()() const { return *it; }

private:
  const IntVectSet* ivs;
  IntVectSet::Set::const_iterator it;
};

#endif
