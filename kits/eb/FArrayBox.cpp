#include "FArrayBox.h"

#include <algorithm>

void FArrayBox::define(const Box& b, int n)
{
  bx = b;
  ncomp = n;
  vals.assign(b.numPts() * n, 0.0);
}

void FArrayBox::setVal(Real v) { std::fill(vals.begin(), vals.end(), v); }

void FArrayBox::setVal(Real v, int comp) { std::fill(dataPtr(comp), dataPtr(comp) + bx.numPts(), v); }

void FArrayBox::copy(const Box& region, const Interval& dst, const FArrayBox& src, const Interval& srcComps)
{
  Box r = region & bx & src.bx;
  if (r.isEmpty()) {
    return;
  }
  // Copy x-rows as contiguous runs.
  const int run = r.size(0);
  IntVect rowHi = r.bigEnd();
  rowHi[0] = r.smallEnd(0);
  Box rows(r.smallEnd(), rowHi);
  for (int c = 0; c < srcComps.size(); ++c) {
    for (BoxIterator bit(rows); bit.ok(); ++bit) {
      const Real* from = &src(bit(), srcComps.begin() + c);
      std::copy(from, from + run, &(*this)(bit(), dst.begin() + c));
    }
  }
}

void FArrayBox::copy(const FArrayBox& src)
{
  int n = std::min(ncomp, src.ncomp);
  copy(bx, Interval(0, n - 1), src, Interval(0, n - 1));
}
