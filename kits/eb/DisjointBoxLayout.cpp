/*
 * Checks a level's boxes and stores them, with their process ids and domain, in one shared record
 * that every copy of the layout points to. define builds a bucket grid over the boxes' hull in
 * which each bucket lists the boxes meeting it. The overlap check walks those lists, so only boxes
 * that share a bucket are compared. find and boxesMeeting use the same grid to answer cell and
 * region queries without scanning every box. The record also keeps derived objects under string
 * keys.
 */
#include "DisjointBoxLayout.h"

#include "MayDay.h"

#include <algorithm>
#include <atomic>
#include <sstream>

namespace
{
/// Buckets per cell of the boxes at most (keeps the map small for layouts of tiny boxes).
constexpr long MAX_BUCKETS_PER_CELL = 2;
// Starts at 1 so that 0 stays free as the serial of an undefined layout.
std::atomic<unsigned long> nextSerial{1};

/// p / 2^s per direction for p >= 0.
IntVect shiftDown(const IntVect& p, int s)
{
  IntVect q;
  for (int d = 0; d < SpaceDim; ++d) {
    // Callers pass offsets from the hull's low corner, which are never negative, so the shift is a
    // floor division by 2^s.
    q[d] = p[d] >> s;
  }
  return q;
}
}

void DisjointBoxLayout::CellMap::build(const Vector<Box>& boxes)
{
  // A single entry 0 means zero buckets, so an empty layout yields no bucket pairs in define, and
  // bucket() reports -1 because every count is 0.
  start.assign(1, 0);
  boxIds.clear();
  count = IntVect::Zero;
  if (boxes.empty()) {
    return;
  }
  IntVect hi = boxes[0].bigEnd();
  lo = boxes[0].smallEnd();
  int side = boxes[0].size(0);
  long cells = 0;
  for (const Box& b : boxes) {
    lo = lo.min(b.smallEnd());
    hi = hi.max(b.bigEnd());
    for (int d = 0; d < SpaceDim; ++d) {
      side = std::min(side, b.size(d));
    }
    cells += b.numPts();
  }
  // The largest power of two not above the shortest box side: a bucket then meets at most 2^D boxes.
  shift = 0;
  // Example: a shortest side of 12 gives shift 3 (buckets of 8 cells), since 16 > 12; the cap
  // keeps buckets at 32 cells or fewer.
  while ((2 << shift) <= side && shift < 5) {
    ++shift;
  }
  auto bucketCount = [&](int s) {
    long n = 1;
    for (int d = 0; d < SpaceDim; ++d) {
      n *= ((hi[d] - lo[d]) >> s) + 1;
    }
    return n;
  };
  // Coarsens further when the hull is mostly empty, for instance with a few small boxes far apart,
  // so the number of buckets stays near twice the number of cells.
  while (bucketCount(shift) > MAX_BUCKETS_PER_CELL * cells + 64) {
    ++shift;
  }
  for (int d = 0; d < SpaceDim; ++d) {
    count[d] = ((hi[d] - lo[d]) >> shift) + 1;
  }
  const long nb = bucketCount(shift);
  auto range = [&](const Box& b) { return Box(shiftDown(b.smallEnd() - lo, shift), shiftDown(b.bigEnd() - lo, shift)); };
  const Box all(IntVect::Zero, count - IntVect::Unit);
  // This is a counting sort: each bucket's count goes one slot ahead so that the prefix sums below
  // give every bucket's first entry.
  Vector<int> n(nb + 1, 0);
  for (const Box& b : boxes) {
    for (BoxIterator bit(range(b)); bit.ok(); ++bit) {
      ++n[all.index(bit()) + 1];
    }
  }
  for (long i = 0; i < nb; ++i) {
    n[i + 1] += n[i];
  }
  // start is copied before n is reused as each bucket's insertion cursor, which advances in the
  // loop below.
  start = n;
  boxIds.assign(n[nb], -1);
  for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
    for (BoxIterator bit(range(boxes[i])); bit.ok(); ++bit) {
      // Boxes are visited in layout order, so each bucket lists its box ids in increasing order.
      boxIds[n[all.index(bit())]++] = i;
    }
  }
}

long DisjointBoxLayout::CellMap::bucket(const IntVect& p) const
{
  long idx = 0;
  // The highest direction is folded in first, which makes x vary fastest. Example: counts (4,3)
  // and bucket offsets (1,2) give 2*4 + 1 = 9.
  for (int d = SpaceDim - 1; d >= 0; --d) {
    int q = p[d] - lo[d];
    if (q < 0) {
      return -1;
    }
    q >>= shift;
    if (q >= count[d]) {
      return -1;
    }
    idx = idx * count[d] + q;
  }
  return idx;
}

DisjointBoxLayout::DisjointBoxLayout(const Vector<Box>& boxes, const Vector<int>& procs, const ProblemDomain& domain)
{
  define(boxes, procs, domain);
}

void DisjointBoxLayout::define(const Vector<Box>& boxes, const Vector<int>& procs, const ProblemDomain& domain)
{
  if (procs.size() != boxes.size()) {
    MayDay::Error("DisjointBoxLayout: one process id per box is needed");
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (!domain.contains(boxes[i]) || boxes[i].isEmpty()) {
      std::ostringstream msg;
      msg << "DisjointBoxLayout: box " << boxes[i] << " is empty or leaves the domain " << domain.domainBox();
      MayDay::Error(msg.str().c_str());
    }
  }
  // A fresh record is built on every define, so copies made earlier keep the old boxes.
  auto d = std::make_shared<Data>();
  d->boxes = boxes;
  d->procs = procs;
  d->domain = domain;
  d->map.build(boxes);
  // Overlapping boxes share a bucket.
  const CellMap& m = d->map;
  // Two overlapping boxes share at least one cell, and that cell's bucket lists both of them, so
  // every overlapping pair is tested; a pair may be tested in several buckets.
  for (std::size_t b = 0; b + 1 < m.start.size(); ++b) {
    for (int x = m.start[b]; x < m.start[b + 1]; ++x) {
      for (int y = m.start[b]; y < x; ++y) {
        int i = std::max(m.boxIds[x], m.boxIds[y]), j = std::min(m.boxIds[x], m.boxIds[y]);
        if (boxes[i].intersects(boxes[j])) {
          std::ostringstream msg;
          msg << "DisjointBoxLayout: boxes " << boxes[j] << " and " << boxes[i] << " overlap";
          MayDay::Error(msg.str().c_str());
        }
      }
    }
  }
  // The counter is atomic, so serials stay distinct even if layouts are defined concurrently.
  d->serial = nextSerial++;
  data = d;
}

long DisjointBoxLayout::numCells() const
{
  long n = 0;
  for (int i = 0; i < size(); ++i) {
    n += box(i).numPts();
  }
  return n;
}

int DisjointBoxLayout::find(const IntVect& p) const
{
  if (!data) {
    return -1;
  }
  const CellMap& m = data->map;
  long b = m.bucket(p);
  if (b < 0) {
    return -1;
  }
  // Only the few boxes listed for this bucket are tested, and at most one of them can contain p.
  for (int x = m.start[b]; x < m.start[b + 1]; ++x) {
    if (data->boxes[m.boxIds[x]].contains(p)) {
      return m.boxIds[x];
    }
  }
  return -1;
}

void DisjointBoxLayout::boxesMeeting(const Box& region, Vector<int>& out) const
{
  out.clear();
  if (!data || region.isEmpty() || data->boxes.empty()) {
    return;
  }
  const CellMap& m = data->map;
  // Clipping to the bucket grid's extent keeps the bucket coordinates below inside 0..count-1.
  Box r = region & Box(m.lo, m.lo + m.count * (1 << m.shift) - IntVect::Unit);
  if (r.isEmpty()) {
    return;
  }
  const Box buckets(shiftDown(r.smallEnd() - m.lo, m.shift), shiftDown(r.bigEnd() - m.lo, m.shift));
  const Box all(IntVect::Zero, m.count - IntVect::Unit);
  for (BoxIterator bit(buckets); bit.ok(); ++bit) {
    long b = all.index(bit());
    for (int x = m.start[b]; x < m.start[b + 1]; ++x) {
      if (data->boxes[m.boxIds[x]].intersects(region)) {
        out.push_back(m.boxIds[x]);
      }
    }
  }
  // A box meeting several buckets is collected once per bucket, so sorting and removing duplicates
  // gives each box once, in layout order.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

bool DisjointBoxLayout::sameBoxes(const DisjointBoxLayout& o) const
{
  // Copies of one layout share the record. Otherwise the boxes are compared in order; process ids
  // and domains are not compared.
  if (data == o.data) {
    return true;
  }
  if (size() != o.size()) {
    return false;
  }
  for (int i = 0; i < size(); ++i) {
    if (box(i) != o.box(i)) {
      return false;
    }
  }
  return true;
}

std::shared_ptr<const void> DisjointBoxLayout::findDerived(const std::string& key) const
{
  if (!data) {
    return nullptr;
  }
  auto it = data->derived.find(key);
  return it == data->derived.end() ? nullptr : it->second;
}

void DisjointBoxLayout::storeDerived(const std::string& key, std::shared_ptr<const void> object) const
{
  if (data) {
    // The derived map is mutable, so a const layout can store into it; an existing entry under the
    // same key is replaced.
    data->derived[key] = std::move(object);
  }
}
