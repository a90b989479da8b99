#ifndef KORVEL_EB_AGGREGATIONMULTIGRID_H
#define KORVEL_EB_AGGREGATIONMULTIGRID_H

#include "SparseLinearSolver.h"

#include <memory>
#include <vector>

/**
 * Multigrid of O(N) cost per iteration for the assembled cell-centred
 * operators, used as the preconditioner of conjugate gradients (symmetric
 * positive definite matrices) or BiCGSTAB (others).
 *
 * Hierarchy: the unknowns of each level are grouped into aggregates of 2^D
 * neighbouring cells by their mesh positions (the grid hint; without it,
 * greedily by matrix neighbours). Coarsening stops below a few hundred
 * unknowns, where a sparse LU factorisation solves exactly. With mesh
 * positions the solver numbers the unknowns of every level plane by plane,
 * row by row, so that a cell's neighbours lie close to it in every vector.
 *
 * Symmetric positive definite matrices: plain aggregation. The coarse matrix
 * sums the couplings between aggregates (P^T A P for the piecewise constant P),
 * so it keeps the sparsity of the fine stencil. The cycle is forward
 * Gauss-Seidel, the restricted residual, a coarse correction of up to two
 * flexible conjugate-gradient steps on the coarse level (each preconditioned
 * by the same cycle there), prolongation and backward Gauss-Seidel; its sweeps
 * read the matrix entries in single precision. A level whose couplings all
 * join cells of different colour in the red-black pattern (a cell and its
 * face neighbours, as in the cell-centred stencils) is numbered red first and
 * swept red-black: no unknown then waits for the one before it, and rows with
 * equal entries share them, so a sweep streams little more than the vectors.
 * Other levels keep a cell's neighbours in fixed places per row and sweep in
 * plane order. The outer solver is flexible conjugate gradients in double
 * precision, three passes over the finest level per step.
 *
 * Other matrices: smoothed aggregation. The piecewise constant prolongation is
 * smoothed once by damped Jacobi, P = (I - 4/(3 rho) D^-1 A) P0, rho the
 * spectral radius of D^-1 A (its Gershgorin bound); the coarse matrix is
 * P^T A P; one V-cycle with forward and backward Gauss-Seidel preconditions BiCGSTAB.
 * The cycle reads the prolongations and the coarse matrices in single precision
 * and applies the restriction as the prolongation's transpose; only the finest
 * matrix, which BiCGSTAB multiplies by, is kept in double precision.
 * Couplings of a coarse matrix far weaker than its diagonals are lumped onto the
 * diagonal (row sums kept): the smoothed products fill coarse rows with them.
 * The number of Krylov iterations to a fixed relative tolerance stays nearly
 * constant as the mesh is refined.
 */
class AggregationMultigridSolver : public SparseLinearSolver
{
public:
  AggregationMultigridSolver();
  ~AggregationMultigridSolver() override;
  void setGridHint(const std::vector<std::array<int, 3>>& positions) override;
  void setMatrix(const SparseMatrixR& A, bool bSymmetric) override;
  Result solve(const Eigen::VectorXd& b, Eigen::VectorXd& x, Real relTol, int maxIter) override;
  /// Number of levels of the hierarchy (for tests and reports).
  int numLevels() const;
  std::size_t memoryBytes() const override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

#endif
