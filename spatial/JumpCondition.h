#pragma once

#include <optional>

class Membrane;
class SymbolTable;
namespace Korvel {
class Expression;
}

/// One flux or value expression of a volume variable on one membrane.
class JumpCondition {
public:
    /// Takes ownership of the expression.
    JumpCondition(Membrane* membrane, Korvel::Expression* expression);
    ~JumpCondition();
    JumpCondition(const JumpCondition&) = delete;
    JumpCondition& operator=(const JumpCondition&) = delete;

    /// Caches a constant expression; binds any other to the table.
    void bindExpression(SymbolTable* table);
    /// The cached constant, or the expression over a simulation value array.
    double evaluateExpression(double* values);
    Membrane* getMembrane() { return membrane; }
    Korvel::Expression* getExpression() { return expression; }

private:
    Membrane* membrane;
    Korvel::Expression* expression;
    std::optional<double> constantValue;
};
