/*
 * Checks the two-dimensional build of the solver. Geometry expressions are evaluated at plane
 * points, where z always reads 0.5. Distance maps are interpolated in the plane, and cell edges
 * are classified against an implicit line. An input is read into 2D mesh counts. The compiled 2D
 * executable is then run as a child process to check its banner, its refusals of wrong or damaged
 * inputs, and the HDF5 mesh and result files it writes for a disc.
 */
#include <gtest/gtest.h>

#include <hdf5.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <sstream>
#include <vector>

#include "ChomboGeometry.h"
#include "ChomboGeometryShop.h"
#include "ChomboIF.h"
#include "ChomboSpec.h"
#include "ExpressionImpl.h"
#include "FVSolver.h"
#include "Feature.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SpatialTestSupport.h"
#include "VarContext.h"
#include "Variable.h"

namespace {
// Absolute tolerance for every EXPECT_NEAR here except the perimeter check, which scales its own.
constexpr double TOLERANCE = 1e-12;

TEST(PlanePointRule, GeometryExpressionsSeeZAtOneHalf)
{
    std::string name = "cyt";
    Feature cyt(name, 0);
    ChomboGeometry geometry;
    // "z - 0.4" yields 0.1 at every point below, whatever x and y are, so z is fixed at 0.5 in the
    // plane; the second subdomain's "z - 0.6 + x" then yields x - 0.1.
    geometry.addSubdomain(&cyt, 0, new Korvel::Expression("z - 0.4;"), new Korvel::Expression("z < 0.4;"));
    geometry.addSubdomain(&cyt, 0, new Korvel::Expression("z - 0.6 + x;"), new Korvel::Expression("z < 0.6;"));
    for (const RealVect& p : {RealVect(0, 0), RealVect(3.5, -2), RealVect(0.05, 7)}) {
        EXPECT_NEAR(geometry.getSubdomain(0)->value(p), 0.1, TOLERANCE);
        EXPECT_NEAR(geometry.getSubdomain(1)->value(p), -0.1 + p[0], TOLERANCE);
    }
    // At (0.05, 1), z < 0.4 is false and z < 0.6 is true, so the second subdomain applies; its IF
    // value there is -0.05, which agrees with being inside.
    EXPECT_EQ(geometry.getFeature(RealVect(0.05, 1), true), &cyt);
    // At x = 0.2 the second subdomain's IF value is +0.1, and with false the expected answer is no
    // feature.
    EXPECT_EQ(geometry.getFeature(RealVect(0.2, 1), false), nullptr);
    // The point in a message has two components.
    ChomboGeometry contradicting;
    // The IF value is a constant 1 (outside) while the IN test z > 0 holds at z = 0.5, so the two
    // disagree at every point and the lookup fails with the message below.
    contradicting.addSubdomain(&cyt, 0, new Korvel::Expression("1;"), new Korvel::Expression("z > 0;"));
    EXPECT_EQ(failureText([&] { contradicting.getFeature(RealVect(1, 2), true); }),
              "In feature cyt, point (1,2) is inside but IF function value is >0 (outside). Try rewriting geometry "
              "description without nested boolean expressions.");
}

TEST(PlanePointRule, DistanceMapsInterpolateBilinearly)
{
    std::string name = "cyt";
    Feature cyt(name, 0);
    // 3 x 2 samples from (1, -1) with spacing (0.5, 2); the z header values
    // are ignored by a map of dimension 2.
    std::vector<double> samples = {1, 2, 4, -3, 5, 11};
    // Samples run with x fastest: row y = -1 holds 1, 2, 4 at x = 1, 1.5, 2, and row y = 1 holds
    // -3, 5, 11.
    writeDistanceMap("plane.dmap", {2, 3, 2, 99, 0.5, 2, 77, 1, -1, 55}, samples);
    // The constructor prints while reading the map; capturing stdout keeps that out of the test
    // log.
    testing::internal::CaptureStdout();
    std::string path = "plane.dmap";
    ChomboIF map(&cyt, 0, path);
    testing::internal::GetCapturedStdout();
    // (1.5, -1) and (2, 1) sit on samples, so they return them exactly; (1.25, 0) is the centre of
    // the first four samples, giving (1 + 2 - 3 + 5) / 4 = 1.25; and (1.75, -1) lies halfway
    // between 2 and 4.
    EXPECT_DOUBLE_EQ(map.value(RealVect(1.5, -1)), 2);
    EXPECT_DOUBLE_EQ(map.value(RealVect(2, 1)), 11);
    EXPECT_NEAR(map.value(RealVect(1.25, 0)), (1 + 2 - 3 + 5) / 4.0, TOLERANCE);
    EXPECT_NEAR(map.value(RealVect(1.75, -1)), 3, TOLERANCE);

    // A map of dimension 3 is read whole; only its first layer is used.
    std::vector<double> layered = {1, 2, 4, -3, 5, 11, 100, 100, 100, 100, 100, 100};
    // Three counts 3 x 2 x 2 announce all 12 samples; the first six repeat the plane map above,
    // and the layer of 100s must not reach the result.
    writeDistanceMap("layered.dmap", {3, 3, 2, 2, 0.5, 2, 1, 1, -1, 0}, layered);
    testing::internal::CaptureStdout();
    std::string layeredPath = "layered.dmap";
    ChomboIF layeredMap(&cyt, 0, layeredPath);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(layeredMap.value(RealVect(1.25, 0)), 1.25, TOLERANCE);
}

TEST(PlanePointRule, CellEdgesInThePlane)
{
    // Implicit line x = 0.25: negative to its left, positive to its right; newImplicitFunction
    // hands out a fresh copy.
    class Line : public BaseIF {
    public:
        Real value(const RealVect& p) const override { return p[0] - 0.25; }
        BaseIF* newImplicitFunction() const override { return new Line(); }
    } line;
    RealVect dx(1, 1);
    ChomboGeometryShop shop(&line, dx);
    edgeMo edges[4];
    bool covered;
    bool regular;
    bool dontKnow;
    ProblemDomain domain(Box(IntVect(0, 0), IntVect(3, 3)));
    Real scalarDx = 1;
    // Cell (0, 0) with dx 1 spans x from 0 to 1, so the line cuts both horizontal edges. Positions
    // come back relative to the cell centre (0.5, 0.5): x = 0 reads -0.5 and the crossing x = 0.25
    // reads -0.25.
    shop.edgeData2D(edges, covered, regular, dontKnow, scalarDx, dx, IntVect(0, 0), domain, RealVect(0, 0));
    EXPECT_FALSE(covered);
    EXPECT_FALSE(regular);
    EXPECT_TRUE(dontKnow);
    // x = 0 and x = 1 (along y), then y = 0 and y = 1 (along x).
    EXPECT_TRUE(edges[0].isRegular());
    EXPECT_EQ(edges[0].direction(), 1);
    EXPECT_TRUE(edges[1].isCovered());
    EXPECT_NEAR(edges[1].getLo()[1], 0, TOLERANCE);
    for (int k = 2; k < 4; k++) {
        EXPECT_TRUE(edges[k].dontKnow());
        EXPECT_EQ(edges[k].direction(), 0);
        EXPECT_NEAR(edges[k].getLo()[0], -0.5, TOLERANCE);
        EXPECT_NEAR(edges[k].getHi()[0], -0.25, TOLERANCE);
        EXPECT_NEAR(edges[k].getLo()[1], k == 2 ? -0.5 : 0.5, TOLERANCE);
        EXPECT_FALSE(edges[k].getIntersectLo());
    }
}

class PlaneReader : public SpatialTest {};

TEST_F(PlaneReader, TwoMeshCountsAndNoZSlots)
{
    // Three mesh counts and three domain sizes are given, but DIMENSION 2 keeps only the first
    // two. The INITIAL expression z must still evaluate, since initSimulation is expected to raise
    // nothing.
    std::string input = "MODEL_BEGIN\nFEATURE cyt 0 flux flux flux flux flux flux\nMODEL_END\n"
                        "CHOMBO_SPEC_BEGIN\nDIMENSION 2\nMESH_SIZE 8 16 32\nDOMAIN_SIZE 1 2 3\nDOMAIN_ORIGIN 0 0\n"
                        "SUBDOMAINS 1\ncyt 0\nIF -1;\nIN 1;\nCHOMBO_SPEC_END\n"
                        "VARIABLE_BEGIN\nVOLUME_PDE D cyt false false false\nVARIABLE_END\n"
                        "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN D\nINITIAL z;\nRATE 0;\nDIFFUSION 1;\nBOUNDARY_XM 0;\n"
                        "BOUNDARY_XP 0;\nBOUNDARY_YM 0;\nBOUNDARY_YP 0;\nVELOCITY_X 0;\nVELOCITY_Y 0;\n"
                        "EQUATION_END\nCOMPARTMENT_END\n";
    ASSERT_EQ(readInput(input), "");
    ChomboGeometry* geometry = SimTool::getInstance()->getChomboSpec()->getChomboGeometry();
    EXPECT_EQ(geometry->getMeshSize(), IntVect(8, 16));
    EXPECT_EQ(geometry->getDomainSize(), RealVect(1, 2));
    SimulationExpression* simulation = SimTool::getInstance()->getSimulation();
    // One value per cell of the 8 x 16 mesh: 128, with no z layers.
    EXPECT_EQ(simulation->getVariable(0)->getSize(), 8 * 16);
    testing::internal::CaptureStdout();
    EXPECT_EQ(failureText([&] { simulation->initSimulation(); }), "");
    testing::internal::GetCapturedStdout();
}

TEST(PlaneProgram, BannerNamesTheTwoDimensionalBuild)
{
    // No arguments: the program must exit with 1, print the banner first on stdout, and report the
    // missing arguments on stderr.
    std::string command = std::string(EBSOLVER2D_PATH) + " >solver2d.out 2>solver2d.err";
    int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    // rfind with position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(fileText("solver2d.out").rfind("Chombo solver (Serial)2D version ", 0), 0u);
    EXPECT_EQ(fileText("solver2d.err"), "Exception : Missing arguments\n");
}
TEST(PlaneProgram, InputForThreeDimensionsStopsBeforeTheGridSetUp)
{
    {
        // The inner scope closes the stream so the file is complete before the solver reads it.
        std::ofstream input("three_dimensional.fvinput");
        input << "SIMULATION_PARAM_BEGIN\nBASE_FILE_NAME run\nTIME_INTERVALS 1\n1 0.5 1\nSIMULATION_PARAM_END\n"
                 "MODEL_BEGIN\nFEATURE cyt 0 flux flux flux flux flux flux\nMODEL_END\n"
                 "CHOMBO_SPEC_BEGIN\nDIMENSION 3\nMESH_SIZE 8 8 8\nDOMAIN_SIZE 1 1 1\nDOMAIN_ORIGIN 0 0 0\n"
                 "SUBDOMAINS 1\ncyt 0\nIF -1;\nIN 1;\nCHOMBO_SPEC_END\nVARIABLE_BEGIN\nVARIABLE_END\n";
    }
    std::string command = std::string(EBSOLVER2D_PATH) + " three_dimensional.fvinput >solver3in2.out 2>solver3in2.err";
    int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(fileText("solver3in2.err"), "Exception : Wrong executable (2d) for this simulation (3d)\n\n");
    // The run must end before the grid set-up is entered.
    EXPECT_EQ(fileText("solver3in2.out").find("Entry (ChomboScheduler::initializeGrids)"), std::string::npos);
}
TEST(PlaneProgram, DamagedInputsAreRefused)
{
    // A plane map whose two counts overflowed an int product, and inputs that hold no text.
    std::filesystem::create_directories("plane_bad_input");
    std::vector<double> samples(4, -1.0);
    // Counts 1e9 and 23 multiply to 23000000000, the figure the solver must report; the file
    // carries only 4 samples.
    writeDistanceMap("plane_bad_input/cell.dmap", {2, 1e9, 23, 0, 0.5, 0.5, 0, -0.5, -0.5, 0}, samples);
    writeDistanceMap("plane_bad_input/ec.dmap", {2, 1e9, 23, 0, 0.5, 0.5, 0, -0.5, -0.5, 0}, samples);
    // The example input is reused as a plane run; 11 is the length of "DIMENSION 3".
    std::string text = fileText(examplePath("../ebsolver3d/distance_map/distance_map.fvinput"));
    text.replace(text.find("DIMENSION 3"), 11, "DIMENSION 2");
    {
        std::ofstream input("plane_bad_input/map.fvinput");
        input << text;
    }
    { std::ofstream empty("plane_bad_input/empty.fvinput"); }
    struct {
        std::string argument;
        std::string err;
    } table[] = {
        {"map.fvinput",
         "Exception : ChomboIF::readDistanceMap() - file 'cell.dmap': 23000000000 samples are announced but the file "
         "holds only 4\n"},
        {"empty.fvinput", "Exception : Solver input file fvinput is empty: empty.fvinput\n\n"},
        {"/dev/null", "Exception : Solver input file fvinput is not a regular file: /dev/null\n\n"},
    };
    for (const auto& row : table) {
        // The run starts inside the folder so the input's relative map names resolve; timeout
        // bounds a run that does not stop.
        std::string command = "cd plane_bad_input && timeout 120 " + std::string(EBSOLVER2D_PATH) + " " +
                              row.argument + " >solver.out 2>solver.err";
        int raw = std::system(command.c_str());
        // A run ended by a signal counts as -1, so only a normal exit with status 1 passes.
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << row.argument;
        EXPECT_EQ(fileText("plane_bad_input/solver.err"), row.err);
    }
    // The solver must leave its input file unchanged.
    EXPECT_EQ(fileText("plane_bad_input/map.fvinput"), text);
}

TEST(PlaneProgram, ReaderClassesAreRefused)
{
    // A boundary naming a variable, the settings block given again after the variables
    // block, a jump condition of the other type and a plane map with a NaN sample: each
    // ends the reading.
    std::filesystem::create_directories("plane_reader_classes");
    const std::string disc = fileText(examplePath("cell_disc/cell_disc.fvinput"));
    // Replaces the first occurrence only; a pattern missing from the example is recorded as a
    // failure and the text goes through unchanged.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = disc;
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The CHOMBO_SPEC block is cut out with its closing line and newline, so it can be pasted a
    // second time after VARIABLE_END.
    const std::size_t specBegin = disc.find("CHOMBO_SPEC_BEGIN");
    const std::size_t specEnd = disc.find("CHOMBO_SPEC_END\n") + std::string("CHOMBO_SPEC_END\n").size();
    const std::string spec = disc.substr(specBegin, specEnd - specBegin);
    std::string mapped = fileText(examplePath("../ebsolver3d/distance_map/distance_map.fvinput"));
    mapped.replace(mapped.find("DIMENSION 3"), 11, "DIMENSION 2");
    // 18 is the length of "MESH_SIZE 20 20 20".
    mapped.replace(mapped.find("MESH_SIZE 20 20 20"), 18, "MESH_SIZE 20 20");
    std::vector<double> samples(23 * 23, -1.0);
    writeDistanceMap("plane_reader_classes/cell.dmap", {2, 23, 23, 0, 0.5, 0.5, 0, -0.5, -0.5, 0}, samples);
    // cell.dmap is already written without it, so only ec.dmap carries the NaN; index 30 = 1 * 23
    // + 7 is sample i 7, j 1.
    samples[30] = NAN;
    writeDistanceMap("plane_reader_classes/ec.dmap", {2, 23, 23, 0, 0.5, 0.5, 0, -0.5, -0.5, 0}, samples);
    struct {
        std::string text;
        std::string err;
    } table[] = {
        {replaced("BOUNDARY_XM 0.0;", "BOUNDARY_XM Ca_ec * x;"),
         "FVSolver::loadEquation(), BOUNDARY_XM of variable Ca_cyt names Ca_ec: a domain boundary condition may use "
         "only t, x, y and z"},
        {replaced("VARIABLE_END\n", "VARIABLE_END\n" + spec),
         "loadChomboSpec(), the CHOMBO_SPEC block comes before the variables block"},
        {replaced("FLUX cyt ((y > 5.0)", "VALUE cyt 1.0;\nFLUX cyt ((y > 5.0)"),
         "loadJumpCondition(), FLUX of Ca_cyt names cyt, whose condition at pm is a value condition already"},
        {mapped,
         "ChomboIF::readDistanceMap() - file 'ec.dmap': sample 30 (i 7, j 1, k 0) is nan, not a finite distance"},
    };
    for (const auto& row : table) {
        {
            // Binary mode writes the text byte for byte.
            std::ofstream input("plane_reader_classes/input.fvinput", std::ios::binary);
            input << row.text;
        }
        std::string command = "cd plane_reader_classes && timeout 120 " + std::string(EBSOLVER2D_PATH) +
                              " input.fvinput >solver.out 2>solver.err";
        int raw = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1) << row.err;
        // The whole of stderr must be exactly this one exception line.
        EXPECT_EQ(fileText("plane_reader_classes/solver.err"), "Exception : " + row.err + "\n");
        // None of these inputs may reach the solve.
        EXPECT_EQ(fileText("plane_reader_classes/solver.out").find("start solve"), std::string::npos);
    }
}
} // namespace

namespace {
/// A disc of radius 0.3 (phase 0) in a unit square: the plane mesh file and result file.
class PlaneOutputs : public SpatialTest {
protected:
    // Swaps in a filled grid set-up whose volume values equal x and whose membrane values are all
    // 1.0; these hooks are static, so they hold for each test of this fixture.
    void SetUp() override
    {
        SpatialTest::SetUp();
        FVSolver::setGridSetUp(filledGridSetUp);
        FilledScheduler::volumeFunction = [](const std::string&, int, const RealVect& p, double) { return p[0]; };
        FilledScheduler::membraneFunction = [](int, const RealVect&, double) { return 1.0; };
    }
    void TearDown() override
    {
        SpatialTest::TearDown();
        // Files written by the test are removed even when it fails midway.
        std::remove("plane_run_.mesh.hdf5");
        std::remove("plane_result.sim.hdf5");
    }
};

TEST_F(PlaneOutputs, MeshFileElementsCoverTheCircleAndResultFileHoldsTheVariables)
{
    // The disc has radius 0.3, since 0.09 = 0.3^2, on a 64 x 64 mesh of the unit square.
    std::string input =
        "SIMULATION_PARAM_BEGIN\nBASE_FILE_NAME plane_run_\nTIME_INTERVALS 1\n1 0.5 1\nSIMULATION_PARAM_END\n"
        "MODEL_BEGIN\nFEATURE ec 0 flux flux flux flux flux flux\nFEATURE disc 1 flux flux flux flux flux flux\n"
        "MEMBRANE pm ec disc flux flux flux flux flux flux\nMODEL_END\n"
        "CHOMBO_SPEC_BEGIN\nDIMENSION 2\nMESH_SIZE 64 64\nDOMAIN_SIZE 1 1\nDOMAIN_ORIGIN 0 0\n"
        "SUBDOMAINS 2\ndisc 0\nIF ((x - 0.5)^2 + (y - 0.5)^2 - 0.09);\nIN ((x - 0.5)^2 + (y - 0.5)^2 < 0.09);\n"
        "ec 1\nIF (0.09 - (x - 0.5)^2 - (y - 0.5)^2);\nIN ((x - 0.5)^2 + (y - 0.5)^2 >= 0.09);\nCHOMBO_SPEC_END\n"
        "VARIABLE_BEGIN\nVOLUME_ODE D disc\nMEMBRANE_ODE M pm\nVARIABLE_END\n"
        "COMPARTMENT_BEGIN disc\nEQUATION_BEGIN D\nINITIAL 0;\nRATE 0;\nEQUATION_END\nCOMPARTMENT_END\n"
        "MEMBRANE_BEGIN pm ec disc\nEQUATION_BEGIN M\nINITIAL 0;\nRATE 0;\nEQUATION_END\nMEMBRANE_END\n";
    ASSERT_EQ(readInput(input), "");
    SimulationExpression* simulation = SimTool::getInstance()->getSimulation();
    testing::internal::CaptureStdout();
    simulation->initSimulation();
    ChomboScheduler* scheduler = simulation->getScheduler();
    scheduler->writeMembraneFiles();
    std::string name = "plane_result.sim.hdf5";
    scheduler->writeData(&name[0], false);
    testing::internal::GetCapturedStdout();

    hid_t file = H5Fopen("plane_run_.mesh.hdf5", H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    hid_t dataset = H5Dopen2(file, "/mesh/membrane elements", H5P_DEFAULT);
    hid_t type = H5Dget_type(dataset);
    // Each stored membrane element record is 72 bytes.
    EXPECT_EQ(H5Tget_size(type), 72u);
    hid_t space = H5Dget_space(dataset);
    int count = static_cast<int>(H5Sget_simple_extent_npoints(space));
    EXPECT_EQ(count, scheduler->getNumMembranePoints());
    std::vector<double> areas(count);
    // A memory type that names only areaFraction makes HDF5 read just that field out of each
    // record.
    hid_t memory = H5Tcreate(H5T_COMPOUND, sizeof(double));
    H5Tinsert(memory, "areaFraction", 0, H5T_NATIVE_DOUBLE);
    H5Dread(dataset, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, areas.data());
    double length = 0;
    for (double a : areas) {
        // In the plane, an area fraction times the cell width 1/64 is the element's length.
        length += a / 64;
    }
    // The element lengths add up to the circle's perimeter.
    EXPECT_NEAR(length, 2 * 3.14159265358979 * 0.3, 0.02 * length);
    EXPECT_GT(H5Lexists(file, "/mesh/boxes/level_0", H5P_DEFAULT), 0);
    H5Tclose(memory);
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(dataset);
    H5Fclose(file);

    hid_t result = H5Fopen(name.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    ASSERT_GE(result, 0);
    hid_t d = H5Dopen2(result, "/solution/D", H5P_DEFAULT);
    hid_t dspace = H5Dget_space(d);
    // One value of D per cell of the 64 x 64 mesh.
    EXPECT_EQ(H5Sget_simple_extent_npoints(dspace), 64 * 64);
    H5Sclose(dspace);
    H5Dclose(d);
    EXPECT_GT(H5Lexists(result, "/solution/M", H5P_DEFAULT), 0);
    EXPECT_GT(H5Lexists(result, "/extrapolated_volumes", H5P_DEFAULT), 0);
    H5Fclose(result);
}
} // namespace
