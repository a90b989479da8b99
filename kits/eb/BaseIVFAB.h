#ifndef KORVEL_EB_BASEIVFAB_H
#define KORVEL_EB_BASEIVFAB_H

#include "EBISBox.h"
#include "Interval.h"
#include "MayDay.h"

#include <algorithm>
#include <sstream>

/// Values of type T on the VoFs of a set of cells (usually the cut cells of a box), nComp per VoF.
template <class T>
class BaseIVFAB
{
public:
  BaseIVFAB() = default;
  BaseIVFAB(const IntVectSet& ivs, const EBGraph& graph, int ncomp) { define(ivs, graph, ncomp); }
  void define(const IntVectSet& ivs, const EBGraph& graph, int ncomp)
  {
    ncomps = ncomp;
    vofs.clear();
    for (VoFIterator vit(ivs, graph); vit.ok(); ++vit) {
      vofs.push_back(vit());
    }
    vals.assign(vofs.size() * ncomp, T());
  }
  /// The cells of the VoFs (made from them: the holder keeps only the VoFs).
  IntVectSet getIVS() const
  {
    IntVectSet cells;
    for (const VolIndex& v : vofs) {
      cells |= v.gridIndex();
    }
    return cells;
  }
  int nComp() const { return ncomps; }
  int numVoFs() const { return static_cast<int>(vofs.size()); }
  const Vector<VolIndex>& getVoFs() const { return vofs; }
  bool contains(const VolIndex& v) const { return std::binary_search(vofs.begin(), vofs.end(), v); }
  T& operator()(const VolIndex& v, int comp) { return vals[slot(v, comp)]; }
  const T& operator()(const VolIndex& v, int comp) const { return vals[slot(v, comp)]; }
  void setVal(const T& v) { std::fill(vals.begin(), vals.end(), v); }
  /// Copies the VoFs that both hold within the region.
  void copy(const Box& region, const Interval& dst, const BaseIVFAB& src, const Interval& srcComps)
  {
    for (const VolIndex& v : vofs) {
      if (region.contains(v.gridIndex()) && src.contains(v)) {
        for (int c = 0; c < srcComps.size(); ++c) {
          (*this)(v, dst.begin() + c) = src(v, srcComps.begin() + c);
        }
      }
    }
  }

private:
  std::size_t slot(const VolIndex& v, int comp) const
  {
    auto it = std::lower_bound(vofs.begin(), vofs.end(), v);
    if (it == vofs.end() || *it != v || comp < 0 || comp >= ncomps) {
      std::ostringstream msg;
      msg << "BaseIVFAB: no value for VoF " << v << " component " << comp;
      MayDay::Error(msg.str().c_str());
    }
    return static_cast<std::size_t>(it - vofs.begin()) * ncomps + comp;
  }
  int ncomps = 0;
  Vector<VolIndex> vofs;
  Vector<T> vals;
};

#endif
