#ifndef KORVEL_EB_EBCELLFAB_H
#define KORVEL_EB_EBCELLFAB_H

#include "EBISBox.h"
#include "FArrayBox.h"

/**
 * Cell data of one box with its embedded-boundary view. Every cell holds at
 * most one VoF, so a VoF's value is the cell's slot of the regular array;
 * covered cells keep storage too.
 */
class EBCellFAB
{
public:
  EBCellFAB() = default;
  EBCellFAB(const EBISBox& ebis, const Box& box, int ncomp) { define(ebis, box, ncomp); }
  void define(const EBISBox& ebis, const Box& box, int ncomp);

  const Box& box() const { return fab.box(); }
  int nComp() const { return fab.nComp(); }
  const EBISBox& getEBISBox() const { return ebis; }
  FArrayBox& getFArrayBox() { return fab; }
  const FArrayBox& getFArrayBox() const { return fab; }
  Real& operator()(const VolIndex& vof, int comp) { return fab(vof.gridIndex(), comp); }
  const Real& operator()(const VolIndex& vof, int comp) const { return fab(vof.gridIndex(), comp); }
  void setVal(Real v) { fab.setVal(v); }
  void setVal(Real v, int comp) { fab.setVal(v, comp); }
  void copy(const Box& region, const Interval& dst, const EBCellFAB& src, const Interval& srcComps)
  {
    fab.copy(region, dst, src.fab, srcComps);
  }

private:
  EBISBox ebis;
  FArrayBox fab;
};

#endif
