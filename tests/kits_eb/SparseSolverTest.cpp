#include "AggregationMultigrid.h"

#include <Eigen/SparseLU>
#include <gtest/gtest.h>

#include <cmath>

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
};
}

class MultigridSolve : public ::testing::TestWithParam<SolverCase>
{
};

// The multigrid-preconditioned solve matches a direct solve, and its iteration count
// stays bounded as the grid is refined (the O(N) property the operators rely on).
TEST_P(MultigridSolve, MatchesDirectSolveWithBoundedIterations)
{
  const SolverCase& c = GetParam();
  for (int n : {32, 64, 128}) {
    std::vector<std::array<int, 3>> pos;
    SparseMatrixR A = gridMatrix(n, 1e-3, c.drift, pos);
    Eigen::VectorXd b(n * n);
    for (int i = 0; i < n * n; ++i) {
      b[i] = std::sin(0.37 * i) + 0.5;
    }
    AggregationMultigridSolver mg;
    mg.setGridHint(pos);
    mg.setMatrix(A, c.bSymmetric);
    EXPECT_GE(mg.numLevels(), n >= 64 ? 3 : 2);
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n * n);
    SparseLinearSolver::Result r = mg.solve(b, x, 1e-10, 200);
    EXPECT_TRUE(r.bConverged);
    EXPECT_LE(r.relativeResidual, 1e-9);
    EXPECT_GE(r.iterations, 1);
    EXPECT_LE(r.iterations, 25) << "n = " << n;
    Eigen::VectorXd xd = directSolve(A, b);
    EXPECT_LT((x - xd).norm() / xd.norm(), 1e-8);
  }
}

INSTANTIATE_TEST_SUITE_P(Matrices, MultigridSolve,
                         ::testing::Values(SolverCase{true, 0.0}, SolverCase{false, 0.3}));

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
