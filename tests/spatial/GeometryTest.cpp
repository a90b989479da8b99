/*
 * Tests ChomboGeometry subdomains, which come either from an expression pair (a signed function
 * plus an inside test) or from a distance-map file. Given a point, getFeature walks the subdomains
 * in order, optionally checking each inside test against the function's sign. Other tests cover
 * copying a ChomboIF, trilinear interpolation of distance maps, their read and range failures, and
 * how ChomboRefinementRoi handles constant and bound expressions. The fixture gives each test two
 * features and a fresh geometry. failureText turns a failure into its message text, or "" when
 * nothing fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ChomboGeometry.h"
#include "ChomboIF.h"
#include "ChomboRefinementRoi.h"
#include "ExpressionImpl.h"
#include "Feature.h"
#include "SpatialTestSupport.h"

namespace {
constexpr double VALUE_TOLERANCE = 1e-12;

// Appended to each inside-test contradiction message, as the table's expected texts show.
const char* const HELP = "Try rewriting geometry description without nested boolean expressions.";

// Returns a raw heap pointer that the tests pass on to addSubdomain or ChomboIF; nothing here
// deletes it.
Korvel::Expression* expr(const std::string& text) { return new Korvel::Expression(text); }

class GeometryTest : public testing::Test {
protected:
    std::string cytName = "cyt";
    std::string nucName = "nuc";
    Feature cyt{cytName, 0};
    Feature nuc{nucName, 1};
    ChomboGeometry geometry;
};

TEST_F(GeometryTest, ExpressionSubdomainAnswersItsFunction)
{
    // The function value is the expression itself. At (6, 7, 3.5) it is 1 + 4 + 2.25 - 9 = -1.75.
    // Both overloads of value, with and without the extra flag, must agree.
    geometry.addSubdomain(&nuc, 0, expr("(x-5)^2 + (y-5)^2 + (z-5)^2 - 9;"), expr("(x-5)^2 + (y-5)^2 + (z-5)^2 < 9;"));
    struct {
        RealVect point;
        double expected;
    } table[] = {
        {RealVect(5, 5, 5), -9}, {RealVect(8, 5, 5), 0}, {RealVect(5, 9, 5), 7}, {RealVect(6, 7, 3.5), -1.75}};
    for (const auto& row : table) {
        EXPECT_NEAR(geometry.getSubdomain(0)->value(row.point), row.expected, VALUE_TOLERANCE) << row.point;
        EXPECT_NEAR(geometry.getSubdomain(0)->value(row.point, true), row.expected, VALUE_TOLERANCE) << row.point;
    }
}

TEST_F(GeometryTest, FirstNegativeSubdomainGivesTheFeature)
{
    // The nucleus sphere first, then a larger sphere for the cytoplasm:
    // inside both the nucleus wins.
    geometry.addSubdomain(&nuc, 0, expr("x*x + y*y + z*z - 1;"), expr("x*x + y*y + z*z < 1;"));
    geometry.addSubdomain(&cyt, 1, expr("x*x + y*y + z*z - 4;"), expr("x*x + y*y + z*z < 4;"));
    // The first subdomain that is negative at the point wins. At (1.5, 0, 0) the nucleus gives
    // 2.25 - 1 = 1.25 but the cytoplasm gives 2.25 - 4 = -1.75, so cyt is returned. At (3, 0, 0)
    // both are positive, so nullptr.
    EXPECT_EQ(geometry.getFeature(RealVect(0, 0, 0), true), &nuc);
    EXPECT_EQ(geometry.getFeature(RealVect(1.5, 0, 0), true), &cyt);
    EXPECT_EQ(geometry.getFeature(RealVect(3, 0, 0), true), nullptr);
    // Exactly on both boundaries' zero: no feature.
    EXPECT_EQ(geometry.getFeature(RealVect(2, 0, 0), false), nullptr);
}

TEST_F(GeometryTest, ValidationRefusesContradictingInsideTests)
{
    struct {
        const char* implicitFunction;
        const char* insideTest;
        std::string expected; ///< failure text, "" for none
    } table[] = {
        {"0.5;", "1;", std::string("In feature cyt, point (1,2,3) is inside but IF function value is >0 (outside). ") +
                            HELP},
        {"-0.5;", "0;", std::string("In feature cyt, point (1,2,3) is outside but IF function value is <0 (inside). ") +
                             HELP},
        {"0;", "1;", ""},
        {"0;", "0;", ""},
        {"x - 1.5;", "x < 1.5;", ""},
        {"1.5 - x;", "x < 1.5;", std::string("In feature cyt, point (1,2,3) is inside but IF function value is >0 "
                                             "(outside). ") + HELP},
    };
    for (const auto& row : table) {
        // A fresh geometry per row keeps each row's expressions as subdomain 0.
        ChomboGeometry g;
        g.addSubdomain(&cyt, 0, expr(row.implicitFunction), expr(row.insideTest));
        EXPECT_EQ(failureText([&] { g.getFeature(RealVect(1, 2, 3), true); }), row.expected)
            << row.implicitFunction << " / " << row.insideTest;
        // Without validation the inside test is not looked at.
        EXPECT_EQ(failureText([&] { g.getFeature(RealVect(1, 2, 3), false); }), "");
    }
}

TEST_F(GeometryTest, CopiesEvaluateLikeTheirSourceAfterItIsGone)
{
    Korvel::Expression* implicitFunction = expr("x + 2*y - z;");
    Korvel::Expression* insideTest = expr("x + 2*y - z < 0;");
    // The expressions are bound by hand to the geometry symbol table before the ChomboIF is built
    // from them.
    implicitFunction->bindExpression(ChomboGeometry::getGeometrySymbolTable());
    insideTest->bindExpression(ChomboGeometry::getGeometrySymbolTable());
    ChomboIF* source = new ChomboIF(&cyt, 1, implicitFunction, insideTest);
    source->value(RealVect(0, 0, 0)); // compile the source first
    std::unique_ptr<BaseIF> copy(source->newImplicitFunction());
    // The copy must outlive its source. It evaluates x + 2y - z: at (1, 2, 3) this is 1 + 4 - 3 =
    // 2, and at (-1, 0.5, 4) it is -1 + 1 - 4 = -4. It also keeps the source's feature and phase.
    delete source;
    EXPECT_NEAR(copy->value(RealVect(1, 2, 3)), 2, VALUE_TOLERANCE);
    EXPECT_NEAR(copy->value(RealVect(-1, 0.5, 4)), -4, VALUE_TOLERANCE);
    EXPECT_EQ(static_cast<ChomboIF*>(copy.get())->getFeature(), &cyt);
    EXPECT_EQ(static_cast<ChomboIF*>(copy.get())->getPhase(), 1);
}

/// Samples of a function on a 3D grid, x fastest.
std::vector<double> sampleGrid(int nx, int ny, int nz, const RealVect& origin, const RealVect& spacing,
                               double (*f)(double, double, double))
{
    // Sample (i, j, k) is at origin + (i, j, k) * spacing and lands at index i + nx * (j + ny *
    // k). For nx = 4 and ny = 5 that is i + 4j + 20k, which the sample lambda below relies on.
    std::vector<double> samples;
    for (int k = 0; k < nz; k++) {
        for (int j = 0; j < ny; j++) {
            for (int i = 0; i < nx; i++) {
                samples.push_back(
                    f(origin[0] + i * spacing[0], origin[1] + j * spacing[1], origin[2] + k * spacing[2]));
            }
        }
    }
    return samples;
}

// A linear field, so trilinear interpolation reproduces it exactly, between samples as well.
double linearField(double x, double y, double z) { return x + 2 * y - 3 * z + 0.5; }
// A nonlinear field, so only sample points and averages of samples are exact.
double curvedField(double x, double y, double z) { return x * x * y - z * z * z + std::sin(x * y); }

TEST_F(GeometryTest, DistanceMapInterpolatesTrilinearly)
{
    const RealVect origin(-1, 0, 1);
    const RealVect spacing(0.5, 1, 2);
    std::string linearPath = "linear.dmap";
    // The printed echo confirms the header order: dimension, Nx, Ny, Nz, Dx, Dy, Dz, then the
    // first x, y and z. The samples cover x in [-1, 0.5], y in [0, 4] and z in [1, 11].
    writeDistanceMap(linearPath, {3, 4, 5, 6, 0.5, 1, 2, -1, 0, 1},
                     sampleGrid(4, 5, 6, origin, spacing, linearField));
    // Reading a map prints its header, so the output is captured and checked.
    testing::internal::CaptureStdout();
    geometry.addSubdomain(&cyt, 0, linearPath);
    std::string printed = testing::internal::GetCapturedStdout();
    // The byte-order line comes once per process, with the first map read.
    const std::string byteOrderLine = "**This is a little endian machine.**\n";
    // The byte-order line is stripped only when present, because an earlier map read in the same
    // process may already have printed it.
    if (printed.compare(0, byteOrderLine.size(), byteOrderLine) == 0) printed.erase(0, byteOrderLine.size());
    EXPECT_EQ(printed, "dimension 3\nNx 4\nNy 5\nNz 6\nDx 0.5\nDy 1\nDz 2\nfirstX -1\nfirstY 0\nfirstZ 1\n");

    ChomboIF* map = geometry.getSubdomain(0);
    EXPECT_TRUE(map->isDistanceMap());
    // Trilinear interpolation reproduces a linear field everywhere, the
    // last sample planes included.
    const RealVect points[] = {RealVect(-1, 0, 1), RealVect(0.5, 4, 11), RealVect(-0.3, 2.2, 6.1),
                               RealVect(0.123, 3.9, 1.7), RealVect(0.25, 0.5, 10.999)};
    for (const RealVect& p : points) {
        EXPECT_NEAR(map->value(p), linearField(p[0], p[1], p[2]), 1e-12) << p;
        EXPECT_NEAR(map->value(p, true), linearField(p[0], p[1], p[2]), 1e-12) << p;
    }

    std::string curvedPath = "curved.dmap";
    std::vector<double> samples = sampleGrid(4, 5, 6, origin, spacing, curvedField);
    writeDistanceMap(curvedPath, {3, 4, 5, 6, 0.5, 1, 2, -1, 0, 1}, samples);
    testing::internal::CaptureStdout();
    ChomboIF curved(&nuc, 1, curvedPath);
    testing::internal::GetCapturedStdout();
    auto sample = [&](int i, int j, int k) { return samples[i + 4 * j + 20 * k]; };
    // At a sample the map answers the sample; halfway along x, the mean.
    EXPECT_DOUBLE_EQ(curved.value(RealVect(-0.5, 2, 5)), sample(1, 2, 2));
    EXPECT_DOUBLE_EQ(curved.value(RealVect(0.5, 4, 11)), sample(3, 4, 5));
    EXPECT_NEAR(curved.value(RealVect(-0.25, 2, 5)), 0.5 * (sample(1, 2, 2) + sample(2, 2, 2)), 1e-12);
    // The centre of a sample cell is the mean of its eight corners.
    double mean = 0;
    for (int c = 0; c < 8; c++) {
        // Bits 0, 1 and 2 of c choose the x, y and z offsets of the corners of sample cell (1, 2,
        // 3). That cell's centre is (-0.25, 2.5, 8).
        mean += sample(1 + (c & 1), 2 + ((c >> 1) & 1), 3 + ((c >> 2) & 1)) / 8;
    }
    EXPECT_NEAR(curved.value(RealVect(-0.25, 2.5, 8)), mean, 1e-12);

    // A copy keeps its own samples.
    std::unique_ptr<BaseIF> copy(curved.newImplicitFunction());
    EXPECT_DOUBLE_EQ(copy->value(RealVect(-0.5, 2, 5)), sample(1, 2, 2));
}

// Every failure must leave the geometry with no subdomain. The short header holds 6 doubles, 48
// bytes, against the 80 bytes of ten. The 2×2×2 map announces 8 samples but only 3 are written. A
// dimension of 2 is refused outright.
TEST_F(GeometryTest, DistanceMapFailures)
{
    EXPECT_EQ(failureText([&] {
                  std::string path = "no_such_dir/missing.dmap";
                  geometry.addSubdomain(&cyt, 0, path);
              }),
              "ChomboIF::readDistanceMap() - could not open file 'no_such_dir/missing.dmap'.");
    EXPECT_EQ(geometry.getNumSubdomains(), 0);

    // One capture spans the three reads that reach the header echo.
    testing::internal::CaptureStdout();
    std::string shortHeader = "short_header.dmap";
    writeDistanceMap(shortHeader, {3, 2, 2, 2, 1, 1}, {});
    EXPECT_EQ(failureText([&] { geometry.addSubdomain(&cyt, 0, shortHeader); }),
              "ChomboIF::readDistanceMap() - file 'short_header.dmap': the header takes 80 bytes but the file holds "
              "only 48");

    std::string fewSamples = "few_samples.dmap";
    writeDistanceMap(fewSamples, {3, 2, 2, 2, 1, 1, 1, 0, 0, 0}, {1, 2, 3});
    EXPECT_EQ(failureText([&] { geometry.addSubdomain(&cyt, 0, fewSamples); }),
              "ChomboIF::readDistanceMap() - file 'few_samples.dmap': 8 samples are announced but the file holds "
              "only 3");

    std::string flat = "flat.dmap";
    writeDistanceMap(flat, {2, 2, 2, 0, 1, 1, 0, 0, 0, 0}, {1, 2, 3, 4});
    EXPECT_EQ(failureText([&] { geometry.addSubdomain(&cyt, 0, flat); }),
              "ChomboIF::readDistanceMap() - file 'flat.dmap': a map of dimension 2 cannot describe a "
              "three-dimensional geometry");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(geometry.getNumSubdomains(), 0);
}

TEST_F(GeometryTest, DistanceMapRefusesPointsOutsideItsSamples)
{
    std::string path = "small.dmap";
    // The map covers [0, 1]^3. The four k = 0 samples are -1 and the four k = 1 samples are +1, so
    // the centre interpolates to 0. Stepping past 1 or below 0 in any coordinate fails, and the
    // message names the point and the feature.
    writeDistanceMap(path, {3, 2, 2, 2, 1, 1, 1, 0, 0, 0}, {-1, -1, -1, -1, 1, 1, 1, 1});
    testing::internal::CaptureStdout();
    geometry.addSubdomain(&cyt, 0, path);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(geometry.getSubdomain(0)->value(RealVect(0.5, 0.5, 0.5)), 0, VALUE_TOLERANCE);
    EXPECT_EQ(failureText([&] { geometry.getSubdomain(0)->value(RealVect(1.5, 0.5, 0.5)); }),
              "ChomboIF::interpolateDistance() - point (1.5,0.5,0.5) lies outside the distance map of feature cyt");
    EXPECT_EQ(failureText([&] { geometry.getSubdomain(0)->value(RealVect(0.5, -0.01, 0.5)); }),
              "ChomboIF::interpolateDistance() - point (0.5,-0.01,0.5) lies outside the distance map of feature "
              "cyt");
}

TEST(RefinementRoi, ConstantsAreKeptAndOtherExpressionsBound)
{
    ChomboGeometry geometry;
    std::string constantText = "1";
    // The arguments are geometry, level, tagsGrow and text, as the getters confirm. Plain "1" is
    // kept as a constant value and binds no symbol.
    ChomboRefinementRoi constant(&geometry, 1, 2, constantText);
    ASSERT_NE(constant.getConstantValue(), nullptr);
    EXPECT_EQ(*constant.getConstantValue(), 1.0);
    EXPECT_EQ(constant.getExpression()->getSymbolBinding("x"), nullptr);
    EXPECT_EQ(constant.getLevel(), 1);
    EXPECT_EQ(constant.getTagsGrow(), 2);

    std::string inequality = "(x < 0.25) && (z > 1);";
    ChomboRefinementRoi region(&geometry, 2, 0, inequality);
    EXPECT_EQ(region.getConstantValue(), nullptr);
    EXPECT_NE(region.getExpression()->getSymbolBinding("x"), nullptr);
    double inside[3] = {0.1, 7, 2};
    double outside[3] = {0.3, 7, 2};
    // (0.1, 7, 2) satisfies x < 0.25 and z > 1, so the result is nonzero; x = 0.3 breaks the first
    // clause.
    EXPECT_NE(region.getExpression()->evaluateVector(inside), 0);
    EXPECT_EQ(region.getExpression()->evaluateVector(outside), 0);

    std::string unknownSymbol = "w > 1;";
    // An unknown symbol makes construction itself fail.
    EXPECT_NE(failureText([&] { ChomboRefinementRoi bad(&geometry, 1, 0, unknownSymbol); }), "");
}
} // namespace
