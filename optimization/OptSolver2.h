#ifndef KORVEL_OPTIMIZATION_OPTSOLVER2_H
#define KORVEL_OPTIMIZATION_OPTSOLVER2_H

#include <cstdint>
#include <vector>

class OptProblemDescription;
class OptResultSet;
class OptSolver2Listener;

/// Base of the estimation solvers: the problem, the evaluation listeners and
/// the state of a parameter held fixed during a profile run.
class OptSolver2 {
public:
  /// problem is not owned.
  explicit OptSolver2(OptProblemDescription* problem) : optProblemDescription(problem) {}
  virtual ~OptSolver2() = default;
  OptSolver2(const OptSolver2&) = delete;
  OptSolver2& operator=(const OptSolver2&) = delete;

  /// Runs the estimation; the caller owns the result.
  virtual OptResultSet* solve() = 0;
  virtual void stop() = 0;
  /// Adds the profile distributions to a result that solve has filled.
  virtual void computeProfileDistributions(OptResultSet* result) = 0;

  /// Appends a listener (not owned); the same one may be added twice.
  void addListener(OptSolver2Listener* listener) { listeners.push_back(listener); }
  /// Tells every listener, in registration order, about an evaluation.
  void fireObjectiveFunctionEvalEvent(int n, double* values, double objectiveValue);
  OptProblemDescription* getOptProblemDescription() { return optProblemDescription; }

protected:
  std::vector<OptSolver2Listener*> listeners;  ///< Not owned.
  OptProblemDescription* optProblemDescription;  ///< Not owned.
  int32_t heldParameterIndex = 0;
  /// The held parameter's value, scaled units.
  double heldParameterValue = 0;
  bool bParameterHeld = false;
};

#endif
