/*
 * Implements a membrane between two features: a pair test that ignores order, and a resolve step
 * that needs both features and records the membrane's variable positions with each of them.
 */
#include "Membrane.h"

#include <string>

#include "Feature.h"
#include "MembraneVariable.h"
#include "SimulationExpression.h"

Membrane::Membrane(std::string& name, Feature* feature1, Feature* feature2)
    : Structure(name), feature1(feature1), feature2(feature2)
{
}

Membrane::~Membrane() = default;

bool Membrane::inBetween(Feature* a, Feature* b) const
{
    return (feature1 == a && feature2 == b) || (feature1 == b && feature2 == a);
}

void Membrane::resolveReferences(SimulationExpression* simulation)
{
    // This check runs before the base resolve, so a membrane with a missing side binds nothing.
    if (feature1 == nullptr || feature2 == nullptr) {
        throw std::string("Membrane::resolveReferences(), membrane ") + name + " does not lie between two features";
    }
    Structure::resolveReferences(simulation);
    // Each call appends the positions, in simulation order, of the membrane variables defined here
    // to both features' lists.
    for (int i = 0; i < simulation->getNumMembraneVariables(); i++) {
        if (isVariableDefined(simulation->getMembraneVariable(i))) {
            feature1->getMembraneVariableIndexes().push_back(i);
            feature2->getMembraneVariableIndexes().push_back(i);
        }
    }
}
