#ifndef KORVEL_OPTIMIZATION_EXPLICITOBJECTIVEFUNCTION_H
#define KORVEL_OPTIMIZATION_EXPLICITOBJECTIVEFUNCTION_H

#include "ObjectiveFunction.h"

namespace Korvel {
class Expression;
}
class SymbolTable;

/// Minimises one expression of the parameters.
class ExplicitObjectiveFunction : public ObjectiveFunction {
public:
  /// Takes over expression and binds it to table (the parameter table, so
  /// value i is parameter i); binding errors pass through (expression is then
  /// deleted).
  ExplicitObjectiveFunction(Korvel::Expression* expression, ParameterDescription* parameters, SymbolTable* table,
                            CheckStopRequestedFunc check);
  ~ExplicitObjectiveFunction() override;

  /// *f = the expression at the unscaled x. Nothing is caught: an evaluation
  /// error or a stop leaves before the evaluation is counted.
  void objective(int n, double* x, double* f) override;

private:
  Korvel::Expression* objectiveExpression;  ///< Owned.
};

#endif
