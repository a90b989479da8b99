#include "OptProblemDescription.h"

#include "ConstraintDescription.h"
#include "ObjectiveFunction.h"
#include "ParameterDescription.h"

void deleteOptProblemDescription(OptProblemDescription* problem) {
  if (problem == nullptr) {
    return;
  }
  // The objective and the constraints refer to the parameters' symbol table,
  // so the parameters go last.
  delete problem->getObjectiveFunction();
  delete problem->getConstraintDescription();
  delete problem->getParameterDescription();
  delete problem;
}
