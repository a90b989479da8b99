/*
 * Orders VoFs by the scan order of their cells, then by VoF number within a cell, and prints a VoF
 * with its cell and number.
 */
#include "VolIndex.h"

#include <ostream>

bool VolIndex::operator<(const VolIndex& o) const
{
  if (cell != o.cell) {
    // Cells differ, so the VoF number plays no part.
    return cell.scanLess(o.cell);
  }
  return index < o.index;
}

std::ostream& operator<<(std::ostream& os, const VolIndex& v)
{
  return os << '(' << v.gridIndex() << ' ' << v.cellIndex() << ')';
}
