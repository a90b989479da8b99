/*
 * Holds one variable's equation. The input fills the slots and jump conditions, and
 * resolveReferences records the simulation. bindAll, given the simulation's symbol table, caches
 * constant slots and binds the rest. The evaluate methods prefer the cached constant, and every
 * failure is thrown as a message string naming the slot.
 */
#include "VarContext.h"

#include <sstream>

#include "ExpressionImpl.h"
#include "JumpCondition.h"
#include "Membrane.h"
#include "SimulationExpression.h"
#include "Structure.h"
#include "Variable.h"

// Kept in enum order, because the messages index it by slot number.
const std::string String_Expression_Index[TOTAL_NUM_EXPRESSIONS] = {
    "INITIAL_VALUE_EXP", "EXACT_EXP",       "DIFF_RATE_EXP",   "REACT_RATE_EXP",  "BOUNDARY_XM_EXP",
    "BOUNDARY_XP_EXP",   "BOUNDARY_YM_EXP", "BOUNDARY_YP_EXP", "BOUNDARY_ZM_EXP", "BOUNDARY_ZP_EXP",
    "VELOCITY_X_EXP",    "VELOCITY_Y_EXP",  "VELOCITY_Z_EXP",  "UNIFORM_RATE_EXP"};

VarContext::VarContext(Structure* structure, Variable* variable) : variable(variable), structure(structure) {}

VarContext::~VarContext()
{
    for (Korvel::Expression*& expression : expressions) {
        delete expression;
        expression = nullptr;
    }
    for (JumpCondition* condition : jumpConditions) {
        delete condition;
    }
}

void VarContext::setExpression(Korvel::Expression* expression, ExpressionIndex index)
{
    if (expressions[index] != nullptr) {
        // The caller still owns the refused expression.
        std::stringstream ss;
        ss << "Expression " << String_Expression_Index[index] << " for variable " << variable->getName()
           << " in Structure " << structure->getName() << " has been set already";
        throw ss.str();
    }
    expressions[index] = expression;
}

void VarContext::addJumpCondition(Membrane* membrane, Korvel::Expression* expression)
{
    jumpConditions.push_back(new JumpCondition(membrane, expression));
}

void VarContext::resolveReferences(SimulationExpression* sim)
{
    simulation = sim;
    // With an empty exact slot, the variable gets no error variables.
    if (expressions[EXACT_EXP] != nullptr) {
        variable->createErrorVariables();
    }
}

// The base context allows no empty slot, so bindAll requires all fourteen unless a derived context
// overrides this.
bool VarContext::isNullExpressionOK(ExpressionIndex) { return false; }

void VarContext::bindAll(SimulationExpression* sim)
{
    SymbolTable* symbolTable = sim->getSymbolTable();
    for (int i = 0; i < TOTAL_NUM_EXPRESSIONS; i++) {
        ExpressionIndex index = static_cast<ExpressionIndex>(i);
        if (expressions[i] != nullptr) {
            try {
                // A slot that evaluates without symbols keeps its value and is never bound; one
                // whose evaluation throws falls through to binding.
                constantValues[i] = expressions[i]->evaluateConstant();
                continue;
            } catch (...) {
                // Not a constant: bind it below.
            }
            expressions[i]->bindExpression(symbolTable);
        } else if (!isNullExpressionOK(index)) {
            std::stringstream ss;
            ss << "VarContext::bindAll(), expression " << String_Expression_Index[i] << " for variable "
               << variable->getName() << " not defined";
            throw ss.str();
        }
    }
    // Jump conditions are bound even when every slot holds a constant.
    for (JumpCondition* condition : jumpConditions) {
        condition->bindExpression(symbolTable);
    }
}

double VarContext::evaluateExpression(ExpressionIndex index, double* values)
{
    if (expressions[index] == nullptr) {
        std::stringstream ss;
        ss << "VarContext::evaluateExpression(), for variable " << variable->getName() << " expression "
           << String_Expression_Index[index] << " not defined";
        throw ss.str();
    }
    // The optional is tested, not the number, so a cached constant of 0 is still returned without
    // touching values.
    if (constantValues[index]) {
        return *constantValues[index];
    }
    return expressions[index]->evaluateVector(values);
}

double VarContext::evaluateConstantExpression(ExpressionIndex index)
{
    // Throws for an empty slot, for a bound non-constant slot, and for any slot before bindAll has
    // run.
    if (!constantValues[index]) {
        std::stringstream ss;
        ss << "VarContext::evaluateConstantExpression(), for variable " << variable->getName() << " expression "
           << String_Expression_Index[index] << " not defined OR not a constant expression";
        throw ss.str();
    }
    return *constantValues[index];
}

double VarContext::evaluateJumpCondition(Membrane* membrane, double* values)
{
    // The first condition on this very membrane object wins; a later one on the same membrane is
    // never evaluated.
    for (JumpCondition* condition : jumpConditions) {
        if (condition->getMembrane() == membrane) {
            return condition->evaluateExpression(values);
        }
    }
    std::stringstream ss;
    ss << "Jump Condition for variable " << variable->getName() << " in Feature " << structure->getName()
       << " not found for Membrane " << membrane->getName();
    throw ss.str();
}
