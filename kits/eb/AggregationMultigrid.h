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
 * Hierarchy (smoothed aggregation): the unknowns of each level are grouped
 * into aggregates of 2^D neighbouring cells by their mesh positions (the grid
 * hint; without it, greedily by matrix neighbours). The tentative
 * prolongation P0 is piecewise constant over the aggregates; it is smoothed
 * once by damped Jacobi, P = (I - 4/(3 rho) D^-1 A) P0, rho the spectral
 * radius of D^-1 A (its Gershgorin bound), and the coarse matrix is the Galerkin
 * product P^T A P. Coarsening stops below a few hundred unknowns, where a
 * sparse LU factorisation solves exactly.
 *
 * Cycle: one V-cycle with a forward Gauss-Seidel sweep before and a
 * backward sweep after the coarse correction: a symmetric cycle, so it is a
 * valid CG preconditioner.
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

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

#endif
