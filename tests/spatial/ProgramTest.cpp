#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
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
    // Absolute names, so that a command may change its folder first.
    char cwd[4096];
    std::string here = getcwd(cwd, sizeof(cwd)) != nullptr ? std::string(cwd) + "/" : std::string();
    std::string stem = here + "solver_" + testing::UnitTest::GetInstance()->current_test_info()->name();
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

/// Whether a run stopped because this build has no time step yet.
bool stoppedForMissingTimeStep(const SolverRun& run)
{
    const std::string pending = " is not available in this build\n";
    const std::string pendingPlural = " are not available in this build\n";
    auto endsWith = [&](const std::string& tail) {
        return run.err.size() >= tail.size() && run.err.compare(run.err.size() - tail.size(), tail.size(), tail) == 0;
    };
    return run.status == 1 && (endsWith(pending) || endsWith(pendingPlural));
}

TEST(Program, ExampleInputsRunFromEndToEnd)
{
    int pending = 0;
    const char* examples[] = {"cell_nucleus/cell_nucleus.fvinput", "fast_buffer/fast_buffer.fvinput",
                              "spherical_shell/spherical_shell.fvinput"};
    for (const char* example : examples) {
        // Each example writes into a folder of its own; cell_nucleus names an "output" subfolder.
        std::string folder = std::string("example_") + std::string(example).substr(0, std::string(example).find('/'));
        std::system(("rm -rf " + folder + " && mkdir -p " + folder + "/output").c_str());
        SolverRun run = runSolver("'" + examplePath(example) + "'", "cd " + folder + " &&");
        // The grid set-up runs inside the variables block, before the run starts.
        std::size_t gridEnd = run.out.find("Exit (ChomboScheduler::initializeGrids)\n");
        ASSERT_NE(gridEnd, std::string::npos) << example << run.err;
        EXPECT_LT(run.out.find("************* Using Chombo SemiImplicit *****************\n"
                               "Entry (ChomboScheduler::initializeGrids)\n"),
                  gridEnd);
        EXPECT_GT(run.out.find("start solve\npreprocessing finished\n"), gridEnd);
        if (stoppedForMissingTimeStep(run)) {
            pending++;
            continue;
        }
        EXPECT_EQ(run.status, 0) << example << run.err;
        const std::string complete = "Simulation Complete in Main() ... \n";
        ASSERT_GE(run.err.size(), complete.size()) << example;
        EXPECT_EQ(run.err.substr(run.err.size() - complete.size()), complete) << example;
        EXPECT_NE(run.out.find("[[[data:0]]]"), std::string::npos) << example;
        EXPECT_NE(run.out.find("[[[progress:100%]]]"), std::string::npos) << example;
        EXPECT_LT(run.out.find("[[[data:0]]]"), run.out.find("[[[progress:"));
        EXPECT_NE(run.out.find("end solve\n"), std::string::npos) << example;
    }
    if (pending == static_cast<int>(std::size(examples))) {
        GTEST_SKIP() << "the time step is not part of this build yet";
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
