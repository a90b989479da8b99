#ifndef KORVEL_EB_DISJOINTBOXLAYOUT_H
#define KORVEL_EB_DISJOINTBOXLAYOUT_H

#include "DataIndex.h"
#include "ProblemDomain.h"
#include "Vector.h"

#include <memory>

/// Visits the boxes of a layout in layout order.
class DataIterator
{
public:
  explicit DataIterator(int numBoxes = 0) : n(numBoxes), cur(0) {}
  void begin() { cur = 0; }
  void reset() { cur = 0; }
  bool ok() const { return cur < n; }
  void operator++() { ++cur; }
  DataIndex operator()() const { return DataIndex(cur); }
  int size() const { return n; }

private:
  int n;
  int cur;
};

using LayoutIterator = DataIterator;

/**
 * The disjoint boxes of one mesh level in a fixed order, each with its owning
 * process (always 0 here), on a problem domain. Copies share the box list.
 */
class DisjointBoxLayout
{
public:
  DisjointBoxLayout() = default;
  /// The boxes must be disjoint and inside the domain; procs holds one process id per box.
  DisjointBoxLayout(const Vector<Box>& boxes, const Vector<int>& procs, const ProblemDomain& domain);
  void define(const Vector<Box>& boxes, const Vector<int>& procs, const ProblemDomain& domain);
  void close() {}

  int size() const { return data ? static_cast<int>(data->boxes.size()) : 0; }
  bool isDefined() const { return static_cast<bool>(data); }
  const Box& operator[](const DataIndex& i) const { return data->boxes[i.intCode()]; }
  const Box& get(const DataIndex& i) const { return (*this)[i]; }
  const Box& box(int i) const { return data->boxes[i]; }
  int procID(const DataIndex& i) const { return data->procs[i.intCode()]; }
  const Vector<Box>& boxArray() const { return data->boxes; }
  const ProblemDomain& physDomain() const { return data->domain; }
  DataIterator dataIterator() const { return DataIterator(size()); }
  LayoutIterator layoutIterator() const { return LayoutIterator(size()); }
  /// Total number of cells.
  long numCells() const;
  /// The box holding a cell, or -1.
  int find(const IntVect& p) const;
  /// Same shared box list.
  bool operator==(const DisjointBoxLayout& o) const { return data == o.data; }
  bool sameBoxes(const DisjointBoxLayout& o) const;

private:
  struct Data
  {
    Vector<Box> boxes;
    Vector<int> procs;
    ProblemDomain domain;
  };
  std::shared_ptr<const Data> data;
};

#endif
