#pragma once

#include "Variable.h"

class Feature;

/// A variable of a feature: one value per cell of the viewing level, plus its
/// values extrapolated to the membrane elements.
class VolumeVariable : public Variable {
public:
    VolumeVariable(std::string& name, Feature* feature, long size, long extrapolatedSize);
    ~VolumeVariable() override;

    VariableType getVarType() override { return VARIABLE_TYPE_VOLUME; }
    void createErrorVariables() override;
    double* getExtrapolatedValues() { return extrapolatedValues; }
    long getExtrapolatedSize() const { return extrapolatedSize; }

private:
    long extrapolatedSize;
    double* extrapolatedValues = nullptr; ///< owned; none when extrapolatedSize <= 0
};
