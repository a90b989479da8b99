#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "ResultFiles.h"
#include "SpatialTestSupport.h"
#include "WholeRun.h"

namespace {
const std::string BANNER_START = "Chombo solver (Serial)3D version ";
const std::string USAGE = "To run a simulation:\n"
                          "\tArguments:  fvInputFile\n"
                          "To generate korvel output (serial) from chombo output (parallel):\n"
                          "\tArguments: -ccd fvInputFile\n";

TEST(Program, BannerUsageAndTimerLineComeFirst)
{
    SolverRun run = runSolver("", "unset CH_TIMER;");
    ASSERT_EQ(run.out.rfind(BANNER_START, 0), 0u) << run.out;
    std::string afterBanner = run.out.substr(run.out.find('\n') + 1);
    EXPECT_EQ(afterBanner, USAGE + "********** CH_TIMER is off **********\n");
    EXPECT_EQ(run.err, "Exception : Missing arguments\n");
    EXPECT_EQ(run.status, 1);

    SolverRun timed = runSolver("", "CH_TIMER=1");
    EXPECT_NE(timed.out.find("********** CH_TIMER is on **********\n"), std::string::npos);
}

TEST(Program, CommandLineRefusals)
{
    struct {
        std::string arguments;
        std::string err;
    } table[] = {
        {"-tid 3 input.fvinput", "Exception : Wrong argument : -tid\n\n"},
        {"input.fvinput -x", "Exception : Wrong argument : -x\n\n"},
        {"-ccdx input.fvinput", "Exception : Wrong argument : -ccdx\n\n"},
        {"-ccd", "Exception : Missing arguments\n"},
        {"no/such/file.fvinput", "Exception : Solver input file fvinput doesn't exist: no/such/file.fvinput\n\n"},
        {"-ccd '\"no/such/quoted.fvinput\"'",
         "Exception : Solver input file fvinput doesn't exist: no/such/quoted.fvinput\n\n"},
    };
    for (const auto& row : table) {
        SolverRun run = runSolver(row.arguments);
        EXPECT_EQ(run.err, row.err) << row.arguments;
        EXPECT_EQ(run.status, 1) << row.arguments;
    }
}

TEST(Program, ReaderFailuresReachStandardErrorAsFailureEvents)
{
    {
        std::ofstream input("bad_token.fvinput");
        input << "JMS_PARAM_BEGIN\nJMS_PARAM_END\nSIMULATION_PARAM_BEGIN\nBASE_FILE_NAME run\nTIME_INTERVALS 1\n"
                 "1 0.3 1\n";
    }
    SolverRun run = runSolver("bad_token.fvinput");
    EXPECT_EQ(run.err, "Exception : [0 1] interval length has to be a multiple of dt\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("preprocessing started\nBase Simulation Name is run\n"), std::string::npos) << run.out;

    // A quoted path names the file between the quotes.
    SolverRun quoted = runSolver("'\"bad_token.fvinput\"'");
    EXPECT_EQ(quoted.err, "Exception : [0 1] interval length has to be a multiple of dt\n");
}

/// The small two-level input with kit files switched on or off, written into a fresh folder.
std::string twoLevelsFolder(const std::string& folder, bool kitFiles)
{
    std::string text = fileText(std::string(KORVEL_TEST_DATA_DIR) + "/two_levels.fvinput");
    std::size_t at = text.find("SAVE_CHOMBO_OUTPUT false");
    EXPECT_NE(at, std::string::npos);
    if (kitFiles) {
        text.replace(at, 24, "SAVE_CHOMBO_OUTPUT true");
    }
    std::system(("rm -rf " + folder + " && mkdir -p " + folder + "/output").c_str());
    std::ofstream(folder + "/two_levels.fvinput") << text;
    return folder;
}

RunExpectation twoLevelsExpectation()
{
    RunExpectation e;
    e.intervals = {{0.2, 0.05, 2}};
    e.basePath = "output/two_levels_";
    e.variables = {{"Ca", "cyt", false}, {"Ca_n", "nuc", false}, {"R", "envelope", true}};
    e.features = {"nuc", "cyt"};
    e.membranes = true;
    e.postProcessing = true;
    e.sphereRadius = 2.3;
    e.sphereTolerance = 0.05;
    return e;
}

// A whole run on two levels: the mesh file, every archived result file, log, post-processing file, markers.
TEST(Program, SmallRunOnTwoLevelsLeavesEveryOutput)
{
    std::string folder = twoLevelsFolder("two_levels_run", false);
    SolverRun run = runSolver("two_levels.fvinput", "cd " + folder + " &&");
    checkWholeRun(folder, run, twoLevelsExpectation());
    File mesh(folder + "/output/two_levels_.mesh.hdf5");
    EXPECT_EQ(intAttribute(mesh, "/mesh", "numLevels"), 2);
    // The membrane is refined: its elements are cells of level 1.
    std::vector<int> levels = intField(mesh, "/mesh/membrane elements", "level");
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 1), static_cast<long>(levels.size()));
}

// A run that saves kit files, then "-ccd" on the same input: the same result and post-processing files.
TEST(Program, ConvertModeRebuildsTheResultFilesFromKitFiles)
{
    RunExpectation e = twoLevelsExpectation();
    std::string folder = twoLevelsFolder("two_levels_convert", true);
    SolverRun solved = runSolver("two_levels.fvinput", "cd " + folder + " &&", "_solve");
    checkWholeRun(folder, solved, e);
    std::vector<ExpectedOutput> outputs = expectedOutputs(e);
    for (const ExpectedOutput& output : outputs) {
        for (const char* volume : {"nuc_vol0", "cyt_vol0"}) {
            char name[128];
            std::snprintf(name, sizeof(name), "%s/output/two_levels_%06d_%s.hdf5", folder.c_str(), output.iteration,
                          volume);
            EXPECT_TRUE(exists(name)) << name;
        }
    }
    std::vector<std::string> names = extractResults(folder, e, folder + "/solved");
    run("cp " + folder + "/output/two_levels_.hdf5 " + folder + "/solved/post.hdf5");
    std::string meshBefore = fileText(folder + "/output/two_levels_.mesh.hdf5");
    std::string logBefore = fileText(folder + "/output/two_levels_.log");

    SolverRun converted = runSolver("-ccd two_levels.fvinput", "cd " + folder + " &&", "_convert");
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(markers(converted.out), markers(solved.out));
    // Nothing is computed: no step and no new mesh file.
    EXPECT_EQ(converted.out.find("Entry (ChomboSemiImplicitScheduler::iterate)"), std::string::npos);
    EXPECT_EQ(fileText(folder + "/output/two_levels_.mesh.hdf5"), meshBefore);
    EXPECT_EQ(fileText(folder + "/output/two_levels_.log"), logBefore);
    ASSERT_EQ(extractResults(folder, e, folder + "/converted"), names);
    for (const std::string& name : names) {
        expectSameResultFile(folder + "/solved/" + name, folder + "/converted/" + name);
    }
    File before(folder + "/solved/post.hdf5");
    File after(folder + "/output/two_levels_.hdf5");
    EXPECT_EQ(readDataset(before, "/PostProcessing/Times"), readDataset(after, "/PostProcessing/Times"));
    for (std::size_t i = 0; i < outputs.size(); i++) {
        char name[128];
        std::snprintf(name, sizeof(name), "/PostProcessing/VariableStatistics/time%06d", static_cast<int>(i));
        EXPECT_EQ(readDataset(before, name), readDataset(after, name)) << name;
    }
}

TEST(Program, ShellSplitsTheBoxIntoThreeVolumes)
{
    SolverRun run = runSolver(examplePath("spherical_shell/spherical_shell.fvinput"));
    EXPECT_NE(run.out.find("Exit (ChomboScheduler::generatePhasesAndVolumes), numConnectedComponents=3\n"),
              std::string::npos);
    // The shell is phase 0; the cytoplasm comes first in phase 1 (its first cell is the box's corner).
    EXPECT_NE(run.out.find("Features summary\niphase 0, ivol 0, feature lumen\niphase 1, ivol 0, feature cyt\n"
                           "iphase 1, ivol 1, feature nuc\n"),
              std::string::npos)
        << run.out;
}

TEST(Program, InputForTheOtherDimensionStopsBeforeTheGridSetUp)
{
    std::string text = fileText(examplePath("fast_buffer/fast_buffer.fvinput"));
    std::size_t at = text.find("DIMENSION 3");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 11, "DIMENSION 2");
    {
        std::ofstream input("two_dimensional.fvinput");
        input << text;
    }
    SolverRun run = runSolver("two_dimensional.fvinput");
    EXPECT_EQ(run.err, "Exception : Wrong executable (3d) for this simulation (2d)\n\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("Entry (ChomboScheduler::initializeGrids)"), std::string::npos);
}

TEST(Program, InputWithoutVariablesReachesTheRun)
{
    {
        std::ofstream input("no_variables.fvinput");
        input << "SIMULATION_PARAM_BEGIN\nBASE_FILE_NAME run\nTIME_INTERVALS 1\n1 0.5 1\nSIMULATION_PARAM_END\n";
    }
    SolverRun run = runSolver("no_variables.fvinput");
    EXPECT_NE(run.out.find("start solve\npreprocessing finished\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "Exception : SimulationExpression::initSimulation(), the simulation has no mesh scheduler\n");
    EXPECT_EQ(run.status, 1);
}
} // namespace
