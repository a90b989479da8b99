#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Expression.h"

/// One assignment of an event: component `targetIndex` of the integrator state gets `expression`.
struct ValueAssignment {
    int targetIndex = 0;
    /// Owned.
    std::unique_ptr<Korvel::Expression> expression;
};

/**
 * A model event: when its trigger turns from false to true, its assignments are
 * executed at once or after a delay, and the integrator restarts from the new state.
 */
struct Event {
    std::string name;
    /// True when its value is not 0 (NaN counts as true). Owned.
    std::unique_ptr<Korvel::Expression> triggerFormula;
    /// Assignment values are computed when the trigger fires rather than at execution.
    bool bValuesAtTrigger = false;
    /// The delay; null when the event executes at once. Owned.
    std::unique_ptr<Korvel::Expression> delayFormula;
    std::vector<ValueAssignment> assignmentList;
    /// The trigger's truth at its last test; false at the start of every solve.
    bool lastTriggerState = false;
};

/// One execution of an event that is due at `dueTime`.
struct PendingExecution {
    double dueTime = 0;
    /// Not owned: the event belongs to the solver.
    Event* event = nullptr;
    /// Assignment values computed at trigger time; empty when the event computes them at execution.
    std::vector<double> assignedValues;
};
