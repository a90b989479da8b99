#include "VoFStencil.h"

void VoFStencil::add(const VolIndex& v, const Real& w, int var)
{
  for (std::size_t i = 0; i < vofs.size(); ++i) {
    if (vofs[i] == v && vars[i] == var) {
      weights[i] += w;
      return;
    }
  }
  vofs.push_back(v);
  weights.push_back(w);
  vars.push_back(var);
}

void VoFStencil::clear()
{
  vofs.clear();
  weights.clear();
  vars.clear();
}

VoFStencil& VoFStencil::operator*=(const Real& s)
{
  for (Real& w : weights) {
    w *= s;
  }
  return *this;
}

VoFStencil& VoFStencil::operator+=(const VoFStencil& o)
{
  for (int i = 0; i < o.size(); ++i) {
    add(o.vof(i), o.weight(i), o.variable(i));
  }
  return *this;
}
