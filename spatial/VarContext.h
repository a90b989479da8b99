#pragma once

#include <optional>
#include <string>
#include <vector>

class JumpCondition;
class Membrane;
class SimulationExpression;
class Structure;
class Variable;
namespace Korvel {
class Expression;
}

/// The fourteen expression slots of a variable's equation.
enum ExpressionIndex {
    INITIAL_VALUE_EXP = 0,
    EXACT_EXP,
    DIFF_RATE_EXP,
    REACT_RATE_EXP,
    BOUNDARY_XM_EXP,
    BOUNDARY_XP_EXP,
    BOUNDARY_YM_EXP,
    BOUNDARY_YP_EXP,
    BOUNDARY_ZM_EXP,
    BOUNDARY_ZP_EXP,
    VELOCITY_X_EXP,
    VELOCITY_Y_EXP,
    VELOCITY_Z_EXP,
    UNIFORM_RATE_EXP
};

constexpr int TOTAL_NUM_EXPRESSIONS = 14;

/// Names of the slots, in slot order, as the messages print them.
extern const std::string String_Expression_Index[TOTAL_NUM_EXPRESSIONS];

/// The equation of one variable in its structure: fourteen owned expression
/// slots, the constants cached at binding, and the owned jump conditions.
class VarContext {
public:
    VarContext(Structure* structure, Variable* variable);
    /// Deletes the expressions and the jump conditions.
    virtual ~VarContext();
    VarContext(const VarContext&) = delete;
    VarContext& operator=(const VarContext&) = delete;

    /// Keeps the simulation and creates the error variables when the
    /// equation has an exact solution.
    virtual void resolveReferences(SimulationExpression* simulation);
    /// Whether the slot may stay empty.
    virtual bool isNullExpressionOK(ExpressionIndex index);

    /// Stores (and owns) the expression; a slot set already is refused.
    void setExpression(Korvel::Expression* expression, ExpressionIndex index);
    Korvel::Expression* getExpression(ExpressionIndex index) { return expressions[index]; }
    /// Appends a jump condition on the membrane, which owns the expression.
    void addJumpCondition(Membrane* membrane, Korvel::Expression* expression);
    int getNumJumpConditions() const { return static_cast<int>(jumpConditions.size()); }
    JumpCondition* getJumpCondition(int i) { return jumpConditions[i]; }

    /// Caches constants, binds the other expressions and the jump conditions.
    void bindAll(SimulationExpression* simulation);

    double evaluateExpression(ExpressionIndex index, double* values);
    double evaluateConstantExpression(ExpressionIndex index);
    double evaluateJumpCondition(Membrane* membrane, double* values);
    /// Whether binding cached a constant for the slot.
    bool hasConstantValue(ExpressionIndex index) const { return constantValues[index].has_value(); }

    Variable* getVariable() { return variable; }
    Structure* getStructure() { return structure; }

protected:
    Variable* variable;
    Structure* structure;
    SimulationExpression* simulation = nullptr;
    Korvel::Expression* expressions[TOTAL_NUM_EXPRESSIONS] = {};
    std::optional<double> constantValues[TOTAL_NUM_EXPRESSIONS];
    std::vector<JumpCondition*> jumpConditions;
};
