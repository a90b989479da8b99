#pragma once

#include <memory>
#include <string>

#include "Expression.h"

/**
 * A model condition whose truth may change only where its root expression
 * crosses zero. Model expressions see the value the solver assumes for it,
 * which is updated at root returns and after events.
 */
struct OdeDiscontinuity {
    /// The symbol by which model expressions name the condition.
    std::string discontinuityLabel;
    /// The condition: 0 is false, anything else true. Owned.
    std::unique_ptr<Korvel::Expression> conditionFormula;
    /// Its zero crossings are the only places where the condition may change. Owned.
    std::unique_ptr<Korvel::Expression> rootFormula;
};
