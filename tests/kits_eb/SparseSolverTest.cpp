#include "AggregationMultigrid.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseLU>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>

namespace
{
/// Five-point (2D) matrix of -Lap + shift on an n x n grid, with an optional first-order drift making it nonsymmetric.
SparseMatrixR gridMatrix(int n, Real shift, Real drift, std::vector<std::array<int, 3>>& pos)
{
  std::vector<Eigen::Triplet<Real>> t;
  pos.assign(n * n, {0, 0, 0});
  auto id = [n](int i, int j) { return i + n * j; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      int r = id(i, j);
      pos[r] = {i, j, 0};
      Real diag = shift;
      const int nb[4][2] = {{i - 1, j}, {i + 1, j}, {i, j - 1}, {i, j + 1}};
      for (int k = 0; k < 4; ++k) {
        diag += 1.0;
        if (nb[k][0] < 0 || nb[k][0] >= n || nb[k][1] < 0 || nb[k][1] >= n) {
          diag += 1.0; // value zero on the boundary, half a cell away
          continue;
        }
        Real w = -1.0 + (k == 0 ? -drift : (k == 1 ? drift : 0.0));
        t.emplace_back(r, id(nb[k][0], nb[k][1]), w);
      }
      t.emplace_back(r, r, diag);
    }
  }
  SparseMatrixR A(n * n, n * n);
  A.setFromTriplets(t.begin(), t.end());
  return A;
}

Eigen::VectorXd directSolve(const SparseMatrixR& A, const Eigen::VectorXd& b)
{
  Eigen::SparseMatrix<Real> C = A;
  Eigen::SparseLU<Eigen::SparseMatrix<Real>> lu(C);
  return lu.solve(b);
}

struct SolverCase
{
  bool bSymmetric;
  Real drift;
  int maxIterations; ///< to a relative residual of 1e-10, with a little room
};

void PrintTo(const SolverCase& c, std::ostream* os)
{
  *os << (c.bSymmetric ? "symmetric" : "nonsymmetric") << ", drift " << c.drift;
}
}

class MultigridSolve : public ::testing::TestWithParam<SolverCase>
{
};

// The multigrid-preconditioned solve matches a direct solve, and its iteration count
// stays bounded as the grid is refined (the O(N) property the operators rely on).
TEST_P(MultigridSolve, MatchesDirectSolveWithBoundedIterations)
{
  const SolverCase& c = GetParam();
  for (int n : {16, 32, 64}) {
    std::vector<std::array<int, 3>> pos;
    SparseMatrixR A = gridMatrix(n, 1e-3, c.drift, pos);
    Eigen::VectorXd b(n * n);
    for (int i = 0; i < n * n; ++i) {
      b[i] = std::sin(0.37 * i) + 0.5;
    }
    AggregationMultigridSolver mg;
    mg.setGridHint(pos);
    mg.setMatrix(A, c.bSymmetric);
    EXPECT_GE(mg.numLevels(), n >= 64 ? 3 : (n >= 32 ? 2 : 1));
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n * n);
    SparseLinearSolver::Result r = mg.solve(b, x, 1e-10, 200);
    EXPECT_TRUE(r.bConverged);
    EXPECT_LE(r.relativeResidual, 1e-9);
    EXPECT_GE(r.iterations, 1);
    EXPECT_LE(r.iterations, c.maxIterations) << "n = " << n << ": a weaker cycle than before";
    Eigen::VectorXd xd = directSolve(A, b);
    EXPECT_LT((x - xd).norm() / xd.norm(), 1e-8);
  }
}

INSTANTIATE_TEST_SUITE_P(Matrices, MultigridSolve,
                         ::testing::Values(SolverCase{true, 0.0, 16}, SolverCase{false, 0.3, 8}),
                         [](const ::testing::TestParamInfo<SolverCase>& info) {
                           return std::string(info.param.bSymmetric ? "Symmetric" : "NonsymmetricWithDrift");
                         });

// A nonsymmetric matrix given as a diag(d) + c K in the solver's own numbering is read from the
// caller's K and d: the answer is that of the matrix formed and copied, in as many iterations, and
// the solver keeps less than a copy of K. Numbered otherwise, the solver keeps its own copy in its
// numbering and still solves.
TEST(ShiftedMatrix, ReadsTheCallersMatrixWithTheSameAnswer)
{
  std::vector<std::array<int, 3>> pos;
  const SparseMatrixR K = gridMatrix(64, 0.0, 0.3, pos);
  const int n = static_cast<int>(K.rows());
  Eigen::VectorXd d(n), b(n);
  for (int i = 0; i < n; ++i) {
    d[i] = 1.0 + 0.5 * std::sin(0.3 * i) * std::sin(0.3 * i);
    b[i] = std::cos(0.21 * i) + 0.2;
  }
  const Real a = 0.05, c = 0.7;
  const SparseMatrixR A = shiftedMatrix(K, c, d, a);
  const Eigen::VectorXd xd = directSolve(A, b);

  AggregationMultigridSolver formed, shifted;
  formed.setGridHint(pos);
  formed.setMatrix(A, false);
  shifted.setGridHint(pos);
  shifted.setShiftedMatrix(K, c, d, a, false);
  Eigen::VectorXd xf = Eigen::VectorXd::Zero(n), xs = Eigen::VectorXd::Zero(n);
  const SparseLinearSolver::Result rf = formed.solve(b, xf, 1e-10, 100);
  const SparseLinearSolver::Result rs = shifted.solve(b, xs, 1e-10, 100);
  EXPECT_TRUE(rs.bConverged);
  EXPECT_NEAR(rs.relativeResidual, (b - A * xs).norm() / b.norm(), 1e-13);
  EXPECT_EQ(rs.iterations, rf.iterations);
  EXPECT_LT((xs - xd).norm() / xd.norm(), 1e-8);
  EXPECT_LT((xs - xf).norm() / xf.norm(), 1e-9);
  const std::size_t copyOfK = static_cast<std::size_t>(K.nonZeros()) * (sizeof(Real) + sizeof(int));
  EXPECT_LE(shifted.memoryBytes() + copyOfK, formed.memoryBytes());

  // The unknowns in reverse order: the solver renumbers them and keeps its own matrix.
  std::vector<std::array<int, 3>> reversed(pos.rbegin(), pos.rend());
  Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> flip(n);
  for (int i = 0; i < n; ++i) {
    flip.indices()[i] = n - 1 - i;
  }
  const SparseMatrixR Kr = flip * K * flip.transpose();
  const Eigen::VectorXd dr = flip * d, br = flip * b;
  AggregationMultigridSolver other;
  other.setGridHint(reversed);
  other.setShiftedMatrix(Kr, c, dr, a, false);
  Eigen::VectorXd xr = Eigen::VectorXd::Zero(n);
  const SparseLinearSolver::Result rr = other.solve(br, xr, 1e-10, 100);
  EXPECT_TRUE(rr.bConverged);
  EXPECT_LT((flip.transpose() * xr - xd).norm() / xd.norm(), 1e-8);
  EXPECT_GE(other.memoryBytes(), shifted.memoryBytes() + copyOfK);
}

// Without a grid hint the hierarchy comes from the matrix graph and still solves.
TEST(MultigridSolveWithoutHint, GraphAggregationConverges)
{
  std::vector<std::array<int, 3>> pos;
  SparseMatrixR A = gridMatrix(48, 1e-3, 0.0, pos);
  Eigen::VectorXd b = Eigen::VectorXd::Ones(48 * 48);
  AggregationMultigridSolver mg;
  mg.setMatrix(A, true);
  Eigen::VectorXd x = Eigen::VectorXd::Zero(b.size());
  SparseLinearSolver::Result r = mg.solve(b, x, 1e-10, 300);
  EXPECT_TRUE(r.bConverged);
  EXPECT_LT((x - directSolve(A, b)).norm() / x.norm(), 1e-8);
}

// The Krylov solver with incomplete factorisations gives the same answers.
TEST(KrylovSolve, MatchesDirectSolve)
{
  for (Real drift : {0.0, 0.3}) {
    std::vector<std::array<int, 3>> pos;
    SparseMatrixR A = gridMatrix(40, 1e-3, drift, pos);
    Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(40 * 40, -1.0, 2.0);
    KrylovSparseSolver k;
    k.setMatrix(A, drift == 0.0);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(b.size());
    SparseLinearSolver::Result r = k.solve(b, x, 1e-11, 1000);
    EXPECT_TRUE(r.bConverged);
    EXPECT_LT((x - directSolve(A, b)).norm() / x.norm(), 1e-8);
  }
}

namespace
{
using Pos3 = std::array<int, 3>;

/// A symmetric positive definite test matrix with the mesh position of each unknown.
struct GridSystem
{
  SparseMatrixR A;
  std::vector<Pos3> pos;
};

/**
 * The cells of an n x n (x n) grid inside a ball, coupled to their face neighbours with
 * coefficients that vary from face to face (so rows differ, as at an embedded boundary), plus a
 * mass term; with bDiagonal also to the neighbours across edges (couplings of equal colour).
 */
GridSystem ballSystem(int n, int dim, bool bDiagonal, unsigned seed)
{
  GridSystem g;
  std::map<Pos3, int> id;
  const Real c = 0.5 * (n - 1), radius = 0.45 * n;
  for (int k = 0; k < (dim == 3 ? n : 1); ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const Real dz = dim == 3 ? k - c : 0.0;
        if ((i - c) * (i - c) + (j - c) * (j - c) + dz * dz <= radius * radius) {
          id[{i, j, k}] = static_cast<int>(g.pos.size());
          g.pos.push_back({i, j, k});
        }
      }
    }
  }
  // A face coefficient from the two cells' positions, symmetric in them.
  auto coefficient = [seed](const Pos3& a, const Pos3& b) {
    unsigned h = seed;
    for (int d = 0; d < 3; ++d) {
      h = h * 2654435761u + static_cast<unsigned>(std::min(a[d], b[d]) * 31 + std::max(a[d], b[d]) * 7);
    }
    return 0.5 + (h % 1000) / 1000.0;
  };
  std::vector<Eigen::Triplet<Real>> t;
  for (std::size_t r = 0; r < g.pos.size(); ++r) {
    const Pos3& p = g.pos[r];
    Real diag = 0.05 + 0.01 * (r % 7);
    for (int dk = -1; dk <= 1; ++dk) {
      for (int dj = -1; dj <= 1; ++dj) {
        for (int di = -1; di <= 1; ++di) {
          const int dist = std::abs(di) + std::abs(dj) + std::abs(dk);
          if (dist == 0 || (dim == 2 && dk != 0) || (dist > 1 && !(bDiagonal && dist == 2))) {
            continue;
          }
          auto it = id.find({p[0] + di, p[1] + dj, p[2] + dk});
          if (it == id.end()) {
            continue;
          }
          const Real w = coefficient(p, it->first) * (dist == 1 ? 1.0 : 0.25);
          t.emplace_back(static_cast<int>(r), it->second, -w);
          diag += w;
        }
      }
    }
    t.emplace_back(static_cast<int>(r), static_cast<int>(r), diag);
  }
  const int m = static_cast<int>(g.pos.size());
  g.A.resize(m, m);
  g.A.setFromTriplets(t.begin(), t.end());
  return g;
}

/// The same system with its unknowns in a shuffled order (matrix and positions alike).
GridSystem shuffled(const GridSystem& g, unsigned seed)
{
  const int m = static_cast<int>(g.pos.size());
  std::vector<int> perm(m);
  for (int i = 0; i < m; ++i) {
    perm[i] = i;
  }
  unsigned s = seed;
  for (int i = m - 1; i > 0; --i) {
    s = s * 1664525u + 1013904223u;
    std::swap(perm[i], perm[s % (i + 1)]);
  }
  GridSystem h;
  h.pos.resize(m);
  std::vector<Eigen::Triplet<Real>> t;
  for (int i = 0; i < m; ++i) {
    h.pos[perm[i]] = g.pos[i];
    for (SparseMatrixR::InnerIterator it(g.A, i); it; ++it) {
      t.emplace_back(perm[i], perm[it.col()], it.value());
    }
  }
  h.A.resize(m, m);
  h.A.setFromTriplets(t.begin(), t.end());
  return h;
}

struct LayoutCase
{
  const char* name;
  int n;
  int dim;
  bool bDiagonal;
  bool bShuffle;
  bool bHint;
  int maxIterations; ///< to a relative residual of 1e-10, with a little room
};

std::ostream& operator<<(std::ostream& os, const LayoutCase& c) { return os << c.name; }

/// The solution by a sparse Cholesky factorisation (the test matrices are symmetric positive definite).
Eigen::VectorXd choleskySolve(const SparseMatrixR& A, const Eigen::VectorXd& b)
{
  Eigen::SparseMatrix<Real> C = A;
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<Real>> ldlt(C);
  return ldlt.solve(b);
}

Real relativeResidual(const SparseMatrixR& A, const Eigen::VectorXd& b, const Eigen::VectorXd& x)
{
  return (b - A * x).norm() / b.norm();
}
}

class MultigridLayouts : public ::testing::TestWithParam<LayoutCase>
{
protected:
  GridSystem system() const
  {
    const LayoutCase& c = GetParam();
    GridSystem g = ballSystem(c.n, c.dim, c.bDiagonal, 17u);
    return c.bShuffle ? shuffled(g, 5u) : g;
  }
  /// The solver set up for the case's system (with the mesh positions if the case has them).
  void prepare(AggregationMultigridSolver& mg, GridSystem& g, Eigen::VectorXd& b) const
  {
    g = system();
    b = rhs(static_cast<int>(g.pos.size()));
    if (GetParam().bHint) {
      mg.setGridHint(g.pos);
    }
    mg.setMatrix(g.A, true);
  }
  Eigen::VectorXd rhs(int m) const
  {
    Eigen::VectorXd b(m);
    for (int i = 0; i < m; ++i) {
      b[i] = std::cos(0.11 * i) + 0.3;
    }
    return b;
  }
};

// Every layout and numbering of the symmetric solver (red-black rows with distinct entries, rows
// with more neighbours than the fixed places, unknowns given in any order, no mesh positions)
// gives the direct solution in the caller's numbering, and reports its true residual.
TEST_P(MultigridLayouts, SolveMatchesDirectSolveAndReportsTheTrueResidual)
{
  GridSystem g;
  Eigen::VectorXd b;
  AggregationMultigridSolver mg;
  prepare(mg, g, b);
  ASSERT_GE(mg.numLevels(), 2);
  Eigen::VectorXd x = Eigen::VectorXd::Zero(b.size());
  SparseLinearSolver::Result r = mg.solve(b, x, 1e-10, 100);
  EXPECT_TRUE(r.bConverged);
  EXPECT_LE(r.relativeResidual, 1e-10);
  EXPECT_NEAR(r.relativeResidual, relativeResidual(g.A, b, x), 1e-13);
  EXPECT_LE(r.iterations, GetParam().maxIterations) << "a weaker cycle than before";
  const Eigen::VectorXd xd = choleskySolve(g.A, b);
  EXPECT_LT((x - xd).norm() / xd.norm(), 1e-8);
}

// Started from the answer the solve stops at once and keeps it; started from another guess it
// still converges; stopped early it says so, with the residual of the answer it returns.
TEST_P(MultigridLayouts, InitialGuessAndIterationLimit)
{
  GridSystem g;
  Eigen::VectorXd b;
  AggregationMultigridSolver mg;
  prepare(mg, g, b);
  const Eigen::VectorXd xd = choleskySolve(g.A, b);

  Eigen::VectorXd x = xd;
  SparseLinearSolver::Result r = mg.solve(b, x, 1e-8, 100);
  EXPECT_EQ(r.iterations, 0);
  EXPECT_TRUE(r.bConverged);
  EXPECT_EQ(x, xd);

  x = Eigen::VectorXd::LinSpaced(b.size(), -3.0, 5.0);
  r = mg.solve(b, x, 1e-10, 100);
  EXPECT_TRUE(r.bConverged);
  EXPECT_LT((x - xd).norm() / xd.norm(), 1e-8);

  x = Eigen::VectorXd::Zero(b.size());
  r = mg.solve(b, x, 1e-12, 1);
  EXPECT_EQ(r.iterations, 1);
  EXPECT_FALSE(r.bConverged);
  EXPECT_NEAR(r.relativeResidual, relativeResidual(g.A, b, x), 1e-13);
  EXPECT_LT(r.relativeResidual, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
  Systems, MultigridLayouts,
  ::testing::Values(LayoutCase{"RedBlack3D", 20, 3, false, false, true, 17},
                    LayoutCase{"RedBlack3DShuffled", 20, 3, false, true, true, 17},
                    LayoutCase{"EdgeNeighbours3D", 16, 3, true, false, true, 14},
                    LayoutCase{"EdgeNeighbours2DShuffled", 48, 2, true, true, true, 15},
                    LayoutCase{"RedBlack2D", 64, 2, false, false, true, 16},
                    LayoutCase{"NoPositions3D", 16, 3, false, false, false, 18},
                    LayoutCase{"NoPositions3DShuffled", 16, 3, false, true, false, 20}),
  [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// A system small enough for the coarsest level alone is solved by its factorisation.
TEST(MultigridSmallSystem, OneLevelSolvesExactly)
{
  GridSystem g = ballSystem(8, 2, false, 3u);
  Eigen::VectorXd b = Eigen::VectorXd::Ones(static_cast<int>(g.pos.size()));
  AggregationMultigridSolver mg;
  mg.setGridHint(g.pos);
  mg.setMatrix(g.A, true);
  EXPECT_EQ(mg.numLevels(), 1);
  Eigen::VectorXd x = Eigen::VectorXd::Zero(b.size());
  SparseLinearSolver::Result r = mg.solve(b, x, 1e-12, 10);
  EXPECT_TRUE(r.bConverged);
  EXPECT_LE(r.iterations, 2);
  EXPECT_LT((x - choleskySolve(g.A, b)).norm() / x.norm(), 1e-10);
}

// A zero right-hand side gives a zero answer of its size, whatever x held.
TEST(MultigridZeroRhs, GivesZeroOfTheRightSize)
{
  GridSystem g = ballSystem(20, 2, false, 3u);
  AggregationMultigridSolver mg;
  mg.setGridHint(g.pos);
  mg.setMatrix(g.A, true);
  Eigen::VectorXd x = Eigen::VectorXd::Ones(3);
  SparseLinearSolver::Result r = mg.solve(Eigen::VectorXd::Zero(g.A.rows()), x, 1e-10, 10);
  EXPECT_TRUE(r.bConverged);
  EXPECT_EQ(x.size(), g.A.rows());
  EXPECT_EQ(x.norm(), 0.0);
}

// An empty system (a volume without unknowns) is accepted and solved trivially.
TEST(MultigridEmptySystem, SolvesTrivially)
{
  AggregationMultigridSolver mg;
  mg.setGridHint({});
  mg.setMatrix(SparseMatrixR(0, 0), true);
  Eigen::VectorXd x;
  SparseLinearSolver::Result r = mg.solve(Eigen::VectorXd(), x, 1e-10, 10);
  EXPECT_TRUE(r.bConverged);
  EXPECT_EQ(x.size(), 0);
}
