#include "DisjointBoxLayout.h"
#include "MeshRefine.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
IntVect cells(int n) { return IntVect::Unit * n; }

/// Boxes are disjoint and their cells add up to the domain's.
void expectExactCover(const Vector<Box>& boxes, const Box& domain)
{
  long total = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_TRUE(domain.contains(boxes[i]));
    total += boxes[i].numPts();
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(boxes[i].intersects(boxes[j])) << boxes[i] << " " << boxes[j];
    }
  }
  EXPECT_EQ(total, domain.numPts());
}
}

struct SplitCase
{
  int size;
  int maxBox;
  int blockFactor;
  int piecesPerDir;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
  *os << "size " << c.size << ", boxes of at most " << c.maxBox << ", blocking " << c.blockFactor;
}

class DomainSplitting : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(DomainSplitting, CoversTheDomainWithinMaxSizeAndBlocks)
{
  const SplitCase& c = GetParam();
  Box domain(IntVect::Zero, cells(c.size - 1));
  Vector<Box> boxes;
  domainSplit(ProblemDomain(domain), boxes, c.maxBox, c.blockFactor);
  expectExactCover(boxes, domain);
  long expected = 1;
  for (int d = 0; d < SpaceDim; ++d) { expected *= c.piecesPerDir; }
  EXPECT_EQ(static_cast<long>(boxes.size()), expected);
  for (const Box& b : boxes) {
    for (int d = 0; d < SpaceDim; ++d) {
      EXPECT_LE(b.size(d), c.maxBox);
      if (c.size % c.blockFactor == 0 && c.maxBox >= c.blockFactor) {
        EXPECT_EQ(b.size(d) % c.blockFactor, 0);
        EXPECT_EQ(b.smallEnd(d) % c.blockFactor, 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DomainSplitting,
                         ::testing::Values(SplitCase{64, 32, 8, 2}, SplitCase{96, 64, 8, 2}, SplitCase{40, 32, 8, 2},
                                           SplitCase{30, 32, 8, 1}, SplitCase{50, 16, 8, 4}, SplitCase{16, 64, 8, 1}, SplitCase{32, 4, 8, 8}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) {
                           return "Size" + std::to_string(info.param.size) + "MaxBox" + std::to_string(info.param.maxBox);
                         });

TEST(MortonOrder, FollowsTheZCurve)
{
  Vector<Box> boxes;
  domainSplit(Box(IntVect::Zero, cells(31)), boxes, 8, 8);
  Vector<Box> shuffled(boxes.rbegin(), boxes.rend());
  mortonOrdering(shuffled);
  mortonOrdering(boxes);
  EXPECT_EQ(boxes, shuffled);
  // The first four boxes (2D) or eight (3D) form the low 16^D block.
  int first = 1 << SpaceDim;
  for (int i = 0; i < first; ++i) {
    EXPECT_TRUE(Box(IntVect::Zero, cells(15)).contains(boxes[i]));
  }
  EXPECT_EQ(boxes[1].smallEnd(), IntVect::basis(0) * 8);
  EXPECT_EQ(boxes[2].smallEnd(), IntVect::basis(1) * 8);
}

// A 32^D base domain split into boxes of at most 16 cells, with tags on a
// diagonal band at level 0 and a small blob at level 1.
struct RefinementSetUp
{
  ProblemDomain base{Box(IntVect::Zero, cells(31))};
  Vector<IntVectSet> tags = Vector<IntVectSet>(3);
  Vector<Box> baseBoxes;

  RefinementSetUp()
  {
    for (int i = 4; i < 20; ++i) {
      tags[0] |= IntVect::Unit * i;
    }
    for (int i = 20; i < 26; ++i) {
      tags[1] |= IntVect::Unit * i;
    }
    domainSplit(base, baseBoxes, 16, 8);
  }
};

TEST(MeshRefinement, RefinedLevelsCoverTagsAndNest)
{
  const RefinementSetUp setUp;
  const ProblemDomain& base = setUp.base;
  const Vector<IntVectSet>& tags = setUp.tags;
  const Vector<Box>& baseBoxes = setUp.baseBoxes;
  Vector<int> ratios = {2, 2, 2};
  BRMeshRefine refiner(base, ratios, 0.75, 8, 2, 16);
  Vector<Vector<Box>> newBoxes;
  int top = refiner.regrid(newBoxes, tags, 0, 2, {baseBoxes});
  ASSERT_EQ(top, 2);
  Vector<Vector<Box>> again;
  refiner.regrid(again, tags, 0, 2, {baseBoxes});
  EXPECT_EQ(newBoxes, again);
  for (int l = 1; l <= 2; ++l) {
    ProblemDomain dom = base;
    for (int k = 0; k < l; ++k) { dom.refine(2); }
    for (std::size_t i = 0; i < newBoxes[l].size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(newBoxes[l][i].intersects(newBoxes[l][j]));
      }
    }
    for (const Box& b : newBoxes[l]) {
      EXPECT_TRUE(dom.contains(b));
      for (int d = 0; d < SpaceDim; ++d) {
        EXPECT_LE(b.size(d), 16);
        EXPECT_EQ(b.size(d) % 8, 0) << b;
      }
    }
    // Every tag of level l-1 lies under a level-l box.
    for (const IntVect& t : tags[l - 1]) {
      bool covered = false;
      for (const Box& b : newBoxes[l]) { covered = covered || b.contains(t * 2); }
      EXPECT_TRUE(covered) << t;
    }
  }
  // Level 2 is nested in level 1 with at least one coarse cell of margin inside the domain.
  for (const Box& b : newBoxes[2]) {
    Box under = coarsen(b, 2);
    Box grown = grow(under, 1) & refine(base.domainBox(), 2);
    for (BoxIterator bit(grown); bit.ok(); ++bit) {
      bool in = false;
      for (const Box& c : newBoxes[1]) { in = in || c.contains(bit()); }
      EXPECT_TRUE(in) << bit();
    }
  }
}

// The ratio of the finest level refines nothing: whatever it holds (a ratio whose
// refined domain would not fit an int, zero, a negative number), the refiner builds
// the boxes it builds with the ratio 2 there.
class FinestLevelRatio : public testing::TestWithParam<int>
{
};

TEST_P(FinestLevelRatio, IsNeverUsed)
{
  const RefinementSetUp setUp;
  const ProblemDomain& base = setUp.base;
  const Vector<IntVectSet>& tags = setUp.tags;
  const Vector<Box>& baseBoxes = setUp.baseBoxes;
  Vector<Vector<Box>> expected;
  BRMeshRefine(base, {2, 2, 2}, 0.75, 8, 2, 16).regrid(expected, tags, 0, 2, {baseBoxes});
  Vector<Vector<Box>> boxes;
  BRMeshRefine refiner(base, {2, 2, GetParam()}, 0.75, 8, 2, 16);
  EXPECT_EQ(refiner.regrid(boxes, tags, 0, 2, {baseBoxes}), 2);
  EXPECT_EQ(boxes, expected);
}

INSTANTIATE_TEST_SUITE_P(MeshRefinement, FinestLevelRatio,
                         testing::Values(100000000, 2147483647, 1 << 30, 0, -2147483647 - 1, 3),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Ratio" + std::string(info.param < 0 ? "Minus" : "") +
                                  std::to_string(info.param < 0 ? -static_cast<long long>(info.param) : info.param);
                         });

// The layout's cell-to-box map answers as a search over all boxes would, for boxes of mixed sizes
// (one shorter than the others, one off the block grid) and for cells outside every box.
TEST(BoxLookup, FindAndNeighbourQueriesMatchASearch)
{
  Box domain(IntVect::Zero, cells(39));
  Vector<Box> boxes;
  domainSplit(domain, boxes, 16, 8);
  // Leave holes: drop every third box, and replace one box by an odd-sized piece of it.
  Vector<Box> kept;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (i % 3 != 1) {
      kept.push_back(boxes[i]);
    }
  }
  kept[0] = Box(kept[0].smallEnd() + IntVect::Unit, kept[0].bigEnd() - IntVect::basis(0) * 2);
  DisjointBoxLayout dbl(kept, Vector<int>(kept.size(), 0), ProblemDomain(domain));
  for (BoxIterator bit(Box(domain).grow(2)); bit.ok(); ++bit) {
    int expected = -1;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].contains(bit())) {
        expected = static_cast<int>(i);
      }
    }
    ASSERT_EQ(dbl.find(bit()), expected) << bit();
  }
  for (int i = 0; i < dbl.size(); ++i) {
    Box region = Box(kept[i]).grow(3);
    Vector<int> near, expected;
    dbl.boxesMeeting(region, near);
    for (std::size_t j = 0; j < kept.size(); ++j) {
      if (kept[j].intersects(region)) {
        expected.push_back(static_cast<int>(j));
      }
    }
    EXPECT_EQ(near, expected) << kept[i];
  }
}

// Overlapping boxes are refused with a message naming both.
TEST(BoxLookup, OverlappingBoxesStopTheProgram)
{
  Box domain(IntVect::Zero, cells(31));
  Vector<Box> boxes = {Box(IntVect::Zero, cells(15)), Box(cells(16), cells(31)), Box(cells(8), cells(19))};
  EXPECT_EXIT(DisjointBoxLayout(boxes, Vector<int>(3, 0), ProblemDomain(domain)), testing::ExitedWithCode(1),
              "overlap");
}
