/*
 * Implements index-vector arithmetic, the scan ordering used by ordered sets, floor coarsening,
 * text output and hashing; the static Zero and Unit constants are built here from zero() and
 * unit().
 */
#include "IntVect.h"

#include <algorithm>
#include <ostream>

const IntVect IntVect::Zero = IntVect::zero();
const IntVect IntVect::Unit = IntVect::unit();

// Compares from the highest direction down, so the first differing high component decides and
// equal vectors are not less; in 2D (5,0) comes before (0,1).
bool IntVect::scanLess(const IntVect& o) const
{
  for (int d = SpaceDim - 1; d >= 0; --d) {
    if (v[d] != o.v[d]) {
      return v[d] < o.v[d];
    }
  }
  return false;
}

IntVect IntVect::operator-() const { return *this * -1; }
IntVect& IntVect::operator+=(const IntVect& o) { return *this = *this + o; }
IntVect& IntVect::operator-=(const IntVect& o) { return *this = *this - o; }
IntVect& IntVect::operator*=(int s) { return *this = *this * s; }

IntVect IntVect::coarsen(int ratio) const
{
  IntVect r;
  for (int d = 0; d < SpaceDim; ++d) {
    // Floors toward minus infinity instead of truncating: with ratio 2, -1 gives -((1+1)/2) = -1
    // and -3 gives -((3+1)/2) = -2, so cells -2 and -1 share one coarse cell.
    r.v[d] = v[d] >= 0 ? v[d] / ratio : -((-v[d] + ratio - 1) / ratio);
  }
  return r;
}

IntVect IntVect::min(const IntVect& o) const
{
  IntVect r;
  for (int d = 0; d < SpaceDim; ++d) { r.v[d] = std::min(v[d], o.v[d]); }
  return r;
}

IntVect IntVect::max(const IntVect& o) const
{
  IntVect r;
  for (int d = 0; d < SpaceDim; ++d) { r.v[d] = std::max(v[d], o.v[d]); }
  return r;
}

int IntVect::sum() const
{
  int s = 0;
  for (int d = 0; d < SpaceDim; ++d) { s += v[d]; }
  return s;
}

long IntVect::product() const
{
  long p = 1;
  for (int d = 0; d < SpaceDim; ++d) { p *= v[d]; }
  return p;
}

int IntVect::maxComp() const { return *std::max_element(v, v + SpaceDim); }
int IntVect::minComp() const { return *std::min_element(v, v + SpaceDim); }

IntVect IntVect::unit()
{
  IntVect r;
  for (int d = 0; d < SpaceDim; ++d) { r.v[d] = 1; }
  return r;
}

std::ostream& operator<<(std::ostream& os, const IntVect& iv)
{
  os << '(';
  for (int d = 0; d < SpaceDim; ++d) {
    os << (d ? "," : "") << iv[d];
  }
  return os << ')';
}

std::size_t IntVectHash::operator()(const IntVect& iv) const
{
  std::size_t h = 0;
  for (int d = 0; d < SpaceDim; ++d) {
    h = h * 1000003u ^ std::hash<int>()(iv[d]);
  }
  return h;
}
