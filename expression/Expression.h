#pragma once

#include <string>

#include "DivideByZeroException.h"
#include "Exception.h"
#include "ExpressionBindingException.h"
#include "ExpressionException.h"
#include "FunctionDomainException.h"
#include "FunctionRangeException.h"
#include "ParserException.h"
#include "SymbolTable.h"
#include "SymbolTableEntry.h"

namespace Korvel {

class Node;
class StackMachine;

/**
 * One parsed expression: constructed from text, bound to a symbol table, then evaluated over value
 * arrays as often as needed. The first evaluation compiles the tree into a stack program that the
 * expression keeps, so bind before evaluating.
 *
 * Typical use:
 *   Korvel::Expression e("k1 * A - k2 * B");
 *   e.bindExpression(&table);          // table built from {"A", "B", "k1", "k2"}
 *   double rate = e.evaluateVector(values);
 */
class Expression {
public:
    /// Parses `text` (blanks at both ends ignored, a final ";" added when missing).
    /// Throws ParserException: "Empty expression", or "Parse Error while parsing expression " and the cause.
    explicit Expression(std::string text);
    ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    /// Binds every identifier to the entry of the same name; `table` must outlive every later evaluation.
    /// Throws ExpressionBindingException for a name the table lacks.
    void bindExpression(SymbolTable* table);
    /// The value of an expression without identifiers; throws ExpressionException when it names one.
    double evaluateConstant();
    /// The value with identifier i read from values[index of its entry]. Failures keep their class and
    /// get " in " and a summary of the expression and its values appended to their message.
    double evaluateVector(const double* values);
    /// Fully parenthesised infix text, which parses back to an equal expression.
    std::string infix();
    /// The entry bound to the identifier `name`, or null when it does not occur or is unbound.
    SymbolTableEntry* getSymbolBinding(const std::string& name);
#ifdef KORVEL_EXPRESSION_ODE
    /// The compiled program, compiled on first use; owned by the expression.
    StackMachine* getStackMachine();
#endif

private:
    void parseExpression(const std::string& text);
    StackMachine* compiledProgram();

    Node* rootNode = nullptr;             ///< Owned.
    StackMachine* stackMachine = nullptr; ///< Owned; null until the first evaluation.
};

} // namespace Korvel
