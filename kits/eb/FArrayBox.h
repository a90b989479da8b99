#ifndef KORVEL_EB_FARRAYBOX_H
#define KORVEL_EB_FARRAYBOX_H

#include "Box.h"
#include "Interval.h"
#include "Vector.h"

/// Real data on the cells of a box, nComp components; component outermost, x fastest.
class FArrayBox
{
public:
  FArrayBox() = default;
  FArrayBox(const Box& b, int ncomp) { define(b, ncomp); }
  void define(const Box& b, int ncomp);

  const Box& box() const { return bx; }
  int nComp() const { return ncomp; }
  Real& operator()(const IntVect& iv, int comp = 0) { return vals[offset(iv, comp)]; }
  const Real& operator()(const IntVect& iv, int comp = 0) const { return vals[offset(iv, comp)]; }
  Real* dataPtr(int comp = 0) { return vals.data() + comp * bx.numPts(); }
  const Real* dataPtr(int comp = 0) const { return vals.data() + comp * bx.numPts(); }
  void setVal(Real v);
  void setVal(Real v, int comp);
  /// Copies components src.begin.. of src into dst.begin.. over the region (clipped to both boxes).
  void copy(const Box& region, const Interval& dst, const FArrayBox& src, const Interval& srcComps);
  void copy(const FArrayBox& src);

private:
  long offset(const IntVect& iv, int comp) const { return comp * bx.numPts() + bx.index(iv); }
  Box bx;
  int ncomp = 0;
  Vector<Real> vals;
};

#endif
