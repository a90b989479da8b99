#include "AggregationMultigrid.h"

#include <Eigen/Dense>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace
{
/// Below this many unknowns the level is solved exactly, by an LU factorisation.
constexpr int COARSEST_SIZE = 64;
/// A coarsest level of at most this many unknowns is factorised dense, a larger one (where the
/// aggregation stalled) sparse.
constexpr int DENSE_COARSEST_SIZE = 256;
/// Coarsening is abandoned when a level keeps more than this share of its unknowns.
constexpr Real MIN_REDUCTION = 0.8;
/// Gauss-Seidel sweeps before and after the coarse correction (V-cycle of nonsymmetric matrices).
constexpr int SMOOTH_SWEEPS = 1;
/// Relative diagonal shift of the coarsest matrix before its factorisation.
constexpr Real COARSE_SHIFT = 1.0e-8;
/// Row sums below this share of the largest diagonal entry mark a matrix that annihilates constants.
constexpr Real NULL_SPACE_TOLERANCE = 1.0e-11;
/// Couplings of a coarse nonsymmetric level weaker than this share of the diagonals are lumped onto the diagonal.
constexpr Real WEAK_COUPLING = 0.005;
/// The first coarsening of a nonsymmetric matrix is plain when at least this share of its aggregates
/// hold a single unknown (the coarse cells of a composite grid).
constexpr Real PLAIN_SINGLETON_SHARE = 0.25;
/// Weight of the plain first coarsening's correction in the V-cycle of nonsymmetric matrices:
/// a piecewise constant correction falls short of the smooth error by about half.
constexpr Real OVER_CORRECTION = 2.0;
/// Largest number of levels.
constexpr int MAX_LEVELS = 25;
/// Weight of the second Krylov step on a coarse level: taken unless the first reduced the residual below this share.
constexpr Real KCYCLE_THRESHOLD = 0.25;
/// Entries kept in fixed places on each side of a row's diagonal: a cell's neighbours across its faces.
constexpr int SLOTS = SpaceDim;
/// Entries kept in fixed places per row of a red-black ordered level: all neighbours across faces.
constexpr int NEIGHBOURS = 2 * SpaceDim;

/// The row helpers of the passes are inlined into their loops: a call per row costs as much as the row.
#if defined(__GNUC__)
#define KORVEL_ROW_INLINE inline __attribute__((always_inline))
#else
#define KORVEL_ROW_INLINE inline
#endif

using SpMat = Eigen::SparseMatrix<Real, Eigen::RowMajor, int>;
using SpMatC = Eigen::SparseMatrix<Real, Eigen::ColMajor, int>;
using Vec = Eigen::VectorXd;
using Pos = std::array<int, 3>;

struct PosHash
{
  std::size_t operator()(const Pos& p) const
  {
    return static_cast<std::size_t>(p[0]) * 73856093u ^ static_cast<std::size_t>(p[1]) * 19349663u ^
           static_cast<std::size_t>(p[2]) * 83492791u;
  }
};

int floorDiv2(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

/// Colour of a mesh position in the red-black pattern: the parity of its coordinate sum.
int colourOf(const Pos& p) { return (p[0] + p[1] + p[2]) & 1; }

/**
 * The indices of the positions sorted by z, then y, then x (ties keep their order); with
 * bColour, all red positions (colour 0) come before all black ones.
 */
std::vector<int> lexicographicOrder(const std::vector<Pos>& pos, bool bColour = false)
{
  std::vector<int> order(pos.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&pos, bColour](int a, int b) {
    const Pos& p = pos[a];
    const Pos& q = pos[b];
    if (bColour && colourOf(p) != colourOf(q)) {
      return colourOf(p) < colourOf(q);
    }
    return p[2] != q[2] ? p[2] < q[2] : (p[1] != q[1] ? p[1] < q[1] : p[0] < q[0]);
  });
  return order;
}

/// The number of red positions.
int redCount(const std::vector<Pos>& pos)
{
  return static_cast<int>(std::count_if(pos.begin(), pos.end(), [](const Pos& p) { return colourOf(p) == 0; }));
}

/**
 * Whether the matrix (numbered as pos) couples red only with black positions, with at most
 * NEIGHBOURS couplings per row: then red-black Gauss-Seidel updates every unknown of one colour
 * independently of the others.
 */
bool redBlackCoupled(const SpMat& A, const std::vector<Pos>& pos)
{
  if (pos.size() != static_cast<std::size_t>(A.rows())) {
    return false;
  }
  for (int i = 0; i < A.outerSize(); ++i) {
    int count = 0;
    for (SpMat::InnerIterator it(A, i); it; ++it) {
      if (it.col() == i) {
        continue;
      }
      if (colourOf(pos[i]) == colourOf(pos[it.col()]) || ++count > NEIGHBOURS) {
        return false;
      }
    }
  }
  return true;
}

/**
 * Aggregates by halved positions; returns the aggregate of each unknown and fills the coarse
 * positions. Aggregates are numbered in lexicographic order of their positions, so neighbours
 * stay close in the coarse numbering.
 */
std::vector<int> aggregateByPosition(const std::vector<Pos>& pos, std::vector<Pos>& coarsePos)
{
  std::unordered_map<Pos, int, PosHash> ids;
  std::vector<int> agg(pos.size());
  std::vector<Pos> found;
  for (std::size_t i = 0; i < pos.size(); ++i) {
    Pos key = {floorDiv2(pos[i][0]), floorDiv2(pos[i][1]), floorDiv2(pos[i][2])};
    auto it = ids.find(key);
    if (it == ids.end()) {
      it = ids.emplace(key, static_cast<int>(found.size())).first;
      found.push_back(key);
    }
    agg[i] = it->second;
  }
  std::vector<int> order = lexicographicOrder(found);
  std::vector<int> rank(found.size());
  coarsePos.resize(found.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    rank[order[k]] = static_cast<int>(k);
    coarsePos[k] = found[order[k]];
  }
  for (int& a : agg) {
    a = rank[a];
  }
  return agg;
}

/// Greedy aggregation by matrix neighbours (used without a grid hint).
std::vector<int> aggregateByGraph(const SpMat& A, int& count)
{
  const int n = static_cast<int>(A.rows());
  std::vector<int> agg(n, -1);
  count = 0;
  for (int i = 0; i < n; ++i) {
    if (agg[i] >= 0) {
      continue;
    }
    bool free = true;
    for (SpMat::InnerIterator it(A, i); it; ++it) {
      free = free && (it.col() == i || agg[it.col()] < 0);
    }
    if (!free) {
      continue;
    }
    agg[i] = count;
    for (SpMat::InnerIterator it(A, i); it; ++it) {
      agg[it.col()] = count;
    }
    ++count;
  }
  for (int i = 0; i < n; ++i) {
    if (agg[i] < 0) {
      for (SpMat::InnerIterator it(A, i); it; ++it) {
        if (agg[it.col()] >= 0) {
          agg[i] = agg[it.col()];
          break;
        }
      }
      if (agg[i] < 0) {
        agg[i] = count++;
      }
    }
  }
  return agg;
}

/// P A P^T for the permutation that puts old row order[k] in place k.
SpMat permuted(const SpMat& A, const std::vector<int>& order)
{
  const int n = static_cast<int>(A.rows());
  std::vector<int> newIndex(n);
  for (int k = 0; k < n; ++k) {
    newIndex[order[k]] = k;
  }
  std::vector<Eigen::Triplet<Real>> t;
  t.reserve(A.nonZeros());
  for (int k = 0; k < n; ++k) {
    for (SpMat::InnerIterator it(A, order[k]); it; ++it) {
      t.emplace_back(k, newIndex[it.col()], it.value());
    }
  }
  SpMat B(n, n);
  B.setFromTriplets(t.begin(), t.end());
  B.makeCompressed();
  return B;
}

/// The entries of a row in the red-black layout: its NEIGHBOURS off-diagonal entries and its diagonal.
struct RowKey
{
  std::array<Real, NEIGHBOURS + 1> v{};
  bool operator==(const RowKey& o) const
  {
    return std::memcmp(v.data(), o.v.data(), sizeof(Real) * v.size()) == 0;
  }
};

struct RowKeyHash
{
  std::size_t operator()(const RowKey& k) const
  {
    std::uint64_t h = 1469598103934665603ull;
    for (Real x : k.v) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &x, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

/**
 * A symmetric level's matrix laid out for the cycle's passes. Each row keeps up to SLOTS entries
 * left of its diagonal and SLOTS right of it in fixed places, so the passes run without branches
 * on the row length; an unused place points at column n, whose value is zero in every vector the
 * passes read (each holds n + 1 values). A row with more entries on a side keeps the rest in an
 * overflow list.
 *
 * A level numbered red first, then black, whose couplings all join red with black (a cell's
 * neighbours across its faces, as in the cell-centred stencils), is laid out instead with all
 * off-diagonal entries of a row in NEIGHBOURS fixed places: its Gauss-Seidel sweeps update the
 * unknowns of one colour independently, so they run as fast as a matrix product.
 *
 * The sweeps read the entries in single precision, which halves their memory traffic; the matrix
 * products of the Krylov steps read them in double precision.
 */
struct SweepMatrix
{
  int n = 0;
  int nRed = -1;                   // rows [0, nRed) red, the rest black; -1: the general layout
  // Red-black layout: n * NEIGHBOURS columns, and for each row its class: rows with the same
  // entries (the cells away from the boundary) share one class, so the passes stream little
  // beyond the columns and the vectors.
  std::vector<int> nb;
  std::vector<int> rowClass;
  std::vector<float> classF;       // per class: NEIGHBOURS entries in single precision,
  std::vector<Real> classD;        // in double precision,
  std::vector<Real> classDiag;     // the diagonal entry
  std::vector<Real> classInvDiag;  // and its inverse (0 for a zero diagonal)
  // General layout:
  std::vector<int> lo, up;         // n * SLOTS columns left and right of the diagonal
  std::vector<float> loF, upF;     // their entries in single precision
  std::vector<Real> loD, upD;      // and in double precision
  std::vector<Real> diag, invDiag; // the diagonal entry of each row and its inverse (0 for a zero diagonal)
  std::vector<int> reach;          // the largest column of rows 0..i, at least i
  bool bOverflow = false;
  std::vector<int> oLoPtr, oUpPtr; // n + 1 row starts of the overflow lists (with overflow only)
  std::vector<int> oLoCol, oUpCol;
  std::vector<Real> oLoVal, oUpVal;

  bool redBlack() const { return nRed >= 0; }

  /// Lays out A; red >= 0 asks for the red-black layout with rows [0, red) red.
  void build(const SpMat& A, int red)
  {
    n = static_cast<int>(A.rows());
    nRed = red;
    // The passes that run a few rows ahead (or behind) need each row's reach.
    reach.assign(n, 0);
    int farthest = 0;
    for (int i = 0; i < n; ++i) {
      farthest = std::max(farthest, i);
      for (SpMat::InnerIterator it(A, i); it; ++it) {
        farthest = std::max(farthest, static_cast<int>(it.col()));
      }
      reach[i] = farthest;
    }
    if (red >= 0) {
      buildRedBlack(A);
      return;
    }
    diag.assign(n, 0.0);
    invDiag.assign(n, 0.0);
    const std::size_t slots = static_cast<std::size_t>(n) * SLOTS;
    lo.assign(slots, n);
    up.assign(slots, n);
    loD.assign(slots, 0.0);
    upD.assign(slots, 0.0);
    oLoPtr.assign(n + 1, 0);
    oUpPtr.assign(n + 1, 0);
    oLoCol.clear();
    oUpCol.clear();
    oLoVal.clear();
    oUpVal.clear();
    for (int i = 0; i < n; ++i) {
      int nLo = 0, nUp = 0;
      for (SpMat::InnerIterator it(A, i); it; ++it) {
        const int j = static_cast<int>(it.col());
        if (j == i) {
          diag[i] += it.value();
        } else if (j < i) {
          if (nLo < SLOTS) {
            lo[i * SLOTS + nLo] = j;
            loD[i * SLOTS + nLo++] = it.value();
          } else {
            oLoCol.push_back(j);
            oLoVal.push_back(it.value());
          }
        } else if (nUp < SLOTS) {
          up[i * SLOTS + nUp] = j;
          upD[i * SLOTS + nUp++] = it.value();
        } else {
          oUpCol.push_back(j);
          oUpVal.push_back(it.value());
        }
      }
      oLoPtr[i + 1] = static_cast<int>(oLoCol.size());
      oUpPtr[i + 1] = static_cast<int>(oUpCol.size());
      invDiag[i] = diag[i] != 0.0 ? 1.0 / diag[i] : 0.0;
    }
    bOverflow = !oLoCol.empty() || !oUpCol.empty();
    for (auto* v : {&oLoCol, &oUpCol}) {
      v->shrink_to_fit();
    }
    for (auto* v : {&oLoVal, &oUpVal}) {
      v->shrink_to_fit();
    }
    loF.assign(loD.begin(), loD.end());
    upF.assign(upD.begin(), upD.end());
  }

  void buildRedBlack(const SpMat& A)
  {
    const std::size_t slots = static_cast<std::size_t>(n) * NEIGHBOURS;
    nb.assign(slots, n);
    rowClass.assign(n, 0);
    classD.clear();
    classDiag.clear();
    std::unordered_map<RowKey, int, RowKeyHash> classes;
    for (int i = 0; i < n; ++i) {
      RowKey key{};
      Real d = 0.0;
      int count = 0;
      for (SpMat::InnerIterator it(A, i); it; ++it) {
        if (it.col() == i) {
          d += it.value();
        } else {
          nb[i * NEIGHBOURS + count] = static_cast<int>(it.col());
          key.v[count++] = it.value();
        }
      }
      key.v[NEIGHBOURS] = d;
      auto found = classes.emplace(key, static_cast<int>(classDiag.size()));
      if (found.second) {
        classD.insert(classD.end(), key.v.begin(), key.v.begin() + NEIGHBOURS);
        classDiag.push_back(d);
      }
      rowClass[i] = found.first->second;
    }
    classD.shrink_to_fit(); // grown by pushes: give back their slack
    classDiag.shrink_to_fit();
    classF.assign(classD.begin(), classD.end());
    classInvDiag.resize(classDiag.size());
    for (std::size_t c = 0; c < classDiag.size(); ++c) {
      classInvDiag[c] = classDiag[c] != 0.0 ? 1.0 / classDiag[c] : 0.0;
    }
  }

  /// Layouts of the row helpers: general without or with overflow, red-black.
  enum Kind
  {
    GENERAL,
    OVERFLOW,
    RED_BLACK
  };
  Kind kind() const { return redBlack() ? RED_BLACK : (bOverflow ? OVERFLOW : GENERAL); }

  /// out = A v (v and out hold n + 1 values; out[n] = 0). Returns v . A v over the rows.
  Real product(const Real* v, Real* out) const
  {
    switch (kind()) {
    case RED_BLACK:
      return productRows<RED_BLACK>(v, out);
    case OVERFLOW:
      return productRows<OVERFLOW>(v, out);
    default:
      return productRows<GENERAL>(v, out);
    }
  }

  template <Kind K>
  Real productRows(const Real* v, Real* out) const
  {
    Real vAv = 0.0;
    for (int i = 0; i < n; ++i) {
      const Real s = rowProduct<K>(i, v);
      out[i] = s;
      vAv += v[i] * s;
    }
    out[n] = 0.0;
    return vAv;
  }

  /// Sum of all off-diagonal entries of row i times v in the red-black layout; w the entries of its class.
  template <class T>
  KORVEL_ROW_INLINE Real neighbourSum(int i, const Real* v, const T* w) const
  {
    const int* c = &nb[i * NEIGHBOURS];
    Real s0 = 0.0, s1 = 0.0;
    for (int q = 0; q < NEIGHBOURS; q += 2) {
      s0 += w[q] * v[c[q]];
      s1 += w[q + 1] * v[c[q + 1]];
    }
    return s0 + s1;
  }
  KORVEL_ROW_INLINE const float* entriesF(int i) const { return &classF[rowClass[i] * NEIGHBOURS]; }

  template <Kind K>
  KORVEL_ROW_INLINE Real rowProduct(int i, const Real* v) const
  {
    if (K == RED_BLACK) {
      const int c = rowClass[i];
      return classDiag[c] * v[i] + neighbourSum(i, v, &classD[c * NEIGHBOURS]);
    }
    constexpr bool OVF = K == OVERFLOW;
    const int* l = &lo[i * SLOTS];
    const int* u = &up[i * SLOTS];
    const Real* lv = &loD[i * SLOTS];
    const Real* uv = &upD[i * SLOTS];
    Real s = diag[i] * v[i];
    Real t = 0.0;
    for (int q = 0; q < SLOTS; ++q) {
      s += lv[q] * v[l[q]];
      t += uv[q] * v[u[q]];
    }
    if (OVF) {
      for (int e = oLoPtr[i]; e < oLoPtr[i + 1]; ++e) {
        s += oLoVal[e] * v[oLoCol[e]];
      }
      for (int e = oUpPtr[i]; e < oUpPtr[i + 1]; ++e) {
        t += oUpVal[e] * v[oUpCol[e]];
      }
    }
    return s + t;
  }

  /// Sum of the entries left of the diagonal times v, in single precision entries.
  template <bool OVF>
  KORVEL_ROW_INLINE Real lowerSum(int i, const Real* v) const
  {
    return sideSum<OVF>(i, v, lo.data(), loF.data(), oLoPtr, oLoCol, oLoVal);
  }

  /// Sum of the entries right of the diagonal times v, in single precision entries.
  template <bool OVF>
  KORVEL_ROW_INLINE Real upperSum(int i, const Real* v) const
  {
    return sideSum<OVF>(i, v, up.data(), upF.data(), oUpPtr, oUpCol, oUpVal);
  }

  template <bool OVF>
  KORVEL_ROW_INLINE Real sideSum(int i, const Real* v, const int* cols, const float* vals, const std::vector<int>& oPtr,
                                 const std::vector<int>& oCol, const std::vector<Real>& oVal) const
  {
    cols += i * SLOTS;
    vals += i * SLOTS;
    Real s = 0.0;
    for (int q = 0; q < SLOTS; ++q) {
      s += vals[q] * v[cols[q]];
    }
    if (OVF) {
      for (int e = oPtr[i]; e < oPtr[i + 1]; ++e) {
        s += static_cast<float>(oVal[e]) * v[oCol[e]];
      }
    }
    return s;
  }
};

/**
 * Drops the weak couplings of a coarse matrix, |a_ij| < theta sqrt(|a_ii a_jj|), adding each to
 * its row's diagonal so the row sums stay: the products of smoothed prolongations fill the coarse
 * rows with small entries that cost memory and time and do little for the correction.
 */
void dropWeakCouplings(SpMat& A, Real theta)
{
  A.makeCompressed();
  const int n = static_cast<int>(A.rows());
  std::vector<Real> d(n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (SpMat::InnerIterator it(A, i); it; ++it) {
      if (it.col() == i) {
        d[i] = it.value();
      }
    }
  }
  int* outer = A.outerIndexPtr();
  int* inner = A.innerIndexPtr();
  Real* val = A.valuePtr();
  int w = 0;
  int start = 0;
  for (int i = 0; i < n; ++i) {
    const int end = outer[i + 1];
    Real lumped = 0.0;
    int diagAt = -1;
    outer[i] = w;
    for (int k = start; k < end; ++k) {
      const int j = inner[k];
      if (j != i && std::fabs(val[k]) < theta * std::sqrt(std::fabs(d[i] * d[j]))) {
        lumped += val[k];
        continue;
      }
      if (j == i) {
        diagAt = w;
      }
      inner[w] = j;
      val[w++] = val[k];
    }
    if (diagAt >= 0) {
      val[diagAt] += lumped;
    } else if (lumped != 0.0) {
      // No diagonal entry to take the dropped couplings: keep the row as it was.
      w = outer[i];
      for (int k = start; k < end; ++k) {
        inner[w] = inner[k];
        val[w++] = val[k];
      }
    }
    start = end;
  }
  outer[n] = w;
  A.data().resize(w);
}

/// Releases the slack a sparse matrix keeps after pruning or a product.
void squeeze(SpMat& A)
{
  A.makeCompressed();
  A.data().squeeze();
}

/**
 * A row-major sparse matrix with single-precision entries: the V-cycle's prolongations and coarse
 * matrices, which only precondition, are read in single precision (the outer iteration multiplies by
 * the finest matrix in double precision).
 */
struct FloatCsr
{
  int rows = 0;
  int cols = 0;
  std::vector<int> ptr, col;
  std::vector<float> val;

  void assign(const SpMat& A)
  {
    rows = static_cast<int>(A.rows());
    cols = static_cast<int>(A.cols());
    ptr.assign(A.outerIndexPtr(), A.outerIndexPtr() + rows + 1);
    col.assign(A.innerIndexPtr(), A.innerIndexPtr() + A.nonZeros());
    val.assign(A.valuePtr(), A.valuePtr() + A.nonZeros());
  }
  bool empty() const { return rows == 0; }
};

/**
 * The rows of a finest matrix in double precision, a diag(d) + c K: the solver's own matrix (c = 1,
 * no d) or the caller's K and d, read where they are.
 */
struct FineRows
{
  const int* outer = nullptr;
  const int* inner = nullptr;
  const Real* val = nullptr;
  const Real* d = nullptr;
  Real a = 0.0;
  Real c = 1.0;

  /// (A x)_i.
  KORVEL_ROW_INLINE Real row(int i, const Real* x) const
  {
    Real s = 0.0;
    for (int k = outer[i]; k < outer[i + 1]; ++k) {
      s += val[k] * x[inner[k]];
    }
    s *= c;
    if (d != nullptr) {
      s += a * d[i] * x[i];
    }
    return s;
  }
  /// y = A x for the first n entries.
  void product(const Real* x, Real* y, int n) const
  {
    for (int i = 0; i < n; ++i) {
      y[i] = row(i, x);
    }
  }
};

/**
 * One level of the hierarchy. Levels are only moved, never copied (Eigen's sparse matrix has no
 * move constructor, so the move swaps its storage): a copy would double the hierarchy for a moment.
 */
struct Level
{
  Level() = default;
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;
  Level& operator=(Level&&) = delete;
  Level(Level&& o) noexcept
    : Af(std::move(o.Af)), Pf(std::move(o.Pf)), invDiag(std::move(o.invDiag)), omega(o.omega), M(std::move(o.M)), nRed(o.nRed), agg(std::move(o.agg)),
      pos(std::move(o.pos)), coarseSize(o.coarseSize), rc(std::move(o.rc)), ec(std::move(o.ec)), c1(std::move(o.c1)), v1(std::move(o.v1)),
      r2(std::move(o.r2)), c2(std::move(o.c2)), v2(std::move(o.v2))
  {
    A.swap(o.A);
    P.swap(o.P);
  }

  SpMat A;          // the level's matrix (the finest level's only where the outer iteration reads it)
  FloatCsr Af;      // nonsymmetric matrices: a coarse level's matrix for the V-cycle, in single precision
  FloatCsr Pf;      // and the prolongation to this level from the next coarser one
  Vec invDiag;      // nonsymmetric matrices: the inverse diagonal
  Real omega = 0.0; // and the weight of the Jacobi step that smooths the prolongation
  SpMat P;  // the prolongation in double precision while the hierarchy is built; the restriction is
            // its transpose, applied without being stored
  SweepMatrix M;        // the matrix for the passes of the symmetric cycle
  int nRed = -1;        // numbered red first: the count of red unknowns (else -1)
  std::vector<int> agg; // aggregate of each unknown, and the zero place of the next level at [n]
  std::vector<Pos> pos;
  int coarseSize = 0; // nonsymmetric matrices: the unknowns of the next coarser level
  // Work vectors of the symmetric cycle, each with the zero place at the end: rc, ec the next level's
  // residual and correction; c1, v1, r2, c2, v2 the two Krylov steps taken on this level when it is
  // the coarse level of a cycle.
  Vec rc, ec, c1, v1, r2, c2, v2;
};

/// Upper bound of the spectral radius of D^-1 A (Gershgorin), never below the power-iteration estimate.
Real spectralRadius(const SpMat& A, const Vec& invDiag)
{
  Real bound = 0.0;
  for (int i = 0; i < A.outerSize(); ++i) {
    Real rowSum = 0.0;
    for (SpMat::InnerIterator it(A, i); it; ++it) {
      rowSum += std::fabs(it.value());
    }
    bound = std::max(bound, rowSum * std::fabs(invDiag[i]));
  }
  return bound > 0.0 ? bound : 1.0;
}

/// Adds the residual of row k, left by a forward sweep, to its aggregate's sum.
template <bool OVF>
KORVEL_ROW_INLINE void restrictRow(const SweepMatrix& M, const int* agg, const Real* b, const Real* x, Real* rc, int k)
{
  // The sweep satisfied the row's lower part and diagonal, so its residual is minus the upper part;
  // a row without a diagonal kept x = 0 and its whole residual.
  Real r = -M.upperSum<OVF>(k, x);
  if (M.invDiag[k] == 0.0) {
    r += b[k] - M.lowerSum<OVF>(k, x);
  }
  rc[agg[k]] += r;
}

/**
 * Forward Gauss-Seidel sweep from zero, x = (D + L)^-1 b, with the restricted residual
 * rc = R (b - A x) summed a few rows behind the sweep, as soon as every unknown of a row is known,
 * so each row's data is read while it is still in the cache. With UPDATE, b is first updated,
 * b -= a q, and the return value is |b|^2 after the update.
 */
/// b_i, first updated to b_i - a q_i with its square added to bb when UPDATE.
template <bool UPDATE>
KORVEL_ROW_INLINE Real updatedRhs(Real* b, const Real* q, Real a, int i, Real& bb)
{
  Real bi = b[i];
  if (UPDATE) {
    bi -= a * q[i];
    b[i] = bi;
    bb += bi * bi;
  }
  return bi;
}

template <bool UPDATE, bool OVF>
Real forwardRestrictRows(const SweepMatrix& M, const int* agg, Real* b, const Real* q, Real a, Real* x, Real* rc,
                         int nc)
{
  std::fill(rc, rc + nc + 1, 0.0);
  const int n = M.n;
  x[n] = 0.0;
  const int* reach = M.reach.data();
  const Real* invDiag = M.invDiag.data();
  Real bb = 0.0;
  int k = 0;
  for (int i = 0; i < n; ++i) {
    const Real bi = updatedRhs<UPDATE>(b, q, a, i, bb);
    x[i] = invDiag[i] * (bi - M.lowerSum<OVF>(i, x));
    for (; k <= i && reach[k] <= i; ++k) {
      restrictRow<OVF>(M, agg, b, x, rc, k);
    }
  }
  for (; k < n; ++k) {
    restrictRow<OVF>(M, agg, b, x, rc, k);
  }
  x[n] = 0.0;
  return bb;
}

/**
 * The same on a red-black level: the red unknowns see no computed values, the black ones only
 * red values; afterwards only red rows (and rows without a diagonal) have a residual.
 */
template <bool UPDATE>
Real forwardRestrictRedBlack(const SweepMatrix& M, const int* agg, Real* b, const Real* q, Real a, Real* x, Real* rc,
                             int nc)
{
  std::fill(rc, rc + nc + 1, 0.0);
  const int n = M.n;
  const int red = M.nRed;
  const int* cls = M.rowClass.data();
  const Real* invDiag = M.classInvDiag.data();
  x[n] = 0.0;
  Real bb = 0.0;
  for (int i = 0; i < red; ++i) {
    const Real bi = updatedRhs<UPDATE>(b, q, a, i, bb);
    x[i] = invDiag[cls[i]] * bi;
  }
  for (int i = red; i < n; ++i) {
    const Real bi = updatedRhs<UPDATE>(b, q, a, i, bb);
    const Real d = invDiag[cls[i]];
    const Real r = bi - M.neighbourSum(i, x, M.entriesF(i));
    x[i] = d * r;
    if (d == 0.0) {
      rc[agg[i]] += r;
    }
  }
  for (int i = 0; i < red; ++i) {
    Real r = -M.neighbourSum(i, x, M.entriesF(i));
    if (invDiag[cls[i]] == 0.0) {
      r += b[i];
    }
    rc[agg[i]] += r;
  }
  return bb;
}

template <bool UPDATE>
Real forwardRestrict(const SweepMatrix& M, const int* agg, Real* b, const Real* q, Real a, Real* x, Real* rc, int nc)
{
  switch (M.kind()) {
  case SweepMatrix::RED_BLACK:
    return forwardRestrictRedBlack<UPDATE>(M, agg, b, q, a, x, rc, nc);
  case SweepMatrix::OVERFLOW:
    return forwardRestrictRows<UPDATE, true>(M, agg, b, q, a, x, rc, nc);
  default:
    return forwardRestrictRows<UPDATE, false>(M, agg, b, q, a, x, rc, nc);
  }
}

/**
 * Backward Gauss-Seidel sweep after adding the coarse correction: x += P ec on the way, so that
 * entries left of the diagonal see corrected values of unknowns not yet reached, the others the
 * unknown itself (corrected just before) and the unknowns already swept. With DOTS, returns
 * b . x and q . x of the final x in rz and qz.
 */
template <bool DOTS, bool OVF>
void backwardCorrectRows(const SweepMatrix& M, const int* agg, const Real* b, Real* x, const Real* ec, const Real* q,
                     Real& rz, Real& qz)
{
  const int n = M.n;
  const Real* diag = M.diag.data();
  const Real* invDiag = M.invDiag.data();
  const int* lo = M.lo.data();
  const float* loF = M.loF.data();
  Real sRz = 0.0, sQz = 0.0;
  for (int i = n - 1; i >= 0; --i) {
    Real xi = x[i] + ec[agg[i]];
    Real r = b[i] - diag[i] * xi - M.upperSum<OVF>(i, x);
    const int* l = lo + i * SLOTS;
    const float* lv = loF + i * SLOTS;
    for (int s = 0; s < SLOTS; ++s) {
      const int j = l[s];
      r -= lv[s] * (x[j] + ec[agg[j]]);
    }
    if (OVF) {
      for (int e = M.oLoPtr[i]; e < M.oLoPtr[i + 1]; ++e) {
        const int j = M.oLoCol[e];
        r -= static_cast<float>(M.oLoVal[e]) * (x[j] + ec[agg[j]]);
      }
    }
    xi += invDiag[i] * r;
    x[i] = xi;
    if (DOTS) {
      sRz += b[i] * xi;
      sQz += q[i] * xi;
    }
  }
  rz = sRz;
  qz = sQz;
}

/// The same on a red-black level: the red unknowns take their correction, then black and red are swept in turn.
template <bool DOTS>
void backwardCorrectRedBlack(const SweepMatrix& M, const int* agg, const Real* b, Real* x, const Real* ec,
                             const Real* q, Real& rz, Real& qz)
{
  const int n = M.n;
  const int red = M.nRed;
  const int* cls = M.rowClass.data();
  const Real* diag = M.classDiag.data();
  const Real* invDiag = M.classInvDiag.data();
  Real sRz = 0.0, sQz = 0.0;
  for (int i = 0; i < red; ++i) {
    x[i] += ec[agg[i]];
  }
  auto sweep = [&](int begin, int end, bool bCorrect) {
    for (int i = begin; i < end; ++i) {
      const int c = cls[i];
      Real xi = bCorrect ? x[i] + ec[agg[i]] : x[i];
      xi += invDiag[c] * (b[i] - diag[c] * xi - M.neighbourSum(i, x, M.entriesF(i)));
      x[i] = xi;
      if (DOTS) {
        sRz += b[i] * xi;
        sQz += q[i] * xi;
      }
    }
  };
  sweep(red, n, true);
  sweep(0, red, false);
  rz = sRz;
  qz = sQz;
}

template <bool DOTS>
void backwardCorrect(const SweepMatrix& M, const int* agg, const Real* b, Real* x, const Real* ec, const Real* q,
                     Real& rz, Real& qz)
{
  switch (M.kind()) {
  case SweepMatrix::RED_BLACK:
    backwardCorrectRedBlack<DOTS>(M, agg, b, x, ec, q, rz, qz);
    break;
  case SweepMatrix::OVERFLOW:
    backwardCorrectRows<DOTS, true>(M, agg, b, x, ec, q, rz, qz);
    break;
  default:
    backwardCorrectRows<DOTS, false>(M, agg, b, x, ec, q, rz, qz);
  }
}

/**
 * x += a p and p = z + beta p, running ahead of q = A p by the rows' reach, so each value of p is
 * renewed just before the product first reads it. Returns p . q.
 */
template <SweepMatrix::Kind K>
Real updateAndProduct(const SweepMatrix& M, Real a, Real beta, Real* x, Real* p, const Real* z, Real* q)
{
  const int n = M.n;
  const int* reach = M.reach.data();
  Real pq = 0.0;
  int j = 0;
  for (int i = 0; i < n; ++i) {
    for (; j <= reach[i]; ++j) {
      x[j] += a * p[j];
      p[j] = z[j] + beta * p[j];
    }
    const Real s = M.rowProduct<K>(i, p);
    q[i] = s;
    pq += p[i] * s;
  }
  return pq;
}

}

template <class T>
std::size_t bytesOf(const std::vector<T>& v)
{
  return v.capacity() * sizeof(T);
}

std::size_t bytesOf(const Vec& v) { return static_cast<std::size_t>(v.size()) * sizeof(Real); }

std::size_t bytesOf(const SpMat& A)
{
  return static_cast<std::size_t>(A.outerSize() + 1) * sizeof(int) +
         static_cast<std::size_t>(A.data().allocatedSize()) * (sizeof(Real) + sizeof(int));
}

std::size_t bytesOf(const FloatCsr& A)
{
  return bytesOf(A.ptr) + bytesOf(A.col) + bytesOf(A.val);
}

std::size_t bytesOf(const SweepMatrix& M)
{
  std::size_t b = 0;
  for (const auto* v : {&M.nb, &M.rowClass, &M.lo, &M.up, &M.reach, &M.oLoPtr, &M.oUpPtr, &M.oLoCol, &M.oUpCol}) {
    b += bytesOf(*v);
  }
  for (const auto* v : {&M.classF, &M.loF, &M.upF}) {
    b += bytesOf(*v);
  }
  for (const auto* v : {&M.classD, &M.classDiag, &M.classInvDiag, &M.loD, &M.upD, &M.diag, &M.invDiag, &M.oLoVal,
                        &M.oUpVal}) {
    b += bytesOf(*v);
  }
  return b;
}

struct AggregationMultigridSolver::Impl
{
  std::vector<Pos> hint;
  std::vector<Level> levels;
  /// The coarsest level's factorisation: dense, or sparse where the aggregation stalled early.
  Eigen::PartialPivLU<Eigen::MatrixXd> coarseDense;
  std::unique_ptr<Eigen::SparseLU<SpMatC>> coarseSparse;
  /// The coarsest level's solution for b.
  Vec coarseSolve(const Vec& b) const
  {
    return coarseSparse ? Vec(coarseSparse->solve(b)) : Vec(coarseDense.solve(b));
  }
  bool bSymmetric = true;
  /// The matrix maps constants to zero (flux conditions everywhere): residuals and corrections are kept mean-free.
  bool bConstantNullSpace = false;
  /// The solver's own numbering: unknown k of the solver is unknown order[k] of the caller (empty: the same).
  std::vector<int> order;
  int fineRed = -1; ///< numbered red first: the count of red unknowns of the finest level (else -1)
  /// A nonsymmetric finest matrix read from the caller's K and d (when the caller's numbering is the solver's).
  const SpMat* fineK = nullptr;
  const Vec* fineD = nullptr;
  Real fineA = 0.0;
  Real fineC = 1.0;
  /// Work vectors of the outer iteration; released after each solve, so a system waiting for its
  /// next step holds only its hierarchy.
  Vec bp, xp, r, z, p, q, rPad, zPad;

  /// The finest matrix's rows in double precision (not for the fused conjugate gradients, which drop them).
  FineRows fineRows() const
  {
    FineRows F;
    if (fineK != nullptr) {
      F.outer = fineK->outerIndexPtr();
      F.inner = fineK->innerIndexPtr();
      F.val = fineK->valuePtr();
      F.d = fineD->data();
      F.a = fineA;
      F.c = fineC;
    } else {
      const SpMat& A = levels[0].A;
      F.outer = A.outerIndexPtr();
      F.inner = A.innerIndexPtr();
      F.val = A.valuePtr();
    }
    return F;
  }
  /// y = A x on the finest level.
  void fineProduct(const Real* x, int n, Vec& y) const
  {
    y.resize(n);
    fineRows().product(x, y.data(), n);
  }
  void releaseWork()
  {
    for (Vec* v : {&bp, &xp, &r, &z, &p, &q, &rPad, &zPad}) {
      Vec().swap(*v);
    }
  }

  std::size_t bytes() const
  {
    // The dense factorisation (the sparse one, of a level where the aggregation stalled, is not counted).
    std::size_t b = bytesOf(hint) + bytesOf(order) +
                    static_cast<std::size_t>(coarseDense.matrixLU().size()) * sizeof(Real) +
                    static_cast<std::size_t>(coarseDense.permutationP().size()) * sizeof(int);
    for (const Vec* v : {&bp, &xp, &r, &z, &p, &q, &rPad, &zPad}) {
      b += bytesOf(*v);
    }
    for (const Level& L : levels) {
      b += bytesOf(L.A) + bytesOf(L.invDiag) + bytesOf(L.P) + bytesOf(L.Af) + bytesOf(L.Pf) + bytesOf(L.M) + bytesOf(L.agg) +
           bytesOf(L.pos);
      for (const Vec* v : {&L.rc, &L.ec, &L.c1, &L.v1, &L.r2, &L.c2, &L.v2}) {
        b += bytesOf(*v);
      }
    }
    return b;
  }

  /// Builds the hierarchy on the matrix in the solver's numbering, which becomes the finest level's (fine is left empty).
  void build(SpMat& fine)
  {
    levels.clear();
    // Room for every level at once: the references into levels stay valid and no level is moved.
    levels.reserve(MAX_LEVELS);
    levels.emplace_back();
    levels[0].A.swap(fine);
    levels[0].nRed = fineRed;
    if (hint.size() == static_cast<std::size_t>(levels[0].A.rows())) {
      levels[0].pos.swap(hint);
    }
    if (!order.empty()) {
      std::vector<Pos> pos(order.size());
      for (std::size_t k = 0; k < order.size(); ++k) {
        pos[k] = levels[0].pos[order[k]];
      }
      levels[0].pos = std::move(pos);
    }
    while (static_cast<int>(levels.size()) < MAX_LEVELS) {
      Level& L = levels.back();
      L.A.makeCompressed();
      const int n = static_cast<int>(L.A.rows());
      if (!bSymmetric) {
        // The V-cycle's Jacobi-smoothed prolongation and Gauss-Seidel sweeps (the symmetric cycle
        // keeps its own inverse diagonal in its sweep matrix).
        L.invDiag = L.A.diagonal();
        for (int i = 0; i < n; ++i) {
          L.invDiag[i] = L.invDiag[i] != 0.0 ? 1.0 / L.invDiag[i] : 0.0;
        }
        L.omega = 4.0 / (3.0 * spectralRadius(L.A, L.invDiag));
      }
      if (n <= COARSEST_SIZE) {
        break;
      }
      std::vector<Pos> coarsePos;
      std::vector<int> agg;
      int nc = 0;
      if (!L.pos.empty()) {
        agg = aggregateByPosition(L.pos, coarsePos);
        nc = static_cast<int>(coarsePos.size());
      } else {
        agg = aggregateByGraph(L.A, nc);
      }
      // The positions served the aggregation.
      std::vector<Pos>().swap(L.pos);
      if (nc > MIN_REDUCTION * n || nc < 1) {
        break;
      }
      std::vector<Eigen::Triplet<Real>> t;
      if (bSymmetric) {
        // Plain aggregation: the coarse matrix sums the couplings between aggregates and keeps the
        // fine stencil's sparsity; the Krylov steps of the cycle make up for the crude prolongation.
        t.reserve(L.A.nonZeros());
        for (int i = 0; i < n; ++i) {
          for (SpMat::InnerIterator it(L.A, i); it; ++it) {
            t.emplace_back(agg[i], agg[it.col()], it.value());
          }
        }
        Level next;
        next.A.resize(nc, nc);
        next.A.setFromTriplets(t.begin(), t.end());
        next.A.prune(1e-14, 1.0);
        if (redBlackCoupled(next.A, coarsePos)) {
          // Number the coarse level red first too, so its sweeps are red-black as well.
          std::vector<int> coarseOrder = lexicographicOrder(coarsePos, true);
          std::vector<int> rank(nc);
          std::vector<Pos> sorted(nc);
          for (int k = 0; k < nc; ++k) {
            rank[coarseOrder[k]] = k;
            sorted[k] = coarsePos[coarseOrder[k]];
          }
          for (int& a : agg) {
            a = rank[a];
          }
          coarsePos = std::move(sorted);
          SpMat numbered = permuted(next.A, coarseOrder);
          next.A.swap(numbered);
          next.nRed = redCount(coarsePos);
        }
        squeeze(next.A);
        next.pos = std::move(coarsePos);
        L.M.build(L.A, L.nRed);
        L.agg = std::move(agg);
        L.agg.push_back(nc);
        L.agg.shrink_to_fit(); // the push doubled its capacity
        L.rc = Vec::Zero(nc + 1);
        L.ec = Vec::Zero(nc + 1);
        for (Vec* v : {&next.c1, &next.v1, &next.r2, &next.c2, &next.v2}) {
          *v = Vec::Zero(nc + 1);
        }
        levels.push_back(std::move(next));
        continue;
      }
      t.reserve(n);
      for (int i = 0; i < n; ++i) {
        t.emplace_back(i, agg[i], 1.0);
      }
      SpMat P0(n, nc);
      P0.setFromTriplets(t.begin(), t.end());
      std::vector<Eigen::Triplet<Real>>().swap(t);
      // On a composite grid the first coarsening joins fine cells into aggregates of the size of
      // the coarse cells, which fall alone into aggregates of their own. A smoothed prolongation
      // there mostly spreads across the coarse-fine interface and fills the coarse matrix; that
      // coarsening is plain instead, its correction over-weighted. Other coarsenings are smoothed.
      bool bPlain = false;
      if (levels.size() == 1) {
        std::vector<int> members(nc, 0);
        for (int i = 0; i < n; ++i) {
          ++members[agg[i]];
        }
        const auto alone = std::count(members.begin(), members.end(), 1);
        bPlain = alone >= PLAIN_SINGLETON_SHARE * nc;
      }
      SpMat P;
      if (bPlain) {
        P = P0;
      } else {
        SpMat S = L.A * P0;
        S = (L.invDiag * L.omega).asDiagonal() * S;
        P = P0 - S;
      }
      SpMat().swap(P0);
      P.prune(0.0);
      squeeze(P);
      Level next;
      {
        SpMat AP = L.A * P;
        SpMat R = P.transpose();
        SpMat coarseA = R * AP;
        next.A.swap(coarseA);
      }
      next.A.prune(1e-14, 1.0);
      dropWeakCouplings(next.A, WEAK_COUPLING);
      squeeze(next.A);
      next.pos = std::move(coarsePos);
      // The cycle reads the prolongation and the coarse matrices in single precision; the finest
      // matrix stays in double precision for the outer iteration.
      if (bPlain) {
        L.agg = std::move(agg);
        L.agg.shrink_to_fit();
      } else {
        L.Pf.assign(P);
      }
      L.coarseSize = nc;
      SpMat().swap(P);
      if (levels.size() > 1) {
        L.Af.assign(L.A);
        SpMat().swap(L.A);
      }
      levels.push_back(std::move(next));
    }
    // A small diagonal shift keeps the coarsest factorisation regular when the operator is
    // singular (flux conditions everywhere); it only changes the preconditioner.
    if (levels.back().A.rows() == 0) {
      return;
    }
    SpMatC c = levels.back().A;
    Real maxDiag = c.diagonal().cwiseAbs().maxCoeff();
    for (int i = 0; i < c.rows(); ++i) {
      c.coeffRef(i, i) += COARSE_SHIFT * maxDiag;
    }
    c.makeCompressed();
    coarseSparse.reset();
    coarseDense = Eigen::PartialPivLU<Eigen::MatrixXd>();
    if (c.rows() <= DENSE_COARSEST_SIZE) {
      coarseDense.compute(Eigen::MatrixXd(c));
    } else {
      coarseSparse.reset(new Eigen::SparseLU<SpMatC>());
      coarseSparse->analyzePattern(c);
      coarseSparse->factorize(c);
    }
    SpMatC().swap(c);
    std::vector<Pos>().swap(levels.back().pos);
    if (!bSymmetric && levels.size() > 1) {
      // The coarsest level is solved by its factorisation alone.
      SpMat().swap(levels.back().A);
      Vec().swap(levels.back().invDiag);
    }
    if (bSymmetric) {
      // The symmetric cycle reads the levels' sweep matrices only; the coarsest is factorised. The
      // finest matrix stays where the outer iteration reads it (not in the fused conjugate gradients).
      const bool bFused = !bConstantNullSpace && levels.size() > 1;
      for (std::size_t l = 0; l < levels.size(); ++l) {
        if (l > 0 || bFused) {
          SpMat().swap(levels[l].A); // assigning an empty matrix would keep the storage
        }
      }
    }
  }

  /// Gauss-Seidel sweeps, forward before the coarse correction and backward after it (a symmetric cycle).
  void smooth(const Level& L, const Vec& b, Vec& x, bool bZeroStart, bool bBackward) const
  {
    if (L.Af.empty()) {
      sweeps(L, fineRows(), b, x, bZeroStart, bBackward);
    } else {
      sweeps(L, L.Af, b, x, bZeroStart, bBackward);
    }
  }

  /// Row products of a coarse level's single-precision matrix.
  static KORVEL_ROW_INLINE Real rowOf(const FloatCsr& A, int i, const Real* x)
  {
    Real s = 0.0;
    for (int k = A.ptr[i]; k < A.ptr[i + 1]; ++k) {
      s += A.val[k] * x[A.col[k]];
    }
    return s;
  }
  static KORVEL_ROW_INLINE Real rowOf(const FineRows& A, int i, const Real* x) { return A.row(i, x); }

  template <class Rows>
  void sweeps(const Level& L, const Rows& A, const Vec& b, Vec& x, bool bZeroStart, bool bBackward) const
  {
    const int n = static_cast<int>(L.invDiag.size());
    if (bZeroStart) {
      x = Vec::Zero(n);
    }
    for (int s = 0; s < SMOOTH_SWEEPS; ++s) {
      for (int q = 0; q < n; ++q) {
        const int i = bBackward ? n - 1 - q : q;
        x[i] += L.invDiag[i] * (b[i] - rowOf(A, i, x.data()));
      }
    }
  }

  /// rc = P^T (r - A z), row by row of P (the aggregates' sums where the prolongation is plain).
  template <class Rows>
  static void restrictResidual(const Rows& A, const Level& L, const Vec& r, const Vec& z, Vec& rc)
  {
    const FloatCsr& P = L.Pf;
    rc = Vec::Zero(L.coarseSize);
    if (P.empty()) {
      const int n = static_cast<int>(L.agg.size());
      for (int i = 0; i < n; ++i) {
        rc[L.agg[i]] += r[i] - rowOf(A, i, z.data());
      }
      return;
    }
    for (int i = 0; i < P.rows; ++i) {
      const Real ri = r[i] - rowOf(A, i, z.data());
      for (int k = P.ptr[i]; k < P.ptr[i + 1]; ++k) {
        rc[P.col[k]] += P.val[k] * ri;
      }
    }
  }

  /// The preconditioner of the general iterations: one cycle, made mean-free for a matrix that annihilates constants.
  void precondition(const Vec& rIn, Vec& zOut)
  {
    if (bSymmetric) {
      const int n = static_cast<int>(rIn.size());
      rPad.resize(n + 1);
      rPad.head(n) = rIn;
      rPad[n] = 0.0;
      zPad.resize(n + 1);
      kcycle(0, rPad, zPad);
      zOut = zPad.head(n);
    } else {
      vcycle(0, rIn, zOut);
    }
    if (bConstantNullSpace) {
      zOut.array() -= zOut.mean();
    }
  }

  /// One V-cycle from a zero initial guess: z ~= A^-1 r.
  void vcycle(int l, const Vec& rIn, Vec& zOut) const
  {
    const Level& L = levels[l];
    if (l + 1 == static_cast<int>(levels.size())) {
      zOut = coarseSolve(rIn);
      return;
    }
    smooth(L, rIn, zOut, true, false);
    Vec rc;
    if (L.Af.empty()) {
      restrictResidual(fineRows(), L, rIn, zOut, rc);
    } else {
      restrictResidual(L.Af, L, rIn, zOut, rc);
    }
    Vec zc;
    vcycle(l + 1, rc, zc);
    const FloatCsr& P = L.Pf;
    if (P.empty()) {
      // The plain prolongation: each unknown takes its aggregate's correction, over-weighted.
      const int n = static_cast<int>(L.agg.size());
      for (int i = 0; i < n; ++i) {
        zOut[i] += OVER_CORRECTION * zc[L.agg[i]];
      }
      smooth(L, rIn, zOut, false, true);
      return;
    }
    const int n = P.rows;
    for (int i = 0; i < n; ++i) {
      Real s = 0.0;
      for (int k = P.ptr[i]; k < P.ptr[i + 1]; ++k) {
        s += P.val[k] * zc[P.col[k]];
      }
      zOut[i] += s;
    }
    smooth(L, rIn, zOut, false, true);
  }

  /// x = the coarsest level's solution for b (both with the zero place at the end).
  void coarsestSolve(const Vec& b, Vec& x) const
  {
    const Eigen::Index n = b.size() - 1;
    x.resize(n + 1);
    x.head(n) = coarseSolve(b.head(n));
    x[n] = 0.0;
  }

  /**
   * One cycle on level l from a zero initial guess for the plain-aggregation hierarchy: forward
   * Gauss-Seidel with the restricted residual (aggregate sums), the coarse correction and a backward
   * sweep. The coarse correction takes up to two steps of flexible conjugate gradients on the coarse
   * level, each preconditioned by the same cycle there; they find the best scaling of the piecewise
   * constant correction, so the convergence does not degrade with the number of levels.
   * b and x hold the level's values and the zero place.
   */
  void kcycle(int l, Vec& b, Vec& x)
  {
    Level& L = levels[l];
    if (l + 1 == static_cast<int>(levels.size())) {
      coarsestSolve(b, x);
      return;
    }
    const int nc = static_cast<int>(L.rc.size()) - 1;
    x.resize(L.M.n + 1);
    forwardRestrict<false>(L.M, L.agg.data(), b.data(), nullptr, 0.0, x.data(), L.rc.data(), nc);
    coarseCorrection(l + 1, L.rc, L.ec);
    Real unused = 0.0;
    backwardCorrect<false>(L.M, L.agg.data(), b.data(), x.data(), L.ec.data(), nullptr, unused, unused);
  }

  /// x ~= A_l^-1 b on a coarse level: the exact solve on the coarsest, else up to two Krylov steps.
  void coarseCorrection(int l, Vec& b, Vec& x)
  {
    if (l + 1 == static_cast<int>(levels.size())) {
      coarsestSolve(b, x);
      return;
    }
    Level& C = levels[l];
    kcycle(l, b, C.c1);
    const Real rho1 = C.M.product(C.c1.data(), C.v1.data());
    const Real alpha1 = C.c1.dot(b);
    if (!(rho1 > 0.0)) {
      x = C.c1;
      return;
    }
    C.r2 = b - (alpha1 / rho1) * C.v1;
    if (C.r2.norm() <= KCYCLE_THRESHOLD * b.norm()) {
      x = (alpha1 / rho1) * C.c1;
      return;
    }
    kcycle(l, C.r2, C.c2);
    const Real beta = C.M.product(C.c2.data(), C.v2.data());
    const Real gamma = C.c2.dot(C.v1);
    const Real alpha2 = C.c2.dot(C.r2);
    const Real rho2 = beta - gamma * gamma / rho1;
    if (!(rho2 > 0.0)) {
      x = (alpha1 / rho1) * C.c1;
      return;
    }
    x = (alpha1 / rho1 - gamma * alpha2 / (rho1 * rho2)) * C.c1 + (alpha2 / rho2) * C.c2;
  }

  /**
   * Flexible conjugate gradients preconditioned by the cycle, for a symmetric positive definite
   * matrix of at least two levels. Each step makes three passes over the finest level's data:
   * (1) p = z + beta p (x taking the previous step along the old p first) a few rows ahead of
   * q = A p; (2) r -= a q, the forward sweep on r and the restricted residual; (3) after the coarse
   * correction, the backward sweep with the dot products r.z and q.z. b, x hold the zero place;
   * bZeroStart: x is zero.
   */
  int conjugateGradients(const Vec& b, Vec& x, bool bZeroStart, Real tolNorm, int maxIter)
  {
    Level& L = levels[0];
    const SweepMatrix& M = L.M;
    const int n = M.n;
    const int nc = static_cast<int>(L.rc.size()) - 1;
    const int* agg = L.agg.data();
    for (Vec* v : {&r, &z, &p, &q}) {
      v->resize(n + 1);
    }
    if (bZeroStart) {
      r = b;
    } else {
      M.product(x.data(), q.data());
      r = b - q;
    }
    r[n] = 0.0;
    p.setZero();
    q.setZero();
    Real* xv = x.data();
    Real* rv = r.data();
    Real* zv = z.data();
    Real* pv = p.data();
    Real* qv = q.data();
    if (!(r.norm() > tolNorm)) {
      return 0;
    }
    forwardRestrict<false>(M, agg, rv, nullptr, 0.0, zv, L.rc.data(), nc);
    coarseCorrection(1, L.rc, L.ec);
    Real rz = 0.0, unused = 0.0;
    backwardCorrect<true>(M, agg, rv, zv, L.ec.data(), qv, rz, unused);
    Real aPrev = 0.0, beta = 0.0;
    int it = 0;
    while (it < maxIter) {
      // (1) The update of p runs ahead of the product by the rows' reach.
      Real pq = 0.0;
      switch (M.kind()) {
      case SweepMatrix::RED_BLACK:
        pq = updateAndProduct<SweepMatrix::RED_BLACK>(M, aPrev, beta, xv, pv, zv, qv);
        break;
      case SweepMatrix::OVERFLOW:
        pq = updateAndProduct<SweepMatrix::OVERFLOW>(M, aPrev, beta, xv, pv, zv, qv);
        break;
      default:
        pq = updateAndProduct<SweepMatrix::GENERAL>(M, aPrev, beta, xv, pv, zv, qv);
      }
      aPrev = 0.0;
      if (!(pq > 0.0) || !std::isfinite(rz)) {
        break;
      }
      const Real a = rz / pq;
      // (2)
      const Real rr = forwardRestrict<true>(M, agg, rv, qv, a, zv, L.rc.data(), nc);
      ++it;
      if (!(std::sqrt(rr) > tolNorm)) {
        x += a * p;
        break;
      }
      // (3)
      coarseCorrection(1, L.rc, L.ec);
      Real rzNew = 0.0, qz = 0.0;
      backwardCorrect<true>(M, agg, rv, zv, L.ec.data(), qv, rzNew, qz);
      beta = -a * qz / rz;
      rz = rzNew;
      aPrev = a;
    }
    if (aPrev != 0.0) {
      x += aPrev * p;
    }
    x[n] = 0.0;
    return it;
  }
};

AggregationMultigridSolver::AggregationMultigridSolver() : impl(new Impl) {}
AggregationMultigridSolver::~AggregationMultigridSolver() = default;

void AggregationMultigridSolver::setGridHint(const std::vector<std::array<int, 3>>& positions)
{
  impl->hint = positions;
}

void AggregationMultigridSolver::setMatrix(const SparseMatrixR& A, bool bSymmetric)
{
  impl->fineK = nullptr;
  impl->fineD = nullptr;
  impl->bSymmetric = bSymmetric;
  Eigen::VectorXd rowSums = A * Eigen::VectorXd::Ones(A.rows());
  Real maxDiag = A.rows() > 0 ? Eigen::VectorXd(A.diagonal()).cwiseAbs().maxCoeff() : 0.0;
  impl->bConstantNullSpace = A.rows() > 0 && rowSums.cwiseAbs().maxCoeff() <= NULL_SPACE_TOLERANCE * maxDiag;
  // With mesh positions the unknowns are renumbered plane by plane, row by row, so a cell's
  // neighbours lie within about one plane of it in every vector the solver streams through.
  // A symmetric matrix that couples red only with black cells is numbered red first, for red-black sweeps.
  impl->order.clear();
  impl->fineRed = -1;
  SpMat numbered;
  if (impl->hint.size() == static_cast<std::size_t>(A.rows()) && A.rows() > 0) {
    const bool bColour = bSymmetric && redBlackCoupled(A, impl->hint);
    impl->order = lexicographicOrder(impl->hint, bColour);
    impl->fineRed = bColour ? redCount(impl->hint) : -1;
    bool bIdentity = true;
    for (std::size_t k = 0; k < impl->order.size() && bIdentity; ++k) {
      bIdentity = impl->order[k] == static_cast<int>(k);
    }
    if (bIdentity) {
      // The caller numbers its unknowns as the solver would.
      impl->order.clear();
      numbered = A;
      numbered.makeCompressed();
    } else {
      permuted(A, impl->order).swap(numbered);
    }
  } else {
    numbered = A;
    numbered.makeCompressed();
  }
  squeeze(numbered);
  // The matrix becomes the finest level's; the fused conjugate gradients of a symmetric matrix read
  // the finest level's sweep matrix instead, which holds the same entries, and drop it.
  impl->build(numbered);
  // The positions served the numbering and the aggregation; a later matrix comes with its own hint.
  std::vector<Pos>().swap(impl->hint);
}

void AggregationMultigridSolver::setShiftedMatrix(const SparseMatrixR& K, Real c, const Eigen::VectorXd& d, Real a,
                                                  bool bSymmetric)
{
  setMatrix(shiftedMatrix(K, c, d, a), bSymmetric);
  // The V-cycle of a nonsymmetric matrix and the outer iteration read the finest matrix in double
  // precision. When the caller numbers its unknowns as the solver does, they read it from K and d
  // instead of keeping a copy: a diag(d) + c K row by row.
  if (!bSymmetric && impl->order.empty() && K.isCompressed() && !impl->levels.empty() &&
      impl->levels[0].A.rows() == K.rows() && d.size() == K.rows()) {
    impl->fineK = &K;
    impl->fineD = &d;
    impl->fineA = a;
    impl->fineC = c;
    SpMat().swap(impl->levels[0].A);
  }
}

int AggregationMultigridSolver::numLevels() const { return static_cast<int>(impl->levels.size()); }

std::size_t AggregationMultigridSolver::memoryBytes() const { return impl->bytes(); }

SparseLinearSolver::Result AggregationMultigridSolver::solve(const Eigen::VectorXd& bIn, Eigen::VectorXd& xIn,
                                                             Real relTol, int maxIter)
{
  Result res;
  const Real bnorm = bIn.norm();
  if (bnorm == 0.0) {
    xIn.setZero(bIn.size());
    res.bConverged = true;
    return res;
  }
  if (xIn.size() != bIn.size()) {
    xIn = Vec::Zero(bIn.size());
  }
  const int n = static_cast<int>(bIn.size());
  const std::vector<int>& order = impl->order;
  // b and x in the solver's numbering, with a zero place at the end for the fixed-slot passes.
  Vec& b = impl->bp;
  Vec& x = impl->xp;
  b.resize(n + 1);
  x.resize(n + 1);
  bool bZeroStart = true;
  for (int k = 0; k < n; ++k) {
    const int o = order.empty() ? k : order[k];
    b[k] = bIn[o];
    x[k] = xIn[o];
    bZeroStart = bZeroStart && x[k] == 0.0;
  }
  b[n] = 0.0;
  x[n] = 0.0;
  int it = 0;
  const bool bFused = impl->bSymmetric && !impl->bConstantNullSpace && impl->levels.size() > 1;
  if (bFused) {
    it = impl->conjugateGradients(b, x, bZeroStart, relTol * bnorm, maxIter);
  } else {
    auto bh = b.head(n);
    auto xh = x.head(n);
    Vec& r = impl->r;
    impl->fineProduct(x.data(), n, r);
    r = bh - r;
    Real rnorm = r.norm();
    if (impl->bSymmetric) {
      // Flexible (Polak-Ribiere) conjugate gradients: the cycle is a slightly nonlinear preconditioner.
      // With z mean-free (or no null space), r_old.z = r.z + a q.z, so beta = -a q.z / rz.
      Vec& z = impl->z;
      Vec& p = impl->p;
      Vec& q = impl->q;
      impl->precondition(r, z);
      p = z;
      Real rz = r.dot(z);
      while (rnorm > relTol * bnorm && it < maxIter) {
        impl->fineProduct(p.data(), n, q);
        const Real a = rz / p.dot(q);
        xh += a * p;
        r -= a * q;
        if (impl->bConstantNullSpace) {
          r.array() -= r.mean();
        }
        rnorm = r.norm();
        ++it;
        if (rnorm <= relTol * bnorm) {
          break;
        }
        impl->precondition(r, z);
        const Real rzNew = r.dot(z);
        const Real beta = -a * q.dot(z) / rz;
        p = z + beta * p;
        rz = rzNew;
      }
    } else {
      // Right-preconditioned BiCGSTAB.
      Vec rhat = r, p = Vec::Zero(n), v = Vec::Zero(n), y, s, zz, t;
      Real rho = 1.0, alpha = 1.0, omega = 1.0;
      while (rnorm > relTol * bnorm && it < maxIter) {
        Real rhoNew = rhat.dot(r);
        if (rhoNew == 0.0) {
          rhat = r;
          rhoNew = r.dot(r);
        }
        Real beta = (rhoNew / rho) * (alpha / omega);
        rho = rhoNew;
        p = r + beta * (p - omega * v);
        impl->precondition(p, y);
        impl->fineProduct(y.data(), n, v);
        alpha = rho / rhat.dot(v);
        s = r - alpha * v;
        xh += alpha * y;
        ++it;
        if (s.norm() <= relTol * bnorm) {
          r = s;
          rnorm = r.norm();
          break;
        }
        impl->precondition(s, zz);
        impl->fineProduct(zz.data(), n, t);
        Real tt = t.dot(t);
        omega = tt > 0.0 ? t.dot(s) / tt : 0.0;
        xh += omega * zz;
        r = s - omega * t;
        rnorm = r.norm();
        if (omega == 0.0) {
          break;
        }
      }
    }
  }
  res.iterations = it;
  Vec& r = impl->r;
  if (bFused) {
    // The residual of the answer, from the finest level's own layout (the same entries as A).
    r.resize(n + 1);
    impl->levels[0].M.product(x.data(), r.data());
    r = b - r;
  } else {
    impl->fineProduct(x.data(), n, r);
    r = b.head(n) - r;
  }
  res.relativeResidual = r.norm() / bnorm;
  res.bConverged = res.relativeResidual <= relTol * 10.0;
  for (int k = 0; k < n; ++k) {
    xIn[order.empty() ? k : order[k]] = x[k];
  }
  impl->releaseWork();
  return res;
}
