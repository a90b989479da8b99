/*
 * Evaluates one boundary expression of a variable at a domain-boundary point and time. The
 * expression receives t first, then x, y and z from fillPointValues.
 */
#include "ChomboDomainBCValue.h"

#include "ChomboGeometry.h"
#include "Variable.h"

void ChomboDomainBCValue::setBCValueInfo(Feature* f, Variable* v, ExpressionIndex s)
{
    feature = f;
    variable = v;
    slot = s;
}

Real ChomboDomainBCValue::value(const RealVect& point, const RealVect&, const Real& time, const int&) const
{
    double values[4];
    values[0] = time;
    ChomboGeometry::fillPointValues(values + 1, point);
    return variable->getVarContext()->evaluateExpression(slot, values);
}
