#include "CutCellMomentsImpl.h"

#include <cmath>
#include <vector>

namespace
{
/// A point in 3 real coordinates (the 2D build uses the first two).
struct P3
{
  Real x[3] = {0.0, 0.0, 0.0};
};

P3 lerp(const P3& a, const P3& b, Real t)
{
  P3 r;
  for (int k = 0; k < 3; ++k) { r.x[k] = a.x[k] + t * (b.x[k] - a.x[k]); }
  return r;
}

P3 sub(const P3& a, const P3& b)
{
  P3 r;
  for (int k = 0; k < 3; ++k) { r.x[k] = a.x[k] - b.x[k]; }
  return r;
}

P3 cross(const P3& a, const P3& b)
{
  P3 r;
  r.x[0] = a.x[1] * b.x[2] - a.x[2] * b.x[1];
  r.x[1] = a.x[2] * b.x[0] - a.x[0] * b.x[2];
  r.x[2] = a.x[0] * b.x[1] - a.x[1] * b.x[0];
  return r;
}

Real dot(const P3& a, const P3& b) { return a.x[0] * b.x[0] + a.x[1] * b.x[1] + a.x[2] * b.x[2]; }
Real norm(const P3& a) { return std::sqrt(dot(a, a)); }

/// Crossing of the zero level on the edge a-b (values of opposite sign).
P3 crossing(const P3& a, Real fa, const P3& b, Real fb) { return lerp(a, b, fa / (fa - fb)); }

/// Accumulates volume and first moment.
struct VolAcc
{
  Real vol = 0.0;
  P3 mom;
  void add(Real v, const P3& c)
  {
    vol += v;
    for (int k = 0; k < 3; ++k) { mom.x[k] += v * c.x[k]; }
  }
};

/// Accumulates boundary area, its first moment and area-weighted normal.
struct AreaAcc
{
  Real area = 0.0;
  P3 mom;
  P3 nsum;
  void add(Real a, const P3& c, const P3& n)
  {
    area += a;
    for (int k = 0; k < 3; ++k) {
      mom.x[k] += a * c.x[k];
      nsum.x[k] += a * n.x[k];
    }
  }
};

#if CH_SPACEDIM == 3
Real tetVolume(const P3& a, const P3& b, const P3& c, const P3& d)
{
  return std::fabs(dot(sub(b, a), cross(sub(c, a), sub(d, a)))) / 6.0;
}
#endif

P3 mean(const P3* pts, int n)
{
  P3 r;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) { r.x[k] += pts[i].x[k] / n; }
  }
  return r;
}

#if CH_SPACEDIM == 3
void addTet(VolAcc& acc, const P3& a, const P3& b, const P3& c, const P3& d)
{
  P3 pts[4] = {a, b, c, d};
  acc.add(tetVolume(a, b, c, d), mean(pts, 4));
}

void addTriangleArea(AreaAcc& acc, const P3& a, const P3& b, const P3& c, const P3& n)
{
  Real area = 0.5 * norm(cross(sub(b, a), sub(c, a)));
  P3 pts[3] = {a, b, c};
  acc.add(area, mean(pts, 3), n);
}
#endif

/// Unit gradient of the linear interpolant on a simplex (dim + 1 points).
P3 unitGradient(const P3* v, const Real* f, int dim)
{
  P3 g;
  if (dim == 2) {
    P3 e1 = sub(v[1], v[0]);
    P3 e2 = sub(v[2], v[0]);
    Real det = e1.x[0] * e2.x[1] - e1.x[1] * e2.x[0];
    Real d1 = f[1] - f[0];
    Real d2 = f[2] - f[0];
    g.x[0] = (d1 * e2.x[1] - d2 * e1.x[1]) / det;
    g.x[1] = (e1.x[0] * d2 - e2.x[0] * d1) / det;
  } else {
    P3 e1 = sub(v[1], v[0]);
    P3 e2 = sub(v[2], v[0]);
    P3 e3 = sub(v[3], v[0]);
    // Gradient g solves e_i . g = f_i - f_0: g = sum (f_i - f_0) * (e_j x e_k) / det.
    Real det = dot(e1, cross(e2, e3));
    P3 c23 = cross(e2, e3), c31 = cross(e3, e1), c12 = cross(e1, e2);
    for (int k = 0; k < 3; ++k) {
      g.x[k] = ((f[1] - f[0]) * c23.x[k] + (f[2] - f[0]) * c31.x[k] + (f[3] - f[0]) * c12.x[k]) / det;
    }
  }
  Real n = norm(g);
  if (n > 0.0) {
    for (int k = 0; k < 3; ++k) { g.x[k] /= n; }
  }
  return g;
}

/// Inside part of a triangle (2D, or a face triangle in 3D when area only is needed).
void clipTriangle(const P3* v, const Real* f, VolAcc* vol, AreaAcc* bnd)
{
  int nin = 0;
  for (int i = 0; i < 3; ++i) { nin += f[i] < 0.0 ? 1 : 0; }
  if (nin == 0) {
    return;
  }
  auto triArea = [](const P3& a, const P3& b, const P3& c) { return 0.5 * norm(cross(sub(b, a), sub(c, a))); };
  if (nin == 3) {
    if (vol) {
      vol->add(triArea(v[0], v[1], v[2]), mean(v, 3));
    }
    return;
  }
  // The odd vertex: the one inside when nin == 1, the one outside when nin == 2.
  int odd = 0;
  for (int i = 0; i < 3; ++i) {
    if ((f[i] < 0.0) == (nin == 1)) {
      odd = i;
    }
  }
  int i1 = (odd + 1) % 3, i2 = (odd + 2) % 3;
  P3 p1 = crossing(v[odd], f[odd], v[i1], f[i1]);
  P3 p2 = crossing(v[odd], f[odd], v[i2], f[i2]);
  if (vol) {
    Real whole = triArea(v[0], v[1], v[2]);
    Real small = triArea(v[odd], p1, p2);
    P3 corner[3] = {v[odd], p1, p2};
    P3 cs = mean(corner, 3);
    if (nin == 1) {
      vol->add(small, cs);
    } else {
      P3 cw = mean(v, 3);
      P3 c;
      for (int k = 0; k < 3; ++k) { c.x[k] = (whole * cw.x[k] - small * cs.x[k]) / (whole - small); }
      vol->add(whole - small, c);
    }
  }
  if (bnd) {
    P3 n = unitGradient(v, f, 2);
    bnd->add(norm(sub(p2, p1)), lerp(p1, p2, 0.5), n);
  }
}

#if CH_SPACEDIM == 3
/// Inside part of a tetrahedron.
void clipTet(const P3* v, const Real* f, VolAcc& vol, AreaAcc& bnd)
{
  int in[4], out[4], nin = 0, nout = 0;
  for (int i = 0; i < 4; ++i) {
    if (f[i] < 0.0) {
      in[nin++] = i;
    } else {
      out[nout++] = i;
    }
  }
  if (nin == 0) {
    return;
  }
  if (nin == 4) {
    addTet(vol, v[0], v[1], v[2], v[3]);
    return;
  }
  P3 n = unitGradient(v, f, 3);
  if (nin == 1 || nin == 3) {
    int odd = nin == 1 ? in[0] : out[0];
    P3 p[3];
    int k = 0;
    for (int i = 0; i < 4; ++i) {
      if (i != odd) {
        p[k++] = crossing(v[odd], f[odd], v[i], f[i]);
      }
    }
    if (nin == 1) {
      addTet(vol, v[odd], p[0], p[1], p[2]);
    } else {
      Real whole = tetVolume(v[0], v[1], v[2], v[3]);
      P3 cw = mean(v, 4);
      Real small = tetVolume(v[odd], p[0], p[1], p[2]);
      P3 sp[4] = {v[odd], p[0], p[1], p[2]};
      P3 cs = mean(sp, 4);
      P3 c;
      for (int q = 0; q < 3; ++q) { c.x[q] = (whole * cw.x[q] - small * cs.x[q]) / (whole - small); }
      vol.add(whole - small, c);
    }
    addTriangleArea(bnd, p[0], p[1], p[2], n);
    return;
  }
  // Two inside (a, b), two outside (c, d): a prism with bottom (a, p_ac, p_ad) and top (b, p_bc, p_bd).
  int a = in[0], b = in[1], c = out[0], d = out[1];
  P3 pac = crossing(v[a], f[a], v[c], f[c]);
  P3 pad = crossing(v[a], f[a], v[d], f[d]);
  P3 pbc = crossing(v[b], f[b], v[c], f[c]);
  P3 pbd = crossing(v[b], f[b], v[d], f[d]);
  addTet(vol, v[a], pac, pad, pbd);
  addTet(vol, v[a], pac, pbc, pbd);
  addTet(vol, v[a], v[b], pbc, pbd);
  addTriangleArea(bnd, pac, pbc, pbd, n);
  addTriangleArea(bnd, pac, pbd, pad, n);
}
#endif

P3 cornerPoint(int c, const RealVect& dx)
{
  P3 p;
  for (int d = 0; d < SpaceDim; ++d) { p.x[d] = ((c >> d) & 1) ? dx[d] : 0.0; }
  return p;
}
}

CellMoments cutCellMoments(const Real* fc, const RealVect& dx)
{
  VolAcc vol;
  AreaAcc bnd;
#if CH_SPACEDIM == 2
  // Triangles (0, 1, 3) and (0, 2, 3): split along the main diagonal.
  const int tri[2][3] = {{0, 1, 3}, {0, 2, 3}};
  for (const auto& t : tri) {
    P3 v[3];
    Real f[3];
    for (int i = 0; i < 3; ++i) {
      v[i] = cornerPoint(t[i], dx);
      f[i] = fc[t[i]];
    }
    clipTriangle(v, f, &vol, &bnd);
  }
#else
  // Kuhn tetrahedra: 0 -> e_a -> e_a + e_b -> (1,1,1) for every permutation (a, b, c).
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& p : perms) {
    int c0 = 0, c1 = 1 << p[0], c2 = c1 | (1 << p[1]), c3 = 7;
    int ids[4] = {c0, c1, c2, c3};
    P3 v[4];
    Real f[4];
    for (int i = 0; i < 4; ++i) {
      v[i] = cornerPoint(ids[i], dx);
      f[i] = fc[ids[i]];
    }
    clipTet(v, f, vol, bnd);
  }
#endif
  CellMoments m;
  m.volume = vol.vol;
  m.bndryArea = bnd.area;
  for (int d = 0; d < SpaceDim; ++d) {
    m.volCentroid[d] = vol.vol > 0.0 ? vol.mom.x[d] / vol.vol : 0.5 * dx[d];
    m.bndryCentroid[d] = bnd.area > 0.0 ? bnd.mom.x[d] / bnd.area : 0.5 * dx[d];
    m.bndryNormalSum[d] = bnd.nsum.x[d];
  }
  return m;
}

Real cutFaceFraction(const Real* f)
{
#if CH_SPACEDIM == 2
  if (f[0] < 0.0 && f[1] < 0.0) {
    return 1.0;
  }
  if (f[0] >= 0.0 && f[1] >= 0.0) {
    return 0.0;
  }
  Real t = f[0] / (f[0] - f[1]);
  return f[0] < 0.0 ? t : 1.0 - t;
#else
  // The face's two triangles follow the cells' diagonal split: (0, 1, 3) and (0, 2, 3).
  const int tri[2][3] = {{0, 1, 3}, {0, 2, 3}};
  VolAcc acc;
  for (const auto& t : tri) {
    P3 v[3];
    Real fv[3];
    for (int i = 0; i < 3; ++i) {
      v[i].x[0] = (t[i] & 1) ? 1.0 : 0.0;
      v[i].x[1] = (t[i] & 2) ? 1.0 : 0.0;
      fv[i] = f[t[i]];
    }
    clipTriangle(v, fv, &acc, nullptr);
  }
  return acc.vol;
#endif
}
