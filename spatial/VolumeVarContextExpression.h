#pragma once

#include "VarContext.h"

class Feature;
class VolumeVariable;

/// The equation of a volume variable in its feature.
class VolumeVarContextExpression : public VarContext {
public:
    VolumeVarContextExpression(Feature* feature, VolumeVariable* variable);

    void resolveReferences(SimulationExpression* simulation) override;
    /// Initial value and reaction rate always; for a diffusing variable also
    /// the diffusion rate and the boundary values and velocities of every
    /// direction of the geometry.
    bool isNullExpressionOK(ExpressionIndex index) override;
};
