#ifndef KORVEL_EB_EBISLAYOUT_H
#define KORVEL_EB_EBISLAYOUT_H

#include "DisjointBoxLayout.h"
#include "EBISBox.h"

/// The EBISBox of every box of a layout, each over its box grown by the ghost cells (inside the domain).
class EBISLayout
{
public:
  EBISLayout() = default;
  void define(std::shared_ptr<const GeometryLevel> level, int phase, int comp, const DisjointBoxLayout& grids,
              int nghost);
  const EBISBox& operator[](const DataIndex& i) const { return boxes[i.intCode()]; }
  int nGhost() const { return ghost; }
  const DisjointBoxLayout& getDisjointLayout() const { return grids; }
  bool isDefined() const { return !boxes.empty() || grids.isDefined(); }
  /// The view of the whole level (for cells outside the layout's boxes).
  const EBISBox& levelBox() const { return whole; }

private:
  DisjointBoxLayout grids;
  Vector<EBISBox> boxes;
  EBISBox whole;
  int ghost = 0;
};

#endif
