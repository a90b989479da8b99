/*
 * Unit tests for the kit's basic index and geometry types. They cover IntVect text output and
 * coarsening, Box refinement, intersection and iteration order, and IntVectSet growth with and
 * without a bounding box. Further tests cover scan-order iteration of IntVectSet, union and
 * complement of implicit functions, and face-sign conventions. The iv helper builds
 * dimension-independent vectors, so each test runs in both 2D and 3D builds. PlaneIF is a minimal
 * implicit function used to probe UnionIF and ComplementIF.
 */
#include "Box.h"
#include "ComplementIF.h"
#include "FaceIndex.h"
#include "IntVectSet.h"
#include "RealVect.h"
#include "UnionIF.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
// The third argument is dropped in 2D, so iv(1, -2, 3) is (1,-2) there.
IntVect iv(int i, int j, int k)
{
  IntVect r;
  r[0] = i;
  r[1] = j;
  if (SpaceDim == 3) {
    r[2] = k;
  }
  return r;
}

class PlaneIF : public BaseIF
{
public:
  explicit PlaneIF(Real x0) : x0(x0) {}
  // Negative for x below x0 and positive above, the signed distance to the plane x = x0.
  Real value(const RealVect& p) const override { return p[0] - x0; }
  BaseIF* newImplicitFunction() const override { return new PlaneIF(*this); }

private:
  Real x0;
};
}

TEST(IntVectAndRealVect, TextFormsListTheComponents)
{
  std::ostringstream a;
  a << iv(1, -2, 3);
  EXPECT_EQ(a.str(), SpaceDim == 3 ? "(1,-2,3)" : "(1,-2)");
  RealVect r = RealVect::Unit * 0.5;
  std::ostringstream b;
  b << r;
  EXPECT_EQ(b.str(), SpaceDim == 3 ? "(0.5,0.5,0.5)" : "(0.5,0.5)");
}

TEST(IntVectAndRealVect, CoarseningRoundsTowardMinusInfinity)
{
  // Coarsening floors rather than truncating toward zero: -1/2 gives -1, 3/2 gives 1 and -4/2
  // gives -2.
  EXPECT_EQ(iv(-1, 3, -4).coarsen(2), iv(-1, 1, -2));
  EXPECT_EQ(iv(7, 8, 0).coarsen(4), iv(1, 2, 0));
}

TEST(BoxOps, RefineCoarsenAndIntersection)
{
  Box b(iv(0, 0, 0), iv(3, 5, 7));
  // Bounds are inclusive: indices 0..3, 0..5, 0..7 give 4, 6 and 8 cells per direction.
  EXPECT_EQ(b.numPts(), SpaceDim == 3 ? 4L * 6 * 8 : 4L * 6);
  Box f = refine(b, 2);
  // Refining by 2 maps an upper cell i to 2i+1, so 3, 5, 7 become 7, 11, 15.
  EXPECT_EQ(f.bigEnd(), iv(7, 11, 15));
  EXPECT_EQ(coarsen(f, 2), b);
  Box c = b & Box(iv(2, 2, 2), iv(9, 9, 9));
  EXPECT_EQ(c, Box(iv(2, 2, 2), iv(3, 5, 7)));
  // The x range 4..5 lies past b's upper x of 3, so the boxes share no cell.
  EXPECT_TRUE((b & Box(iv(4, 0, 0), iv(5, 1, 1))).isEmpty());
}

TEST(BoxOps, IteratorVisitsEveryCellXFastest)
{
  Box b(iv(1, 1, 1), iv(2, 3, 1));
  BoxIterator bit(b);
  EXPECT_EQ(bit(), iv(1, 1, 1));
  ++bit;
  EXPECT_EQ(bit(), iv(2, 1, 1));
  ++bit;
  // After the last x cell the iterator wraps to the next y row, so x varies fastest; the loop then
  // checks that the visit order equals the box's linear index.
  EXPECT_EQ(bit(), iv(1, 2, 1));
  long n = 0;
  for (bit.begin(); bit.ok(); ++bit) {
    EXPECT_EQ(b.index(bit()), n);
    ++n;
  }
  EXPECT_EQ(n, b.numPts());
}

TEST(IntVectSetOps, GrowingOneCellGivesTheFullBlock)
{
  IntVectSet s;
  s |= iv(5, 5, 5);
  s.grow(2);
  // Growing one cell by 2 gives a block 5 cells wide per direction: 25 cells in 2D, 125 in 3D.
  EXPECT_EQ(s.numPts(), SpaceDim == 3 ? 125 : 25);
  EXPECT_TRUE(s.contains(iv(3, 7, SpaceDim == 3 ? 3 : 0)));
  EXPECT_EQ(s.minBox(), Box(iv(3, 3, 3), iv(7, 7, 7)));
}

TEST(IntVectSetOps, GrowingWithinABoxEqualsGrowingThenCutting)
{
  // Scattered cells, some outside the box, grown by amounts below, at and
  // beyond the box's extent: the same cells as the plain growth cut to the box.
  const Box limit(iv(0, 0, 0), iv(9, 6, 4));
  // A fixed-seed linear congruential generator keeps the cells reproducible. next(r) returns
  // values in [-3, r-4], so some cells fall below the box's low corner at 0 and some beyond its
  // high corner: next(16) reaches 12 against an upper x of 9.
  unsigned seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % static_cast<unsigned>(range)) - 3;
  };
  // The amounts include -1 (shrinking), 0, and 7 and 12, which exceed some of the box's extents.
  for (int n : {-1, 0, 1, 2, 3, 7, 12}) {
    for (int trial = 0; trial < 4; trial++) {
      IntVectSet cells;
      for (int k = 0; k < 6; k++) {
        cells |= iv(next(16), next(13), next(11));
      }
      IntVectSet expected = cells;
      expected.grow(n);
      expected &= limit;
      IntVectSet bounded = cells;
      // Growth bounded by the box must give exactly the cells of unbounded growth intersected with
      // the box.
      bounded.grow(n, limit);
      ASSERT_EQ(bounded.numPts(), expected.numPts()) << "n = " << n;
      for (IVSIterator it(expected); it.ok(); ++it) {
        ASSERT_TRUE(bounded.contains(it())) << "n = " << n;
      }
    }
  }
  IntVectSet none;
  // An empty set stays empty under bounded growth.
  none.grow(3, limit);
  EXPECT_TRUE(none.isEmpty());
}

TEST(IntVectSetOps, GrowingFarBeyondTheBoxFillsItAtOnce)
{
  // A growth of 100000 cells around one cell would visit 200001^D cells
  // unbounded; within the box it gives the box.
  const Box limit(iv(0, 0, 0), iv(15, 15, 15));
  IntVectSet s;
  s |= iv(3, 4, SpaceDim == 3 ? 5 : 0);
  // Only the bounded form is practical at this size; its result must be exactly the box.
  s.grow(100000, limit);
  EXPECT_EQ(s.numPts(), limit.numPts());
  EXPECT_EQ(s.minBox(), limit);
  IntVectSet outside;
  // This cell is still 100000 cells left of the box after growth, so nothing lands inside.
  outside |= iv(-200000, 4, 0);
  outside.grow(100000, limit);
  EXPECT_TRUE(outside.isEmpty());
}

TEST(IntVectSetOps, IterationIsInScanOrder)
{
  IntVectSet s;
  s |= iv(3, 0, 1);
  s |= iv(0, 1, 0);
  s |= iv(1, 0, 0);
  IntVect prev;
  bool first = true;
  for (IVSIterator it(s); it.ok(); ++it) {
    if (!first) {
      // Insertion order differs from scan order, so this checks that iteration sorts.
      EXPECT_TRUE(prev.scanLess(it()));
    }
    prev = it();
    first = false;
  }
}

TEST(ImplicitFunctions, UnionIsMinimumAndComplementNegates)
{
  PlaneIF a(0.25);
  PlaneIF b(0.75);
  // At x = 0.5, a gives 0.25 and b gives -0.25; the union takes the minimum, -0.25.
  UnionIF u({&a, &b});
  RealVect p = RealVect::Unit * 0.5;
  EXPECT_DOUBLE_EQ(u.value(p), -0.25);
  // The complement negates the union's value to 0.25, and the copy made by newImplicitFunction
  // must behave the same.
  ComplementIF c(u);
  EXPECT_DOUBLE_EQ(c.value(p), 0.25);
  std::unique_ptr<BaseIF> copy(c.newImplicitFunction());
  EXPECT_DOUBLE_EQ(copy->value(p), 0.25);
  UnionIF empty({});
  // A union of no functions must still give a positive value.
  EXPECT_GT(empty.value(p), 0.0);
}

TEST(FaceIndexSign, PositiveForTheVoFBelowTheFace)
{
  VolIndex lo(iv(1, 1, 1), 0);
  VolIndex hi(iv(1, 2, 1), 0);
  FaceIndex f(hi, lo, 1);
  // The face lies between lo and hi in direction 1. The low-side VoF gets sign +1 and the
  // high-side VoF -1, although the constructor received hi first.
  EXPECT_EQ(f.faceSign(lo), 1);
  EXPECT_EQ(f.faceSign(hi), -1);
  EXPECT_EQ(f.getVoF(Side::Lo), lo);
}
