#include "MeshRefine.h"

#include "MayDay.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace
{
/// Cuts [0, length) into pieces of at most maxSize, in whole units, as equal as possible.
Vector<int> pieceLengths(int length, int maxSize, int blockFactor)
{
  // Blocks only where they fit: the maximum size wins over the block factor.
  int unit = (blockFactor > 1 && length % blockFactor == 0 && maxSize >= blockFactor) ? blockFactor : 1;
  int units = length / unit;
  int maxUnits = std::max(1, maxSize / unit);
  int pieces = (units + maxUnits - 1) / maxUnits;
  Vector<int> out;
  for (int p = 0; p < pieces; ++p) {
    int u = units / pieces + (p < units % pieces ? 1 : 0);
    out.push_back(u * unit);
  }
  return out;
}

void splitOne(const Box& b, Vector<Box>& out, int maxSize, int blockFactor)
{
  Vector<Vector<int>> starts(SpaceDim);
  Vector<Vector<int>> lens(SpaceDim);
  for (int d = 0; d < SpaceDim; ++d) {
    int pos = b.smallEnd(d);
    for (int len : pieceLengths(b.size(d), maxSize, blockFactor)) {
      starts[d].push_back(pos);
      lens[d].push_back(len);
      pos += len;
    }
  }
  IntVect counts;
  for (int d = 0; d < SpaceDim; ++d) {
    counts[d] = static_cast<int>(starts[d].size());
  }
  for (BoxIterator it(Box(IntVect::Zero, counts - 1)); it.ok(); ++it) {
    IntVect lo, hi;
    for (int d = 0; d < SpaceDim; ++d) {
      lo[d] = starts[d][it()[d]];
      hi[d] = lo[d] + lens[d][it()[d]] - 1;
    }
    out.push_back(Box(lo, hi));
  }
}

std::uint64_t mortonKey(const IntVect& p, const IntVect& shift)
{
  std::uint64_t key = 0;
  for (int bit = 0; bit < 21; ++bit) {
    for (int d = 0; d < SpaceDim; ++d) {
      std::uint64_t v = static_cast<std::uint64_t>(p[d] - shift[d]);
      key |= ((v >> bit) & 1u) << (bit * SpaceDim + d);
    }
  }
  return key;
}

/// Signature of the cells along direction d over the box: counts per slab.
Vector<long> signature(const IntVectSet& cells, const Box& box, int d)
{
  Vector<long> sig(box.size(d), 0);
  for (const IntVect& p : cells) {
    ++sig[p[d] - box.smallEnd(d)];
  }
  return sig;
}

/// Finds a cut position (first index of the upper part) for a box; false when none is possible.
bool findSplit(const IntVectSet& cells, const Box& box, int& dirOut, int& cutOut)
{
  // 1. A hole (empty slab) nearest the middle.
  int bestDir = -1, bestCut = 0, bestDist = 1 << 30;
  for (int d = 0; d < SpaceDim; ++d) {
    if (box.size(d) < 2) {
      continue;
    }
    Vector<long> sig = signature(cells, box, d);
    int mid = box.size(d) / 2;
    for (int i = 1; i < box.size(d); ++i) {
      // Cutting between slabs i-1 and i next to an empty slab loses no tagged cell.
      if (sig[i] == 0 || sig[i - 1] == 0) {
        int dist = std::abs(i - mid);
        if (dist < bestDist) {
          bestDist = dist;
          bestDir = d;
          bestCut = i;
        }
      }
    }
  }
  if (bestDir >= 0) {
    dirOut = bestDir;
    cutOut = box.smallEnd(bestDir) + bestCut;
    return true;
  }
  // 2. The strongest inflection of the signature (sign change of its second difference).
  long bestJump = 0;
  for (int d = 0; d < SpaceDim; ++d) {
    if (box.size(d) < 4) {
      continue;
    }
    Vector<long> sig = signature(cells, box, d);
    int mid = box.size(d) / 2;
    for (int i = 1; i + 2 < box.size(d); ++i) {
      long lap0 = sig[i - 1] - 2 * sig[i] + sig[i + 1];
      long lap1 = sig[i] - 2 * sig[i + 1] + sig[i + 2];
      if ((lap0 < 0 && lap1 > 0) || (lap0 > 0 && lap1 < 0)) {
        long jump = std::labs(lap1 - lap0);
        int dist = std::abs(i + 1 - mid);
        if (jump > bestJump || (jump == bestJump && bestDir >= 0 && dist < bestDist)) {
          bestJump = jump;
          bestDir = d;
          bestCut = i + 1;
          bestDist = dist;
        }
      }
    }
  }
  if (bestDir >= 0) {
    dirOut = bestDir;
    cutOut = box.smallEnd(bestDir) + bestCut;
    return true;
  }
  // 3. Halve the longest side.
  int d;
  int len = box.longside(d);
  if (len < 2) {
    return false;
  }
  dirOut = d;
  cutOut = box.smallEnd(d) + len / 2;
  return true;
}

void cluster(const IntVectSet& cells, Real fill, Vector<Box>& out)
{
  if (cells.isEmpty()) {
    return;
  }
  Box box = cells.minBox();
  if (static_cast<Real>(cells.numPts()) >= fill * static_cast<Real>(box.numPts())) {
    out.push_back(box);
    return;
  }
  int dir, cut;
  if (!findSplit(cells, box, dir, cut)) {
    out.push_back(box);
    return;
  }
  IntVectSet lower, upper;
  for (const IntVect& p : cells) {
    (p[dir] < cut ? lower : upper) |= p;
  }
  cluster(lower, fill, out);
  cluster(upper, fill, out);
}
}

void splitBoxes(Vector<Box>& boxes, int maxSize, int blockFactor)
{
  Vector<Box> out;
  for (const Box& b : boxes) {
    splitOne(b, out, maxSize, blockFactor);
  }
  boxes.swap(out);
}

void domainSplit(const Box& domain, Vector<Box>& boxes, int maxBoxSize, int blockFactor)
{
  if (maxBoxSize <= 0) {
    MayDay::Error("domainSplit: the maximum box size must be positive");
  }
  boxes.clear();
  splitOne(domain, boxes, maxBoxSize, blockFactor);
}

void domainSplit(const ProblemDomain& domain, Vector<Box>& boxes, int maxBoxSize, int blockFactor)
{
  domainSplit(domain.domainBox(), boxes, maxBoxSize, blockFactor);
}

void mortonOrdering(Vector<Box>& boxes)
{
  if (boxes.empty()) {
    return;
  }
  IntVect shift = boxes[0].smallEnd();
  for (const Box& b : boxes) {
    shift = shift.min(b.smallEnd());
  }
  std::stable_sort(boxes.begin(), boxes.end(), [&shift](const Box& a, const Box& b) {
    return mortonKey(a.smallEnd(), shift) < mortonKey(b.smallEnd(), shift);
  });
}

int LoadBalance(Vector<int>& procs, const Vector<Box>& boxes, int)
{
  procs.assign(boxes.size(), 0);
  return 0;
}

MeshRefine::MeshRefine(const ProblemDomain& baseDomain, const Vector<int>& refRatios, Real fill, int bf,
                       int buffer, int maxSize)
{
  define(baseDomain, refRatios, fill, bf, buffer, maxSize);
}

void MeshRefine::define(const ProblemDomain& baseDomain, const Vector<int>& refRatios, Real fill, int bf,
                        int buffer, int maxSize)
{
  ratios = refRatios;
  fillRatio = fill;
  blockFactor = std::max(1, bf);
  bufferSize = std::max(0, buffer);
  maxBoxSize = maxSize;
  // One domain per level, one ratio per level: the ratio of the finest level
  // refines nothing (the level above it does not exist), so no domain is
  // made from it and any value it holds is left alone.
  domains.assign(1, baseDomain);
  for (std::size_t l = 0; l + 1 < refRatios.size(); ++l) {
    domains.push_back(refine(domains.back(), refRatios[l]));
  }
}

void MeshRefine::makeBoxes(Vector<Box>& boxes, const IntVectSet& cells) const
{
  boxes.clear();
  cluster(cells, fillRatio, boxes);
}

int MeshRefine::regrid(Vector<Vector<Box>>& newBoxes, const Vector<IntVectSet>& tags, int baseLevel, int topLevel,
                       const Vector<Vector<Box>>& oldBoxes)
{
  if (topLevel >= static_cast<int>(domains.size())) {
    MayDay::Error("MeshRefine::regrid: more levels asked for than refinement ratios given");
  }
  newBoxes.assign(topLevel + 1, Vector<Box>());
  for (int l = 0; l <= baseLevel && l < static_cast<int>(oldBoxes.size()); ++l) {
    newBoxes[l] = oldBoxes[l];
  }
  int finest = baseLevel;
  // Level l+1 from the tags of level l, finest first so each level can be grown to hold the one above it.
  for (int l = topLevel - 1; l >= baseLevel; --l) {
    int r = ratios[l];
    IntVectSet work;
    if (l < static_cast<int>(tags.size())) {
      work = tags[l];
    }
    if (l + 2 <= topLevel && !newBoxes[l + 2].empty()) {
      IntVectSet under;
      for (const Box& b : newBoxes[l + 2]) {
        under |= coarsen(coarsen(b, ratios[l + 1]), r);
      }
      under.grow(bufferSize);
      work |= under;
    }
    work &= domains[l].domainBox();
    if (work.isEmpty()) {
      continue;
    }
    int block = std::max(1, blockFactor / r);
    IntVectSet blocks = work;
    blocks.coarsen(block);
    Vector<Box> clusters;
    makeBoxes(clusters, blocks);
    int maxBlocks = std::max(1, maxBoxSize / (block * r));
    splitBoxes(clusters, maxBlocks, 1);
    Vector<Box>& fine = newBoxes[l + 1];
    for (Box b : clusters) {
      b.refine(block);
      b &= domains[l].domainBox();
      b.refine(r);
      if (!b.isEmpty()) {
        fine.push_back(b);
      }
    }
    std::sort(fine.begin(), fine.end());
    finest = std::max(finest, l + 1);
  }
  return finest;
}
