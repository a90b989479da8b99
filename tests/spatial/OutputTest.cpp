// Outputs of a spatial run, written from solution data that the tests set
// from known functions: result files, archives, log, post-processing file,
// mesh file, kit files and the time loop that drives them.
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChomboSpec.h"
#include "Feature.h"
#include "FVSolver.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SimulationMessaging.h"
#include "ResultFiles.h"
#include "SpatialTestSupport.h"
#include "Variable.h"

namespace {
// Default bound for comparisons with values the test recomputes itself; sums and totals use looser
// relative bounds.
constexpr double TOLERANCE = 1e-12;
// Its square is the 9.0 in the input's IF and IN expressions, so the nucleus is the ball of radius
// 3 about (5, 5, 5).
constexpr double SPHERE_RADIUS = 3.0;
constexpr double PI = 3.14159265358979323846;

// ---- the model ----

double sphereFunction(const RealVect& p)
{
    // Negative inside the sphere, zero on it and positive outside; at the centre (5, 5, 5) it
    // gives -9. It matches nuc's IF expression, and cyt's IF is its negation.
    return (p[0] - 5) * (p[0] - 5) + (p[1] - 5) * (p[1] - 5) + (p[2] - 5) * (p[2] - 5) - SPHERE_RADIUS * SPHERE_RADIUS;
}

/// Exact solution of A; the filled values differ from it by EXACT_OFFSET.
double exactA(const RealVect& p, double t) { return 1.0 + p[0] + 2.0 * p[1] * t + 0.01; }
// The same 0.01 sits in the input's EXACT expression. The filled values leave it out, so A's error
// is 0.01 in every cell of cyt.
constexpr double EXACT_OFFSET = 0.01;

// Options that sphereInput writes into the input text; the defaults give one output interval on a
// mesh 8 cells wide, with a single level and no kit files.
struct ModelOptions {
    int meshSize = 8;
    // Interval count, then for each interval the end time, time step and keep-every count. Ending
    // at 1.0 with step 0.1 and keeping every 5 makes 10 steps, with outputs at iterations 0, 5 and
    // 10.
    std::string intervals = "1\n1.0 0.1 5";
    bool bSaveChombo = false;
    // Lines inserted as they are just before SIMULATION_PARAM_END, such as STORE_ENABLE 0.
    std::string store = "";
    int levels = 1;
};

/// A nucleus (phase 0) in a cube of cytoplasm: A in cyt with an exact solution, N in nuc, M on the envelope.
std::string sphereInput(const ModelOptions& o)
{
    // Subdomain nuc (phase 0) is the inside of the sphere and cyt (phase 1) is the rest of the
    // cube. Their IF expressions are the sphere function and its negation, and A's EXACT line is
    // exactA.
    std::ostringstream s;
    s << "SIMULATION_PARAM_BEGIN\nSOLVER CHOMBO_SEMIIMPLICIT_SOLVER\nBASE_FILE_NAME out/run_\n"
      << "TIME_INTERVALS " << o.intervals << "\n"
      << o.store << "SIMULATION_PARAM_END\n"
      << "MODEL_BEGIN\nFEATURE cyt 0 flux flux flux flux flux flux\nFEATURE nuc 1 flux flux flux flux flux flux\n"
      << "MEMBRANE env cyt nuc flux flux flux flux flux flux\nMODEL_END\n"
      << "CHOMBO_SPEC_BEGIN\nDIMENSION 3\nMESH_SIZE " << o.meshSize << " " << o.meshSize << " " << o.meshSize
      << "\nDOMAIN_SIZE 10.0 10.0 10.0\nDOMAIN_ORIGIN 0.0 0.0 0.0\nSUBDOMAINS 2\nnuc 0\n"
      << "IF ((x - 5.0)^2 + (y - 5.0)^2 + (z - 5.0)^2 - 9.0);\nIN (((x - 5.0)^2 + (y - 5.0)^2 + (z - 5.0)^2) < 9.0);\n"
      << "cyt 1\nIF (9.0 - (x - 5.0)^2 - (y - 5.0)^2 - (z - 5.0)^2);\n"
      << "IN (((x - 5.0)^2 + (y - 5.0)^2 + (z - 5.0)^2) >= 9.0);\nMAX_BOX_SIZE 16\n";
    // More than one level asks for refinement around membrane 1; the two-level tests expect ratio
    // 2 and membrane elements on level 1.
    if (o.levels > 1) {
        s << "REFINEMENTS 2 2 2\nREFINEMENT_ROIS Membrane 1\n1 1 1.0;\n";
    }
    s << "SAVE_CHOMBO_OUTPUT " << (o.bSaveChombo ? "true" : "false") << "\nCHOMBO_SPEC_END\n"
      << "VARIABLE_BEGIN\nVOLUME_ODE A cyt\nVOLUME_ODE N nuc\nMEMBRANE_ODE M env\nVARIABLE_END\n"
      << "POST_PROCESSING_BLOCK_BEGIN\nPOST_PROCESSING_BLOCK_END\n"
      << "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nINITIAL 0.0;\nRATE 0.0;\nEXACT (1.0 + x + 2.0 * y * t + 0.01);\n"
      << "EQUATION_END\nCOMPARTMENT_END\n"
      << "COMPARTMENT_BEGIN nuc\nEQUATION_BEGIN N\nINITIAL 0.0;\nRATE 0.0;\nEQUATION_END\nCOMPARTMENT_END\n"
      << "MEMBRANE_BEGIN env cyt nuc\nEQUATION_BEGIN M\nINITIAL 0.0;\nRATE 0.0;\nEQUATION_END\nMEMBRANE_END\n";
    return s.str();
}

/// Runs every test in a fresh directory with the filled scheduler.
class Outputs : public SpatialTest {
protected:
    void SetUp() override
    {
        SpatialTest::SetUp();
        // scheduler() static_casts to FilledScheduler, so this grid setup has to be in place
        // before any input is read; tests that rebuild the base fixture install it again.
        FVSolver::setGridSetUp(filledGridSetUp);
        // cyt is filled with exactA less its offset, and every other feature with 3 + z: at (1, 2,
        // 0) and t = 0.5, cyt gets 1 + 1 + 2 = 4.
        FilledScheduler::volumeFunction = [](const std::string& feature, int, const RealVect& p, double t) {
            return feature == "cyt" ? exactA(p, t) - EXACT_OFFSET : 3.0 + p[2];
        };
        // Membrane elements get 2 + x + t, so at t = 0, M equals 2 plus the element's x.
        FilledScheduler::membraneFunction = [](int, const RealVect& p, double t) { return 2.0 + p[0] + t; };
        // There is no wait between retries, so the tests that make archiving or the log fail do
        // not sleep; TearDown restores the normal wait.
        SimTool::setRetryWaitForTesting(0);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        home = cwd;
        // Every test runs in its own temporary directory, so the relative base name out/run_ lands
        // in its out subdirectory, which must exist before the run writes there.
        char pattern[] = "/tmp/spatial_outputs_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        ASSERT_EQ(chdir(dir.c_str()), 0);
        ASSERT_EQ(mkdir("out", 0700), 0);
    }
    void TearDown() override
    {
        // The base fixture is torn down first, then the testing overrides are restored and the
        // directory is left before it is deleted.
        SpatialTest::TearDown();
        SimTool::setArchiveSizeLimitForTesting(-1);
        SimTool::setRetryWaitForTesting(SimTool::RETRY_WAIT_SECONDS);
        if (chdir(home.c_str()) != 0) {
            ADD_FAILURE() << "cannot return to " << home;
        }
        run("rm -rf '" + dir + "'");
    }

    /// Reads the input; the simulation is bound and filled at time 0.
    void load(const ModelOptions& options)
    {
        ASSERT_EQ(readInput(sphereInput(options)), "");
        // After load, tests call the scheduler's writers directly on the time-0 state.
        simulation()->initSimulation();
    }

    /// Runs the whole simulation; the failure text, or "" after a completed run.
    std::string start(bool convert = false)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Both streams are captured around the whole run so that tests can search out for markers
        // and check err exactly.
        std::string failure = failureText([&] { SimTool::getInstance()->start(convert); });
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return failure;
    }

    SimulationExpression* simulation() { return SimTool::getInstance()->getSimulation(); }
    FilledScheduler* scheduler() { return static_cast<FilledScheduler*>(simulation()->getScheduler()); }

    std::string home;
    std::string dir;
    std::string out;
    std::string err;
};

/// Sum over the cells of the features' volumes on level 0 of weight(cell, fraction).
template <class F>
void forEachCell(FilledScheduler* scheduler, const std::string& featureName, F&& visit)
{
    // Phases 0 and 1 are the two subdomains; only connected components whose feature has the
    // requested name are visited, on the level-0 grids.
    for (int phase = 0; phase < 2; phase++) {
        for (ConnectedComponent* volume : scheduler->getConnectedComponents(phase)) {
            if (volume->feature->getName() != featureName) {
                continue;
            }
            const DisjointBoxLayout& grids = scheduler->getVectGrids()[0];
            for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                const EBISBox& ebisBox = scheduler->getVectEbisl()[phase][volume->volumeIndexInPhase][0][dit()];
                for (BoxIterator bit(grids[dit()]); bit.ok(); ++bit) {
                    // Covered cells are skipped. Irregular cells pass their volume fraction and
                    // regular cells pass 1, the weights the tests use for means and totals.
                    if (ebisBox.isCovered(bit())) {
                        continue;
                    }
                    double f = ebisBox.isIrregular(bit()) ? ebisBox.volFrac(VolIndex(bit(), 0)) : 1.0;
                    visit(bit(), f);
                }
            }
        }
    }
}

TEST_F(Outputs, ResultFileHoldsEveryVariableWithItsAttributesAndStatistics)
{
    load(ModelOptions{});
    testing::internal::CaptureStdout();
    // Writes out/run_.mesh.hdf5, which this test reads below for element areas and coordinates.
    scheduler()->writeMembraneFiles();
    std::string name = "result.sim.hdf5";
    scheduler()->writeData(&name[0], false);
    testing::internal::GetCapturedStdout();

    File file(name);
    ASSERT_GE(file.id, 0);
    EXPECT_EQ(doubleAttribute(file, "/solution", "time"), 0.0);
    // A is followed by its error and relative error variables; type 1 marks the volume variables
    // and type 2 the membrane variable M.
    EXPECT_EQ(stringListAttribute(file, "/solution", "variables"),
              (std::vector<std::string>{"cyt::A", "cyt::A__error", "cyt::A__relative_error", "nuc::N", "env::M"}));
    EXPECT_EQ(intListAttribute(file, "/solution", "variable types"), (std::vector<int>{1, 1, 1, 1, 2}));

    // A: the filled values at the cells of cyt, unset elsewhere; statistics recomputed.
    std::vector<double> a = readDataset(file, "/solution/A");
    std::vector<double> error = readDataset(file, "/solution/A__error");
    std::vector<double> relative = readDataset(file, "/solution/A__relative_error");
    // 8 cells per side give 8^3 = 512 values for every volume dataset.
    ASSERT_EQ(a.size(), 512u);
    ASSERT_EQ(error.size(), 512u);
    const RealVect dx = scheduler()->getVectDxes()[0];
    const IntVect nx = scheduler()->getVectNxes()[0];
    double sumFU = 0, sumF = 0, sumErr2 = 0, sumExact2 = 0, maxError = 0;
    std::vector<bool> inCyt(a.size(), false);
    // For each cell of cyt, the value is the filled function at the cell centre, the error is the
    // 0.01 offset, and the relative error is the error over value plus error. The sums rebuild the
    // mean, relative L2 error and max error.
    forEachCell(scheduler(), "cyt", [&](const IntVect& cell, double f) {
        int index = scheduler()->getVolumeIndex(nx, cell);
        inCyt[index] = true;
        RealVect centre = EBArith::getIVLocation(cell, dx, RealVect::Zero);
        EXPECT_NEAR(a[index], exactA(centre, 0) - EXACT_OFFSET, TOLERANCE);
        EXPECT_NEAR(error[index], EXACT_OFFSET, 1e-9);
        double exact = a[index] + error[index];
        EXPECT_NEAR(relative[index], std::fabs(error[index] / exact), TOLERANCE);
        sumFU += f * a[index];
        sumF += f;
        sumErr2 += error[index] * error[index] * f;
        sumExact2 += exact * exact * f;
        // Cells with fractions of 0.001 or less do not count toward the max error.
        if (f > 0.001) {
            maxError = std::max(maxError, std::fabs(error[index]));
        }
    });
    // Every cell not visited above, the nucleus included, holds UNSET_VALUE for A and zero error.
    for (std::size_t i = 0; i < a.size(); i++) {
        if (!inCyt[i]) {
            EXPECT_EQ(a[i], UNSET_VALUE);
            EXPECT_EQ(error[i], 0.0);
        }
    }
    // The mean is sum(f u) / sum(f), and the relative L2 error is sqrt(sum(f e^2) / sum(f
    // exact^2)).
    EXPECT_NEAR(doubleAttribute(file, "/solution/A", "mean"), sumFU / sumF, 1e-10);
    EXPECT_NEAR(doubleAttribute(file, "/solution/A", "max error"), maxError, TOLERANCE);
    EXPECT_NEAR(doubleAttribute(file, "/solution/A", "relative L2 error"), std::sqrt(sumErr2 / sumExact2), 1e-10);
    EXPECT_EQ(stringAttribute(file, "/solution/A", "domain"), "cyt");
    EXPECT_EQ(intAttribute(file, "/solution/A", "variable type"), 1);
    EXPECT_EQ(intAttribute(file, "/solution/A__error", "variable type"), 1);
    EXPECT_EQ(stringAttribute(file, "/solution/A__relative_error", "domain"), "cyt");
    // N has no exact solution, so it carries no error statistics.
    EXPECT_FALSE(hasAttribute(file, "/solution/N", "max error"));

    // The total with its factor: 602 times the sum of value x fraction x cell volume.
    Variable* variableA = simulation()->getVariableFromName("A");
    // With dx = 1.25 the cell volume is 1.25^3 = 1.953125, and the total is 602 times sum(f u)
    // times that volume.
    EXPECT_NEAR(variableA->getTotalChombo(), 602.0 * sumFU * dx.product(), 1e-9 * std::fabs(variableA->getTotalChombo()));
    EXPECT_NEAR(variableA->getMinValue(), *std::min_element(a.begin(), a.end()), TOLERANCE);

    // M per membrane element; its mean is weighted by the elements' areas from the mesh file.
    File mesh("out/run_.mesh.hdf5");
    std::vector<double> m = readDataset(file, "/solution/M");
    std::vector<double> areas = doubleField(mesh, "/mesh/membrane elements", "areaFraction");
    std::vector<double> xs = doubleField(mesh, "/mesh/membrane elements", "x");
    ASSERT_EQ(m.size(), static_cast<std::size_t>(scheduler()->getNumMembranePoints()));
    ASSERT_EQ(areas.size(), m.size());
    double sumAM = 0, sumA = 0;
    for (std::size_t i = 0; i < m.size(); i++) {
        // At time 0 each element holds 2 + x, with x read from the mesh file, and the mean is
        // weighted by areaFraction.
        EXPECT_NEAR(m[i], 2.0 + xs[i], TOLERANCE);
        sumAM += areas[i] * m[i];
        sumA += areas[i];
    }
    EXPECT_NEAR(doubleAttribute(file, "/solution/M", "mean"), sumAM / sumA, 1e-10);
    EXPECT_EQ(stringAttribute(file, "/solution/M", "domain"), "env");
    EXPECT_EQ(intAttribute(file, "/solution/M", "variable type"), 2);

    // Extrapolated values: the volume function at each element's membrane point.
    std::vector<double> extrapolated = readDataset(file, "/extrapolated_volumes/__N_extrapolated__");
    std::vector<double> zs = doubleField(mesh, "/mesh/membrane elements", "z");
    ASSERT_EQ(extrapolated.size(), m.size());
    for (std::size_t i = 0; i < m.size(); i++) {
        // N extrapolated to each membrane element equals the volume function 3 + z at the
        // element's point; A's extrapolated dataset is typed 2, like M.
        EXPECT_NEAR(extrapolated[i], 3.0 + zs[i], TOLERANCE);
    }
    EXPECT_EQ(intAttribute(file, "/extrapolated_volumes/__A_extrapolated__", "variable type"), 2);

    // The implicit-function variables of both subdomains, at the cell centres.
    std::vector<double> ifNuc = readDataset(file, "/solution/zzz_IF_nuc");
    std::vector<double> ifCyt = readDataset(file, "/solution/zzz_IF_cyt");
    ASSERT_EQ(ifNuc.size(), 512u);
    // All 512 cells are checked, covered ones included. The centre of cell (4, 4, 4) is at 5.625
    // on each axis, giving 3 x 0.390625 - 9 = -7.828125 for nuc and its negation for cyt.
    for (BoxIterator bit(Box(IntVect::Zero, nx - 1)); bit.ok(); ++bit) {
        int index = scheduler()->getVolumeIndex(nx, bit());
        double value = sphereFunction(EBArith::getIVLocation(bit(), dx, RealVect::Zero));
        EXPECT_NEAR(ifNuc[index], value, 1e-9);
        EXPECT_NEAR(ifCyt[index], -value, 1e-9);
    }
    // Implicit-function variables carry no domain attribute.
    EXPECT_FALSE(hasAttribute(file, "/solution/zzz_IF_nuc", "domain"));
}

TEST_F(Outputs, MeshFileElementsMatchTheMembraneAndItsAreaApproachesTheSphere)
{
    double previousError = 1;
    // Refining from 16 to 32 cells must shrink the relative error of the membrane area against the
    // sphere; previousError starts at 1, so the first size passes.
    for (int meshSize : {16, 32}) {
        ModelOptions options;
        options.meshSize = meshSize;
        load(options);
        testing::internal::CaptureStdout();
        scheduler()->writeMembraneFiles();
        std::string trace = testing::internal::GetCapturedStdout();
        EXPECT_EQ(trace.find("multi-valued"), std::string::npos);
        File mesh("out/run_.mesh.hdf5");
        ASSERT_GE(mesh.id, 0);
        int count = scheduler()->getNumMembranePoints();
        std::vector<int> index = intField(mesh, "/mesh/membrane elements", "index");
        std::vector<double> areas = doubleField(mesh, "/mesh/membrane elements", "areaFraction");
        ASSERT_EQ(index.size(), static_cast<std::size_t>(count));
        // Element indexes run from 0 to count - 1 in row order.
        for (int r = 0; r < count; r++) {
            EXPECT_EQ(index[r], r);
        }
        // The area is the sum of areaFraction x dx^2, with dx = 0.625 at 16 cells. The sum must
        // match the membrane size and the third row of the structures table.
        double dx = 10.0 / meshSize;
        double area = 0;
        for (double a : areas) {
            area += a * dx * dx;
        }
        Membrane* membrane = SimTool::getInstance()->getModel()->getMembraneFromName("env");
        EXPECT_NEAR(area, membrane->size, 1e-9 * area);
        std::vector<double> sizes = doubleField(mesh, "/mesh/structures", "size");
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_NEAR(sizes[2], membrane->size, TOLERANCE * area);
        // The sphere's area is 4 pi 9, about 113.1; both meshes must come within 5% of it.
        double sphere = 4 * PI * SPHERE_RADIUS * SPHERE_RADIUS;
        double relError = std::fabs(area - sphere) / sphere;
        EXPECT_LT(relError, 0.05) << meshSize;
        EXPECT_LT(relError, previousError) << meshSize;
        previousError = relError;

        EXPECT_EQ(intAttribute(mesh, "/mesh", "dimension"), 3);
        EXPECT_EQ(intAttribute(mesh, "/mesh", "numLevels"), 1);
        EXPECT_EQ(readField<int>(mesh, "/mesh/membraneids", "id", H5T_NATIVE_INT).size(), 1u);

        // Triangles lie on their element's cell; slice views carry their markers.
        std::vector<int> owner = intField(mesh, "/mesh/surface triangles", "index");
        std::vector<int> neighbor = intField(mesh, "/mesh/surface triangles", "neighborIndex");
        std::vector<int> is = intField(mesh, "/mesh/membrane elements", "i");
        std::vector<int> js = intField(mesh, "/mesh/membrane elements", "j");
        std::vector<int> ks = intField(mesh, "/mesh/membrane elements", "k");
        std::vector<bool> hasTriangle(count, false);
        // Vertex columns are read as x1 y1 z1, x2 y2 z2, x0 y0 z0, so points[p * 3 + d] is
        // coordinate d of vertex p; the box check treats all three vertices alike.
        const char* coords[3][3] = {{"x1", "y1", "z1"}, {"x2", "y2", "z2"}, {"x0", "y0", "z0"}};
        std::vector<std::vector<double>> points;
        for (auto& point : coords) {
            for (const char* c : point) {
                points.push_back(doubleField(mesh, "/mesh/surface triangles", c));
            }
        }
        ASSERT_GT(owner.size(), 0u);
        // Each triangle's owner is a valid element index and its neighborIndex is -10. Each of its
        // three vertices lies within the owner's cell, i to i + 1 (and likewise for j and k) times
        // dx, with 1e-9 slack.
        for (std::size_t t = 0; t < owner.size(); t++) {
            ASSERT_GE(owner[t], 0);
            ASSERT_LT(owner[t], count);
            hasTriangle[owner[t]] = true;
            EXPECT_EQ(neighbor[t], -10);
            int cell[3] = {is[owner[t]], js[owner[t]], ks[owner[t]]};
            for (int p = 0; p < 3; p++) {
                for (int d = 0; d < 3; d++) {
                    double v = points[p * 3 + d][t];
                    EXPECT_GE(v, cell[d] * dx - 1e-9);
                    EXPECT_LE(v, (cell[d] + 1) * dx + 1e-9);
                }
            }
        }
        for (int r = 0; r < count; r++) {
            EXPECT_TRUE(hasTriangle[r]) << r;
        }
        std::vector<int> sliceIndex = intField(mesh, "/mesh/slice view", "index");
        std::vector<int> marker = intField(mesh, "/mesh/slice view", "z_v2");
        std::vector<double> zx1 = doubleField(mesh, "/mesh/slice view", "z_x1");
        ASSERT_EQ(sliceIndex.size(), static_cast<std::size_t>(count));
        for (int r = 0; r < count; r++) {
            EXPECT_EQ(sliceIndex[r], r);
            EXPECT_EQ(marker[r], -100);
            // The slice view has one row per element with marker -100; z_x1 is either -1 or within
            // the element's cell along x.
            EXPECT_TRUE(zx1[r] == -1.0 || (zx1[r] >= is[r] * dx - 1e-9 && zx1[r] <= (is[r] + 1) * dx + 1e-9)) << r;
        }
        // The base fixture is rebuilt between mesh sizes and the filled grid setup installed
        // again, so the second load starts over.
        SpatialTest::TearDown();
        SpatialTest::SetUp();
        FVSolver::setGridSetUp(filledGridSetUp);
    }
}

// One time-loop scenario: the intervals text, the iteration and time of each expected output in
// order, and the number of iterate calls.
struct LoopCase {
    const char* intervals;
    std::vector<int> iterations;
    std::vector<double> times;
    int steps;
};

TEST_F(Outputs, TimeLoopWritesOutputsAtTimeZeroEveryKeepEveryStepsIntervalBoundariesAndTheEnd)
{
    // Keep-every 0 writes only at 0 and at the end. Two intervals, 0.5 up to 1.0 and 0.25 up to
    // 2.0, take 2 + 4 = 6 steps, and the boundary at iteration 2 is written although keep-every is
    // 10. Keep-every 1 writes every step.
    const LoopCase cases[] = {
        {"1\n1.0 0.1 5", {0, 5, 10}, {0, 0.5, 1.0}, 10},
        {"1\n1.0 0.1 0", {0, 10}, {0, 1.0}, 10},
        {"2\n1.0 0.5 10\n2.0 0.25 10", {0, 2, 6}, {0, 1.0, 2.0}, 6},
        {"1\n0.3 0.1 1", {0, 1, 2, 3}, {0, 0.1, 0.2, 0.3}, 3},
    };
    for (const LoopCase& c : cases) {
        ModelOptions options;
        options.intervals = c.intervals;
        ASSERT_EQ(readInput(sphereInput(options)), "");
        ASSERT_EQ(start(), "") << c.intervals;
        EXPECT_EQ(scheduler()->iterateCalls, c.steps) << c.intervals;
        // The log ties iteration, result file, archive and time together.
        std::vector<std::string> log = lines(fileText("out/run_.log"));
        ASSERT_EQ(log.size(), c.iterations.size()) << c.intervals;
        std::vector<std::string> entries = archiveEntries("out/run_00.hdf5.zip");
        ASSERT_EQ(entries.size(), c.iterations.size());
        std::string markers;
        for (std::size_t i = 0; i < log.size(); i++) {
            char expected[256];
            // A log line holds the iteration padded to 4, the result file numbered by output, the
            // archive and the time. Output 1 of the first case reads "   5 run_0001.sim.hdf5
            // run_00.hdf5.zip 0.5".
            std::snprintf(expected, sizeof(expected), "%4d run_%04d.sim.hdf5 run_00.hdf5.zip %.15g", c.iterations[i],
                          static_cast<int>(i), c.times[i]);
            EXPECT_EQ(log[i], expected) << c.intervals;
            // Characters 9 to 12 of that line are the four digits of the output number, after the
            // 4-character iteration field, a space and run_.
            EXPECT_EQ(entries[i], "run_" + std::string(expected).substr(9, 4) + ".sim.hdf5");
            // The result file is written in the working directory, as the log-failure test shows,
            // and is gone once archived.
            EXPECT_FALSE(exists(entries[i])) << "the archived result file is removed";
            std::ostringstream marker;
            // The time is streamed with default formatting, so 1.0 appears as [[[data:1]]].
            marker << "[[[data:" << c.times[i] << "]]]";
            std::size_t at = out.find(marker.str());
            EXPECT_NE(at, std::string::npos) << marker.str();
        }
        EXPECT_NE(out.find("simulation [run_] started\n"), std::string::npos);
        EXPECT_NE(out.find("[[[progress:100%]]]"), std::string::npos);
        // Standard error holds nothing but the completion line.
        EXPECT_EQ(err, "Simulation Complete in Main() ... \n");
        EXPECT_TRUE(exists("out/run_.mesh.hdf5"));
        SpatialTest::TearDown();
        SpatialTest::SetUp();
        FVSolver::setGridSetUp(filledGridSetUp);
    }
}

TEST_F(Outputs, ProgressMarkersFollowEveryStepAndDataMarkersComeInOrder)
{
    ASSERT_EQ(readInput(sphereInput(ModelOptions{})), "");
    ASSERT_EQ(start(), "");
    std::string expected;
    // Ten steps give one progress marker every 10%, and the data marker for 0.5 comes before the
    // 50% marker.
    for (int step = 1; step <= 10; step++) {
        std::ostringstream marker;
        marker << "[[[progress:" << step * 10 << "%]]]";
        std::size_t at = out.find(marker.str());
        ASSERT_NE(at, std::string::npos) << marker.str();
        if (step == 5) {
            EXPECT_LT(out.find("[[[data:0.5]]]"), at);
        }
    }
    EXPECT_LT(out.find("[[[data:0]]]"), out.find("[[[data:0.5]]]"));
    EXPECT_LT(out.find("[[[data:0.5]]]"), out.find("[[[data:1]]]"));
    // The last marker of the run is progress 100.
    std::string last = "[[[progress:100%]]]";
    EXPECT_EQ(out.rfind("[[["), out.rfind(last));
}

TEST_F(Outputs, H5dumpReadsTheMeshResultAndPostProcessingFiles)
{
    ASSERT_EQ(readInput(sphereInput(ModelOptions{})), "");
    ASSERT_EQ(start(), "");
    extract("out/run_00.hdf5.zip", "results");
    // The run control closes the post-processing file when it ends.
    delete SimTool::getInstance();
    struct Expectation {
        std::string file;
        std::vector<std::string> parts;
    };
    const Expectation expectations[] = {
        {"out/run_.mesh.hdf5",
         {"GROUP \"boxes\"", "DATASET \"level_0\"", "DATASET \"membrane elements\"", "DATASET \"surface triangles\"",
          "DATASET \"slice view\"", "DATASET \"vertices\"", "ATTRIBUTE \"refineRatios\"", "H5T_STD_U16LE \"cornerPhaseMask\""}},
        {"results/run_0002.sim.hdf5",
         {"GROUP \"solution\"", "ATTRIBUTE \"variable types\"", "DATASET \"A__relative_error\"",
          "ATTRIBUTE \"relative L2 error\"", "GROUP \"extrapolated_volumes\"", "DATASET \"__M_extrapolated__\""}},
        {"out/run_.hdf5", {"GROUP \"VariableStatistics\"", "DATASET \"time000002\"", "ATTRIBUTE \"comp_13_unit\""}},
    };
    for (const Expectation& e : expectations) {
        // h5dump -H prints headers only. Its stderr is merged in, so a dump failure shows in the
        // failure message, cut to 2000 characters.
        std::string header = run(std::string(H5DUMP_PATH) + " -H '" + e.file + "' 2>&1");
        for (const std::string& part : e.parts) {
            if (part == "DATASET \"__M_extrapolated__\"") {
                // Only volume variables are extrapolated.
                EXPECT_EQ(header.find(part), std::string::npos) << e.file;
                continue;
            }
            EXPECT_NE(header.find(part), std::string::npos) << e.file << ": " << part << "\n" << header.substr(0, 2000);
        }
    }
}

TEST_F(Outputs, StoringOffSendsOneDataMarkerAndWritesNoFiles)
{
    ModelOptions options;
    options.store = "STORE_ENABLE 0\n";
    ASSERT_EQ(readInput(sphereInput(options)), "");
    ASSERT_EQ(start(), "");
    // The first and last data markers are the same occurrence, so exactly one is printed, at time
    // 0.
    EXPECT_EQ(out.find("[[[data:"), out.rfind("[[[data:"));
    EXPECT_NE(out.find("[[[data:0]]]"), std::string::npos);
    EXPECT_FALSE(exists("out/run_00.hdf5.zip"));
    EXPECT_FALSE(exists("out/run_.log"));
    EXPECT_FALSE(exists("out/run_.mesh.hdf5"));
    EXPECT_NE(out.find("[[[progress:100%]]]"), std::string::npos);
}

TEST_F(Outputs, PostProcessingFileRecordsTimesAndStatisticsOfEveryOutput)
{
    ASSERT_EQ(readInput(sphereInput(ModelOptions{})), "");
    ASSERT_EQ(start(), "");
    extract("out/run_00.hdf5.zip", "results");
    File pp("out/run_.hdf5");
    ASSERT_GE(pp.id, 0);
    // Three outputs give times 0, 0.5 and 1.0 and datasets time000000 to time000002.
    EXPECT_EQ(readDataset(pp, "/PostProcessing/Times"), (std::vector<double>{0, 0.5, 1.0}));
    const std::string group = "/PostProcessing/VariableStatistics";
    const char* names[] = {"A_mean", "A_total", "A_min", "A_max", "A_L2Error", "A_maxError",
                           "N_mean", "N_total", "N_min", "N_max", "M_mean", "M_total", "M_min", "M_max"};
    const char* units[] = {"uM", "molecules", "uM", "uM", "molecules", "molecules", "uM",
                           "molecules", "uM", "uM", "molecules.um-2", "molecules", "uM", "uM"};
    // Components 0 to 5 are A's six statistics, 6 to 9 are N's four and 10 to 13 are M's four; M's
    // mean is in molecules.um-2.
    for (int k = 0; k < 14; k++) {
        EXPECT_EQ(stringAttribute(pp, group, ("comp_" + std::to_string(k) + "_name").c_str()), names[k]);
        EXPECT_EQ(stringAttribute(pp, group, ("comp_" + std::to_string(k) + "_unit").c_str()), units[k]);
    }
    EXPECT_FALSE(hasObject(pp, group + "/time000003"));
    const RealVect dx = scheduler()->getVectDxes()[0];
    const IntVect nx = scheduler()->getVectNxes()[0];
    // Each output's row is recomputed from its archived result: 0 is the mean, 1 the total, 2 the
    // min, 3 the max, 4 the relative L2 error attribute, 5 the 0.01 max error and 10 M's mean.
    for (int output = 0; output < 3; output++) {
        char name[32];
        std::snprintf(name, sizeof(name), "/time%06d", output);
        std::vector<double> values = readDataset(pp, group + name);
        ASSERT_EQ(values.size(), 14u);
        char resultName[64];
        std::snprintf(resultName, sizeof(resultName), "results/run_%04d.sim.hdf5", output);
        File result(resultName);
        std::vector<double> a = readDataset(result, "/solution/A");
        double sumFU = 0, sumF = 0, lo = 1e300, hi = -1e300;
        forEachCell(scheduler(), "cyt", [&](const IntVect& cell, double f) {
            double u = a[scheduler()->getVolumeIndex(nx, cell)];
            sumFU += f * u;
            sumF += f;
            lo = std::min(lo, u);
            hi = std::max(hi, u);
        });
        EXPECT_NEAR(values[0], sumFU / sumF, 1e-10) << output;
        EXPECT_NEAR(values[1], 602.0 * sumFU * dx.product(), 1e-9 * std::fabs(values[1])) << output;
        EXPECT_NEAR(values[2], lo, TOLERANCE);
        EXPECT_NEAR(values[3], hi, TOLERANCE);
        EXPECT_NEAR(values[4], doubleAttribute(result, "/solution/A", "relative L2 error"), TOLERANCE);
        EXPECT_NEAR(values[5], EXACT_OFFSET, 1e-9);
        EXPECT_NEAR(values[10], doubleAttribute(result, "/solution/M", "mean"), TOLERANCE);
    }
}

TEST_F(Outputs, ArchiveIndexAdvancesOnceAnArchivePassesTheSizeLimit)
{
    // A 1-byte limit makes every archive full after one result file, so each output starts a new
    // archive and the index ends at 3.
    SimTool::setArchiveSizeLimitForTesting(1);
    ASSERT_EQ(readInput(sphereInput(ModelOptions{})), "");
    ASSERT_EQ(start(), "");
    std::vector<std::string> log = lines(fileText("out/run_.log"));
    ASSERT_EQ(log.size(), 3u);
    for (int i = 0; i < 3; i++) {
        char archive[64];
        std::snprintf(archive, sizeof(archive), "run_%02d.hdf5.zip", i);
        EXPECT_EQ(archiveEntries(std::string("out/") + archive),
                  (std::vector<std::string>{"run_000" + std::to_string(i) + ".sim.hdf5"}));
        EXPECT_NE(log[i].find(archive), std::string::npos) << log[i];
    }
    EXPECT_EQ(SimTool::getInstance()->getArchiveIndex(), 3);
}

TEST_F(Outputs, FailedArchivingStopsTheRunAndLeavesEarlierOutputsIntact)
{
    SimTool::setArchiveSizeLimitForTesting(1);
    ASSERT_EQ(readInput(sphereInput(ModelOptions{})), "");
    // The second output's archive cannot be written: a directory stands in its place.
    ASSERT_EQ(mkdir("out/run_01.hdf5.zip", 0700), 0);
    std::ofstream("out/run_01.hdf5.zip/keep") << "a non-empty directory survives the clean-up";
    std::string failure = start();
    // The zip failure is retried and then stops the run. The first archive and one log line
    // survive, the second result file stays unarchived, the 0.5 data marker is not sent and no
    // completion line is printed.
    EXPECT_EQ(failure.substr(0, 11), "zip error: ") << failure;
    EXPECT_NE(out.find("(zipUnzipWithRetry), adding .sim to .zip failed, trying again\n"), std::string::npos);
    EXPECT_EQ(archiveEntries("out/run_00.hdf5.zip"), (std::vector<std::string>{"run_0000.sim.hdf5"}));
    EXPECT_EQ(lines(fileText("out/run_.log")).size(), 1u);
    EXPECT_TRUE(exists("run_0001.sim.hdf5")) << "the unarchived result file stays";
    EXPECT_EQ(SimTool::getInstance()->getOutputCount(), 1);
    EXPECT_EQ(out.find("[[[data:0.5]]]"), std::string::npos);
    EXPECT_EQ(err.find("Simulation Complete"), std::string::npos);
    // The post-processing file has both outputs all the same.
    File pp("out/run_.hdf5");
    // Two times are recorded, so the second output's post-processing entry was written before its
    // archiving failed.
    EXPECT_EQ(readDataset(pp, "/PostProcessing/Times").size(), 2u);
}

TEST_F(Outputs, UnopenableLogStopsTheRunBeforeArchiving)
{
    ASSERT_EQ(readInput(sphereInput(ModelOptions{})), "");
    // The clean-up cannot remove a non-empty directory, so the log cannot be opened.
    ASSERT_EQ(mkdir("out/run_.log", 0700), 0);
    std::ofstream("out/run_.log/keep") << "keep";
    // Opening the log is retried, then the run stops before any archive is made, leaving the first
    // result file in the working directory.
    EXPECT_EQ(start(), "(SimTool::writeData) - error opening log file <out/run_.log>");
    EXPECT_NE(out.find("SimTool, error opening log file <out/run_.log>, trying again\n"), std::string::npos);
    EXPECT_FALSE(exists("out/run_00.hdf5.zip"));
    EXPECT_TRUE(exists("run_0000.sim.hdf5"));
}

TEST_F(Outputs, CleanupRemovesExactlyTheEarlierRunsMeshArchivesLogAndPostProcessingFile)
{
    ASSERT_EQ(readInput(sphereInput(ModelOptions{})), "");
    // The mesh file, log, post-processing file and archives 00 to 09 are removed. Archive 10, kit
    // files, other suffixes, other base names and result files in the working directory stay.
    std::vector<std::string> removed = {"out/run_.mesh.hdf5", "out/run_.log", "out/run_.hdf5"};
    for (int i = 0; i < 10; i++) {
        removed.push_back("out/run_0" + std::to_string(i) + ".hdf5.zip");
    }
    const std::vector<std::string> kept = {"out/run_10.hdf5.zip", "out/run_000000_cyt_vol0.hdf5", "out/run_.other",
                                           "out/other_00.hdf5.zip", "run_0000.sim.hdf5"};
    // Both modes run on freshly written files; in convert mode the mesh file is kept and
    // everything else in the removed list goes.
    for (bool convert : {false, true}) {
        for (const std::string& path : removed) {
            std::ofstream(path) << "old";
        }
        for (const std::string& path : kept) {
            std::ofstream(path) << "old";
        }
        testing::internal::CaptureStdout();
        SimTool::getInstance()->cleanupLastRun(convert);
        testing::internal::GetCapturedStdout();
        for (const std::string& path : removed) {
            bool bMesh = path == "out/run_.mesh.hdf5";
            EXPECT_EQ(exists(path), convert && bMesh) << path << (convert ? " (convert)" : "");
        }
        for (const std::string& path : kept) {
            EXPECT_TRUE(exists(path)) << path;
        }
    }
}

TEST_F(Outputs, KitFilesOfARunRebuildTheSameResultFilesInConvertMode)
{
    ModelOptions options;
    options.bSaveChombo = true;
    ASSERT_EQ(readInput(sphereInput(options)), "");
    ASSERT_EQ(start(), "");
    // With keep-every 5 over 10 steps, kit files exist for iterations 0, 5 and 10, one per volume,
    // named by iteration and feature.
    for (int iteration : {0, 5, 10}) {
        char name[64];
        for (const char* volume : {"nuc_vol0", "cyt_vol0"}) {
            std::snprintf(name, sizeof(name), "out/run_%06d_%s.hdf5", iteration, volume);
            EXPECT_TRUE(exists(name)) << name;
        }
    }
    {
        // The first kit file (phase 0: the nucleus) carries the membrane solution and extrapolated values.
        File first("out/run_000005_nuc_vol0.hdf5");
        EXPECT_TRUE(hasObject(first, "/solution/M"));
        EXPECT_TRUE(hasObject(first, "/extrapolated_volumes/__A_extrapolated__"));
        File second("out/run_000005_cyt_vol0.hdf5");
        EXPECT_FALSE(hasObject(second, "/solution"));
    }
    // The solved results are extracted now because the converting run's clean-up removes the
    // archives, while it keeps the kit files it reads.
    extract("out/run_00.hdf5.zip", "solved");
    SpatialTest::TearDown();
    SpatialTest::SetUp();
    FVSolver::setGridSetUp(filledGridSetUp);
    // The converting run must take every value from the kit files.
    FilledScheduler::volumeFunction = [](const std::string&, int, const RealVect&, double) { return -7.0; };
    FilledScheduler::membraneFunction = [](int, const RealVect&, double) { return -7.0; };
    ASSERT_EQ(readInput(sphereInput(options)), "");
    ASSERT_EQ(start(true), "");
    // Convert mode never calls iterate, yet it writes the same three outputs.
    EXPECT_EQ(scheduler()->iterateCalls, 0);
    extract("out/run_00.hdf5.zip", "converted");
    for (int output = 0; output < 3; output++) {
        char name[64];
        std::snprintf(name, sizeof(name), "/run_%04d.sim.hdf5", output);
        File solved("solved" + std::string(name));
        File converted("converted" + std::string(name));
        ASSERT_GE(converted.id, 0) << name;
        for (const char* dataset : {"/solution/A", "/solution/A__error", "/solution/N", "/solution/M",
                                    "/extrapolated_volumes/__N_extrapolated__", "/solution/zzz_IF_nuc"}) {
            // Datasets must match exactly; the mean may differ within TOLERANCE.
            EXPECT_EQ(readDataset(solved, dataset), readDataset(converted, dataset)) << name << dataset;
        }
        EXPECT_EQ(doubleAttribute(solved, "/solution", "time"), doubleAttribute(converted, "/solution", "time"));
        EXPECT_NEAR(doubleAttribute(solved, "/solution/A", "mean"), doubleAttribute(converted, "/solution/A", "mean"),
                    TOLERANCE);
    }
}

TEST_F(Outputs, TwoLevelsAverageTheFineDataIntoTheViewLevel)
{
    ModelOptions options;
    options.levels = 2;
    load(options);
    std::string name = "two_levels.sim.hdf5";
    testing::internal::CaptureStdout();
    scheduler()->writeData(&name[0], false);
    testing::internal::GetCapturedStdout();
    File file(name);
    std::vector<double> n = readDataset(file, "/solution/N");
    ASSERT_EQ(n.size(), 512u);
    // N = 3 + z is linear, so the volume-weighted average of the fine cells of a regular coarse cell is its centre value.
    const RealVect dx = scheduler()->getVectDxes()[0];
    // Only regular coarse cells, those with fraction 1, are compared with the centre value.
    forEachCell(scheduler(), "nuc", [&](const IntVect& cell, double f) {
        if (f == 1.0) {
            RealVect centre = EBArith::getIVLocation(cell, dx, RealVect::Zero);
            EXPECT_NEAR(n[scheduler()->getVolumeIndex(scheduler()->getVectNxes()[0], cell)], 3.0 + centre[2], 1e-9);
        }
    });
    Variable* variable = simulation()->getVariableFromName("N");
    // Both totals count each cell once, on the finest level that covers it.
    EXPECT_NEAR(variable->getTotalChombo(), variable->getTotalKorvel(), 1e-6 * std::fabs(variable->getTotalChombo()));
}
} // namespace

namespace {
TEST_F(Outputs, WholeRunWithTwoLevelsWritesTheMeshFileAndEveryOutput)
{
    ModelOptions options;
    options.levels = 2;
    options.bSaveChombo = true;
    ASSERT_EQ(readInput(sphereInput(options)), "");
    ASSERT_EQ(start(), "");
    EXPECT_EQ(lines(fileText("out/run_.log")).size(), 3u);
    File mesh("out/run_.mesh.hdf5");
    EXPECT_EQ(intAttribute(mesh, "/mesh", "numLevels"), 2);
    EXPECT_EQ(intListAttribute(mesh, "/mesh", "refineRatios"), (std::vector<int>{2, 2}));
    EXPECT_TRUE(hasObject(mesh, "/mesh/boxes/level_1"));
    std::vector<int> levels = intField(mesh, "/mesh/membrane elements", "level");
    ASSERT_EQ(levels.size(), static_cast<std::size_t>(scheduler()->getNumMembranePoints()));
    // The membrane is refined: its elements are cells of level 1.
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 1), static_cast<long>(levels.size()));
    File kit("out/run_000010_cyt_vol0.hdf5");
    // Level 0 of the kit file records ratio 2 to the level above, and level 1, the finest, records
    // 1, with dx halved.
    EXPECT_EQ(intAttribute(kit, "/", "num_levels"), 2);
    EXPECT_EQ(intAttribute(kit, "/level_0", "ref_ratio"), 2);
    EXPECT_EQ(intAttribute(kit, "/level_1", "ref_ratio"), 1);
    EXPECT_NEAR(doubleAttribute(kit, "/level_1", "dx"), doubleAttribute(kit, "/level_0", "dx") / 2, TOLERANCE);
}
} // namespace
