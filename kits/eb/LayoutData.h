#ifndef KORVEL_EB_LAYOUTDATA_H
#define KORVEL_EB_LAYOUTDATA_H

#include "DisjointBoxLayout.h"

/// One object of type T per box of a layout, looked up by the box's DataIndex.
template <class T>
class LayoutData
{
public:
  LayoutData() = default;
  explicit LayoutData(const DisjointBoxLayout& dbl) { define(dbl); }
  void define(const DisjointBoxLayout& dbl)
  {
    grids = dbl;
    items.assign(dbl.size(), T());
  }
  T& operator[](const DataIndex& i) { return items[i.intCode()]; }
  const T& operator[](const DataIndex& i) const { return items[i.intCode()]; }
  const DisjointBoxLayout& boxLayout() const { return grids; }
  DataIterator dataIterator() const { return grids.dataIterator(); }

private:
  DisjointBoxLayout grids;
  Vector<T> items;
};

#endif
