#ifndef KORVEL_EB_INTVECT_H
#define KORVEL_EB_INTVECT_H

#include "SpaceDim.h"

#include <cstddef>
#include <functional>
#include <iosfwd>

/// An integer index vector of SpaceDim components: a cell, a node or a size on the mesh.
class IntVect
{
public:
  /// All components zero.
  IntVect() { for (int d = 0; d < SpaceDim; ++d) { v[d] = 0; } }
#if CH_SPACEDIM == 2
  IntVect(int i, int j) { v[0] = i; v[1] = j; }
#else
  IntVect(int i, int j, int k) { v[0] = i; v[1] = j; v[2] = k; }
#endif
  /// From an array of SpaceDim values.
  explicit IntVect(const int* a) { for (int d = 0; d < SpaceDim; ++d) { v[d] = a[d]; } }

  int& operator[](int d) { return v[d]; }
  int operator[](int d) const { return v[d]; }
  const int* dataPtr() const { return v; }

  bool operator==(const IntVect& o) const
  {
    for (int d = 0; d < SpaceDim; ++d) {
      if (v[d] != o.v[d]) {
        return false;
      }
    }
    return true;
  }
  bool operator!=(const IntVect& o) const { return !(*this == o); }
  /// Componentwise <= and >= (every component).
  bool allLE(const IntVect& o) const
  {
    for (int d = 0; d < SpaceDim; ++d) {
      if (v[d] > o.v[d]) {
        return false;
      }
    }
    return true;
  }
  bool allGE(const IntVect& o) const
  {
    for (int d = 0; d < SpaceDim; ++d) {
      if (v[d] < o.v[d]) {
        return false;
      }
    }
    return true;
  }
  /// Order of the mesh scan: highest direction outermost, x fastest.
  bool scanLess(const IntVect& o) const;

  IntVect operator+(const IntVect& o) const { IntVect r; for (int d = 0; d < SpaceDim; ++d) { r.v[d] = v[d] + o.v[d]; } return r; }
  IntVect operator-(const IntVect& o) const { IntVect r; for (int d = 0; d < SpaceDim; ++d) { r.v[d] = v[d] - o.v[d]; } return r; }
  IntVect operator*(const IntVect& o) const { IntVect r; for (int d = 0; d < SpaceDim; ++d) { r.v[d] = v[d] * o.v[d]; } return r; }
  IntVect operator+(int s) const { IntVect r; for (int d = 0; d < SpaceDim; ++d) { r.v[d] = v[d] + s; } return r; }
  IntVect operator-(int s) const { IntVect r; for (int d = 0; d < SpaceDim; ++d) { r.v[d] = v[d] - s; } return r; }
  IntVect operator*(int s) const { IntVect r; for (int d = 0; d < SpaceDim; ++d) { r.v[d] = v[d] * s; } return r; }
  IntVect operator-() const;
  IntVect& operator+=(const IntVect& o);
  IntVect& operator-=(const IntVect& o);
  IntVect& operator*=(int s);

  /// Componentwise floor division by a positive ratio (cell coarsening).
  IntVect coarsen(int ratio) const;
  /// Componentwise minimum / maximum.
  IntVect min(const IntVect& o) const;
  IntVect max(const IntVect& o) const;
  int sum() const;
  long product() const;
  int maxComp() const;
  int minComp() const;

  /// The unit vector in direction d.
  static IntVect basis(int d)
  {
    IntVect r;
    r.v[d] = 1;
    return r;
  }
  static IntVect zero() { return IntVect(); }
  static IntVect unit();

  static const IntVect Zero;
  static const IntVect Unit;

private:
  int v[SpaceDim];
};

/// Text form "(i,j,k)".
std::ostream& operator<<(std::ostream& os, const IntVect& iv);

/// Unit vector in direction d, as the kit spells it.
inline IntVect BASISV(int d) { return IntVect::basis(d); }

/// Ordering of the mesh scan (z outer, x fastest), for ordered containers.
struct IntVectScanLess
{
  bool operator()(const IntVect& a, const IntVect& b) const { return a.scanLess(b); }
};

/// Hash for unordered containers.
struct IntVectHash
{
  std::size_t operator()(const IntVect& iv) const;
};

#endif
