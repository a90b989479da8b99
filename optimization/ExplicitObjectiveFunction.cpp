/*
 * Evaluates one bound expression directly on the unscaled parameter values and tracks the best
 * result.
 */
#include "ExplicitObjectiveFunction.h"

#include <memory>

#include <Expression.h>

#include "ParameterDescription.h"

ExplicitObjectiveFunction::ExplicitObjectiveFunction(Korvel::Expression* expression, ParameterDescription* parameters,
                                                     SymbolTable* table, CheckStopRequestedFunc check)
    : ObjectiveFunction(parameters), objectiveExpression(nullptr) {
  // Owned from entry, so a throwing bind deletes the expression; release hands it to the member
  // only after success.
  std::unique_ptr<Korvel::Expression> owned(expression);
  owned->bindExpression(table);
  objectiveExpression = owned.release();
  checkStopRequested = check;
}

ExplicitObjectiveFunction::~ExplicitObjectiveFunction() {
  delete objectiveExpression;
}

void ExplicitObjectiveFunction::objective(int n, double* x, double* f) {
  (void)n;
  checkStop();
  parameterDescription->unscaleX(x, unscaledParameterValues.data());
  *f = objectiveExpression->evaluateVector(unscaledParameterValues.data());
  // Counted only after a successful evaluation.
  evaluationCount++;
  recordIfBest(*f);
}
