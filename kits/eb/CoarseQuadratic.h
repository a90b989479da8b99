#ifndef KORVEL_EB_COARSEQUADRATIC_H
#define KORVEL_EB_COARSEQUADRATIC_H

#include "IntVect.h"
#include "RealVect.h"
#include "Vector.h"

/**
 * Value of a coarse field at a point near the centre of coarse cell C from a
 * quadratic Taylor polynomial about C, built only from usable coarse cells
 * (in the domain and the level, not covered: the caller says which):
 *
 *   u(C + off) = u_C + sum_d (off_d D1_d + off_d^2 D2_d / 2) + sum_{d<e} off_d off_e M_de.
 *
 * Per direction the derivatives come from the first usable choice of:
 * central differences (both neighbours), one-sided second-order differences
 * (two cells on one side), a one-sided first difference (one cell), nothing.
 * A mixed term is kept when the four diagonal neighbours of its plane are
 * usable, else from the first usable quadrant (C, its two neighbours in the
 * plane and the diagonal cell between them). Where every direction has two
 * usable cells on one side at least and every plane a usable quadrant the
 * value is exact for quadratics; next to the embedded boundary or the domain
 * edge it stays exact for linear fields as long as each direction has a
 * usable neighbour.
 *
 * A shape code records the choices: 3 bits per direction, then 3 bits per
 * direction pair. cells() lists the cells of a shape in a fixed order and
 * weights() gives their weights for an offset (in coarse cell sizes).
 */
namespace CoarseQuadratic
{
enum DirectionCode : unsigned
{
  NONE = 0,
  CENTRAL = 1,
  HIGH2 = 2,
  LOW2 = 3,
  HIGH1 = 4,
  LOW1 = 5
};

constexpr int NUM_PAIRS = SpaceDim * (SpaceDim - 1) / 2;

/// Mixed-term choices: the four diagonal cells, or one quadrant (signs along the pair's two directions).
enum MixedCode : unsigned
{
  NO_MIXED = 0,
  CORNERS = 1,
  QUADRANT_PP = 2,
  QUADRANT_PM = 3,
  QUADRANT_MP = 4,
  QUADRANT_MM = 5
};

inline unsigned directionCode(unsigned shape, int d) { return (shape >> (3 * d)) & 7u; }
inline unsigned mixedCode(unsigned shape, int pair) { return (shape >> (3 * (SpaceDim + pair))) & 7u; }
/// The signs of a quadrant code along the pair's first and second direction.
inline void quadrantSigns(unsigned code, int& sd, int& se)
{
  sd = code == QUADRANT_PP || code == QUADRANT_PM ? 1 : -1;
  se = code == QUADRANT_PP || code == QUADRANT_MP ? 1 : -1;
}

/// The directions (d, e), d < e, of a pair number.
inline void pairDirections(int pair, int& d, int& e)
{
  int k = 0;
  for (d = 0; d < SpaceDim; ++d) {
    for (e = d + 1; e < SpaceDim; ++e, ++k) {
      if (k == pair) {
        return;
      }
    }
  }
}

/// The shape of the polynomial about C; direction skipDir (if any) takes no derivative.
template <class Usable>
unsigned shape(const IntVect& C, const Usable& usable, int skipDir = -1)
{
  unsigned code = 0;
  bool central[SpaceDim];
  for (int d = 0; d < SpaceDim; ++d) {
    central[d] = false;
    if (d == skipDir) {
      continue;
    }
    const IntVect e = IntVect::basis(d);
    bool lo = usable(C - e), hi = usable(C + e);
    unsigned c = NONE;
    if (lo && hi) {
      c = CENTRAL;
      central[d] = true;
    } else if (hi && usable(C + e * 2)) {
      c = HIGH2;
    } else if (lo && usable(C - e * 2)) {
      c = LOW2;
    } else if (hi) {
      c = HIGH1;
    } else if (lo) {
      c = LOW1;
    }
    code |= c << (3 * d);
  }
  for (int p = 0; p < NUM_PAIRS; ++p) {
    int d, e;
    pairDirections(p, d, e);
    if (d == skipDir || e == skipDir) {
      continue;
    }
    const IntVect a = IntVect::basis(d), b = IntVect::basis(e);
    unsigned m = NO_MIXED;
    if (central[d] && central[e] && usable(C + a + b) && usable(C + a - b) && usable(C - a + b) &&
        usable(C - a - b)) {
      m = CORNERS;
    } else {
      for (unsigned q = QUADRANT_PP; q <= QUADRANT_MM && m == NO_MIXED; ++q) {
        int sd, se;
        quadrantSigns(q, sd, se);
        if (usable(C + a * sd) && usable(C + b * se) && usable(C + a * sd + b * se)) {
          m = q;
        }
      }
    }
    code |= m << (3 * (SpaceDim + p));
  }
  return code;
}

/// The cells of a shape in their fixed order: C, then per direction its cells, then the mixed corners.
inline void cells(Vector<IntVect>& out, const IntVect& C, unsigned shape)
{
  out.clear();
  out.push_back(C);
  for (int d = 0; d < SpaceDim; ++d) {
    const IntVect e = IntVect::basis(d);
    switch (directionCode(shape, d)) {
    case CENTRAL:
      out.push_back(C - e);
      out.push_back(C + e);
      break;
    case HIGH2:
      out.push_back(C + e);
      out.push_back(C + e * 2);
      break;
    case LOW2:
      out.push_back(C - e);
      out.push_back(C - e * 2);
      break;
    case HIGH1:
      out.push_back(C + e);
      break;
    case LOW1:
      out.push_back(C - e);
      break;
    default:
      break;
    }
  }
  for (int p = 0; p < NUM_PAIRS; ++p) {
    const unsigned m = mixedCode(shape, p);
    if (m == NO_MIXED) {
      continue;
    }
    int d, e;
    pairDirections(p, d, e);
    const IntVect a = IntVect::basis(d), b = IntVect::basis(e);
    if (m == CORNERS) {
      out.push_back(C + a + b);
      out.push_back(C + a - b);
      out.push_back(C - a + b);
      out.push_back(C - a - b);
    } else {
      int sd, se;
      quadrantSigns(m, sd, se);
      out.push_back(C + a * sd + b * se);
      out.push_back(C + a * sd);
      out.push_back(C + b * se);
    }
  }
}

/// Number of cells of a shape.
inline int numCells(unsigned shape)
{
  static const int perCode[8] = {0, 2, 2, 2, 1, 1, 0, 0};
  int n = 1;
  for (int d = 0; d < SpaceDim; ++d) {
    n += perCode[directionCode(shape, d)];
  }
  for (int p = 0; p < NUM_PAIRS; ++p) {
    const unsigned m = mixedCode(shape, p);
    n += m == NO_MIXED ? 0 : (m == CORNERS ? 4 : 3);
  }
  return n;
}

/// Weights of the cells of a shape (in the order of cells()) for the value at C + off; w must hold numCells.
inline void weights(Real* w, unsigned shape, const RealVect& off)
{
  w[0] = 1.0;
  int k = 1;
  for (int d = 0; d < SpaceDim; ++d) {
    const Real x = off[d], x2 = x * x;
    switch (directionCode(shape, d)) {
    case CENTRAL: // D1 = (u+ - u-)/2, D2 = u+ - 2u + u-
      w[0] -= x2;
      w[k++] = 0.5 * (x2 - x);
      w[k++] = 0.5 * (x2 + x);
      break;
    case HIGH2: // D1 = (-3u + 4u1 - u2)/2, D2 = u - 2u1 + u2
      w[0] += 0.5 * x2 - 1.5 * x;
      w[k++] = 2.0 * x - x2;
      w[k++] = 0.5 * (x2 - x);
      break;
    case LOW2: // D1 = (3u - 4u-1 + u-2)/2, D2 = u - 2u-1 + u-2
      w[0] += 0.5 * x2 + 1.5 * x;
      w[k++] = -2.0 * x - x2;
      w[k++] = 0.5 * (x2 + x);
      break;
    case HIGH1:
      w[0] -= x;
      w[k++] = x;
      break;
    case LOW1:
      w[0] += x;
      w[k++] = -x;
      break;
    default:
      break;
    }
  }
  for (int p = 0; p < NUM_PAIRS; ++p) {
    const unsigned code = mixedCode(shape, p);
    if (code == NO_MIXED) {
      continue;
    }
    int d, e;
    pairDirections(p, d, e);
    if (code == CORNERS) { // M = (u++ - u+- - u-+ + u--)/4
      const Real m = 0.25 * off[d] * off[e];
      w[k++] = m;
      w[k++] = -m;
      w[k++] = -m;
      w[k++] = m;
    } else { // M = sd se (u(C + sd a + se b) - u(C + sd a) - u(C + se b) + u(C))
      int sd, se;
      quadrantSigns(code, sd, se);
      const Real m = sd * se * off[d] * off[e];
      w[k++] = m;
      w[k++] = -m;
      w[k++] = -m;
      w[0] += m;
    }
  }
}
}

#endif
