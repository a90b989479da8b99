#ifndef KORVEL_EB_VOLINDEX_H
#define KORVEL_EB_VOLINDEX_H

#include "BaseIndex.h"
#include "IntVect.h"

#include <iosfwd>

/// One volume of fluid (VoF): a cell and the number of the VoF within the cell.
class VolIndex : public BaseIndex
{
public:
  VolIndex() : cell(), index(-1) {}
  VolIndex(const IntVect& iv, int cellIndex) : cell(iv), index(cellIndex) {}
  void define(const IntVect& iv, int cellIndex) { cell = iv; index = cellIndex; }
  const IntVect& gridIndex() const { return cell; }
  int cellIndex() const { return index; }
  bool isDefined() const { return index >= 0; }
  bool operator==(const VolIndex& o) const { return index == o.index && cell == o.cell; }
  bool operator!=(const VolIndex& o) const { return !(*this == o); }
  /// Scan order of the cells, then VoF number.
  bool operator<(const VolIndex& o) const;

private:
  IntVect cell;
  int index;
};

/// Text form "((i,j,k) n)".
std::ostream& operator<<(std::ostream& os, const VolIndex& v);

#endif
