#include "AggregationMultigrid.h"

#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace
{
/// Below this many unknowns the level is solved by a sparse LU factorisation.
constexpr int COARSEST_SIZE = 400;
/// Coarsening is abandoned when a level keeps more than this share of its unknowns.
constexpr Real MIN_REDUCTION = 0.8;
/// Gauss-Seidel sweeps before and after the coarse correction.
constexpr int SMOOTH_SWEEPS = 1;
/// Relative diagonal shift of the coarsest matrix before its factorisation.
constexpr Real COARSE_SHIFT = 1.0e-8;
/// Row sums below this share of the largest diagonal entry mark a matrix that annihilates constants.
constexpr Real NULL_SPACE_TOLERANCE = 1.0e-11;
/// Largest number of levels.
constexpr int MAX_LEVELS = 25;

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

/// Aggregates by halved positions; returns the aggregate of each unknown and fills the coarse positions.
std::vector<int> aggregateByPosition(const std::vector<Pos>& pos, std::vector<Pos>& coarsePos)
{
  std::unordered_map<Pos, int, PosHash> ids;
  std::vector<int> agg(pos.size());
  coarsePos.clear();
  for (std::size_t i = 0; i < pos.size(); ++i) {
    Pos key = {floorDiv2(pos[i][0]), floorDiv2(pos[i][1]), floorDiv2(pos[i][2])};
    auto it = ids.find(key);
    if (it == ids.end()) {
      it = ids.emplace(key, static_cast<int>(coarsePos.size())).first;
      coarsePos.push_back(key);
    }
    agg[i] = it->second;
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

struct Level
{
  SpMat A;
  Vec invDiag;
  Real omega = 0.0;
  SpMat P;  // smoothed prolongation to this level from the next coarser one (nonsymmetric matrices)
  SpMat R;  // its transpose
  std::vector<int> agg;     // aggregate of each unknown (plain aggregation, symmetric matrices)
  std::vector<float> valSingle; // A's values in single precision for the cycle's sweeps (less memory traffic)
  std::vector<int> diagPos; // position of each row's diagonal entry (columns sorted), or of its first upper entry
  std::vector<Pos> pos;
  // Work vectors of the cycle: rc, ec the next level's residual and correction; c1, v1, r2, c2, v2
  // the two Krylov steps taken on this level when it is the coarse level of a cycle.
  Vec rc, ec, c1, v1, r2, c2, v2;
};

/// Weight of the second Krylov step on a coarse level: taken unless the first reduced the residual below this share.
constexpr Real KCYCLE_THRESHOLD = 0.25;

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

}

struct AggregationMultigridSolver::Impl
{
  std::vector<Pos> hint;
  std::vector<Level> levels;
  Eigen::SparseLU<SpMatC> coarse;
  bool bSymmetric = true;
  /// The matrix maps constants to zero (flux conditions everywhere): residuals and corrections are kept mean-free.
  bool bConstantNullSpace = false;
  SpMat A;
  /// Work vectors of the outer iteration, kept between solves so a repeated step allocates nothing.
  Vec r, z, p, q;

  void build(const SpMat& fine)
  {
    levels.clear();
    levels.emplace_back();
    levels[0].A = fine;
    levels[0].pos = hint.size() == static_cast<std::size_t>(fine.rows()) ? hint : std::vector<Pos>();
    while (static_cast<int>(levels.size()) < MAX_LEVELS) {
      Level& L = levels.back();
      L.A.makeCompressed();
      const int n = static_cast<int>(L.A.rows());
      L.invDiag = L.A.diagonal();
      for (int i = 0; i < n; ++i) {
        L.invDiag[i] = L.invDiag[i] != 0.0 ? 1.0 / L.invDiag[i] : 0.0;
      }
      L.omega = 4.0 / (3.0 * spectralRadius(L.A, L.invDiag));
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
        next.pos = coarsePos;
        L.agg = std::move(agg);
        L.valSingle.assign(L.A.valuePtr(), L.A.valuePtr() + L.A.nonZeros());
        L.diagPos.resize(n);
        for (int i = 0; i < n; ++i) {
          int k = L.A.outerIndexPtr()[i];
          while (k < L.A.outerIndexPtr()[i + 1] && L.A.innerIndexPtr()[k] < i) {
            ++k;
          }
          L.diagPos[i] = k;
        }
        L.rc.resize(nc);
        L.ec.resize(nc);
        for (Vec* v : {&next.c1, &next.v1, &next.r2, &next.c2, &next.v2}) {
          v->resize(nc);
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
      SpMat S = L.A;
      S = (L.invDiag * L.omega).asDiagonal() * S;
      SpMat P = P0 - SpMat(S * P0);
      P.prune(0.0);
      Level next;
      next.A = SpMat(SpMat(P.transpose()) * SpMat(L.A * P));
      next.A.prune(1e-14, 1.0);
      next.pos = coarsePos;
      L.P = P;
      L.R = P.transpose();
      levels.push_back(std::move(next));
    }
    // A small diagonal shift keeps the coarsest factorisation regular when the operator is
    // singular (flux conditions everywhere); it only changes the preconditioner.
    SpMatC c = levels.back().A;
    Real maxDiag = c.diagonal().cwiseAbs().maxCoeff();
    for (int i = 0; i < c.rows(); ++i) {
      c.coeffRef(i, i) += COARSE_SHIFT * maxDiag;
    }
    c.makeCompressed();
    coarse.analyzePattern(c);
    coarse.factorize(c);
  }

  /// Gauss-Seidel sweeps, forward before the coarse correction and backward after it (a symmetric cycle).
  void smooth(const Level& L, const Vec& b, Vec& x, bool bZeroStart, bool bBackward) const
  {
    const int n = static_cast<int>(L.A.rows());
    const int* outer = L.A.outerIndexPtr();
    const int* inner = L.A.innerIndexPtr();
    const Real* val = L.A.valuePtr();
    if (bZeroStart) {
      x = Vec::Zero(n);
    }
    for (int s = 0; s < SMOOTH_SWEEPS; ++s) {
      for (int q = 0; q < n; ++q) {
        const int i = bBackward ? n - 1 - q : q;
        Real r = b[i];
        for (int k = outer[i]; k < outer[i + 1]; ++k) {
          r -= val[k] * x[inner[k]];
        }
        x[i] += L.invDiag[i] * r;
      }
    }
  }

  /// The preconditioner: one cycle, made mean-free for a matrix that annihilates constants.
  void precondition(const Vec& r, Vec& z)
  {
    if (bSymmetric) {
      kcycle(0, r, z);
    } else {
      vcycle(0, r, z);
    }
    if (bConstantNullSpace) {
      z.array() -= z.mean();
    }
  }

  /// One V-cycle from a zero initial guess: z ~= A^-1 r.
  void vcycle(int l, const Vec& r, Vec& z) const
  {
    const Level& L = levels[l];
    if (l + 1 == static_cast<int>(levels.size())) {
      z = coarse.solve(r);
      return;
    }
    smooth(L, r, z, true, false);
    Vec rc = L.R * (r - L.A * z);
    Vec zc;
    vcycle(l + 1, rc, zc);
    z += L.P * zc;
    smooth(L, r, z, false, true);
  }

  /**
   * One cycle on level l from a zero initial guess for the plain-aggregation hierarchy: forward
   * Gauss-Seidel, the restricted residual (aggregate sums), the coarse correction and a backward sweep.
   * The coarse correction takes up to two steps of flexible conjugate gradients on the coarse level,
   * each preconditioned by the same cycle there; they find the best scaling of the piecewise
   * constant correction, so the convergence does not degrade with the number of levels.
   */
  void kcycle(int l, const Vec& b, Vec& x)
  {
    Level& L = levels[l];
    if (l + 1 == static_cast<int>(levels.size())) {
      x = coarse.solve(b);
      return;
    }
    const int n = static_cast<int>(L.A.rows());
    const int* outer = L.A.outerIndexPtr();
    const int* inner = L.A.innerIndexPtr();
    const float* val = L.valSingle.data();
    const Real* invDiag = L.invDiag.data();
    const int* agg = L.agg.data();
    x.resize(n);
    Real* xp = x.data();
    const Real* bp = b.data();
    // Forward sweep from zero: only the entries left of the diagonal see values.
    const int* diag = L.diagPos.data();
    for (int i = 0; i < n; ++i) {
      Real r = bp[i];
      for (int k = outer[i]; k < diag[i]; ++k) {
        r -= val[k] * xp[inner[k]];
      }
      xp[i] = invDiag[i] * r;
    }
    // Residual, summed straight into the aggregates. The sweep left each row's lower part and
    // diagonal satisfied, so the residual is minus the upper part (a row with a diagonal entry).
    Real* rc = L.rc.data();
    L.rc.setZero();
    for (int i = 0; i < n; ++i) {
      const bool bHasDiag = diag[i] < outer[i + 1] && inner[diag[i]] == i && invDiag[i] != 0.0;
      Real r = 0.0;
      for (int k = bHasDiag ? diag[i] + 1 : outer[i]; k < outer[i + 1]; ++k) {
        r -= val[k] * xp[inner[k]];
      }
      rc[agg[i]] += bHasDiag ? r : r + bp[i];
    }
    coarseCorrection(l + 1, L.rc, L.ec);
    // Backward sweep with the coarse correction added on the way: entries left of the diagonal see
    // the corrected values of unknowns not yet reached, the others the unknown itself (corrected just
    // before) and the unknowns already swept. This saves a separate pass over x.
    const Real* ec = L.ec.data();
    for (int i = n - 1; i >= 0; --i) {
      xp[i] += ec[agg[i]];
      Real r = bp[i];
      for (int k = outer[i]; k < diag[i]; ++k) {
        const int j = inner[k];
        r -= val[k] * (xp[j] + ec[agg[j]]);
      }
      for (int k = diag[i]; k < outer[i + 1]; ++k) {
        r -= val[k] * xp[inner[k]];
      }
      xp[i] += invDiag[i] * r;
    }
  }

  /// x ~= A_l^-1 b on a coarse level: the exact solve on the coarsest, else up to two Krylov steps.
  void coarseCorrection(int l, const Vec& b, Vec& x)
  {
    if (l + 1 == static_cast<int>(levels.size())) {
      x = coarse.solve(b);
      return;
    }
    Level& C = levels[l];
    kcycle(l, b, C.c1);
    C.v1.noalias() = C.A * C.c1;
    const Real rho1 = C.c1.dot(C.v1);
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
    C.v2.noalias() = C.A * C.c2;
    const Real gamma = C.c2.dot(C.v1);
    const Real beta = C.c2.dot(C.v2);
    const Real alpha2 = C.c2.dot(C.r2);
    const Real rho2 = beta - gamma * gamma / rho1;
    if (!(rho2 > 0.0)) {
      x = (alpha1 / rho1) * C.c1;
      return;
    }
    x = (alpha1 / rho1 - gamma * alpha2 / (rho1 * rho2)) * C.c1 + (alpha2 / rho2) * C.c2;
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
  impl->A = A;
  impl->bSymmetric = bSymmetric;
  Eigen::VectorXd rowSums = A * Eigen::VectorXd::Ones(A.rows());
  Real maxDiag = A.rows() > 0 ? Eigen::VectorXd(A.diagonal()).cwiseAbs().maxCoeff() : 0.0;
  impl->bConstantNullSpace = A.rows() > 0 && rowSums.cwiseAbs().maxCoeff() <= NULL_SPACE_TOLERANCE * maxDiag;
  impl->build(A);
}

int AggregationMultigridSolver::numLevels() const { return static_cast<int>(impl->levels.size()); }

SparseLinearSolver::Result AggregationMultigridSolver::solve(const Eigen::VectorXd& b, Eigen::VectorXd& x,
                                                             Real relTol, int maxIter)
{
  Result res;
  const SpMat& A = impl->A;
  const Real bnorm = b.norm();
  if (bnorm == 0.0) {
    x.setZero();
    res.bConverged = true;
    return res;
  }
  if (x.size() != b.size()) {
    x = Vec::Zero(b.size());
  }
  Vec& r = impl->r;
  r.resize(b.size());
  r.noalias() = b - A * x;
  Real rnorm = r.norm();
  int it = 0;
  if (impl->bSymmetric) {
    // Flexible (Polak-Ribiere) conjugate gradients: the cycle is a slightly nonlinear preconditioner.
    // With z mean-free (or no null space), r_old.z = r.z + a q.z, so beta = -a q.z / rz.
    // Each step makes four passes over the vectors: q = A p with p.q; r and |r|; the cycle; r.z and q.z;
    // then x and p together (x takes the step along the old p before p is replaced).
    const int n = static_cast<int>(b.size());
    const int* outer = A.outerIndexPtr();
    const int* inner = A.innerIndexPtr();
    const Real* val = A.valuePtr();
    Vec& z = impl->z;
    Vec& p = impl->p;
    Vec& q = impl->q;
    q.resize(n);
    impl->precondition(r, z);
    p = z;
    Real rz = r.dot(z);
    while (rnorm > relTol * bnorm && it < maxIter) {
      Real pq = 0.0;
      for (int i = 0; i < n; ++i) {
        Real sum = 0.0;
        for (int k = outer[i]; k < outer[i + 1]; ++k) {
          sum += val[k] * p[inner[k]];
        }
        q[i] = sum;
        pq += p[i] * sum;
      }
      const Real a = rz / pq;
      Real rr = 0.0, rsum = 0.0;
      for (int i = 0; i < n; ++i) {
        const Real ri = r[i] - a * q[i];
        r[i] = ri;
        rr += ri * ri;
        rsum += ri;
      }
      if (impl->bConstantNullSpace) {
        r.array() -= rsum / n;
        rr = r.squaredNorm();
      }
      rnorm = std::sqrt(rr);
      ++it;
      if (rnorm <= relTol * bnorm) {
        x += a * p;
        break;
      }
      impl->precondition(r, z);
      Real rzNew = 0.0, qz = 0.0;
      for (int i = 0; i < n; ++i) {
        rzNew += r[i] * z[i];
        qz += q[i] * z[i];
      }
      const Real beta = -a * qz / rz;
      for (int i = 0; i < n; ++i) {
        x[i] += a * p[i];
        p[i] = z[i] + beta * p[i];
      }
      rz = rzNew;
    }
  } else {
    // Right-preconditioned BiCGSTAB.
    Vec rhat = r, p = Vec::Zero(b.size()), v = Vec::Zero(b.size()), y, s, zz, t;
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
      v = A * y;
      alpha = rho / rhat.dot(v);
      s = r - alpha * v;
      x += alpha * y;
      ++it;
      if (s.norm() <= relTol * bnorm) {
        r = s;
        rnorm = r.norm();
        break;
      }
      impl->precondition(s, zz);
      t = A * zz;
      Real tt = t.dot(t);
      omega = tt > 0.0 ? t.dot(s) / tt : 0.0;
      x += omega * zz;
      r = s - omega * t;
      rnorm = r.norm();
      if (omega == 0.0) {
        break;
      }
    }
  }
  res.iterations = it;
  r.noalias() = b - A * x;
  res.relativeResidual = r.norm() / bnorm;
  res.bConverged = res.relativeResidual <= relTol * 10.0;
  return res;
}
