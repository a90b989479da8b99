/*
 * Binds the expressions of a volume variable's equation for its feature and decides which of them
 * may be left undefined. resolveReferences runs the base resolution before bindAll.
 * isNullExpressionOK reads whether the variable diffuses, and the geometry's dimension from the
 * global SimTool instance, so that instance and its geometry must exist when it is called.
 */
#include "VolumeVarContextExpression.h"

#include "ChomboGeometry.h"
#include "ChomboSpec.h"
#include "Feature.h"
#include "SimTool.h"
#include "VolumeVariable.h"

VolumeVarContextExpression::VolumeVarContextExpression(Feature* feature, VolumeVariable* variable)
    : VarContext(feature, variable)
{
}

void VolumeVarContextExpression::resolveReferences(SimulationExpression* sim)
{
    VarContext::resolveReferences(sim);
    bindAll(sim);
}

bool VolumeVarContextExpression::isNullExpressionOK(ExpressionIndex index)
{
    bool bDiffusing = variable->isDiffusing();
    int dimension = SimTool::getInstance()->getChomboSpec()->getChomboGeometry()->getDimension();
    // For example, a diffusing variable in 2D must have its X and Y boundary and velocity
    // expressions, while the Z ones may be null. A non-diffusing variable may omit all of them and
    // the diffusion rate.
    switch (index) {
    case INITIAL_VALUE_EXP:
    case REACT_RATE_EXP:
        return false;
    case DIFF_RATE_EXP:
        return !bDiffusing;
    case BOUNDARY_XM_EXP:
    case BOUNDARY_XP_EXP:
    case VELOCITY_X_EXP:
        return !(bDiffusing && dimension >= 1);
    case BOUNDARY_YM_EXP:
    case BOUNDARY_YP_EXP:
    case VELOCITY_Y_EXP:
        return !(bDiffusing && dimension >= 2);
    case BOUNDARY_ZM_EXP:
    case BOUNDARY_ZP_EXP:
    case VELOCITY_Z_EXP:
        return !(bDiffusing && dimension >= 3);
    // The exact solution and the uniform rate are optional in every case.
    case EXACT_EXP:
    case UNIFORM_RATE_EXP:
        return true;
    }
    // Any index not listed in the switch is treated as optional.
    return true;
}
