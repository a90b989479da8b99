/*
 * Holds cell data component by component: define sizes and zeroes the array, setVal fills it, and
 * copy moves components over the overlap of two boxes.
 */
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
  // Cells outside either box are skipped, so an empty overlap copies nothing.
  Box r = region & bx & src.bx;
  for (int c = 0; c < srcComps.size(); ++c) {
    for (BoxIterator bit(r); bit.ok(); ++bit) {
      (*this)(bit(), dst.begin() + c) = src(bit(), srcComps.begin() + c);
    }
  }
}

void FArrayBox::copy(const FArrayBox& src)
{
  int n = std::min(ncomp, src.ncomp);
  copy(bx, Interval(0, n - 1), src, Interval(0, n - 1));
}
