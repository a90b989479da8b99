/*
 * Sorts the given constraints into four groups by repeated scans and keeps them in one flat list,
 * so the optimiser's constraint j is list entry j - 1.
 */
#include "ExplicitConstraintDescription.h"

#include "Constraint.h"

ExplicitConstraintDescription::ExplicitConstraintDescription(std::vector<Constraint*> constraints, SymbolTable* table) {
  struct Pass {
    ConstraintType type;
    int32_t* count;
  };
  const Pass passes[] = {{INEQUALITY_NONLINEAR, &numNonlinearInequality},
                         {INEQUALITY_LINEAR, &numLinearInequality},
                         {EQUALITY_NONLINEAR, &numNonlinearEquality},
                         {EQUALITY_LINEAR, &numLinearEquality}};
  try {
    for (const Pass& pass : passes) {
      // Each taken entry is set to null, so later passes skip it and neither cleanup loop deletes
      // it twice. Example: [linear equality a, nonlinear inequality b, linear inequality c] gives
      // the list [b, c, a].
      for (Constraint*& constraint : constraints) {
        if (constraint != nullptr && constraint->getConstraintType() == pass.type) {
          constraint->bindExpression(table);
          constraintList.push_back(constraint);
          constraint = nullptr;
          (*pass.count)++;
        }
      }
    }
  } catch (...) {
    for (Constraint* constraint : constraints) {
      delete constraint;
    }
    for (Constraint* constraint : constraintList) {
      delete constraint;
    }
    throw;
  }
  // Constraints of no known kind take part in nothing.
  for (Constraint* constraint : constraints) {
    delete constraint;
  }
}

ExplicitConstraintDescription::~ExplicitConstraintDescription() {
  for (Constraint* constraint : constraintList) {
    delete constraint;
  }
}

void ExplicitConstraintDescription::constraints(int nparam, int j, double* x, double* gj) {
  (void)nparam;
  *gj = constraintList[j - 1]->evaluate(x);
}
