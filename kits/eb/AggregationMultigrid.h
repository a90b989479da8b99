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
 * greedily by matrix neighbours). Coarsening stops below a few dozen
 * unknowns, where a dense LU factorisation solves exactly. With mesh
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
 * Other matrices: aggregation with a Galerkin coarse matrix P^T A P. The
 * prolongations are smoothed once by damped Jacobi, P = (I - 4/(3 rho) D^-1 A) P0,
 * rho the spectral radius of D^-1 A (its Gershgorin bound), except the first
 * one of a composite grid (told by the coarse cells left alone in their
 * aggregates): it brings the fine cells to the size of the coarse ones and is
 * kept plain, P0 with its correction weighted twice, so that the coarse matrix
 * keeps the fine stencil's sparsity. One V-cycle with
 * forward and backward Gauss-Seidel preconditions BiCGSTAB. The cycle reads the
 * prolongations and the coarse matrices in single precision and applies the
 * restriction as the prolongation's transpose; only the finest matrix, which
 * BiCGSTAB multiplies by, is read in double precision. Given as a diag(d) + c K
 * (setShiftedMatrix) in the solver's own numbering, it is read from the
 * caller's K and d instead of a copy.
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
  void setShiftedMatrix(const SparseMatrixR& K, Real c, const Eigen::VectorXd& d, Real a, bool bSymmetric) override;
  Result solve(const Eigen::VectorXd& b, Eigen::VectorXd& x, Real relTol, int maxIter) override;
  /// Number of levels of the hierarchy (for tests and reports).
  int numLevels() const;
  std::size_t memoryBytes() const override;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

#endif
