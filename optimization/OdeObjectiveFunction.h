#ifndef KORVEL_OPTIMIZATION_ODEOBJECTIVEFUNCTION_H
#define KORVEL_OPTIMIZATION_ODEOBJECTIVEFUNCTION_H

#include <string>
#include <vector>

#include "ObjectiveFunction.h"

class KorvelSundialsSolver;
class OdeResultSetOpt;
class SimpleSymbolTable;

/**
 * Fits an ODE or DAE model to reference data. Every evaluation solves the
 * model with the unscaled parameters and returns the weighted sum of squares
 *   sum_g sum_i w(g, i) * (u_g(r_i) - v_g[i])^2
 * over the reference columns g other than "t" and the reference times r_i,
 * where u_g is the solution column of the same name (or the mapping
 * expression given for it) linearly interpolated at r_i.
 */
class OdeObjectiveFunction : public ObjectiveFunction {
public:
  /// Builds the driver from modelText (IDA when the text contains "ALGEBRAIC",
  /// else CVODE) and owns it and the reference table (which must carry
  /// weights). mappingExpressions[b - 1] belongs to reference column b.
  /// Reading errors pass through.
  OdeObjectiveFunction(ParameterDescription* parameters, OdeResultSetOpt* reference,
                       std::vector<std::string>& mappingExpressions, const char* modelText,
                       CheckStopRequestedFunc check);
  ~OdeObjectiveFunction() override;

  /// Counts the evaluation, solves the model and stores the weighted error in
  /// *f; any Korvel::Exception of the evaluation gives 1000.
  void objective(int n, double* x, double* f) override;

  /// The solution table of the last evaluation (owned by the objective).
  OdeResultSetOpt* getSolutionTable() { return solutionTable; }

private:
  double computeL2error();
  /// Deletes what the objective owns (the destructor, and a failed construction).
  void releaseOwned();

  KorvelSundialsSolver* odeSolver = nullptr;    ///< Owned.
  OdeResultSetOpt* solutionTable = nullptr;     ///< Owned.
  SimpleSymbolTable* mappingTable = nullptr;    ///< Owned: t, the variables, the parameters.
  OdeResultSetOpt* referenceData = nullptr;     ///< Owned.
  std::vector<double> solutionTimes;
  std::vector<double> referenceTimes;
  std::vector<double> referenceValues;
  std::vector<double> modelValues;
};

#endif
