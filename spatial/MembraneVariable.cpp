/*
 * Membrane variables; their error companions are two more membrane variables on the same membrane
 * and of the same size.
 */
#include "MembraneVariable.h"

#include "Membrane.h"

MembraneVariable::MembraneVariable(std::string& name, Membrane* membrane, long size) : Variable(name, membrane, size) {}

MembraneVariable::~MembraneVariable() = default;

void MembraneVariable::createErrorVariables()
{
    // A second call leaves the existing error variables as they are.
    if (errorVariable != nullptr) {
        return;
    }
    Membrane* membrane = static_cast<Membrane*>(structure);
    std::string errorName = name + "__error";
    std::string relativeName = name + "__relative_error";
    errorVariable = new MembraneVariable(errorName, membrane, size);
    relativeErrorVariable = new MembraneVariable(relativeName, membrane, size);
}
