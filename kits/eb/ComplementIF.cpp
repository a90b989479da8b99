/*
 * Wraps a clone of an implicit function and, when complement is set, returns its negated value so
 * inside and outside swap; each copy clones the wrapped function again.
 */
#include "ComplementIF.h"

ComplementIF::ComplementIF(const BaseIF& function, bool complement)
  : inner(function.newImplicitFunction()), bComplement(complement)
{
}

ComplementIF::ComplementIF(const ComplementIF& other)
  : BaseIF(), inner(other.inner->newImplicitFunction()), bComplement(other.bComplement)
{
}

Real ComplementIF::value(const RealVect& point) const
{
  Real v = inner->value(point);
  return bComplement ? -v : v;
}

BaseIF* ComplementIF::newImplicitFunction() const { return new ComplementIF(*this); }
