/*
 * Provides the shifted-matrix helper, a Krylov solver and the maker of the default solver.
 * setMatrix copies and compresses the matrix, then prepares either conjugate gradients with
 * incomplete Cholesky or BiCGSTAB with incomplete LU. solve must come after setMatrix, uses the
 * method chosen there, and judges convergence from the residual recomputed from the returned
 * answer.
 */
#include "SparseLinearSolver.h"

#include "AggregationMultigrid.h"

#include <Eigen/IterativeLinearSolvers>

namespace
{
using SparseMatrixC = Eigen::SparseMatrix<Real, Eigen::ColMajor, int>;
}

void SparseLinearSolver::setShiftedMatrix(const SparseMatrixR& K, Real c, const Eigen::VectorXd& d, Real a,
                                          bool bSymmetric)
{
  setMatrix(shiftedMatrix(K, c, d, a), bSymmetric);
}

SparseMatrixR shiftedMatrix(const SparseMatrixR& K, Real c, const Eigen::VectorXd& d, Real a)
{
  // c K is formed first, then a d_i is added to each diagonal entry. coeffRef inserts a diagonal
  // entry that K lacks, so d must hold one value per row.
  SparseMatrixR A = K * c;
  for (Eigen::Index i = 0; i < A.rows(); ++i) {
    A.coeffRef(i, i) += a * d[i];
  }
  // Compresses the storage again after any diagonal insertions.
  A.makeCompressed();
  return A;
}

struct KrylovSparseSolver::Impl
{
  bool bSymmetric = false;
  SparseMatrixC A;
  // Lower | Upper makes conjugate gradients use the whole stored matrix rather than one triangle.
  Eigen::ConjugateGradient<SparseMatrixC, Eigen::Lower | Eigen::Upper, Eigen::IncompleteCholesky<Real>> cg;
  Eigen::BiCGSTAB<SparseMatrixC, Eigen::IncompleteLUT<Real>> bicg;
};

KrylovSparseSolver::KrylovSparseSolver() : impl(new Impl) {}
KrylovSparseSolver::~KrylovSparseSolver() = default;

void KrylovSparseSolver::setMatrix(const SparseMatrixR& A, bool bSymmetric)
{
  impl->bSymmetric = bSymmetric;
  impl->A = A;
  impl->A.makeCompressed();
  if (bSymmetric) {
    impl->cg.compute(impl->A);
  } else {
    // The drop tolerance and fill factor are set before compute because they shape the incomplete
    // factorisation it builds.
    impl->bicg.preconditioner().setDroptol(1e-4);
    impl->bicg.preconditioner().setFillfactor(10);
    impl->bicg.compute(impl->A);
  }
}

SparseLinearSolver::Result KrylovSparseSolver::solve(const Eigen::VectorXd& b, Eigen::VectorXd& x, Real relTol,
                                                     int maxIter)
{
  Result r;
  // A zero right-hand side has the zero solution; it is returned without iterating, with 0
  // iterations and residual 0.
  if (b.norm() == 0.0) {
    x.setZero();
    r.bConverged = true;
    return r;
  }
  if (impl->bSymmetric) {
    impl->cg.setTolerance(relTol);
    impl->cg.setMaxIterations(maxIter);
    // The iteration starts from the guess the caller passed in x.
    x = impl->cg.solveWithGuess(b, x);
    r.iterations = static_cast<int>(impl->cg.iterations());
  } else {
    impl->bicg.setTolerance(relTol);
    impl->bicg.setMaxIterations(maxIter);
    x = impl->bicg.solveWithGuess(b, x);
    r.iterations = static_cast<int>(impl->bicg.iterations());
  }
  // Recomputed with the stored matrix, so it does not depend on the iteration's own residual
  // estimate.
  r.relativeResidual = (b - impl->A * x).norm() / b.norm();
  r.bConverged = r.relativeResidual <= relTol * 10.0;
  return r;
}

SparseLinearSolverMaker& defaultSparseSolverMaker()
{
  // Created once on first use; returning a reference lets callers replace the maker for all later
  // matrices.
  static SparseLinearSolverMaker maker = [] {
    return std::unique_ptr<SparseLinearSolver>(new AggregationMultigridSolver());
  };
  return maker;
}
