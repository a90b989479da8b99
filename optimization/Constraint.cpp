/*
 * Holds one parsed expression as a constraint of a fixed kind; bindExpression must run before
 * evaluate, which reads x in the bound table's order.
 */
#include "Constraint.h"

#include <Exception.h>
#include <Expression.h>

Constraint::Constraint(ConstraintType constraintType, const char* text) : expression(nullptr), type(constraintType) {
  if (text == nullptr) {
    throw Korvel::Exception("expression cannot be NULL");
  }
  expression = new Korvel::Expression(std::string(text));
}

Constraint::~Constraint() {
  delete expression;
}

void Constraint::bindExpression(SymbolTable* table) {
  expression->bindExpression(table);
}

double Constraint::evaluate(double* x) {
  return expression->evaluateVector(x);
}
