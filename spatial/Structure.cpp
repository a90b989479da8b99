/*
 * Resolves a structure's equations. resolveReferences hands the simulation to the context of each
 * defined variable, in insertion order, and then resolves the fast system. Any variable without a
 * context stops the pass with a thrown message string, leaving the variables before it resolved
 * and the fast system not.
 */
#include "Structure.h"

#include <algorithm>
#include <sstream>

#include "FastSystemExpression.h"
#include "VarContext.h"
#include "Variable.h"

Structure::Structure(std::string& name) : name(name) {}

Structure::~Structure() { delete fastSystem; }

bool Structure::isVariableDefined(Variable* variable)
{
    return std::find(definedVariables.begin(), definedVariables.end(), variable) != definedVariables.end();
}

void Structure::addDefinedVariable(Variable* variable) { definedVariables.push_back(variable); }

void Structure::setFastSystem(FastSystemExpression* system)
{
    // Setting the same system again must not delete it, because the pointer that is then kept
    // would dangle.
    if (fastSystem != system) {
        delete fastSystem;
    }
    fastSystem = system;
}

void Structure::resolveReferences(SimulationExpression* simulation)
{
    for (Variable* variable : definedVariables) {
        VarContext* context = variable->getVarContext();
        if (context == nullptr) {
            // Without an equation block the variable cannot be bound or solved.
            std::stringstream ss;
            ss << "Structure::resolveReferences(), variable " << variable->getName() << " in Structure " << name
               << " has no equation";
            throw ss.str();
        }
        context->resolveReferences(simulation);
    }
    if (fastSystem != nullptr) {
        fastSystem->resolveReferences();
    }
}
