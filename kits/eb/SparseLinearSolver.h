#ifndef KORVEL_EB_SPARSELINEARSOLVER_H
#define KORVEL_EB_SPARSELINEARSOLVER_H

#include "SpaceDim.h"

#include <Eigen/Sparse>

#include <array>
#include <functional>
#include <vector>
#include <memory>

/// Row-major sparse matrix of an assembled operator.
using SparseMatrixR = Eigen::SparseMatrix<Real, Eigen::RowMajor, int>;

/**
 * Solves A x = b for one assembled matrix, set once and solved many times.
 * The operator classes see only this interface, so an O(N) method can take
 * the place of the Krylov solver without touching them.
 */
class SparseLinearSolver
{
public:
  struct Result
  {
    int iterations = 0;
    Real relativeResidual = 0.0; ///< ||b - A x|| / ||b||, recomputed from the answer
    /// relativeResidual is within 10 relTol: the iteration stops on its own running residual,
    /// which may drift from the recomputed one by round-off.
    bool bConverged = false;
  };
  virtual ~SparseLinearSolver() = default;
  /**
   * Optional hint given before setMatrix: for every unknown, the integer
   * position of its cell on the finest mesh (a coarse cell by its lowest
   * finest-mesh cell). Geometric methods use it; others ignore it.
   */
  virtual void setGridHint(const std::vector<std::array<int, 3>>& positions) { (void)positions; }
  /// Takes the matrix (copied or factorised as the method needs). bSymmetric: A is symmetric positive definite.
  virtual void setMatrix(const SparseMatrixR& A, bool bSymmetric) = 0;
  /**
   * Takes the matrix A = a diag(d) + c K. The caller keeps K and d alive and unchanged for as long
   * as the solver uses this matrix, so a solver may read them where they are instead of keeping a
   * copy of its own. By default A is formed and passed to setMatrix.
   */
  virtual void setShiftedMatrix(const SparseMatrixR& K, Real c, const Eigen::VectorXd& d, Real a, bool bSymmetric);
  /// Solves from the initial guess in x to relative residual relTol, at most maxIter iterations.
  virtual Result solve(const Eigen::VectorXd& b, Eigen::VectorXd& x, Real relTol, int maxIter) = 0;
  /// The heap bytes the solver holds for its matrix, hierarchy and work vectors (0: not reported).
  virtual std::size_t memoryBytes() const { return 0; }
};

/// The matrix a diag(d) + c K.
SparseMatrixR shiftedMatrix(const SparseMatrixR& K, Real c, const Eigen::VectorXd& d, Real a);

/// Makes the solver used for every new matrix; replaceable as a whole.
using SparseLinearSolverMaker = std::function<std::unique_ptr<SparseLinearSolver>()>;

/**
 * Preconditioned Krylov solver: conjugate gradients with incomplete Cholesky
 * for symmetric positive definite matrices, BiCGSTAB with incomplete LU
 * (threshold dropping) otherwise.
 */
class KrylovSparseSolver : public SparseLinearSolver
{
public:
  KrylovSparseSolver();
  ~KrylovSparseSolver() override;
  void setMatrix(const SparseMatrixR& A, bool bSymmetric) override;
  Result solve(const Eigen::VectorXd& b, Eigen::VectorXd& x, Real relTol, int maxIter) override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

/// The solver maker in force (by default the multigrid-preconditioned Krylov solver, AggregationMultigridSolver).
SparseLinearSolverMaker& defaultSparseSolverMaker();

#endif
