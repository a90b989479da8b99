/*
 * A volume variable that owns, besides the base values, a buffer of extrapolated values that
 * starts filled with UNSET_VALUE. It creates its error and relative error variables on the first
 * request only.
 */
#include "VolumeVariable.h"

#include "Feature.h"

VolumeVariable::VolumeVariable(std::string& name, Feature* feature, long size, long extrapolatedSize)
    : Variable(name, feature, size), extrapolatedSize(extrapolatedSize)
{
    // No buffer is allocated when extrapolatedSize is zero or negative, and the pointer then stays
    // null.
    if (extrapolatedSize > 0) {
        extrapolatedValues = new double[extrapolatedSize];
        for (long i = 0; i < extrapolatedSize; i++) {
            extrapolatedValues[i] = UNSET_VALUE;
        }
    }
}

VolumeVariable::~VolumeVariable() { delete[] extrapolatedValues; }

void VolumeVariable::createErrorVariables()
{
    // A second call keeps the first pair of error variables.
    if (errorVariable != nullptr) {
        return;
    }
    Feature* feature = static_cast<Feature*>(structure);
    std::string errorName = name + "__error";
    std::string relativeName = name + "__relative_error";
    // Both error variables share the feature and size but have no extrapolated values. For a
    // variable c they are named c__error and c__relative_error.
    errorVariable = new VolumeVariable(errorName, feature, size, 0);
    relativeErrorVariable = new VolumeVariable(relativeName, feature, size, 0);
}
