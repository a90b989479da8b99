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
  int size() const { return static_cast<int>(vofs.size()); }
  const VolIndex& vof(int i) const { return vofs[i]; }
  const Real& weight(int i) const { return weights[i]; }
  Real& weight(int i) { return weights[i]; }
  int variable(int i) const { return vars[i]; }
  VoFStencil& operator*=(const Real& s);
  VoFStencil& operator+=(const VoFStencil& o);

private:
  Vector<VolIndex> vofs;
  Vector<Real> weights;
  Vector<int> vars;
};

#endif
