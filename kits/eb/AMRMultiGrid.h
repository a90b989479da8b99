#ifndef KORVEL_EB_AMRMULTIGRID_H
#define KORVEL_EB_AMRMULTIGRID_H

#include "EBAMRPoissonOpFactory.h"

/// Base of the solvers the AMR solver may use on its coarsest level.
template <class T>
class LinearSolver
{
public:
  virtual ~LinearSolver() = default;
};

/// The bottom solver the callers name; the assembled solve needs no separate bottom solver.
template <class T>
class BiCGStabSolver : public LinearSolver<T>
{
};

/**
 * Solves L phi = rhs on the composite AMR grid of an operator factory to a
 * relative residual tolerance. The solve runs on the factory's assembled
 * system through the replaceable sparse solver (SparseLinearSolver).
 * define takes shared ownership of that system: the factory may be released
 * once the solver is defined. Only T = LevelData<EBCellFAB> is supported.
 */
template <class T>
class AMRMultiGrid
{
public:
  using LevelPtrs = Vector<T*>;

  void define(const ProblemDomain& coarseDomain, AMRLevelOpFactory<T>& factory, LinearSolver<T>* bottomSolver,
              int numLevels);
  /**
   * What changes results: eps, the relative residual ||b - A x|| / ||b|| at which a solve (and
   * every step of an EBBackwardEuler over this solver) stops, and maxIter, the largest number of
   * iterations of the sparse solver; a solve that reaches it without meeting eps returns its last
   * iterate with bConverged false. eps must be positive and maxIter at least 1.
   *
   * What has no effect in this solver, accepted so that callers written for a geometric
   * multigrid run unchanged: the smoothing counts (preSmooth, postSmooth, bottomSmooth), the
   * cycles per iteration (numMG), the hang threshold and the norm threshold. The sparse solver
   * fixes its own cycle (see AggregationMultigridSolver). Likewise without effect: the bottom
   * solver given to define, the levels passed to init and solve (all levels of the factory are
   * solved together), and the operator factory's numPreCondIters and relaxType.
   */
  void setSolverParameters(int preSmooth, int postSmooth, int bottomSmooth, int numMG, int maxIter, Real eps,
                           Real hang, Real normThresh);
  void init(const LevelPtrs& phi, const LevelPtrs& rhs, int lmax, int lbase);
  /// Solves for levels lbase..lmax (all levels of the factory are solved together).
  SparseLinearSolver::Result solve(LevelPtrs& phi, const LevelPtrs& rhs, int lmax, int lbase, bool zeroPhi = true,
                                   bool forceHomogeneous = false);
  /// The assembled operator the solver runs on (shared with the factory that made it).
  EBPoissonSystem& system() const;
  Real tolerance() const { return eps; }
  int maxIterations() const { return maxIter; }

  /// 0 silent; 3 or more prints one line per solve on pout.
  int m_verbosity = 0;

private:
  RefCountedPtr<EBPoissonSystem> op;
  int maxIter = 400;
  Real eps = 1.0e-9;
};

/**
 * One implicit (backward) Euler step of alpha kappa du/dt = beta kappa Lap u + src
 * over the composite grid, with the conditions at EBAMRPoissonOp::s_time.
 * The integrator shares ownership of the solver and of the factory's assembled
 * system: neither the factory nor any other holder need outlive it.
 */
class EBBackwardEuler
{
public:
  EBBackwardEuler(const RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>>& solver,
                  AMRLevelOpFactory<LevelData<EBCellFAB>>& factory, const ProblemDomain& coarseDomain,
                  const Vector<int>& refRatio, int numLevels = -1, int verbosity = 3);
  /// With kappaWeighted the old values and the source already carry the factor kappa.
  SparseLinearSolver::Result oneStep(Vector<LevelData<EBCellFAB>*>& phiNew, Vector<LevelData<EBCellFAB>*>& phiOld,
                                     Vector<LevelData<EBCellFAB>*>& src, const Real& dt, int lbase, int lmax,
                                     bool zeroPhi = true, bool kappaWeighted = false);

private:
  RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> solver;
  RefCountedPtr<EBPoissonSystem> op;

  int verbosity;
};

#endif
