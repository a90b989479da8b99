/*
 * Forwards each evaluation to every registered listener, in registration order, duplicates
 * included.
 */
#include "OptSolver2.h"

#include "OptSolver2Listener.h"

void OptSolver2::fireObjectiveFunctionEvalEvent(int n, double* values, double objectiveValue) {
  for (OptSolver2Listener* listener : listeners) {
    listener->handleObjectiveFunctionEvalEvent(n, values, objectiveValue);
  }
}
