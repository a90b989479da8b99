#pragma once

#include "BaseBCValue.h"
#include "VarContext.h"

class Feature;
class Variable;

/**
 * The value of one boundary expression of one variable at a point of the
 * domain boundary and a time: the expression sees t, x, y and z only (in the
 * two-dimensional build z is the plane's fixed coordinate).
 */
class ChomboDomainBCValue : public BaseBCValue {
public:
    ChomboDomainBCValue() = default;
    /// The feature, the variable and the boundary slot whose expression is evaluated.
    void setBCValueInfo(Feature* feature, Variable* variable, ExpressionIndex slot);
    /// The expression at (time, point); the normal and the component are not used.
    Real value(const RealVect& point, const RealVect& normal, const Real& time, const int& comp) const override;

private:
    Feature* feature = nullptr;   ///< not owned
    Variable* variable = nullptr; ///< not owned
    ExpressionIndex slot = BOUNDARY_XM_EXP;
};
