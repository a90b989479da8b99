#ifndef KORVEL_OPTIMIZATION_OPTSOLVER2LISTENER_H
#define KORVEL_OPTIMIZATION_OPTSOLVER2LISTENER_H

/// Receives every objective evaluation of an estimation.
class OptSolver2Listener {
public:
  virtual ~OptSolver2Listener() = default;
  /// values: the n best parameter values so far; objectiveValue: the best value so far.
  virtual void handleObjectiveFunctionEvalEvent(int n, double* values, double objectiveValue) = 0;
};

#endif
