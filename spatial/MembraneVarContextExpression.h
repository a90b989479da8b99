#pragma once

#include "VarContext.h"

class Membrane;
class MembraneVariable;

/// The equation of a membrane variable on its membrane.
class MembraneVarContextExpression : public VarContext {
public:
    MembraneVarContextExpression(Membrane* membrane, MembraneVariable* variable);

    void resolveReferences(SimulationExpression* simulation) override;
    /// Only the initial value and the reaction rate are required.
    bool isNullExpressionOK(ExpressionIndex index) override;
};
