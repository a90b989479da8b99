#ifndef KORVEL_EB_AGGSTENCIL_H
#define KORVEL_EB_AGGSTENCIL_H

#include "BaseIndex.h"
#include "RefCountedPtr.h"
#include "VoFStencil.h"

/**
 * A fixed sparse product from source data to destination data: for every
 * destination VoF, the weighted sum of source values named by its stencil.
 * Src and Dst are EBCellFAB or BaseIVFAB<Real> (anything indexed by (VolIndex, comp)).
 */
template <class Src, class Dst>
class AggStencil
{
public:
  /// The destinations must be VolIndex objects and the stencils VoFStencil objects, in matching order.
  AggStencil(const Vector<RefCountedPtr<BaseIndex>>& dstVoFs, const Vector<RefCountedPtr<BaseStencil>>& stencils,
             const Src&, const Dst&)
  {
    for (std::size_t i = 0; i < dstVoFs.size() && i < stencils.size(); ++i) {
      const auto* v = dynamic_cast<const VolIndex*>(dstVoFs[i].getPtr());
      const auto* s = dynamic_cast<const VoFStencil*>(stencils[i].getPtr());
      if (!v || !s) {
        MayDay::Error("AggStencil: destinations must be VoFs and stencils VoF stencils");
      }
      dst.push_back(*v);
      st.push_back(*s);
    }
  }
  /// dst(v, dstComp + c) = [dst(v, dstComp + c) +] sum_k w_k src(vof_k, srcComp + c), c < nComp.
  void apply(Dst& out, const Src& in, int srcComp, int dstComp, int nComp, bool incrementOnly) const
  {
    for (std::size_t i = 0; i < dst.size(); ++i) {
      for (int c = 0; c < nComp; ++c) {
        Real sum = 0.0;
        for (int k = 0; k < st[i].size(); ++k) {
          sum += st[i].weight(k) * in(st[i].vof(k), srcComp + c);
        }
        Real& target = out(dst[i], dstComp + c);
        target = incrementOnly ? target + sum : sum;
      }
    }
  }
  int size() const { return static_cast<int>(dst.size()); }

private:
  Vector<VolIndex> dst;
  Vector<VoFStencil> st;
};

#endif
