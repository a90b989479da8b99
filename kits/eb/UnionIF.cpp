/*
 * Combines implicit functions into a union whose value at a point is the smallest of the parts'
 * values. Construction and copying clone every part through newImplicitFunction, so the union owns
 * its parts.
 */
#include "UnionIF.h"

#include <algorithm>
#include <limits>

UnionIF::UnionIF(const Vector<BaseIF*>& functions)
{
  for (const BaseIF* f : functions) {
    // Clones each function, so the caller's objects stay its own.
    parts.emplace_back(f->newImplicitFunction());
  }
}

UnionIF::UnionIF(const UnionIF& other) : BaseIF()
{
  for (const auto& f : other.parts) {
    parts.emplace_back(f->newImplicitFunction());
  }
}

Real UnionIF::value(const RealVect& point) const
{
  // Starting at the largest Real makes an empty union return that value everywhere.
  Real v = std::numeric_limits<Real>::max();
  for (const auto& f : parts) {
    v = std::min(v, f->value(point));
  }
  return v;
}

BaseIF* UnionIF::newImplicitFunction() const { return new UnionIF(*this); }
