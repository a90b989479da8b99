#ifndef KORVEL_OPTIMIZATION_OBJECTIVEFUNCTION_H
#define KORVEL_OPTIMIZATION_OBJECTIVEFUNCTION_H

#include <vector>

class ParameterDescription;

/// Stop check: called with the best objective value so far and the evaluation
/// count (or, inside a model solve, the model time and step count); throws to
/// stop the work. Null means no checks.
typedef void (*CheckStopRequestedFunc)(double, long);

/// The objective of an estimation: maps the optimiser's scaled parameter
/// vector to the number to minimise and remembers the best value seen and the
/// parameters (user's units) that gave it.
class ObjectiveFunction {
public:
  virtual ~ObjectiveFunction();
  ObjectiveFunction(const ObjectiveFunction&) = delete;
  ObjectiveFunction& operator=(const ObjectiveFunction&) = delete;

  /// Evaluates at the n scaled values x and stores the result in *f.
  virtual void objective(int n, double* x, double* f) = 0;
  /// Analytic gradient; none here.
  virtual void gradObjective(int n, int j, double* x, double* grad,
                             void (*dummy)(int, int, double*, double*, void*), void* cd);
  /// False: the optimiser differentiates numerically.
  virtual bool hasGradObjective() { return false; }
  virtual int getNumObjFuncEvals() { return evaluationCount; }
  virtual double getBestObjectiveFunctionValue() { return bestObjectiveValue; }
  /// The best parameter values themselves (not a copy), user's units.
  virtual double* getBestParameterValues() { return bestParameterValues.data(); }
  virtual void setCheckStopRequested(CheckStopRequestedFunc check) { checkStopRequested = check; }

  /// Evaluations counted so far; the optimiser resets it before each profile point.
  int evaluationCount = 0;
  /// Least value produced so far; the largest double until an evaluation improves on it.
  double bestObjectiveValue;

protected:
  explicit ObjectiveFunction(ParameterDescription* parameters);

  /// Calls the stop check, when one is installed.
  void checkStop();
  /// Makes the current unscaled parameter values the best when value is
  /// strictly below the best value (a NaN never is).
  void recordIfBest(double value);

  std::vector<double> bestParameterValues;
  std::vector<double> unscaledParameterValues;
  ParameterDescription* parameterDescription;  ///< Not owned.
  CheckStopRequestedFunc checkStopRequested = nullptr;
};

#endif
