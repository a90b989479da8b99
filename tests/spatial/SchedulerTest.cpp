// The grid set-up of the scheduler, run through the input reader on small
// hand-written inputs, in both space dimensions: phases and volumes, the
// feature of every volume, membrane elements and their maps, tiny cut cells,
// structure sizes against analytic values, and the printed summaries.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <sstream>

#include "ChomboScheduler.h"
#include "FVSolver.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SpatialTestSupport.h"

namespace {
constexpr double EXACT = 1e-9;
const std::string DIM = std::to_string(SpaceDim);

/// "n n n" (or "n n") for a setting line.
std::string perDirection(const std::string& value)
{
    std::string s;
    for (int d = 0; d < SpaceDim; d++) {
        s += (d ? " " : "") + value;
    }
    return s;
}

/// (x - c)^2 + ... over the build's directions.
std::string squaredDistance(double cx, double cy, double cz)
{
    std::ostringstream s;
    s << "((x - " << cx << ")^2 + (y - " << cy << ")^2";
    if (SpaceDim == 3) {
        s << " + (z - " << cz << ")^2";
    }
    s << ")";
    return s.str();
}

double ballVolume(double r) { return SpaceDim == 3 ? 4.0 / 3.0 * M_PI * r * r * r : M_PI * r * r; }
double sphereArea(double r) { return SpaceDim == 3 ? 4.0 * M_PI * r * r : 2.0 * M_PI * r; }
double power(double base, int exponent) { return std::pow(base, exponent); }

/// One subdomain: the feature, its phase and the implicit function (negative inside).
struct Subdomain {
    std::string feature;
    int phase;
    std::string function;
};

/// A complete input whose variables block starts the grid set-up.
std::string meshInput(const std::vector<std::string>& features, const std::vector<std::string>& membranes,
                      const std::vector<Subdomain>& subdomains, int cells, double length,
                      const std::string& settings = "")
{
    std::ostringstream s;
    s << "SIMULATION_PARAM_BEGIN\nBASE_FILE_NAME grid\nTIME_INTERVALS 1\n1 0.5 1\nSIMULATION_PARAM_END\n";
    s << "MODEL_BEGIN\n";
    for (std::size_t i = 0; i < features.size(); i++) {
        s << "FEATURE " << features[i] << " " << i << " flux flux flux flux flux flux\n";
    }
    for (const std::string& m : membranes) {
        s << "MEMBRANE " << m << " flux flux flux flux flux flux\n";
    }
    s << "MODEL_END\nCHOMBO_SPEC_BEGIN\nDIMENSION " << DIM << "\nMESH_SIZE " << perDirection(std::to_string(cells))
      << "\nDOMAIN_SIZE " << perDirection(std::to_string(length)) << "\nDOMAIN_ORIGIN " << perDirection("0")
      << "\nSUBDOMAINS " << subdomains.size() << "\n";
    for (const Subdomain& sub : subdomains) {
        // The inside test agrees with the function's sign.
        s << sub.feature << " " << sub.phase << "\nIF " << sub.function << ";\nIN (" << sub.function << " < 0);\n";
    }
    s << settings << "CHOMBO_SPEC_END\nVARIABLE_BEGIN\nVARIABLE_END\n";
    return s.str();
}

class GridSetUp : public SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        FVSolver::setGridSetUp(nullptr);
    }
    /// Reads the input with the output captured; the failure text or "".
    std::string read(const std::string& text)
    {
        std::istringstream input(text);
        testing::internal::CaptureStdout();
        std::string failure = failureText([&] { FVSolver solver(input, -1); });
        printed = testing::internal::GetCapturedStdout();
        return failure;
    }
    /// Reads an input that must succeed.
    ChomboScheduler* build(const std::string& text)
    {
        std::string failure = read(text);
        EXPECT_EQ(failure, "");
        return failure.empty() ? SimTool::getInstance()->getSimulation()->getScheduler() : nullptr;
    }
    /// Ends the run's singletons so that another input can be read.
    void restart()
    {
        SpatialTest::TearDown();
        SetUp();
    }
    KorvelModel* model() { return SimTool::getInstance()->getModel(); }
    std::string printed;
};

/// Visits every irregular VoF of one volume and level, box by box in layout order.
void forEachIrregular(ChomboScheduler* s, int phase, int ivol, int level,
                      const std::function<void(const DataIndex&, const VolIndex&, const EBISBox&)>& visit)
{
    const DisjointBoxLayout& grids = s->getVectGrids()[level];
    for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
        const EBISBox& ebisBox = s->getVectEbisl()[phase][ivol][level][dit()];
        for (VoFIterator vit(ebisBox.getIrregIVS(grids[dit()]), ebisBox.getEBGraph()); vit.ok(); ++vit) {
            visit(dit(), vit(), ebisBox);
        }
    }
}

int membraneId(ChomboScheduler* s, int phase, int ivol, int level, const DataIndex& box, const VolIndex& vof)
{
    return (*s->getIrregularPointMembraneIDs()[phase][ivol][level])[box](vof, 0);
}

int membraneIndex(ChomboScheduler* s, int phase, int ivol, int level, const DataIndex& box, const VolIndex& vof)
{
    return (*s->getIrregularPointMembraneIndex()[phase][ivol][level])[box](vof, 0);
}

/**
 * Cells of an n^D mesh of cell size h whose corners see the function both
 * negative and not negative: the cut cells, counted from the function alone.
 */
long countCutCells(const std::function<double(double, double, double)>& f, int n, double h)
{
    long count = 0;
    int nz = SpaceDim == 3 ? n : 1;
    for (int k = 0; k < nz; k++) {
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                bool bInside = false;
                bool bOutside = false;
                for (int c = 0; c < (1 << SpaceDim); c++) {
                    double x = (i + (c & 1)) * h;
                    double y = (j + ((c >> 1) & 1)) * h;
                    double z = SpaceDim == 3 ? (k + ((c >> 2) & 1)) * h : 0.5;
                    (f(x, y, z) < 0 ? bInside : bOutside) = true;
                }
                count += bInside && bOutside;
            }
        }
    }
    return count;
}

// A plane x = 5.05 in a box of edge 16 with unit cells: every cut cell of
// the column i = 5 holds 5 % of phase 0 and 95 % of phase 1.
const double PLANE_X = 5.05;
const int PLANE_CELLS = 16;
const std::vector<Subdomain> PLANE = {{"left", 0, "(x - 5.05)"}, {"right", 1, "(5.05 - x)"}};

std::string planeInput(const std::string& settings)
{
    return meshInput({"left", "right"}, {"wall left right"}, PLANE, PLANE_CELLS, PLANE_CELLS, settings);
}

TEST_F(GridSetUp, PlaneGivesExactSizesAndPointCounts)
{
    ChomboScheduler* s = build(planeInput("MAX_BOX_SIZE 8\n"));
    ASSERT_NE(s, nullptr);
    const double face = power(PLANE_CELLS, SpaceDim - 1);
    Feature* left = model()->getFeatureFromName("left");
    Feature* right = model()->getFeatureFromName("right");
    Membrane* wall = model()->getMembraneFromName("wall");
    EXPECT_NEAR(left->size, PLANE_X * face, EXACT);
    EXPECT_NEAR(right->size, (PLANE_CELLS - PLANE_X) * face, EXACT);
    EXPECT_NEAR(wall->size, face, EXACT);
    // Five whole columns and the cut one on the left, the cut one and ten on the right.
    EXPECT_EQ(left->numPoints, 6 * face);
    EXPECT_EQ(right->numPoints, 11 * face);
    EXPECT_EQ(wall->numPoints, face);
    EXPECT_EQ(s->getNumMembranePoints(), face);
    EXPECT_EQ(left->getPhase(), 0);
    EXPECT_EQ(right->getPhase(), 1);
    // One level: no refinement and no tags.
    EXPECT_EQ(printed.find("Starting mesh refinement"), std::string::npos);
    EXPECT_EQ(printed.find("Number of tagged points"), std::string::npos);
}

TEST_F(GridSetUp, TinyCutCellsAreListedBelowTheThreshold)
{
    const long column = static_cast<long>(power(PLANE_CELLS, SpaceDim - 1));
    struct {
        std::string threshold;
        long phase0Tiny;
        long phase1Tiny;
    } table[] = {
        {"0", 0, 0},
        {"-1", 0, 0},
        {"0.05001", column, 0},
        {"0.04999", 0, 0},
        {"0.99", column, column},
    };
    for (const auto& row : table) {
        ChomboScheduler* s = build(planeInput("MAX_BOX_SIZE 8\nSMALL_VOLFRAC_THRESHOLD " + row.threshold + "\n"));
        ASSERT_NE(s, nullptr) << row.threshold;
        bool bEnabled = std::stod(row.threshold) > 0;
        EXPECT_EQ(printed.find("Entry (ChomboScheduler::generateTinyVolumeNeighbors)") != std::string::npos, bEnabled)
            << row.threshold;
        EXPECT_EQ(s->getHasTinyVols(), row.phase0Tiny + row.phase1Tiny > 0) << row.threshold;
        if (!bEnabled) {
            EXPECT_TRUE(s->getTinyVolumes().empty());
            restart();
            continue;
        }
        long counts[2] = {0, 0};
        for (int phase = 0; phase < 2; phase++) {
            const auto& lists = s->getTinyVolumes()[phase][0][0];
            ASSERT_EQ(static_cast<int>(lists.size()), s->getVectGrids()[0].size());
            for (const auto& list : lists) {
                for (const VolIndex& vof : list) {
                    EXPECT_EQ(vof.gridIndex()[0], 5) << row.threshold;
                    counts[phase]++;
                }
            }
        }
        EXPECT_EQ(counts[0], row.phase0Tiny) << row.threshold;
        EXPECT_EQ(counts[1], row.phase1Tiny) << row.threshold;
        std::string line = std::string("(iphase, ivol, ilev, ibox)=(0,0,0,0), tiny vol ((5,0") +
                           (SpaceDim == 3 ? ",0" : "") + ") 0), volFrac=0.05\n";
        EXPECT_EQ(printed.find(line) != std::string::npos, row.phase0Tiny > 0) << row.threshold;
        EXPECT_NE(printed.find(std::string("Exit (ChomboScheduler::generateTinyVolumeNeighbors), hasTinyVols=") +
                               (s->getHasTinyVols() ? "1" : "0") + "\n"),
                  std::string::npos);
        restart();
    }
}

TEST_F(GridSetUp, SummariesListFeaturesBoxesAndCellCounts)
{
    ASSERT_NE(build(planeInput("MAX_BOX_SIZE 8\n")), nullptr);
    // Boxes of edge 8 in Morton order of their low corners (x the lowest bit).
    std::vector<std::string> boxes;
    for (int b = 0; b < (1 << SpaceDim); b++) {
        std::ostringstream box;
        box << "((" << 8 * (b & 1) << "," << 8 * ((b >> 1) & 1);
        if (SpaceDim == 3) {
            box << "," << 8 * ((b >> 2) & 1);
        }
        box << ") (" << 8 * (b & 1) + 7 << "," << 8 * ((b >> 1) & 1) + 7;
        if (SpaceDim == 3) {
            box << "," << 8 * ((b >> 2) & 1) + 7;
        }
        box << ") (0,0" << (SpaceDim == 3 ? ",0" : "") << "))";
        boxes.push_back(box.str());
    }
    std::string expected = "Features summary\niphase 0, ivol 0, feature left\niphase 1, ivol 0, feature right\n";
    std::string sizes = "Entry (ChomboScheduler::computeStructureSizes)\nExit (ChomboScheduler::computeStructureSizes)\n";
    expected += sizes + "Printing summary\n";
    const char* cells = SpaceDim == 3 ? "      4096" : "       256";
    const char* irregular = SpaceDim == 3 ? "       256" : "        16";
    for (int phase = 0; phase < 2; phase++) {
        std::string prefix = "phase " + std::to_string(phase) + ":volume 0:level 0:";
        for (const std::string& box : boxes) {
            expected += prefix + " Box " + box + "\n";
        }
        expected += prefix + "\n  Total computation cells: " + cells + "\n  Total irregular cells:   " + irregular + "\n\n";
    }
    expected += "Exit (ChomboScheduler::initializeGrids)\n";
    std::size_t start = printed.find("Features summary\n");
    ASSERT_NE(start, std::string::npos) << printed;
    EXPECT_EQ(printed.substr(start, expected.size()), expected);
    // The stream's number format is left as it was.
    EXPECT_EQ(std::cout.width(), 0);
}

/// Signed distance to a sphere (circle) of radius r around (cx, cy, cz), as an expression.
std::string sphereDistance(double cx, double cy, double cz, double r)
{
    std::ostringstream s;
    s << "(sqrt(" << squaredDistance(cx, cy, cz) << ") - " << r << ")";
    return s.str();
}

// Two balls of radius 1.5 at x = 3 and x = 7 in a box of edge 10.
const std::vector<Subdomain> TWO_BALLS = {{"a", 0, sphereDistance(3, 5, 5, 1.5)},
                                          {"b", 0, sphereDistance(7, 5, 5, 1.5)},
                                          {"ec", 1, "(-" + sphereDistance(3, 5, 5, 1.5) + ")"}};

double twoBalls(double x, double y, double z)
{
    double dz = SpaceDim == 3 ? (z - 5) * (z - 5) : 0;
    double a = (x - 3) * (x - 3) + (y - 5) * (y - 5) + dz - 2.25;
    double b = (x - 7) * (x - 7) + (y - 5) * (y - 5) + dz - 2.25;
    return std::min(a, b);
}

std::string twoBallsInput(const std::string& settings = "")
{
    return meshInput({"a", "b", "ec"}, {"ma a ec", "mb b ec"}, TWO_BALLS, 20, 10, "MAX_BOX_SIZE 8\n" + settings);
}

TEST_F(GridSetUp, TwoBallsGiveTwoInnerVolumesAndOneOuterVolume)
{
    ChomboScheduler* s = build(twoBallsInput());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getConnectedComponents(0).size(), 2u);
    ASSERT_EQ(s->getConnectedComponents(1).size(), 1u);
    EXPECT_EQ(s->getNumConnectedComponents(), 3);
    EXPECT_NE(printed.find("Exit (ChomboScheduler::generatePhasesAndVolumes), numConnectedComponents=3\n"),
              std::string::npos);
    ConnectedComponent* outer = s->getConnectedComponents(1)[0];
    EXPECT_EQ(outer->feature, model()->getFeatureFromName("ec"));
    std::set<Feature*> inner;
    for (int u = 0; u < 2; u++) {
        ConnectedComponent* ball = s->getConnectedComponents(0)[u];
        EXPECT_EQ(ball->phase, 0);
        EXPECT_EQ(ball->volumeIndexInPhase, u);
        inner.insert(ball->feature);
        // The feature is that of the ball the volume's cells lie in.
        double sumX = 0;
        int n = 0;
        forEachIrregular(s, 0, u, 0, [&](const DataIndex&, const VolIndex& vof, const EBISBox&) {
            sumX += (vof.gridIndex()[0] + 0.5) * 0.5;
            n++;
        });
        ASSERT_GT(n, 0);
        EXPECT_EQ(ball->feature, model()->getFeatureFromName(sumX / n < 5 ? "a" : "b"));
        // Every cut cell of ball u names the pair (u, outer volume 0).
        forEachIrregular(s, 0, u, 0, [&](const DataIndex& box, const VolIndex& vof, const EBISBox&) {
            EXPECT_EQ(membraneId(s, 0, u, 0, box, vof), u * 3 + 0);
            EXPECT_EQ(membraneId(s, 0, u, 0, box, vof), membraneId(s, 1, 0, 0, box, vof));
        });
        ASSERT_EQ(ball->adjacentVolumes.size(), 1u);
        EXPECT_EQ(ball->adjacentVolumes[0], outer);
    }
    EXPECT_EQ(inner.size(), 2u);
    ASSERT_EQ(outer->adjacentVolumes.size(), 2u);
    EXPECT_EQ(outer->adjacentVolumes[0], s->getConnectedComponents(0)[0]);
    EXPECT_EQ(outer->adjacentVolumes[1], s->getConnectedComponents(0)[1]);

    // Sizes against the analytic ball; the two balls are mirror images.
    // Three cells across the radius: the cut cells' moments are good to a few per cent.
    const double relative = 0.08;
    for (const char* name : {"a", "b"}) {
        EXPECT_NEAR(model()->getFeatureFromName(name)->size, ballVolume(1.5), relative * ballVolume(1.5)) << name;
    }
    for (const char* name : {"ma", "mb"}) {
        EXPECT_NEAR(model()->getMembraneFromName(name)->size, sphereArea(1.5), relative * sphereArea(1.5)) << name;
    }
    EXPECT_NEAR(model()->getFeatureFromName("a")->size + model()->getFeatureFromName("b")->size +
                    model()->getFeatureFromName("ec")->size,
                power(10, SpaceDim), EXACT);
}

TEST_F(GridSetUp, MembraneElementsAreNumberedInVolumeBoxAndVoFOrderWithTheirMaps)
{
    ChomboScheduler* s = build(twoBallsInput());
    ASSERT_NE(s, nullptr);
    // One element per cut cell, counted from the geometry alone.
    EXPECT_EQ(s->getNumMembranePoints(), countCutCells(twoBalls, 20, 0.5));
    EXPECT_NE(printed.find("numMembranePoints=" + std::to_string(s->getNumMembranePoints()) + "\n"),
              std::string::npos);
    int next = 0;
    std::vector<std::pair<IntVect, int>> numbering;
    std::set<int> phase1Indexes;
    for (int u = 0; u < 2; u++) {
        forEachIrregular(s, 0, u, 0, [&](const DataIndex& box, const VolIndex& vof, const EBISBox&) {
            int index = membraneIndex(s, 0, u, 0, box, vof);
            EXPECT_EQ(index, next++);
            EXPECT_EQ(membraneIndex(s, 1, 0, 0, box, vof), index);
            const IntVect& cell = vof.gridIndex();
            int key = s->getVolumeIndex(s->getVectNxes()[0], cell);
            ASSERT_EQ(s->getVolMemIndexMaps()[0].count(key), 1u);
            EXPECT_EQ(s->getVolMemIndexMaps()[0].at(key), index);
            numbering.emplace_back(cell, index);
        });
    }
    forEachIrregular(s, 1, 0, 0, [&](const DataIndex& box, const VolIndex& vof, const EBISBox&) {
        phase1Indexes.insert(membraneIndex(s, 1, 0, 0, box, vof));
    });
    EXPECT_EQ(next, s->getNumMembranePoints());
    EXPECT_EQ(static_cast<int>(phase1Indexes.size()), next);
    EXPECT_EQ(*phase1Indexes.begin(), 0);
    EXPECT_EQ(*phase1Indexes.rbegin(), next - 1);
    EXPECT_EQ(static_cast<int>(s->getVolMemIndexMaps()[0].size()), next);

    // A second run numbers the same cells the same way.
    restart();
    ChomboScheduler* again = build(twoBallsInput());
    ASSERT_NE(again, nullptr);
    std::vector<std::pair<IntVect, int>> second;
    for (int u = 0; u < 2; u++) {
        forEachIrregular(again, 0, u, 0, [&](const DataIndex& box, const VolIndex& vof, const EBISBox&) {
            second.emplace_back(vof.gridIndex(), membraneIndex(again, 0, u, 0, box, vof));
        });
    }
    EXPECT_EQ(second, numbering);
}

TEST_F(GridSetUp, SphericalShellGivesThreeVolumesEachWithItsFeature)
{
    // A shell between radii 2 and 3.5 around the centre of a box of edge 10.
    std::string inner = sphereDistance(5, 5, 5, 2);
    std::string outer = sphereDistance(5, 5, 5, 3.5);
    std::vector<Subdomain> shell = {{"shell", 0, "max(" + outer + ", -" + inner + ")"},
                                    {"inner", 1, inner},
                                    {"outer", 1, "(-" + outer + ")"}};
    ChomboScheduler* s = build(meshInput({"shell", "inner", "outer"}, {"mi shell inner", "mo shell outer"}, shell,
                                         20, 10, "MAX_BOX_SIZE 8\n"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getConnectedComponents(0).size(), 1u);
    ASSERT_EQ(s->getConnectedComponents(1).size(), 2u);
    ConnectedComponent* shellVolume = s->getConnectedComponents(0)[0];
    EXPECT_EQ(shellVolume->feature, model()->getFeatureFromName("shell"));
    std::set<Feature*> phase1Features;
    for (ConnectedComponent* w : s->getConnectedComponents(1)) {
        phase1Features.insert(w->feature);
        ASSERT_EQ(w->adjacentVolumes.size(), 1u);
        EXPECT_EQ(w->adjacentVolumes[0], shellVolume);
    }
    EXPECT_EQ(phase1Features, (std::set<Feature*>{model()->getFeatureFromName("inner"),
                                                   model()->getFeatureFromName("outer")}));
    ASSERT_EQ(shellVolume->adjacentVolumes.size(), 2u);
    EXPECT_EQ(shellVolume->adjacentVolumes[0], s->getConnectedComponents(1)[0]);
    EXPECT_EQ(shellVolume->adjacentVolumes[1], s->getConnectedComponents(1)[1]);
    // Each membrane of the shell measures its own sphere (four and seven cells across the radius).
    const double relative = 0.05;
    EXPECT_NEAR(model()->getMembraneFromName("mi")->size, sphereArea(2), relative * sphereArea(2));
    EXPECT_NEAR(model()->getMembraneFromName("mo")->size, sphereArea(3.5), relative * sphereArea(3.5));
    EXPECT_NEAR(model()->getFeatureFromName("shell")->size, ballVolume(3.5) - ballVolume(2),
                relative * ballVolume(3.5));
    EXPECT_NEAR(model()->getFeatureFromName("inner")->size, ballVolume(2), relative * ballVolume(2));
    for (const char* line : {"iphase 0, ivol 0, feature shell\n", "iphase 1, ivol 0, feature ",
                             "iphase 1, ivol 1, feature "}) {
        EXPECT_NE(printed.find(line), std::string::npos) << line;
    }
}

// One ball of radius 3 in a box of edge 10; base mesh 16, refined by 2 around the membrane.
const std::vector<Subdomain> BALL = {{"nuc", 0, "(" + squaredDistance(5, 5, 5) + " - 9)"},
                                     {"cyt", 1, "(9 - " + squaredDistance(5, 5, 5) + ")"}};

std::string ballInput(int cells, const std::string& settings)
{
    return meshInput({"nuc", "cyt"}, {"env nuc cyt"}, BALL, cells, 10, settings);
}

// The ratio of the finest level is never used: 0 is harmless there.
const std::string TWO_LEVELS = "MAX_BOX_SIZE 16\nREFINEMENTS 2 2 0\nREFINEMENT_ROIS Membrane 1\n1 0 1;\n";

double ball(double x, double y, double z)
{
    double dz = SpaceDim == 3 ? (z - 5) * (z - 5) : 0;
    return (x - 5) * (x - 5) + (y - 5) * (y - 5) + dz - 9;
}

TEST_F(GridSetUp, RefinedMembraneCellsGiveWayToTheFinerLevel)
{
    ChomboScheduler* s = build(ballInput(16, TWO_LEVELS));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getNumLevels(), 2);
    EXPECT_EQ(s->getVectNxes()[1], s->getVectNxes()[0] * 2);
    EXPECT_NEAR(s->getVectDxes()[1][0], s->getVectDxes()[0][0] / 2, EXACT);
    EXPECT_NE(printed.find("Membrane ROI; 1, tagging all irregular points at level 0\n"), std::string::npos);
    // Every cut cell of level 0 is tagged and covered: no element there, but it still names the pair.
    long coarseCut = 0;
    forEachIrregular(s, 0, 0, 0, [&](const DataIndex& box, const VolIndex& vof, const EBISBox&) {
        coarseCut++;
        EXPECT_TRUE(s->isInNextFinerLevel(0, vof.gridIndex()));
        EXPECT_EQ(membraneIndex(s, 0, 0, 0, box, vof), ChomboScheduler::MEMBRANE_INDEX_IN_FINER_LEVEL);
        EXPECT_EQ(membraneIndex(s, 1, 0, 0, box, vof), ChomboScheduler::MEMBRANE_INDEX_IN_FINER_LEVEL);
        EXPECT_EQ(membraneId(s, 0, 0, 0, box, vof), 0);
        EXPECT_EQ(s->getVolMemIndexMaps()[0].at(s->getVolumeIndex(s->getVectNxes()[0], vof.gridIndex())), -1);
    });
    EXPECT_EQ(coarseCut, countCutCells(ball, 16, 10.0 / 16));
    EXPECT_NE(printed.find(" Number of tagged points at level 0 is " + std::to_string(coarseCut) + "\n"),
              std::string::npos);
    // The elements are the cut cells of the finer level.
    EXPECT_EQ(s->getNumMembranePoints(), countCutCells(ball, 32, 10.0 / 32));
    EXPECT_EQ(model()->getMembraneFromName("env")->numPoints, s->getNumMembranePoints());
    // The finer level's boxes lie in its domain, respect the box size and are
    // properly nested in the level below.
    for (const Box& box : s->getVectGrids()[1].boxArray()) {
        EXPECT_TRUE(s->getVectDomains()[1].contains(box));
        EXPECT_LE(box.size().maxComp(), 16);
    }

    // The sizes are those of the one-level mesh of the finer cells: coarse
    // cells count as 2^D finer ones, covered cells not at all.
    double sizes[3] = {model()->getFeatureFromName("nuc")->size, model()->getFeatureFromName("cyt")->size,
                       model()->getMembraneFromName("env")->size};
    restart();
    ASSERT_NE(build(ballInput(32, "MAX_BOX_SIZE 16\n")), nullptr);
    EXPECT_NEAR(sizes[0], model()->getFeatureFromName("nuc")->size, EXACT);
    EXPECT_NEAR(sizes[1], model()->getFeatureFromName("cyt")->size, EXACT);
    EXPECT_NEAR(sizes[2], model()->getMembraneFromName("env")->size, EXACT);
}

TEST_F(GridSetUp, VolumeRegionsTagTheirCellsGrownByTheMargin)
{
    // One cell (4, 4[, 4]) of the base level, grown by 2 in every direction.
    std::string oneCell = SpaceDim == 3 ? "(x > 4) && (x < 5) && (y > 4) && (y < 5) && (z > 4) && (z < 5)"
                                        : "(x > 4) && (x < 5) && (y > 4) && (y < 5)";
    struct {
        std::string regions;
        long tagged;
    } table[] = {
        {"REFINEMENT_ROIS Volume 1\n1 2 " + oneCell + "\n", static_cast<long>(power(5, SpaceDim))},
        {"REFINEMENT_ROIS Volume 1\n1 0 " + oneCell + "\n", 1},
        // A membrane region with the constant 0 tags nothing.
        {"REFINEMENT_ROIS Membrane 1\n1 1 0;\nREFINEMENT_ROIS Volume 1\n1 0 " + oneCell + "\n", 1},
    };
    for (const auto& row : table) {
        ChomboScheduler* s = build(ballInput(10, "MAX_BOX_SIZE 16\nREFINEMENTS 2 2 2\n" + row.regions));
        ASSERT_NE(s, nullptr) << row.regions;
        EXPECT_NE(printed.find(" Number of tagged points at level 0 is " + std::to_string(row.tagged) + "\n"),
                  std::string::npos)
            << row.regions;
        IntVect centre = IntVect::Unit * 4;
        EXPECT_TRUE(s->isInNextFinerLevel(0, centre));
        restart();
    }
}

TEST_F(GridSetUp, GridQueriesOfOneAndTwoLevels)
{
    ChomboScheduler* one = build(ballInput(10, "MAX_BOX_SIZE 16\n"));
    ASSERT_NE(one, nullptr);
    IntVect last = one->getVectNxes()[0] - 1;
    EXPECT_FALSE(one->isInNextFinerLevel(0, last));
    EXPECT_EQ(one->findLevel(ProblemDomain(Box(IntVect::Zero, IntVect::Unit * 99))), 0);
    EXPECT_EQ(one->getVolumeIndex(one->getVectNxes()[0], last), power(10, SpaceDim) - 1);
    IntVect size = IntVect::Unit * 3;
    size[0] = 4;
    IntVect cell = IntVect::Unit;
    int offset = SpaceDim == 3 ? 1 + 4 * (1 + 3 * 1) : 1 + 4 * 1;
    for (int comp = 0; comp < 3; comp++) {
        EXPECT_EQ(one->getChomboBoxLocalIndex(size, comp, cell), offset + comp * Box(IntVect::Zero, size - 1).numPts());
    }
#if CH_SPACEDIM == 3
    EXPECT_EQ(one->getChomboBoxLocalIndex(size, 2, 3, 2, 1), 3 + 4 * (2 + 3 * (1 + 2 * 3)));
#else
    EXPECT_EQ(one->getChomboBoxLocalIndex(size, 2, 3, 2), 3 + 4 * (2 + 2 * 3));
#endif
    restart();

    ChomboScheduler* two = build(ballInput(16, TWO_LEVELS));
    ASSERT_NE(two, nullptr);
    for (int level = 0; level < 2; level++) {
        EXPECT_EQ(two->findLevel(two->getVectDomains()[level]), level);
    }
    EXPECT_EQ(two->findLevel(ProblemDomain(Box(IntVect::Zero, IntVect::Unit * 7))), -1);
    // Only the refined image of a cell is tested, the high corner of a box included.
    for (const Box& box : two->getVectGrids()[1].boxArray()) {
        EXPECT_TRUE(two->isInNextFinerLevel(0, box.bigEnd().coarsen(2)));
        EXPECT_TRUE(two->isInNextFinerLevel(0, box.smallEnd().coarsen(2)));
        EXPECT_FALSE(two->isInNextFinerLevel(1, box.smallEnd()));
    }
    EXPECT_FALSE(two->isInNextFinerLevel(0, IntVect::Zero)); // the corner is far from the membrane
}

TEST_F(GridSetUp, FailuresNameTheirCause)
{
    const std::string sameFeature = meshInput({"cell"}, {}, {{"cell", 0, "(" + squaredDistance(5, 5, 5) + " - 9)"},
                                                            {"cell", 1, "(9 - " + squaredDistance(5, 5, 5) + ")"}},
                                              10, 10);
    struct {
        std::string input;
        std::string failure;
        std::string printedBefore;
    } table[] = {
        {ballInput(10, "REFINEMENTS 2 2 2\n"), "No cells tagged for refinement",
         " Number of tagged points at level 0 is 0\n"},
        {ballInput(10, "REFINEMENTS 2 2 2\nREFINEMENT_ROIS Membrane 1\n1 0 0;\n"), "No cells tagged for refinement",
         ", tagging irregular points at level 0\n"},
        {sameFeature,
         "2 adjacent volumes are in the same feature cell, [iphase=0, ivol=0],[jphase=1, jvol=0]. Mesh is too coarse "
         "to resolve. Refine the mesh.",
         "Entry (ChomboScheduler::computeStructureSizes)\n"},
        {meshInput({"nuc", "cyt"}, {}, BALL, 10, 10),
         "the volumes of features nuc and cyt touch, but the model has no membrane between them",
         "iphase 1, ivol 0, feature cyt\n"},
        {ballInput(10, "REFINEMENTS 2 2 2\nREFINEMENT_ROIS Membrane 1\n2 0 1;\n"),
         "refinement region 1 asks for level 2; levels 1 to 1 can be refined", "Starting tagging membrane ROIs...\n"},
        {ballInput(10, "MESH_SIZE " + perDirection("0") + "\n"),
         "the mesh size (0,0" + std::string(SpaceDim == 3 ? ",0" : "") + ") and the domain size (10,10" +
             std::string(SpaceDim == 3 ? ",10" : "") + ") must be positive in every direction",
         "************* Using Chombo SemiImplicit *****************\n"},
        {ballInput(10, "REFINEMENTS 2 3 3\nREFINEMENT_ROIS Membrane 1\n1 0 1;\n"),
         "the refinement ratio 3 of level 0 must be a power of 2 (2, 4, 8, ...)", "smallVolfracThreshold="},
    };
    for (const auto& row : table) {
        EXPECT_EQ(read(row.input), row.failure);
        EXPECT_NE(printed.find(row.printedBefore), std::string::npos) << row.failure << "\n" << printed;
        restart();
    }
}
TEST_F(GridSetUp, CutCellsDecideTheFeatureOfAVolumeWithoutRegularCells)
{
    // A ball of radius 0.8 around a node of the unit mesh: 2^D cut cells, no regular one.
    const std::string small = sphereDistance(5, 5, 5, 0.8);
    const std::string outside = "(-" + small + ")";
    ChomboScheduler* s = build(meshInput({"dot", "cyt"}, {"m dot cyt"}, {{"dot", 0, small}, {"cyt", 1, outside}}, 10,
                                         10, "MAX_BOX_SIZE 16\n"));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->getConnectedComponents(0).size(), 1u);
    EXPECT_EQ(s->getConnectedComponents(0)[0]->feature, model()->getFeatureFromName("dot"));
    EXPECT_NE(printed.find("Searching for feature (irregular points) , iphase: 0, ivol: 0 , box smallEnd: (0,0" +
                           std::string(SpaceDim == 3 ? ",0" : "") + ") ; size: (10,10" +
                           std::string(SpaceDim == 3 ? ",10" : "") + ")\n"),
              std::string::npos);
    EXPECT_NE(printed.find("Found feature (irregular) for iphase 0, ivol 0, Feature (name, index)=(dot,0)\n"),
              std::string::npos);
    EXPECT_NE(printed.find("Found feature (regular) for iphase 1, ivol 0, Feature (name, index)=(cyt,1)\n"),
              std::string::npos);
    EXPECT_EQ(s->getNumMembranePoints(), 1 << SpaceDim);
    restart();

    // The part left of x = 5.1 belongs to one feature, the rest to another:
    // the cut cells on either side of the node disagree.
    std::vector<Subdomain> split = {{"left", 0, "max(" + small + ", x - 5.1)"},
                                    {"right", 0, small},
                                    {"cyt", 1, outside}};
    std::string failure =
        read(meshInput({"left", "right", "cyt"}, {"ml left cyt", "mr right cyt"}, split, 10, 10, "MAX_BOX_SIZE 16\n"));
    const std::string inconsistent = "Found inconsistent features for two irregular vof. Try refining mesh around (";
    EXPECT_EQ(failure.substr(0, inconsistent.size()), inconsistent) << failure;
}
TEST_F(GridSetUp, StructureSizesConvergeToTheBallAtSecondOrder)
{
    // A ball of radius 3.1 off the mesh nodes, on three meshes each twice as fine.
    const double radius = 3.1;
    std::vector<Subdomain> ballDistance = {{"nuc", 0, sphereDistance(5.02, 4.97, 5.01, radius)},
                                           {"cyt", 1, "(-" + sphereDistance(5.02, 4.97, 5.01, radius) + ")"}};
    std::vector<double> volumeErrors;
    std::vector<double> areaErrors;
    for (int cells : {10, 20, 40}) {
        ASSERT_NE(build(meshInput({"nuc", "cyt"}, {"env nuc cyt"}, ballDistance, cells, 10, "MAX_BOX_SIZE 32\n")),
                  nullptr);
        volumeErrors.push_back(std::abs(model()->getFeatureFromName("nuc")->size - ballVolume(radius)));
        areaErrors.push_back(std::abs(model()->getMembraneFromName("env")->size - sphereArea(radius)));
        restart();
    }
    double volumeOrder = std::log(volumeErrors[0] / volumeErrors[2]) / std::log(4.0);
    double areaOrder = std::log(areaErrors[0] / areaErrors[2]) / std::log(4.0);
    EXPECT_GT(volumeOrder, 1.7) << volumeErrors[0] << " " << volumeErrors[1] << " " << volumeErrors[2];
    EXPECT_GT(areaOrder, 1.7) << areaErrors[0] << " " << areaErrors[1] << " " << areaErrors[2];
}
} // namespace
