#ifndef KORVEL_OPTIMIZATION_OPTSOLVERCFSQP_H
#define KORVEL_OPTIMIZATION_OPTSOLVERCFSQP_H

#include <string>
#include <vector>

#include "ObjectiveFunction.h"
#include "OptResultSet.h"
#include "OptSolver2.h"

/**
 * Runs an estimation with the CFSQP optimiser on the scaled parameters
 * (value / scale) within the scaled bounds, with one objective and the
 * problem's expression constraints. Gradients are forward differences with
 * the step sqrt(epsmac) * max(1, |x_i|) signed like x_i, taken backwards where
 * the forward step would leave the bounds, so the objective is never
 * evaluated outside them. Constraint expressions see the parameters in the
 * user's units, like the objective.
 *
 * Profile distributions: for every parameter i, 51 further runs with i held
 * at exp(ln bl_i + k (ln bu_i - ln bl_i) / 50), k = 0..50 (scaled bounds),
 * each starting from the best point of the main run.
 */
class OptSolverCFSQP : public OptSolver2 {
public:
  /// problem is not owned.
  explicit OptSolverCFSQP(OptProblemDescription* problem);
  ~OptSolverCFSQP() override;

  /// Runs the estimation (and the profiles when asked for); the caller owns
  /// the result. A stop leaves as StoppedByUserException, every other failure
  /// as Korvel::Exception; each wraps the caught message once more.
  OptResultSet* solve() override;
  /// Nothing: a stop is requested through the stop check.
  void stop() override {}
  void computeProfileDistributions(OptResultSet* result) override;
  /// Installs the stop check in the problem's objective.
  void setCheckStopRequested(CheckStopRequestedFunc check);

  /// Status and message for a CFSQP result code; other codes change neither.
  static void computeCFSQPStatus(int inform, OptSolverStatus& status, std::string& message);

  static void obj_callback(int nparam, int j, double* x, double* fj, void* cd);
  static void constr_callback(int nparam, int j, double* x, double* gj, void* cd);
  static void gradob_callback(int nparam, int j, double* x, double* gradfj,
                              void (*dummy)(int, int, double*, double*, void*), void* cd);
  static void gradcn_callback(int nparam, int j, double* x, double* gradgj,
                              void (*dummy)(int, int, double*, double*, void*), void* cd);

private:
  /// The full parameter vector (scaled) with the held value at its index.
  double* fillFullParameters(const double* x);
  /// One cfsqp run on n variables; returns inform.
  int runCfsqp(int n, double* bl, double* bu, double* x, double* f, double* g, double* lambda);
  void computeProfileDistributionsImpl(OptResultSet* result);

  /// Forward-difference gradient of value function j at x (n variables) whose
  /// value there is nominal; a step that would leave the run's bounds is taken
  /// backwards instead, so no evaluation lies outside them.
  void differenceGradient(int n, int j, double* x, double nominal, double* grad,
                          void (*fn)(int, int, double*, double*, void*));

  int printLevel = 0;
  /// The bounds (scaled) of the running cfsqp call.
  std::vector<double> runLow, runHigh;
  /// The point and value of the latest objective evaluation, for the gradient.
  std::vector<double> lastObjectivePoint;
  double lastObjectiveValue = 0;
  double* fullParameters = nullptr;  ///< Owned; one value per parameter.
  std::vector<double> constraintPoint;  ///< Work array: the unscaled point handed to constraints.
};

#endif
