#include "IntVectSet.h"

#include <algorithm>
#include <vector>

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

IntVectSet& IntVectSet::grow(int n, const Box& limit)
{
  if (limit.isEmpty()) {
    cells.clear();
    return *this;
  }
  if (n <= 0 || cells.empty()) {
    return *this &= limit;
  }
  // Growing by a cube is growing by a segment in each direction in turn.
  // Along direction d the cells of one line (equal in every other direction)
  // give the intervals [x - n, x + n]; their union, cut to the box in d, is
  // the line's new cells. Cutting d at its own pass loses nothing, since the
  // later passes do not change component d; the other components are cut by
  // their own passes.
  for (int d = 0; d < SpaceDim; ++d) {
    std::vector<IntVect> sorted(cells.begin(), cells.end());
    auto lineLess = [d](const IntVect& a, const IntVect& b) {
      for (int e = SpaceDim - 1; e >= 0; --e) {
        if (e != d && a[e] != b[e]) {
          return a[e] < b[e];
        }
      }
      return a[d] < b[d];
    };
    std::sort(sorted.begin(), sorted.end(), lineLess);
    const long long lo = limit.smallEnd(d);
    const long long hi = limit.bigEnd(d);
    Set grown;
    auto emit = [&](const IntVect& line, long long from, long long to) {
      from = std::max(from, lo);
      to = std::min(to, hi);
      IntVect p = line;
      for (long long x = from; x <= to; ++x) {
        p[d] = static_cast<int>(x);
        grown.insert(grown.end(), p);
      }
    };
    std::size_t i = 0;
    while (i < sorted.size()) {
      const IntVect& line = sorted[i];
      long long from = static_cast<long long>(line[d]) - n;
      long long to = static_cast<long long>(line[d]) + n;
      std::size_t j = i + 1;
      for (; j < sorted.size(); ++j) {
        bool bSameLine = true;
        for (int e = 0; e < SpaceDim; ++e) {
          if (e != d && sorted[j][e] != line[e]) {
            bSameLine = false;
          }
        }
        if (!bSameLine) {
          break;
        }
        long long x = sorted[j][d];
        if (x - n > to + 1) {
          emit(line, from, to);
          from = x - n;
        }
        to = x + n;
      }
      emit(line, from, to);
      i = j;
    }
    cells.swap(grown);
  }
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
