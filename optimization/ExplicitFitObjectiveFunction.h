#ifndef KORVEL_OPTIMIZATION_EXPLICITFITOBJECTIVEFUNCTION_H
#define KORVEL_OPTIMIZATION_EXPLICITFITOBJECTIVEFUNCTION_H

#include <vector>

#include "ObjectiveFunction.h"

namespace Korvel {
class Expression;
}
class OdeResultSetOpt;
class SimpleSymbolTable;

/**
 * Fits expressions of the independent variable and the parameters to
 * reference columns. The objective is the weighted sum of squares
 *   sum_k sum_j w(c_k, j) * (e_k(t_j, p) - ref[c_k][j])^2
 * over the fit expressions k (fitted to column c_k) and the reference rows j,
 * with w the element, time or variable weight of the reference table.
 */
class ExplicitFitObjectiveFunction : public ObjectiveFunction {
public:
  /// Takes over the expressions and the index array (new[], one index per
  /// expression) and owns the reference table (which must carry weights).
  /// Throws a standard string for a table of fewer than 2 columns and for an
  /// index outside 1 .. columns-1; binding errors pass through.
  ExplicitFitObjectiveFunction(std::vector<Korvel::Expression*>& expressions, int* referenceColumnIndices,
                               ParameterDescription* parameters, OdeResultSetOpt* reference,
                               CheckStopRequestedFunc check);
  ~ExplicitFitObjectiveFunction() override;

  /// Counts the evaluation, then *f = the weighted error at the unscaled x. An
  /// expression error prints a line and gives 1000.
  void objective(int n, double* x, double* f) override;

private:
  double computeWeightedError();
  /// Deletes what the objective owns (the destructor, and a failed construction).
  void releaseOwned();

  std::vector<Korvel::Expression*> fitExpressions;  ///< Owned.
  int* referenceColumnIndices;                      ///< Owned.
  SimpleSymbolTable* symbolTable = nullptr;         ///< Owned.
  std::vector<double> independentValues;
  std::vector<double> fittedColumn;
  std::vector<double> valueArray;
  OdeResultSetOpt* referenceData;  ///< Owned.
};

#endif
