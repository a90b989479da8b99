#ifndef KORVEL_EB_DISJOINTBOXLAYOUT_H
#define KORVEL_EB_DISJOINTBOXLAYOUT_H

#include "DataIndex.h"
#include "ProblemDomain.h"
#include "Vector.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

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
 * process (always 0 here), on a problem domain. Copies share the box list,
 * its cell-to-box map and the data derived from it (see cached).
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
  /// The box holding a cell, or -1. Constant time: a grid of buckets over the boxes' hull lists the boxes of each.
  int find(const IntVect& p) const;
  /// The boxes that meet a region, in layout order.
  void boxesMeeting(const Box& region, Vector<int>& out) const;
  /**
   * Data derived from this box list (interpolation plans and the like), kept with the shared list
   * under a key that must name everything else it depends on, and seen by every copy of the
   * layout. The object must not hold a copy of the layout (see cachedWhileUsed). Single-threaded.
   */
  std::shared_ptr<const void> findDerived(const std::string& key) const;
  void storeDerived(const std::string& key, std::shared_ptr<const void> object) const;
  /**
   * Derived data that holds a copy of the layout itself (a LayoutData): the layout keeps it only
   * while someone else holds it, since a strong entry would never be freed. The first request for
   * a key (or the first after every holder let go) calls make.
   */
  template <class T>
  std::shared_ptr<T> cachedWhileUsed(const std::string& key, const std::function<std::shared_ptr<T>()>& make) const
  {
    if (!data) {
      return make();
    }
    std::weak_ptr<void>& slot = data->derivedWeak[key];
    std::shared_ptr<void> p = slot.lock();
    if (!p) {
      p = make();
      slot = p;
    }
    return std::static_pointer_cast<T>(p);
  }
  /// A number naming the shared box list, never reused within the process (0 for an undefined layout).
  unsigned long serial() const { return data ? data->serial : 0; }
  /// Same shared box list.
  bool operator==(const DisjointBoxLayout& o) const { return data == o.data; }
  bool sameBoxes(const DisjointBoxLayout& o) const;

private:
  /// Buckets of 2^shift cells per direction over the hull of the boxes; each lists the boxes it meets.
  struct CellMap
  {
    IntVect lo;           ///< low corner of the hull
    IntVect count;        ///< buckets per direction
    int shift = 0;
    Vector<int> start;    ///< per bucket (x fastest): first entry in boxIds; one more entry at the end
    Vector<int> boxIds;
    void build(const Vector<Box>& boxes);
    /// The bucket holding a cell, or -1.
    long bucket(const IntVect& p) const;
  };
  struct Data
  {
    Vector<Box> boxes;
    Vector<int> procs;
    ProblemDomain domain;
    CellMap map;
    unsigned long serial = 0;
    mutable std::map<std::string, std::shared_ptr<const void>> derived;
    mutable std::map<std::string, std::weak_ptr<void>> derivedWeak;
  };
  std::shared_ptr<const Data> data;
};

#endif
