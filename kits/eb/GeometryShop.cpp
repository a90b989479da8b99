/*
 * Stores the result of newImplicitFunction; the remaining constructor arguments are unused.
 */
#include "GeometryShop.h"

GeometryShop::GeometryShop(const BaseIF& function, int, const RealVect&, Real) : fn(function.newImplicitFunction())
{
}
