/*
 * Base of the objectives: holds the best value and parameters and the stop check, which the
 * derived objective calls use.
 */
#include "ObjectiveFunction.h"

#include <algorithm>
#include <cfloat>

#include "ParameterDescription.h"

// Both vectors have one slot per parameter; starting at DBL_MAX lets the first finite value below
// it become the best.
ObjectiveFunction::ObjectiveFunction(ParameterDescription* parameters)
    : bestObjectiveValue(DBL_MAX),
      bestParameterValues(parameters->getNumParameters(), 0.0),
      unscaledParameterValues(parameters->getNumParameters(), 0.0),
      parameterDescription(parameters) {}

ObjectiveFunction::~ObjectiveFunction() = default;

void ObjectiveFunction::gradObjective(int n, int j, double* x, double* grad,
                                      void (*dummy)(int, int, double*, double*, void*), void* cd) {
  (void)n;
  (void)j;
  (void)x;
  (void)grad;
  (void)dummy;
  (void)cd;
}

void ObjectiveFunction::checkStop() {
  if (checkStopRequested != nullptr) {
    checkStopRequested(bestObjectiveValue, evaluationCount);
  }
}

void ObjectiveFunction::recordIfBest(double value) {
  // An equal value keeps the earlier parameters.
  if (value < bestObjectiveValue) {
    std::copy(unscaledParameterValues.begin(), unscaledParameterValues.end(), bestParameterValues.begin());
    bestObjectiveValue = value;
  }
}
