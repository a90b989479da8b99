/*
 * Tests the geometry shop's three jobs: classifying the edges of one cell face, finding roots
 * along a line, and typing an edge from its two end values. Three small BaseIF subclasses supply
 * the level set: a plane, a sphere and a constant. faceOf builds a shop for one of them and asks
 * edgeData3D for the four edges of one face of one cell in an 8^3 domain. expectEdge then checks
 * an edge's end points, its intersect flag, its direction and which one of covered, regular or cut
 * it reports. Negative values count as inside: a constant -1 gives regular faces and +1 gives
 * covered ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ChomboGeometryShop.h"

namespace {
// Edge coordinates come back relative to the cell centre, in units of the cell size, so they lie
// in [-0.5, 0.5] whatever the spacing or origin.
constexpr double EDGE_TOLERANCE = 1e-10;

/// sign * (p[dir] - offset): a plane, negative on one side.
class PlaneIF : public BaseIF {
public:
    // sign picks the inside side. With sign 1 the points with p[dir] < offset are negative; with
    // -1 the points above offset are.
    PlaneIF(int dir, double offset, double sign) : dir(dir), offset(offset), sign(sign) {}
    Real value(const RealVect& p) const override { return sign * (p[dir] - offset); }
    // Returns a new heap object with the same three parameters.
    BaseIF* newImplicitFunction() const override { return new PlaneIF(dir, offset, sign); }

private:
    int dir;
    double offset;
    double sign;
};

/// |p - centre| - radius.
class SphereIF : public BaseIF {
public:
    SphereIF(const RealVect& centre, double radius) : centre(centre), radius(radius) {}
    // Zero on the sphere, negative inside it, and equal to the distance to the surface elsewhere.
    Real value(const RealVect& p) const override { return (p - centre).vectorLength() - radius; }
    BaseIF* newImplicitFunction() const override { return new SphereIF(centre, radius); }

private:
    RealVect centre;
    double radius;
};

// Gives one value everywhere, so every corner of a face has the same sign. A negative value makes
// faces wholly inside and a positive one wholly outside. The value does not matter where the shop
// is never asked to evaluate it.
class ConstantIF : public BaseIF {
public:
    explicit ConstantIF(double c) : c(c) {}
    Real value(const RealVect&) const override { return c; }
    BaseIF* newImplicitFunction() const override { return new ConstantIF(c); }

private:
    double c;
};

// Holds what edgeData3D writes for one face: four edges and three face flags. Each test here
// expects exactly one flag to be set.
struct Face {
    edgeMo edges[4];
    bool covered = false;
    bool regular = false;
    bool dontKnow = false;
};

// hiLoFace 0 selects the low face along faceNormal and 1 the high face; for example, high face 1
// puts every edge at +0.5 in the normal direction. The domain is fixed at cells 0..7 in each
// direction, and only dx[0] is passed as the scalar spacing.
Face faceOf(BaseIF& f, int hiLoFace, int faceNormal, const IntVect& cell = IntVect(0, 0, 0),
            const RealVect& dx = RealVect(1, 1, 1), const RealVect& origin = RealVect(0, 0, 0))
{
    RealVect cellSize = dx;
    ChomboGeometryShop shop(&f, cellSize);
    Face face;
    ProblemDomain domain(Box(IntVect(0, 0, 0), IntVect(7, 7, 7)));
    Real scalarDx = dx[0];
    shop.edgeData3D(face.edges, face.covered, face.regular, face.dontKnow, hiLoFace, faceNormal, scalarDx, dx, cell,
                    domain, origin);
    return face;
}

// kind must be "regular", "covered" or "cut", and exactly the matching edge predicate is expected
// to hold. Any other string expects all three predicates to be false.
void expectEdge(const edgeMo& edge, const RealVect& lo, const RealVect& hi, bool intersectLo, int dir,
                const char* kind)
{
    for (int d = 0; d < SpaceDim; d++) {
        EXPECT_NEAR(edge.getLo()[d], lo[d], EDGE_TOLERANCE) << kind << " lo " << d;
        EXPECT_NEAR(edge.getHi()[d], hi[d], EDGE_TOLERANCE) << kind << " hi " << d;
    }
    EXPECT_EQ(edge.getIntersectLo(), intersectLo) << kind;
    EXPECT_EQ(edge.direction(), dir) << kind;
    EXPECT_EQ(edge.isCovered(), std::string(kind) == "covered");
    EXPECT_EQ(edge.isRegular(), std::string(kind) == "regular");
    EXPECT_EQ(edge.dontKnow(), std::string(kind) == "cut");
}

TEST(GeometryShop, FaceWhollyInsideHasFourRegularEdges)
{
    ConstantIF inside(-1);
    // This checks all three normals. On every face each edge runs from -0.5 to 0.5 along its own
    // direction, and that direction is never the normal.
    for (int normal = 0; normal < 3; normal++) {
        Face face = faceOf(inside, 1, normal);
        EXPECT_TRUE(face.regular);
        EXPECT_FALSE(face.covered);
        EXPECT_FALSE(face.dontKnow);
        for (const edgeMo& edge : face.edges) {
            int dir = edge.direction();
            EXPECT_NE(dir, normal);
            EXPECT_NEAR(edge.getLo()[dir], -0.5, EDGE_TOLERANCE);
            EXPECT_NEAR(edge.getHi()[dir], 0.5, EDGE_TOLERANCE);
            EXPECT_NEAR(edge.getLo()[normal], 0.5, EDGE_TOLERANCE);
            EXPECT_TRUE(edge.isRegular());
            EXPECT_FALSE(edge.getIntersectLo());
        }
    }
}

TEST(GeometryShop, FaceWhollyOutsideHasFourEmptyCoveredEdges)
{
    ConstantIF outside(1);
    Face face = faceOf(outside, 0, 1);
    EXPECT_TRUE(face.covered);
    EXPECT_FALSE(face.regular);
    EXPECT_FALSE(face.dontKnow);
    // Normal y: edges along z (dom x) first, then along x (dom z).
    const int expectedDirs[4] = {2, 2, 0, 0};
    for (int k = 0; k < 4; k++) {
        const edgeMo& edge = face.edges[k];
        EXPECT_EQ(edge.direction(), expectedDirs[k]);
        // A covered edge shrinks to a single point at 0 along its own direction, with intersectLo
        // set.
        EXPECT_NEAR(edge.getLo()[edge.direction()], 0, EDGE_TOLERANCE);
        EXPECT_NEAR(edge.getHi()[edge.direction()], 0, EDGE_TOLERANCE);
        EXPECT_NEAR(edge.getLo()[1], -0.5, EDGE_TOLERANCE);
        EXPECT_TRUE(edge.getIntersectLo());
        EXPECT_TRUE(edge.isCovered());
    }
}

TEST(GeometryShop, PlaneCutsEdgesAQuarterFromTheLowEnd)
{
    // Low face of normal z; x = 0.25 crosses the two x-edges.
    PlaneIF lowInside(0, 0.25, 1);
    // Cell 0 spans x in [0, 1] with its centre at 0.5, so the plane x = 0.25 lies at -0.25 in cell
    // coordinates. The y-edge at x = -0.5 has value -0.25 and is regular; the one at 0.5 has 0.75
    // and is covered. Each x-edge keeps only its inside part, -0.5..-0.25, which starts at the low
    // end, so intersectLo is false.
    Face face = faceOf(lowInside, 0, 2);
    EXPECT_FALSE(face.covered);
    EXPECT_FALSE(face.regular);
    EXPECT_TRUE(face.dontKnow);
    expectEdge(face.edges[0], RealVect(-0.5, -0.5, -0.5), RealVect(-0.5, 0.5, -0.5), false, 1, "regular");
    expectEdge(face.edges[1], RealVect(0.5, 0, -0.5), RealVect(0.5, 0, -0.5), true, 1, "covered");
    expectEdge(face.edges[2], RealVect(-0.5, -0.5, -0.5), RealVect(-0.25, -0.5, -0.5), false, 0, "cut");
    expectEdge(face.edges[3], RealVect(-0.5, 0.5, -0.5), RealVect(-0.25, 0.5, -0.5), false, 0, "cut");

    // Sign -1 moves the inside to x > 0.25. The two y-edges swap roles, and the cut x-edges now
    // keep -0.25..0.5, which reaches the high end, so intersectLo is true.
    PlaneIF highInside(0, 0.25, -1);
    Face flipped = faceOf(highInside, 0, 2);
    expectEdge(flipped.edges[0], RealVect(-0.5, 0, -0.5), RealVect(-0.5, 0, -0.5), true, 1, "covered");
    expectEdge(flipped.edges[1], RealVect(0.5, -0.5, -0.5), RealVect(0.5, 0.5, -0.5), false, 1, "regular");
    expectEdge(flipped.edges[2], RealVect(-0.25, -0.5, -0.5), RealVect(0.5, -0.5, -0.5), true, 0, "cut");
    expectEdge(flipped.edges[3], RealVect(-0.25, 0.5, -0.5), RealVect(0.5, 0.5, -0.5), true, 0, "cut");
}

TEST(GeometryShop, PositionsFollowCellIndexSpacingAndOrigin)
{
    // Cell (3, 1, 2) of a mesh with spacing (0.5, 2, 1) from origin (1, -1, 0);
    // its x-range is [2.5, 3]; the plane x = 2.875 lies three quarters along.
    PlaneIF plane(0, 2.875, 1);
    // The cell's centre is at x = 2.75, so the cut lies at (2.875 - 2.75) / 0.5 = 0.25 in cell
    // coordinates. The unequal y and z spacings leave the other expected coordinates at ±0.5.
    Face face = faceOf(plane, 1, 1, IntVect(3, 1, 2), RealVect(0.5, 2, 1), RealVect(1, -1, 0));
    // Normal y, high side: edges along z (x fixed) then along x (z fixed).
    expectEdge(face.edges[0], RealVect(-0.5, 0.5, -0.5), RealVect(-0.5, 0.5, 0.5), false, 2, "regular");
    expectEdge(face.edges[1], RealVect(0.5, 0.5, 0), RealVect(0.5, 0.5, 0), true, 2, "covered");
    expectEdge(face.edges[2], RealVect(-0.5, 0.5, -0.5), RealVect(0.25, 0.5, -0.5), false, 0, "cut");
    expectEdge(face.edges[3], RealVect(-0.5, 0.5, 0.5), RealVect(0.25, 0.5, 0.5), false, 0, "cut");
}

TEST(GeometryShop, EdgeEndingExactlyOnTheBoundaryIsCut)
{
    // x - 1 is 0 at the high end of the x-edges of cell 0: cut, not covered,
    // and the whole edge is inside.
    PlaneIF plane(0, 1, 1);
    Face face = faceOf(plane, 0, 2);
    // The x-edge runs from value -1 at its low end to exactly 0 at its high end. A zero end
    // therefore makes the edge cut, and its kept segment spans the whole edge.
    expectEdge(face.edges[2], RealVect(-0.5, -0.5, -0.5), RealVect(0.5, -0.5, -0.5), false, 0, "cut");
    EXPECT_TRUE(face.dontKnow);
}

// Each row searches along the coordinate range between lo and hi. The exact root is sqrt(r^2 - sum
// of the other squared coordinates). For row 1 this is sqrt(0.49 - 0.09 - 0.01) ≈ 0.6245, which
// lies inside [0, 1].
TEST(GeometryShop, BrentFindsCurvedRootsToTolerance)
{
    const double radius = 0.7;
    SphereIF sphere(RealVect(0, 0, 0), radius);
    RealVect cellSize(1, 1, 1);
    ChomboGeometryShop shop(&sphere, cellSize);
    struct {
        RealVect lo;
        RealVect hi;
        int range;
    } table[] = {
        {RealVect(0, 0.3, 0.1), RealVect(1, 0.3, 0.1), 0},
        {RealVect(0.2, -1, 0.2), RealVect(0.2, 0, 0.2), 1},
        {RealVect(0.05, 0.05, 0.6), RealVect(0.05, 0.05, 0.75), 2},
    };
    for (const auto& row : table) {
        double other = 0;
        for (int d = 0; d < 3; d++) {
            if (d != row.range) {
                other += row.lo[d] * row.lo[d];
            }
        }
        double exact = std::sqrt(radius * radius - other);
        // When the interval lies at or below zero the root is the negative one. In row 2, hi y =
        // 0, so exact = -sqrt(0.41) ≈ -0.640, which lies inside [-1, 0].
        if (row.hi[row.range] <= 0) {
            exact = -exact;
        }
        EXPECT_NEAR(shop.BrentRootFinder(row.lo, row.hi, row.range), exact, 1e-11);
    }
}

TEST(GeometryShop, EdgeTypeClassifiesBySigns)
{
    // The constant's value is irrelevant, because edgeType receives its two end values directly.
    ConstantIF any(0);
    RealVect cellSize(1, 1, 1);
    ChomboGeometryShop shop(&any, cellSize);
    struct {
        Real hi;
        Real lo;
        bool covered;
        bool regular;
        bool dontKnow;
    } table[] = {{1, 2, false, true, false},  {0, -1, true, false, false}, {0, 0, true, false, false},
                 {1, 0, false, false, true},  {-1, 3, false, false, true}};
    for (auto& row : table) {
        bool covered;
        bool regular;
        bool dontKnow;
        // The high value comes before the low one. Two positive values give regular, and two
        // values ≤ 0, including both zero, give covered. Opposite strict signs give dontKnow, and
        // so does a zero paired with a positive value.
        shop.edgeType(covered, regular, dontKnow, row.hi, row.lo);
        EXPECT_EQ(covered, row.covered);
        EXPECT_EQ(regular, row.regular);
        EXPECT_EQ(dontKnow, row.dontKnow);
    }
}

TEST(GeometryShopDeathTest, UnbracketedRootStopsTheProgram)
{
    PlaneIF plane(0, 5, 1);
    RealVect cellSize(1, 1, 1);
    ChomboGeometryShop shop(&plane, cellSize);
    // x - 5 is negative at both x = 0 and x = 1, so no root is bracketed. The finder must exit
    // with code 1 and print the message, which is matched as a regex with its dots escaped.
    EXPECT_EXIT(shop.BrentRootFinder(RealVect(0, 0, 0), RealVect(1, 0, 0), 0), testing::ExitedWithCode(1),
                "GeometryShop::BrentRootFinder\\. Root must be bracketed, but instead the supplied end points have "
                "the same sign\\.");
}
} // namespace
