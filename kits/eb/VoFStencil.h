#ifndef KORVEL_EB_VOFSTENCIL_H
#define KORVEL_EB_VOFSTENCIL_H

#include "BaseIndex.h"
#include "VolIndex.h"
#include "Vector.h"

/// A linear combination of VoF values: sum of weight_i * u(vof_i, var_i).
class VoFStencil : public BaseStencil
{
public:
  /// Adds weight to the entry of (vof, var), creating it if needed.
  void add(const VolIndex& vof, const Real& weight, int var = 0);
  void clear();
  int size() const { return static_cast<int>(entries.size()); }
  const VolIndex& vof(int i) const { return entries[i].vof; }
  const Real& weight(int i) const { return entries[i].weight; }
  Real& weight(int i) { return entries[i].weight; }
  int variable(int i) const { return entries[i].var; }
  VoFStencil& operator*=(const Real& s);
  VoFStencil& operator+=(const VoFStencil& o);

private:
  /// One term; kept together, so a stencil is one block (an empty one none), as cut cells hold many.
  struct Entry
  {
    VolIndex vof;
    Real weight;
    int var;
  };
  Vector<Entry> entries;
};

#endif
