/*
 * Implements VoFStencil's term list: add merges a term with an existing one of the same VoF and
 * variable, scaling multiplies every weight, and sum adds each term of the other stencil through
 * add.
 */
#include "VoFStencil.h"

void VoFStencil::add(const VolIndex& v, const Real& w, int var)
{
  // A linear search, so each add costs time in proportion to the stencil size and no (vof, var)
  // pair appears twice.
  for (Entry& e : entries) {
    if (e.vof == v && e.var == var) {
      e.weight += w;
      return;
    }
  }
  entries.push_back({v, w, var});
}

void VoFStencil::clear() { entries.clear(); }

VoFStencil& VoFStencil::operator*=(const Real& s)
{
  for (Entry& e : entries) {
    e.weight *= s;
  }
  return *this;
}

VoFStencil& VoFStencil::operator+=(const VoFStencil& o)
{
  for (const Entry& e : o.entries) {
    add(e.vof, e.weight, e.var);
  }
  return *this;
}
