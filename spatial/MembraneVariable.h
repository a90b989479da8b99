#pragma once

#include "Variable.h"

class Membrane;

/// A variable of a membrane: one value per membrane element.
class MembraneVariable : public Variable {
public:
    MembraneVariable(std::string& name, Membrane* membrane, long size);
    ~MembraneVariable() override;

    VariableType getVarType() override { return VARIABLE_TYPE_MEMBRANE; }
    void createErrorVariables() override;
};
