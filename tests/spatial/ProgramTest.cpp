#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "SpatialTestSupport.h"

namespace {
const std::string BANNER_START = "Chombo solver (Serial)3D version ";
const std::string USAGE = "To run a simulation:\n"
                          "\tArguments:  fvInputFile\n"
                          "To generate korvel output (serial) from chombo output (parallel):\n"
                          "\tArguments: -ccd fvInputFile\n";

struct SolverRun {
    int status;
    std::string out;
    std::string err;
};

/// Runs the solver program with the arguments; its exit status and streams.
SolverRun runSolver(const std::string& arguments, const std::string& environment = "")
{
    // One pair of files per test, so tests may run side by side.
    std::string stem = std::string("solver_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string command =
        environment + " " + EBSOLVER3D_PATH + " " + arguments + " >" + stem + ".out 2>" + stem + ".err";
    int raw = std::system(command.c_str());
    SolverRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = fileText(stem + ".out");
    run.err = fileText(stem + ".err");
    return run;
}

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

TEST(Program, ExampleInputsBuildTheirMeshAndReachTheRun)
{
    for (const char* example : {"cell_nucleus/cell_nucleus.fvinput", "fast_buffer/fast_buffer.fvinput",
                                "spherical_shell/spherical_shell.fvinput"}) {
        SolverRun run = runSolver(examplePath(example));
        // The mesh kit may warn on standard error about its coarsest geometry levels first.
        const std::string failure = "Exception : SimTool::start(), the time loop is not available in this build\n";
        ASSERT_GE(run.err.size(), failure.size()) << example;
        EXPECT_EQ(run.err.substr(run.err.size() - failure.size()), failure) << example;
        EXPECT_EQ(run.status, 1);
        // The grid set-up runs inside the variables block, before the run starts.
        std::size_t gridEnd = run.out.find("Exit (ChomboScheduler::initializeGrids)\n");
        ASSERT_NE(gridEnd, std::string::npos) << example;
        EXPECT_LT(run.out.find("************* Using Chombo SemiImplicit *****************\n"
                               "Entry (ChomboScheduler::initializeGrids)\n"),
                  gridEnd);
        EXPECT_GT(run.out.find("start solve\npreprocessing finished\n"), gridEnd);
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
    EXPECT_EQ(run.err, "Exception : SimTool::start(), the time loop is not available in this build\n");
    EXPECT_EQ(run.status, 1);
}
} // namespace
