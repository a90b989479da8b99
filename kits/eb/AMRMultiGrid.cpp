/*
 * Runs the AMR solver and the backward Euler integrator for EB cell data on the assembled
 * EBPoissonSystem of an EBAMRPoissonOpFactory. Both define and the EBBackwardEuler constructor
 * take a shared pointer to that system, and either stops the program if given any other factory
 * type. setSolverParameters keeps only the iteration limit and the tolerance. solve and oneStep
 * pass these to the system and ignore the level range arguments. system() must not be called
 * before define.
 */
#include "AMRMultiGrid.h"

#include "MayDay.h"
#include "parstream.h"

namespace
{
// Prints one line per solve: the iteration count and the relative residual, with "(not converged)"
// added when the solver stopped before reaching the tolerance.
void report(const char* what, const SparseLinearSolver::Result& r)
{
  pout() << what << ": iterations " << r.iterations << ", relative residual " << r.relativeResidual
         << (r.bConverged ? "" : " (not converged)") << std::endl;
}
}

template <>
EBPoissonSystem& AMRMultiGrid<LevelData<EBCellFAB>>::system() const
{
  // op stays null until define succeeds, so any solve before define stops here instead of
  // dereferencing null.
  if (op.isNull()) {
    MayDay::Error("AMRMultiGrid: solver used before define");
  }
  return *op;
}

template <>
void AMRMultiGrid<LevelData<EBCellFAB>>::define(const ProblemDomain&, AMRLevelOpFactory<LevelData<EBCellFAB>>& f,
                                                LinearSolver<LevelData<EBCellFAB>>*, int)
{
  auto* opFactory = dynamic_cast<EBAMRPoissonOpFactory*>(&f);
  if (!opFactory) {
    MayDay::Error("AMRMultiGrid::define: the operator factory must be an EBAMRPoissonOpFactory");
  }
  op = opFactory->systemPtr();
}

template <>
void AMRMultiGrid<LevelData<EBCellFAB>>::setSolverParameters(int, int, int, int, int iters, Real tol, Real, Real)
{
  if (iters < 1) {
    MayDay::Error("AMRMultiGrid::setSolverParameters: the iteration limit must be at least 1");
  }
  // Written as a negated comparison so that a NaN tolerance is rejected too, since NaN > 0 is
  // false.
  if (!(tol > 0.0)) {
    MayDay::Error("AMRMultiGrid::setSolverParameters: the tolerance must be positive");
  }
  maxIter = iters;
  eps = tol;
}

template <>
void AMRMultiGrid<LevelData<EBCellFAB>>::init(const LevelPtrs&, const LevelPtrs&, int, int)
{
  // Called only for its check that define has run; init does nothing else.
  system();
}

template <>
SparseLinearSolver::Result AMRMultiGrid<LevelData<EBCellFAB>>::solve(LevelPtrs& phi, const LevelPtrs& rhs, int, int,
                                                                     bool zeroPhi, bool forceHomogeneous)
{
  SparseLinearSolver::Result r =
    system().solve(phi, rhs, EBAMRPoissonOp::s_time, zeroPhi, forceHomogeneous, eps, maxIter);
  if (m_verbosity >= 3) {
    report("AMRMultiGrid solve", r);
  }
  return r;
}

EBBackwardEuler::EBBackwardEuler(const RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>>& s,
                                 AMRLevelOpFactory<LevelData<EBCellFAB>>& f, const ProblemDomain&,
                                 const Vector<int>&, int, int v)
  : solver(s), verbosity(v)
{
  auto* opFactory = dynamic_cast<EBAMRPoissonOpFactory*>(&f);
  if (!opFactory) {
    MayDay::Error("EBBackwardEuler: the operator factory must be an EBAMRPoissonOpFactory");
  }
  op = opFactory->systemPtr();
}

SparseLinearSolver::Result EBBackwardEuler::oneStep(Vector<LevelData<EBCellFAB>*>& phiNew,
                                                    Vector<LevelData<EBCellFAB>*>& phiOld,
                                                    Vector<LevelData<EBCellFAB>*>& src, const Real& dt, int, int,
                                                    bool zeroPhi, bool kappaWeighted)
{
  // Reads the tolerance and iteration limit from the shared solver on every call, so a later
  // setSolverParameters call changes the following steps.
  SparseLinearSolver::Result r = op->backwardEuler(
    phiNew, phiOld, src, dt, EBAMRPoissonOp::s_time, zeroPhi, kappaWeighted, solver->tolerance(),
    solver->maxIterations());
  if (verbosity >= 3) {
    report("EBBackwardEuler step", r);
  }
  return r;
}
