/*
 * Membrane-variable equations bind all their expressions right after the base resolve, and only
 * the initial value and the reaction rate are required.
 */
#include "MembraneVarContextExpression.h"

#include "Membrane.h"
#include "MembraneVariable.h"

MembraneVarContextExpression::MembraneVarContextExpression(Membrane* membrane, MembraneVariable* variable)
    : VarContext(membrane, variable)
{
}

void MembraneVarContextExpression::resolveReferences(SimulationExpression* sim)
{
    VarContext::resolveReferences(sim);
    bindAll(sim);
}

bool MembraneVarContextExpression::isNullExpressionOK(ExpressionIndex index)
{
    return index != INITIAL_VALUE_EXP && index != REACT_RATE_EXP;
}
