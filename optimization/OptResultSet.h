#ifndef KORVEL_OPTIMIZATION_OPTRESULTSET_H
#define KORVEL_OPTIMIZATION_OPTRESULTSET_H

#include <cstdint>
#include <string>
#include <vector>

/// Outcome of one optimisation run. Values 0 to 9 are the optimiser's result
/// codes; stoppedByUser is set when the front end asked to stop.
enum class OptSolverStatus : int32_t {
  unknown = -1,                 ///< no status set
  normalTermination = 0,        ///< converged
  nonfeasibleLinear = 1,        ///< start infeasible for the linear constraints
  nonfeasibleNonlinear = 2,     ///< start infeasible for nonlinear inequalities
  noSolutionIterations = 3,     ///< iteration limit reached
  lineSearchFailed = 4,         ///< arc search failed (written as "unknown")
  failedConstructingD0 = 5,     ///< QP failure for the first direction
  failedConstructingD1 = 6,     ///< QP failure for the correction direction
  failedInconsistentInput = 7,  ///< inconsistent input
  failedIteratesStalled = 8,    ///< iterates stalled
  failedPenaltyTooLarge = 9,    ///< penalty parameter too large
  failed = 10,                  ///< failed
  stoppedByUser = 11            ///< stopped on request of the front end
};

/// The document text of a status; values outside the table give "unknown".
const char* optSolverStatusText(OptSolverStatus status);

/// One optimisation run: status, best parameter values (user's units, in
/// parameter order), objective value, evaluation count and status message.
/// The default constructor leaves status, objective value and count unset:
/// whoever builds a run sets all three.
struct OptRunResultSet {
  OptSolverStatus status;
  std::vector<double> runValues;
  double objectiveFunctionValue;
  int32_t numObjFuncEvals;
  std::string statusMessage;
};

/// A profile distribution: the runs made with parameter fixedIndex held at a
/// sequence of values, one run per profile point.
struct ProfileDistribution {
  int32_t fixedIndex = 0;
  std::string fixedParameterName;
  std::vector<OptRunResultSet> runList;
};

/// The outcome of one estimation: parameter names, the best run and, when they
/// were asked for, one profile distribution per parameter. Owns everything it
/// holds.
class OptResultSet {
public:
  /// Empty lists and strings; bestRun's status, value and count stay unset.
  OptResultSet();
  ~OptResultSet();

  /// Prints the best run and every profile run on standard output.
  void show();

  std::vector<std::string> parameterNameList;
  OptRunResultSet bestRun;
  std::vector<ProfileDistribution> profileList;
};

#endif
