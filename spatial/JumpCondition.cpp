/*
 * Holds one membrane jump expression and turns it into a cached constant at bind time when it can,
 * so evaluation then skips the expression.
 */
#include "JumpCondition.h"

#include "ExpressionImpl.h"

JumpCondition::JumpCondition(Membrane* membrane, Korvel::Expression* expression)
    : membrane(membrane), expression(expression)
{
}

JumpCondition::~JumpCondition() { delete expression; }

void JumpCondition::bindExpression(SymbolTable* table)
{
    // Any exception from evaluateConstant is taken to mean the expression is not constant.
    try {
        constantValue = expression->evaluateConstant();
        return;
    } catch (...) {
        // Not a constant: it names symbols of the table.
    }
    expression->bindExpression(table);
}

double JumpCondition::evaluateExpression(double* values)
{
    if (constantValue) {
        return *constantValue;
    }
    return expression->evaluateVector(values);
}
