/*
 * Drives the CFSQP optimiser for an estimation. solve sets up scaled bounds and the initial guess,
 * runs cfsqp through runCfsqp, copies the objective's best values into a fresh result and, when
 * asked, adds the profile distributions. The static callbacks get the solver back as client data
 * and route cfsqp's requests to the problem's objective and constraints; while a parameter is
 * held, they first rebuild the full vector with fillFullParameters. Missing analytic gradients
 * come from differenceGradient, which reuses the last objective value when the point matches.
 * Failures pass through runWrapped, which cleans up and rethrows as one of two exception types.
 */
#include "OptSolverCFSQP.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <memory>

#include <Exception.h>
#include <cfsqpusr.h>

#include "ConstraintDescription.h"
#include "MemoryManager.h"
#include "ObjectiveFunction.h"
#include "OptProblemDescription.h"
#include "ParameterDescription.h"
#include "StoppedByUserException.h"

namespace {

// Settings of every cfsqp run.
constexpr int NUM_OBJECTIVES = 1;
constexpr int MODE = 100;              // monotone line search, plain max of the objectives
constexpr int MAX_ITERATIONS = 5000;   // bounds the SQP iterations of one run
constexpr double BIG_BOUND = 1e10;     // stands for infinity in the bounds
constexpr double FINAL_TOLERANCE = 1e-8;
constexpr double EQUALITY_TOLERANCE = 0;
constexpr double DIFFERENCE_STEP = 0;  // 0: difference step from the machine precision
// Passed to the memory manager as its maximum heap size at the start of solve.
constexpr long HEAP_CAP_BYTES = 200000000;
// Profile points per parameter, both bounds included.
constexpr int PROFILE_INTERVALS = 50;

// Thrown as plain text by the objective callbacks when cfsqp asks for an objective index other
// than 1.
const char* const MORE_THAN_ONE_OBJECTIVE = "more than one objective function not supported";
const char* const UNKNOWN_EXCEPTION =
    "Parameter estimation solver has caught unknown exception. Please contact the Korvel.";

// Indexed by cfsqp's inform code 0 to 9; computeCFSQPStatus relies on this order matching
// OptSolverStatus values 0 to 9.
const char* const INFORM_MESSAGES[] = {
    "Normal termination: You have obtained a solution !!",
    "initial guess is infeasible for linear constraints and unable to find feasible point.",
    "initial guess is infeasible for nonlinear inequality constraints and linear constraints and unable to find "
    "feasible point.",
    "max iterations reached before finding solution",
    "line search fails to find new iterate (trial step size smaller than machine precision)",
    "Failure of QP solver in attempting to constuct d0.  A more robust QP solver may succeed.",
    "Failure of the QP solver in attempting to construct d1.  A more robust QP solver may succeed.",
    "Input data are not consistent (with printout indicating the error when iprint>0)",
    "New iterate is numerically equivalent to the previous iterate, though stopping criterion is not yet "
    "satisfied.  Relaxing the stopping criterion should solve this problem.",
    "One of the penalty parameters exceeded bigbnd.  The algorithm is having trouble satisfying a nonlinear "
    "equality constraint.",
};
constexpr int NUM_INFORM_MESSAGES = sizeof(INFORM_MESSAGES) / sizeof(INFORM_MESSAGES[0]);

// Per-kind constraint counts; runCfsqp passes cfsqp cumulative totals built from them, nonlinear
// ones first.
struct ConstraintCounts {
  int nonlinearInequality;
  int linearInequality;
  int nonlinearEquality;
  int linearEquality;
  int total() const { return nonlinearInequality + linearInequality + nonlinearEquality + linearEquality; }
};

ConstraintCounts countConstraints(ConstraintDescription* constraints) {
  return {constraints->getNumNonlinearInequality(), constraints->getNumLinearInequality(),
          constraints->getNumNonlinearEquality(), constraints->getNumLinearEquality()};
}

// Runs work; a failure is rethrown as a new StoppedByUserException (for a
// stop) or Korvel::Exception carrying the caught text, after cleanup ran.
template <typename Work, typename Cleanup>
void runWrapped(Work work, Cleanup cleanup) {
  std::string text;
  bool bStopped = false;
  // Success returns at once without cleanup; after any of the catches below, cleanup runs exactly
  // once before the rethrow.
  try {
    work();
    return;
  } catch (StoppedByUserException& e) {
    text = e.getMessage();
    bStopped = true;
  } catch (Korvel::Exception& e) {
    text = e.getMessage();
  } catch (const char* e) {
    text = e;
  } catch (std::string& e) {
    text = e;
  } catch (...) {
    // Any other exception type loses its content and gets this fixed text.
    text = UNKNOWN_EXCEPTION;
  }
  cleanup();
  // Only a stop keeps its own type, so callers can tell a user stop from a failure.
  if (bStopped) {
    throw StoppedByUserException(text);
  }
  throw Korvel::Exception(text);
}

}  // namespace

OptSolverCFSQP::OptSolverCFSQP(OptProblemDescription* problem) : OptSolver2(problem) {}

OptSolverCFSQP::~OptSolverCFSQP() {
  // fullParameters is allocated only by the profile computation; deleting the null default does
  // nothing.
  delete[] fullParameters;
}

void OptSolverCFSQP::setCheckStopRequested(CheckStopRequestedFunc check) {
  // Forwards the check to the problem's objective; the solver keeps no stop state of its own.
  optProblemDescription->getObjectiveFunction()->setCheckStopRequested(check);
}

void OptSolverCFSQP::computeCFSQPStatus(int inform, OptSolverStatus& status, std::string& message) {
  // Codes outside 0..9, such as the -1 runCfsqp starts from, leave status and message as the
  // caller preset them.
  if (inform >= 0 && inform < NUM_INFORM_MESSAGES) {
    status = static_cast<OptSolverStatus>(inform);
    message = INFORM_MESSAGES[inform];
  }
}

int OptSolverCFSQP::runCfsqp(int n, double* bl, double* bu, double* x, double* f, double* g, double* lambda) {
  ConstraintCounts counts = countConstraints(optProblemDescription->getConstraintDescription());
  int meshPoints[1] = {0};
  int inform = -1;
  // Recorded for differenceGradient, which keeps its steps inside the bounds of the current run.
  runLow.assign(bl, bl + n);
  runHigh.assign(bu, bu + n);
  // Cleared so gradob_callback cannot reuse a value from an earlier run, whose points may have
  // another length or meaning.
  lastObjectivePoint.clear();
  // Inequality and equality totals are passed cumulatively: 2 nonlinear and 3 linear inequalities
  // give 2 and 5. The solver itself is the client data every callback receives as cd.
  cfsqp(n, NUM_OBJECTIVES, 0, counts.nonlinearInequality, counts.nonlinearInequality + counts.linearInequality,
        counts.nonlinearEquality, counts.nonlinearEquality + counts.linearEquality, 0, 0, meshPoints, MODE,
        printLevel, MAX_ITERATIONS, &inform, BIG_BOUND, FINAL_TOLERANCE, EQUALITY_TOLERANCE, DIFFERENCE_STEP, bl,
        bu, x, f, g, lambda, obj_callback, constr_callback, gradob_callback, gradcn_callback, this);
  return inform;
}

OptResultSet* OptSolverCFSQP::solve() {
  // The manager instance is deleted on both paths: by cleanup on failure, at the end on success.
  MemoryManager::getInstance()->setMaxHeapSize(HEAP_CAP_BYTES);
  ParameterDescription* parameters = optProblemDescription->getParameterDescription();
  ObjectiveFunction* objective = optProblemDescription->getObjectiveFunction();
  int nparam = parameters->getNumParameters();
  int ncon = countConstraints(optProblemDescription->getConstraintDescription()).total();

  // g gets at least one slot so its pointer is valid with no constraints; lambda holds nparam +
  // ncon + 1 values, e.g. 3 + 2 + 1 = 6.
  std::vector<double> bl(nparam), bu(nparam), x(nparam), f(1), g(ncon > 0 ? ncon : 1),
      lambda(nparam + ncon + 1);
  parameters->getScaledLimits(bl.data(), bu.data());
  parameters->getScaledInitialGuess(x.data());
  // Sized for constr_callback, which unscales into it on every call.
  constraintPoint.assign(nparam, 0.0);
  // Clears any hold left by an earlier profile computation, so the callbacks pass x through
  // unchanged.
  bParameterHeld = false;

  std::unique_ptr<OptResultSet> result;
  runWrapped(
      [&]() {
        int inform = runCfsqp(nparam, bl.data(), bu.data(), x.data(), f.data(), g.data(), lambda.data());
        OptSolverStatus status = OptSolverStatus::unknown;
        std::string message;
        computeCFSQPStatus(inform, status, message);
        result.reset(new OptResultSet());
        // The reported values are the objective's best point, not cfsqp's final x, listed in
        // parameter order.
        double* best = objective->getBestParameterValues();
        for (int i = 0; i < nparam; i++) {
          result->parameterNameList.push_back(parameters->getParameterName(i));
          result->bestRun.runValues.push_back(best[i]);
        }
        result->bestRun.status = status;
        result->bestRun.statusMessage = message;
        result->bestRun.objectiveFunctionValue = objective->getBestObjectiveFunctionValue();
        result->bestRun.numObjFuncEvals = objective->getNumObjFuncEvals();
        // Profiles need a second free parameter, so a one-parameter problem skips them even when
        // they are asked for.
        if (optProblemDescription->getComputeProfileDistributions() && nparam >= 2) {
          computeProfileDistributions(result.get());
        }
      },
      [&]() {
        // A partly built result is discarded, so a failure returns nothing and only the exception
        // carries the text.
        result.reset();
        MemoryManager::deleteInstance();
      });
  MemoryManager::deleteInstance();
  // Ownership passes to the caller.
  return result.release();
}

void OptSolverCFSQP::computeProfileDistributions(OptResultSet* result) {
  // Nothing extra to clean up; when reached from solve, a failure is wrapped a second time by
  // solve's runWrapped.
  runWrapped([&]() { computeProfileDistributionsImpl(result); }, []() {});
}

void OptSolverCFSQP::computeProfileDistributionsImpl(OptResultSet* result) {
  ParameterDescription* parameters = optProblemDescription->getParameterDescription();
  ObjectiveFunction* objective = optProblemDescription->getObjectiveFunction();
  int nparam = parameters->getNumParameters();
  int ncon = countConstraints(optProblemDescription->getConstraintDescription()).total();

  std::vector<double> bl(nparam), bu(nparam), f(1), g(ncon > 0 ? ncon : 1);
  parameters->getScaledLimits(bl.data(), bu.data());
  // Reallocated on each call so its length follows the current parameter count; value-initialised
  // to zero.
  delete[] fullParameters;
  fullParameters = new double[nparam]();
  constraintPoint.assign(nparam, 0.0);
  // Work arrays for the reduced runs with one parameter removed; lambda needs (nparam - 1) + ncon
  // + 1 = nparam + ncon values.
  std::vector<double> blHeld(nparam - 1), buHeld(nparam - 1), xHeld(nparam - 1), lambda(nparam + ncon);
  // The profile runs start from the best point of the main run, in scaled units.
  std::vector<double> bestScaled(nparam);
  // runValues are in the user's units, so they are scaled into the optimiser's units for the
  // starting point.
  parameters->scaleX(result->bestRun.runValues.data(), bestScaled.data());

  // One profile per parameter, profile i at position i; each entry's run list is cleared and
  // refilled below.
  result->profileList.resize(nparam);
  for (int i = 0; i < nparam; i++) {
    // Drops bound i: for nparam 3 and i 1, blHeld gets bl[0] and bl[2].
    for (int k = 0, m = 0; k < nparam; k++) {
      if (k != i) {
        blHeld[m] = bl[k];
        buHeld[m] = bu[k];
        m++;
      }
    }
    ProfileDistribution& profile = result->profileList[i];
    profile.fixedIndex = i;
    profile.fixedParameterName = parameters->getParameterName(i);
    profile.runList.clear();
    // Points are spaced evenly in log space, which needs both scaled bounds positive. Example:
    // bounds 0.1 and 10 give a log step of about 0.0921, and point k = 25 is exp(0) = 1.
    double logLow = std::log(bl[i]);
    double step = (std::log(bu[i]) - logLow) / PROFILE_INTERVALS;
    for (int k = 0; k <= PROFILE_INTERVALS; k++) {
      // Every point restarts from the main run's best point, not from the previous profile point.
      for (int c = 0, m = 0; c < nparam; c++) {
        if (c != i) {
          xHeld[m++] = bestScaled[c];
        }
      }
      // Reset so the best value and the count describe this profile run alone; DBL_MAX lets the
      // first evaluation become the best.
      objective->evaluationCount = 0;
      objective->bestObjectiveValue = DBL_MAX;
      heldParameterIndex = i;
      heldParameterValue = std::exp(logLow + k * step);
      // Set before the run so every callback of it sees the held value at index i.
      bParameterHeld = true;

      // Only nparam - 1 variables are free; the callbacks rebuild the full vector for evaluation.
      int inform = runCfsqp(nparam - 1, blHeld.data(), buHeld.data(), xHeld.data(), f.data(), g.data(),
                            lambda.data());
      OptRunResultSet run;
      run.status = OptSolverStatus::unknown;
      computeCFSQPStatus(inform, run.status, run.statusMessage);
      double* best = objective->getBestParameterValues();
      // Read as nparam values, since the objective was evaluated on the full vector with the held
      // value included.
      run.runValues.assign(best, best + nparam);
      run.objectiveFunctionValue = objective->getBestObjectiveFunctionValue();
      run.numObjFuncEvals = objective->getNumObjFuncEvals();
      profile.runList.push_back(run);
    }
  }
}

double* OptSolverCFSQP::fillFullParameters(const double* x) {
  int nparam = optProblemDescription->getParameterDescription()->getNumParameters();
  for (int k = 0, m = 0; k < nparam; k++) {
    // Merges the reduced x with the held value: nparam 3, held index 1 and x = {a, b} give {a,
    // held, b}.
    fullParameters[k] = k == heldParameterIndex ? heldParameterValue : x[m++];
  }
  return fullParameters;
}

void OptSolverCFSQP::obj_callback(int nparam, int j, double* x, double* fj, void* cd) {
  // cfsqp numbers objectives from 1, and only one is configured.
  if (j != 1) {
    throw MORE_THAN_ONE_OBJECTIVE;
  }
  OptSolverCFSQP* solver = static_cast<OptSolverCFSQP*>(cd);
  ObjectiveFunction* objective = solver->optProblemDescription->getObjectiveFunction();
  // While a parameter is held, cfsqp's nparam is the reduced count, so the objective receives the
  // rebuilt vector of nparam + 1 values.
  if (solver->bParameterHeld) {
    objective->objective(nparam + 1, solver->fillFullParameters(x), fj);
  } else {
    objective->objective(nparam, x, fj);
  }
  // Stores the reduced point and its value so gradob_callback can skip a second evaluation at the
  // same x.
  solver->lastObjectivePoint.assign(x, x + nparam);
  solver->lastObjectiveValue = *fj;
  // Listeners get the objective's best point and value so far, not this evaluation's.
  solver->fireObjectiveFunctionEvalEvent(nparam, objective->getBestParameterValues(),
                                         objective->getBestObjectiveFunctionValue());
}

void OptSolverCFSQP::differenceGradient(int n, int j, double* x, double nominal, double* grad,
                                        void (*fn)(int, int, double*, double*, void*)) {
  // The optimiser's own step: sqrt(epsmac) * max(1, |x_i|), with the sign of x_i.
  const double rootEpsmac = std::sqrt(2 * DBL_EPSILON);
  // sqrt(2 * DBL_EPSILON) is about 2.1e-8: x_i = 0.5 gives a step of 2.1e-8 and x_i = -3 gives
  // -6.3e-8.
  for (int i = 0; i < n; i++) {
    double xi = x[i];
    double delta = rootEpsmac * std::max(1.0, std::fabs(xi));
    if (xi < 0) {
      delta = -delta;
    }
    // Example: x_i = 2 within [0, 2] gives a forward point 2 + 4.2e-8 above the bound while the
    // backward point lies inside, so the step becomes -4.2e-8.
    if ((xi + delta > runHigh[i] || xi + delta < runLow[i]) && xi - delta <= runHigh[i] && xi - delta >= runLow[i]) {
      delta = -delta;
    }
    x[i] = xi + delta;
    double value = 0;
    // fn gets this solver as its client data, matching the cast of cd in the static callbacks.
    fn(n, j, x, &value, this);
    // Dividing by the signed step gives the slope estimate whichever way the step went.
    grad[i] = (value - nominal) / delta;
    // Restored before the next coordinate so each difference perturbs one entry only.
    x[i] = xi;
  }
}

void OptSolverCFSQP::constr_callback(int nparam, int j, double* x, double* gj, void* cd) {
  OptSolverCFSQP* solver = static_cast<OptSolverCFSQP*>(cd);
  ParameterDescription* parameters = solver->optProblemDescription->getParameterDescription();
  // While a parameter is held, its value is merged in first, since constraints are written over
  // all parameters.
  const double* scaled = solver->bParameterHeld ? solver->fillFullParameters(x) : x;
  int n = solver->bParameterHeld ? nparam + 1 : nparam;
  // Constraint expressions are written in the user's units, like the objective.
  parameters->unscaleX(scaled, solver->constraintPoint.data());
  // constraintPoint must already hold every parameter's value; solve and the profile setup size
  // it.
  solver->optProblemDescription->getConstraintDescription()->constraints(n, j, solver->constraintPoint.data(), gj);
}

void OptSolverCFSQP::gradob_callback(int nparam, int j, double* x, double* gradfj,
                                     void (*dummy)(int, int, double*, double*, void*), void* cd) {
  if (j != 1) {
    throw MORE_THAN_ONE_OBJECTIVE;
  }
  OptSolverCFSQP* solver = static_cast<OptSolverCFSQP*>(cd);
  ObjectiveFunction* objective = solver->optProblemDescription->getObjectiveFunction();
  // An analytic gradient takes precedence and receives cfsqp's arguments unchanged.
  if (objective->hasGradObjective()) {
    objective->gradObjective(nparam, 1, x, gradfj, dummy, cd);
    return;
  }
  // The optimiser evaluates the objective at x before it asks for the
  // gradient there; evaluate anew only when it did not.
  double nominal = 0;
  // The length check comes first so std::equal never reads past the stored point.
  if (solver->lastObjectivePoint.size() == static_cast<size_t>(nparam) &&
      std::equal(x, x + nparam, solver->lastObjectivePoint.begin())) {
    nominal = solver->lastObjectiveValue;
  } else {
    obj_callback(nparam, 1, x, &nominal, cd);
  }
  // The function cfsqp hands in as dummy serves as the value function for the differences.
  solver->differenceGradient(nparam, 1, x, nominal, gradfj, dummy);
}

void OptSolverCFSQP::gradcn_callback(int nparam, int j, double* x, double* gradgj,
                                     void (*dummy)(int, int, double*, double*, void*), void* cd) {
  OptSolverCFSQP* solver = static_cast<OptSolverCFSQP*>(cd);
  ConstraintDescription* constraints = solver->optProblemDescription->getConstraintDescription();
  if (constraints->hasGradConstraint()) {
    constraints->gradConstraint(nparam, j, x, gradgj, dummy, cd);
    return;
  }
  double nominal = 0;
  // Constraint values are not cached, so the value at x is computed anew for each gradient
  // request.
  constr_callback(nparam, j, x, &nominal, cd);
  solver->differenceGradient(nparam, j, x, nominal, gradgj, dummy);
}
