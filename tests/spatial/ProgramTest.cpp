/*
 * Runs the solver executables as child processes through runSolver and checks their standard
 * output, standard error, exit status and the files they leave. Helpers write each input into a
 * fresh folder, and the run gets a "cd folder &&" prefix so its outputs land there. Some tests
 * compare a run with a control run or with an earlier run of the same input, such as a solve
 * against a "-ccd" conversion. Others damage kit files through the HDF5 C API and expect exact
 * error messages. A folder is removed only when its test reaches its last line, because an ASSERT
 * failure returns early and leaves the folder behind.
 */
#include <gtest/gtest.h>

#include <hdf5.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ResultFiles.h"
#include "SpatialTestSupport.h"
#include "WholeRun.h"

namespace {
// The banner ends in a version, so only this prefix of the first output line is checked.
const std::string BANNER_START = "Chombo solver (Serial)3D version ";
// Printed right after the banner line when the arguments are missing, before the CH_TIMER line.
const std::string USAGE = "To run a simulation:\n"
                          "\tArguments:  fvInputFile\n"
                          "To generate korvel output (serial) from chombo output (parallel):\n"
                          "\tArguments: -ccd fvInputFile\n";

TEST(Program, BannerUsageAndTimerLineComeFirst)
{
    // Empty arguments; the shell prefix unsets CH_TIMER so the timer line must read "off".
    SolverRun run = runSolver("", "unset CH_TIMER;");
    // rfind with position 0 can only match at the start, so the result is 0 exactly when the
    // output begins with the banner.
    ASSERT_EQ(run.out.rfind(BANNER_START, 0), 0u) << run.out;
    // Drops the banner line, whose version text is not compared.
    std::string afterBanner = run.out.substr(run.out.find('\n') + 1);
    EXPECT_EQ(afterBanner, USAGE + "********** CH_TIMER is off **********\n");
    EXPECT_EQ(run.err, "Exception : Missing arguments\n");
    EXPECT_EQ(run.status, 1);

    // Setting CH_TIMER for the child flips the line to "on"; only its presence anywhere in the
    // output is checked.
    SolverRun timed = runSolver("", "CH_TIMER=1");
    EXPECT_NE(timed.out.find("********** CH_TIMER is on **********\n"), std::string::npos);
}

TEST(Program, CommandLineRefusals)
{
    // Each row pairs the argument text with the exact standard error text. Refused arguments and
    // missing files end with a blank line, and "Missing arguments" with a single newline. The
    // quoted row passes literal double quotes through the shell's single quotes, and the message
    // names the path without them.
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
    // Every refusal must also exit with status 1.
    for (const auto& row : table) {
        SolverRun run = runSolver(row.arguments);
        EXPECT_EQ(run.err, row.err) << row.arguments;
        EXPECT_EQ(run.status, 1) << row.arguments;
    }
}

TEST(Program, ReaderFailuresReachStandardErrorAsFailureEvents)
{
    {
        // The interval line "1 0.3 1" asks for length 1 in steps of 0.3, and 1/0.3 is not a whole
        // number of steps, so reading fails. The block closes the stream so the file is flushed
        // before the solver opens it.
        std::ofstream input("bad_token.fvinput");
        input << "JMS_PARAM_BEGIN\nJMS_PARAM_END\nSIMULATION_PARAM_BEGIN\nBASE_FILE_NAME run\nTIME_INTERVALS 1\n"
                 "1 0.3 1\n";
    }
    SolverRun run = runSolver("bad_token.fvinput");
    EXPECT_EQ(run.err, "Exception : [0 1] interval length has to be a multiple of dt\n");
    EXPECT_EQ(run.status, 1);
    // Preprocessing has begun and the base name has been read before the failure, so the error
    // comes from the reader and not from argument checks.
    EXPECT_NE(run.out.find("preprocessing started\nBase Simulation Name is run\n"), std::string::npos) << run.out;

    // A quoted path names the file between the quotes.
    SolverRun quoted = runSolver("'\"bad_token.fvinput\"'");
    // The double quotes reach the program through the shell's single quotes.
    EXPECT_EQ(quoted.err, "Exception : [0 1] interval length has to be a multiple of dt\n");
}

/// The small two-level input with kit files switched on or off, written into a fresh folder.
std::string twoLevelsFolder(const std::string& folder, bool kitFiles)
{
    // Starts from the shared two-level input, which must contain the line "SAVE_CHOMBO_OUTPUT
    // false".
    std::string text = fileText(std::string(KORVEL_TEST_DATA_DIR) + "/two_levels.fvinput");
    std::size_t at = text.find("SAVE_CHOMBO_OUTPUT false");
    EXPECT_NE(at, std::string::npos);
    if (kitFiles) {
        // 24 is the length of "SAVE_CHOMBO_OUTPUT false", so the whole setting is replaced and kit
        // files are written.
        text.replace(at, 24, "SAVE_CHOMBO_OUTPUT true");
    }
    // Removing the folder first keeps files of an earlier run from being taken for this run's
    // outputs; "output" matches the base path "output/two_levels_".
    std::system(("rm -rf " + folder + " && mkdir -p " + folder + "/output").c_str());
    // The temporary stream is flushed and closed at the end of the statement, before any run reads
    // the file.
    std::ofstream(folder + "/two_levels.fvinput") << text;
    return folder;
}

RunExpectation twoLevelsExpectation()
{
    RunExpectation e;
    e.intervals = {{0.2, 0.05, 2}};
    e.basePath = "output/two_levels_";
    // The third entry is true only for R, the variable on the envelope membrane.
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
    // Runs from inside the folder so the relative base path "output/" resolves there.
    SolverRun run = runSolver("two_levels.fvinput", "cd " + folder + " &&");
    checkWholeRun(folder, run, twoLevelsExpectation());
    File mesh(folder + "/output/two_levels_.mesh.hdf5");
    // The mesh file records both levels of the input.
    EXPECT_EQ(intAttribute(mesh, "/mesh", "numLevels"), 2);
    // The membrane is refined: its elements are cells of level 1.
    std::vector<int> levels = intField(mesh, "/mesh/membrane elements", "level");
    ASSERT_FALSE(levels.empty());
    // The count of level-1 entries equals the list size only when every membrane element lies on
    // level 1; the cast matches count's signed result to the size.
    EXPECT_EQ(std::count(levels.begin(), levels.end(), 1), static_cast<long>(levels.size()));
}

// The ratio after the finest level refines nothing: whatever it holds, the run is the one with
// the ratio 2 there (only the mesh file's list of ratios records it as given).
struct LastRatioCase {
    // Names the test instance and both of its folders.
    const char* name;
    int dimension;
    // The text written into the input, so values such as "1.5e9" or "-2147483648" reach the
    // program's reader unchanged.
    std::string ratio;
    // The second entry expected in the mesh file's "refineRatios" list.
    int recorded;
};

// Lets GoogleTest print a failing case by its name instead of its raw bytes.
void PrintTo(const LastRatioCase& c, std::ostream* os) { *os << c.name; }

class UnusedLastRatio : public testing::TestWithParam<LastRatioCase> {};

/// The two-level input of the dimension (3: the small nucleus, 2: the cell_disc example) with the given
/// last ratio, in a fresh folder; its expectation names its outputs.
std::string lastRatioFolder(const std::string& folder, int dimension, const std::string& ratio, RunExpectation& e)
{
    // The 3D case uses the test data's nucleus input and the 2D case the cell_disc example; both
    // must contain "REFINEMENTS 2 2 2".
    std::string text = dimension == 3 ? fileText(std::string(KORVEL_TEST_DATA_DIR) + "/two_levels.fvinput")
                                      : fileText(examplePath("../ebsolver2d/cell_disc/cell_disc.fvinput"));
    text = replacedOnce(text, {{"REFINEMENTS 2 2 2", "REFINEMENTS 2 2 " + ratio}});
    // Each input has its own base file name, and the expectation is filled here so the caller can
    // find the outputs.
    e.basePath = dimension == 3 ? "output/two_levels_" : "output/SimID_2718_0_";
    // Folder and output subfolder are rebuilt empty for every call.
    run("rm -rf " + folder + " && mkdir -p " + folder + "/output");
    std::ofstream(folder + "/input.fvinput") << text;
    return folder;
}

// Runs the same input twice, once with the last ratio 2 and once with the case's ratio. Both must
// end with the same markers and the same extracted result files; only the mesh file records the
// given ratio.
TEST_P(UnusedLastRatio, RunsWithTheResultsOfTheRatioTwo)
{
    const LastRatioCase& c = GetParam();
    // The program must match the input's dimension, otherwise the run stops with a
    // wrong-executable exception.
    const std::string program = c.dimension == 3 ? EBSOLVER3D_PATH : EBSOLVER2D_PATH;
    RunExpectation e;
    std::string control = lastRatioFolder(std::string("last_ratio_control_") + c.name, c.dimension, "2", e);
    SolverRun controlRun = runSolver("input.fvinput", "cd " + control + " &&", "_control", program);
    // Without a working control run there is nothing to compare against, so the test stops here.
    ASSERT_EQ(controlRun.status, 0) << controlRun.err;
    std::string folder = lastRatioFolder(std::string("last_ratio_") + c.name, c.dimension, c.ratio, e);
    SolverRun solved = runSolver("input.fvinput", "cd " + folder + " &&", "", program);
    EXPECT_EQ(solved.status, 0) << solved.err;
    // The only standard error line of a successful run.
    EXPECT_EQ(solved.err, "Simulation Complete in Main() ... \n");
    EXPECT_EQ(markers(solved.out), markers(controlRun.out));
    std::vector<std::string> names = extractResults(control, e, control + "/results");
    // An empty list would make the per-file comparison below pass with nothing compared.
    ASSERT_FALSE(names.empty());
    // Same result names in the same order, so files can be paired by name.
    ASSERT_EQ(extractResults(folder, e, folder + "/results"), names);
    for (const std::string& name : names) {
        expectSameResultFile(control + "/results/" + name, folder + "/results/" + name);
    }
    File mesh(folder + "/" + e.basePath + ".mesh.hdf5");
    // E.g. the "NucleusZero" case expects {2, 0}, and "DiscWholeReal" expects {2, 1500000000}, the
    // whole value of "1.5e9".
    EXPECT_EQ(intListAttribute(mesh, "/mesh", "refineRatios"), (std::vector<int>{2, c.recorded}));
    // Reached only when no ASSERT above failed.
    run("rm -rf " + control + " " + folder);
}

// The least int is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
// The lambda turns each case name into its test name suffix.
INSTANTIATE_TEST_SUITE_P(
    Program, UnusedLastRatio,
    testing::Values(LastRatioCase{"Nucleus100000000", 3, "100000000", 100000000},
                    LastRatioCase{"NucleusGreatestInt", 3, "2147483647", 2147483647},
                    LastRatioCase{"NucleusLeastInt", 3, "-2147483648", -2147483647 - 1},
                    LastRatioCase{"NucleusZero", 3, "0", 0}, LastRatioCase{"NucleusThree", 3, "3", 3},
                    LastRatioCase{"Disc100000000", 2, "100000000", 100000000},
                    LastRatioCase{"DiscGreatestInt", 2, "2147483647", 2147483647},
                    LastRatioCase{"DiscWholeReal", 2, "1.5e9", 1500000000},
                    LastRatioCase{"DiscMinusOne", 2, "-1", -1}),
    [](const testing::TestParamInfo<LastRatioCase>& info) { return info.param.name; });

// A run that saves kit files, then "-ccd" on the same input: the same result and post-processing files.
TEST(Program, ConvertModeRebuildsTheResultFilesFromKitFiles)
{
    // Solves the two-level input with kit files on, then converts the same input with "-ccd" in
    // the same folder.
    RunExpectation e = twoLevelsExpectation();
    std::string folder = twoLevelsFolder("two_levels_convert", true);
    SolverRun solved = runSolver("two_levels.fvinput", "cd " + folder + " &&", "_solve");
    checkWholeRun(folder, solved, e);
    std::vector<ExpectedOutput> outputs = expectedOutputs(e);
    for (const ExpectedOutput& output : outputs) {
        // Each output writes one kit file per volume, named by its iteration in six digits, e.g.
        // "two_levels_000002_nuc_vol0.hdf5".
        for (const char* volume : {"nuc_vol0", "cyt_vol0"}) {
            char name[128];
            std::snprintf(name, sizeof(name), "%s/output/two_levels_%06d_%s.hdf5", folder.c_str(), output.iteration,
                          volume);
            EXPECT_TRUE(exists(name)) << name;
        }
    }
    // Results of the solve go into "solved" so the convert run can produce its own into
    // "converted".
    std::vector<std::string> names = extractResults(folder, e, folder + "/solved");
    // Keeps the solve's post-processing file for comparison with the file found after the convert
    // run.
    run("cp " + folder + "/output/two_levels_.hdf5 " + folder + "/solved/post.hdf5");
    // The mesh file and log text are captured to prove the convert run leaves them as they were.
    std::string meshBefore = fileText(folder + "/output/two_levels_.mesh.hdf5");
    std::string logBefore = fileText(folder + "/output/two_levels_.log");

    SolverRun converted = runSolver("-ccd two_levels.fvinput", "cd " + folder + " &&", "_convert");
    EXPECT_EQ(converted.status, 0) << converted.err;
    // The convert run reports the same data and progress markers as the solve.
    EXPECT_EQ(markers(converted.out), markers(solved.out));
    // Nothing is computed: no step and no new mesh file.
    EXPECT_EQ(converted.out.find("Entry (ChomboSemiImplicitScheduler::iterate)"), std::string::npos);
    EXPECT_EQ(fileText(folder + "/output/two_levels_.mesh.hdf5"), meshBefore);
    EXPECT_EQ(fileText(folder + "/output/two_levels_.log"), logBefore);
    // Extraction into a separate folder must yield the same result names.
    ASSERT_EQ(extractResults(folder, e, folder + "/converted"), names);
    for (const std::string& name : names) {
        expectSameResultFile(folder + "/solved/" + name, folder + "/converted/" + name);
    }
    File before(folder + "/solved/post.hdf5");
    File after(folder + "/output/two_levels_.hdf5");
    // The output times and each output's statistics must be equal.
    EXPECT_EQ(readDataset(before, "/PostProcessing/Times"), readDataset(after, "/PostProcessing/Times"));
    for (std::size_t i = 0; i < outputs.size(); i++) {
        char name[128];
        // Statistics datasets are numbered by output order from 0, not by iteration.
        std::snprintf(name, sizeof(name), "/PostProcessing/VariableStatistics/time%06d", static_cast<int>(i));
        EXPECT_EQ(readDataset(before, name), readDataset(after, name)) << name;
    }
}

TEST(Program, ShellSplitsTheBoxIntoThreeVolumes)
{
    // The spherical shell example divides the box into three connected volumes.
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
    // Turns the 3D example into a 2D input by replacing the 11 characters of "DIMENSION 3".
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
    // The refusal comes before the grid set-up entry line is printed.
    EXPECT_EQ(run.out.find("Entry (ChomboScheduler::initializeGrids)"), std::string::npos);
}

TEST(Program, InputWithoutVariablesReachesTheRun)
{
    {
        std::ofstream input("no_variables.fvinput");
        // Only the simulation block: a base name and one interval of length 1 in steps of 0.5,
        // with no model, variables or mesh.
        input << "SIMULATION_PARAM_BEGIN\nBASE_FILE_NAME run\nTIME_INTERVALS 1\n1 0.5 1\nSIMULATION_PARAM_END\n";
    }
    SolverRun run = runSolver("no_variables.fvinput");
    // Reading and preprocessing complete, and the run fails only when the simulation starts.
    EXPECT_NE(run.out.find("start solve\npreprocessing finished\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "Exception : SimulationExpression::initSimulation(), the simulation has no mesh scheduler\n");
    EXPECT_EQ(run.status, 1);
}
// ---- runs of small inputs through both programs ----

/// The two programs, by their space dimension.
struct Program {
    int dimension;
    std::string path;
};
// The 3D program comes first, so PROGRAMS[0] is the 3D one.
const Program PROGRAMS[] = {{3, EBSOLVER3D_PATH}, {2, EBSOLVER2D_PATH}};

/**
 * A small input of the program's dimension, base name "run_": a box of 8 um
 * with a nucleus of radius 2.3 um (variable Ca in cyt, Ca_n in nuc, R on
 * their membrane env) on a mesh of the given size, or, with mesh 4, the box
 * of cytosol alone with the variable A. The parameter block holds the given
 * time lines.
 */
std::string smallInput(int dimension, int mesh, const std::string& timeLines, bool bKitFiles = false)
{
    // Mesh size 4 selects the cytosol-only model with variable A.
    bool bNucleus = mesh != 4;
    // Squared distance from the centre (4.1, 3.9, 4.05), or (4.1, 3.9) in 2D; 5.29 below is 2.3
    // squared, the nucleus radius.
    std::string sphere = "(x - 4.1)^2 + (y - 3.9)^2" + std::string(dimension == 3 ? " + (z - 4.05)^2" : "");
    std::ostringstream s;
    s << "SIMULATION_PARAM_BEGIN\nSOLVER CHOMBO_SEMIIMPLICIT_SOLVER\nBASE_FILE_NAME run_\n"
      << timeLines << "SIMULATION_PARAM_END\n"
      << "MODEL_BEGIN\nFEATURE cyt 0 flux flux flux flux flux flux\n";
    if (bNucleus) {
        s << "FEATURE nuc 1 flux flux flux flux flux flux\nMEMBRANE env cyt nuc flux flux flux flux flux flux\n";
    }
    s << "MODEL_END\nCHOMBO_SPEC_BEGIN\nDIMENSION " << dimension << "\nMESH_SIZE";
    for (int d = 0; d < dimension; d++) {
        s << " " << mesh;
    }
    s << (dimension == 3 ? "\nDOMAIN_SIZE 8 8 8\nDOMAIN_ORIGIN 0 0 0\n" : "\nDOMAIN_SIZE 8 8\nDOMAIN_ORIGIN 0 0\n");
    if (bNucleus) {
        // Each IF expression is negative exactly where its IN condition holds: the nucleus is
        // phase 0 inside the sphere, and the cytosol is phase 1 outside it.
        s << "SUBDOMAINS 2\nnuc 0\nIF (" << sphere << " - 5.29);\nIN ((" << sphere << ") < 5.29);\n"
          << "cyt 1\nIF (5.29 - (" << sphere << "));\nIN ((" << sphere << ") >= 5.29);\n";
    } else {
        // One subdomain: IF -1 is negative everywhere and IN 1 always holds, so the whole box is
        // cytosol.
        s << "SUBDOMAINS 1\ncyt 0\nIF -1;\nIN 1;\n";
    }
    // True makes a run write kit files, which "-ccd" later reads.
    s << "SAVE_CHOMBO_OUTPUT " << (bKitFiles ? "true" : "false") << "\nCHOMBO_SPEC_END\n";
    if (bNucleus) {
        // All rates are 0, so Ca stays 0.1 + 0.01 x, Ca_n stays 1 and R stays x.
        s << "VARIABLE_BEGIN\nVOLUME_ODE Ca cyt\nVOLUME_ODE Ca_n nuc\nMEMBRANE_ODE R env\nVARIABLE_END\n"
          << "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN Ca\nINITIAL (0.1 + 0.01 * x);\nRATE 0.0;\nEQUATION_END\n"
          << "COMPARTMENT_END\nCOMPARTMENT_BEGIN nuc\nEQUATION_BEGIN Ca_n\nINITIAL 1.0;\nRATE 0.0;\nEQUATION_END\n"
          << "COMPARTMENT_END\nMEMBRANE_BEGIN env cyt nuc\nEQUATION_BEGIN R\nINITIAL x;\nRATE 0.0;\n"
          << "EQUATION_END\nMEMBRANE_END\n";
    } else {
        // RATE t makes A change with time, so successive outputs hold different values.
        s << "VARIABLE_BEGIN\nVOLUME_ODE A cyt\nVARIABLE_END\n"
          << "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN A\nINITIAL 1.0;\nRATE t;\nEQUATION_END\nCOMPARTMENT_END\n";
    }
    return s.str();
}

/// A fresh temporary folder; removed by the caller.
std::string temporaryFolder()
{
    // mkdtemp replaces the six X characters in place with a unique suffix and creates the folder.
    char pattern[] = "/tmp/spatial_program_XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    return pattern;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search restarts one character after each match, so overlapping matches count: "aa"
    // occurs 3 times in "aaaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        count++;
    }
    return count;
}

struct TimeLoopCase {
    std::string name;
    std::string timeLines;
    // The number of "iterate" entries the run must print.
    int steps;
    std::vector<ExpectedOutput> outputs; ///< iteration and time of each output, the first at time 0
};

// The loop ends by the steps each interval holds, not by an absolute distance in time: runs of
// microseconds, seconds and days reach their ending time with their last step and write an output there.
TEST(Program, TimeLoopReachesTheEndingTimeWithItsFinalOutputAtAnyScale)
{
    // Worked numbers: 20000/7 gives 7 steps with an output each. Keep 0 writes only the start and
    // the end. 1e5 in steps of 1e5/6 takes 6 steps. The two intervals take 3 steps of 1000 to
    // 3000, then 7 of 17000/7 to 20000, 10 in all. 1e-6 in steps of 1e-7 with keep 5 writes
    // outputs at steps 5 and 10.
    const TimeLoopCase cases[] = {
        {"sevenths_of_20000_keep_every_1",
         "ENDING_TIME 20000\nTIME_INTERVALS 1\n20000 2857.1428571428573 1\n",
         7,
         {{0, 0}, {1, 20000.0 / 7}, {2, 40000.0 / 7}, {3, 60000.0 / 7}, {4, 80000.0 / 7}, {5, 100000.0 / 7},
          {6, 120000.0 / 7}, {7, 20000}}},
        {"halves_of_20000_keep_every_0", "ENDING_TIME 20000\nTIME_INTERVALS 1\n20000 10000 0\n", 2, {{0, 0}, {2, 20000}}},
        {"sixths_of_1e5", "TIME_INTERVALS 1\n1e5 16666.666666666668 0\n", 6, {{0, 0}, {6, 1e5}}},
        {"thousands_in_two_intervals", "TIME_INTERVALS 2\n3000 1000 1\n20000 2428.5714285714284 0\n", 10,
         {{0, 0}, {1, 1000}, {2, 2000}, {10, 20000}}},
        {"tenths_of_0_3", "TIME_INTERVALS 1\n0.3 0.1 1\n", 3, {{0, 0}, {1, 0.1}, {2, 0.2}, {3, 0.3}}},
        {"microseconds", "TIME_INTERVALS 1\n1e-6 1e-7 5\n", 10, {{0, 0}, {5, 5e-7}, {10, 1e-6}}},
        {"picoseconds", "TIME_INTERVALS 1\n1e-12 1e-13 0\n", 10, {{0, 0}, {10, 1e-12}}},
        // A step written with seven digits: 30 steps end 1e-13 short of the interval's end.
        {"microseconds_in_steps_of_seven_digits", "TIME_INTERVALS 1\n1e-6 3.333333e-8 10\n", 30,
         {{0, 0}, {10, 10 * 3.333333e-8}, {20, 20 * 3.333333e-8}, {30, 30 * 3.333333e-8}}},
        // An ending time inside the interval: the last step before it is the last step of the run.
        {"ending_time_inside_the_interval", "TIME_INTERVALS 1\n1 0.25 0\nENDING_TIME 0.6\n", 2, {{0, 0}, {2, 0.5}}},
    };
    // One temporary folder holds a subfolder for each program and case, e.g. "3d_tenths_of_0_3".
    std::string folder = temporaryFolder();
    for (const Program& program : PROGRAMS) {
        for (const TimeLoopCase& c : cases) {
            std::string label = std::to_string(program.dimension) + "d_" + c.name;
            SCOPED_TRACE(label);
            std::string dir = folder + "/" + label;
            // The folder is quoted for the shell.
            run("mkdir -p '" + dir + "'");
            // The cytosol-only model with the case's time lines.
            std::ofstream(dir + "/loop.fvinput") << smallInput(program.dimension, 4, c.timeLines);
            SolverRun solver = runSolver("loop.fvinput", "cd '" + dir + "' &&", "_" + label, program.path);
            EXPECT_EQ(solver.status, 0) << solver.err;
            EXPECT_EQ(solver.err, "Simulation Complete in Main() ... \n");
            // The step count shows the loop stopped at the interval's last step and took no extra
            // step.
            EXPECT_EQ(occurrences(solver.out, "Entry (ChomboSemiImplicitScheduler::iterate)"),
                      static_cast<size_t>(c.steps));

            // One log line, one archived result file and one data marker per output, in order.
            std::vector<std::string> log = lines(fileText(dir + "/run_.log"));
            // Each output is one entry of this zip archive.
            std::vector<std::string> entries = archiveEntries(dir + "/run_00.hdf5.zip");
            std::vector<std::string> data;
            for (const std::string& marker : markers(solver.out)) {
                if (marker.rfind("[[[data:", 0) == 0) {
                    data.push_back(marker);
                }
            }
            EXPECT_EQ(log.size(), c.outputs.size());
            EXPECT_EQ(entries.size(), c.outputs.size());
            EXPECT_EQ(data.size(), c.outputs.size());
            // With differing counts the per-output checks below would index past an end, so the
            // case is skipped after the count failures are recorded.
            if (log.size() != c.outputs.size() || entries.size() != c.outputs.size() ||
                data.size() != c.outputs.size()) {
                continue;
            }
            for (size_t i = 0; i < c.outputs.size(); i++) {
                char name[64];
                // Outputs are numbered by order from 0, e.g. "run_0002.sim.hdf5", whatever their
                // iteration.
                std::snprintf(name, sizeof(name), "run_%04d.sim.hdf5", static_cast<int>(i));
                std::istringstream line(log[i]);
                int iteration = -1;
                std::string file;
                std::string archive;
                double time = -1;
                // A log line holds the iteration, the result file name, the archive name and the
                // time, in that order.
                line >> iteration >> file >> archive >> time;
                EXPECT_EQ(iteration, c.outputs[i].iteration) << log[i];
                EXPECT_EQ(file, name);
                EXPECT_EQ(entries[i], name);
                // The tolerance scales with the final time, e.g. 2e-8 for a run ending at 20000
                // and 1e-18 for 1e-6.
                EXPECT_NEAR(time, c.outputs[i].time, 1e-12 * c.outputs.back().time) << log[i];
                std::ostringstream marker;
                // The marker is formatted by the stream's default six significant digits, e.g.
                // 20000/7 prints as 2857.14.
                marker << "[[[data:" << c.outputs[i].time << "]]]";
                EXPECT_EQ(data[i], marker.str());
            }
            // The run's last marker is full progress.
            EXPECT_EQ(markers(solver.out).back(), "[[[progress:100%]]]");
        }
    }
    // Removes every case's folder at once.
    run("rm -rf '" + folder + "'");
}

/// Rewrites a dataset of an HDF5 file as count zeros of the given file type; a negative count removes it.
void replaceDataset(const std::string& fileName, const std::string& path, hid_t type, long long count)
{
    // ASSERT in a void function returns early, so a file that does not open is left untouched.
    hid_t file = H5Fopen(fileName.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(file, 0) << fileName;
    // The dataset must already exist; with a negative count the deletion is the whole change.
    EXPECT_GE(H5Ldelete(file, path.c_str(), H5P_DEFAULT), 0) << path;
    if (count >= 0) {
        hsize_t size = static_cast<hsize_t>(count);
        hid_t space = H5Screate_simple(1, &size, nullptr);
        hid_t dataset = H5Dcreate2(file, path.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        // One more element than needed keeps the buffer non-empty when count is 0. The zeros are
        // written as doubles and HDF5 converts them to the dataset's file type, e.g. 32-bit
        // integers.
        std::vector<double> zeros(size + 1, 0.0);
        EXPECT_GE(H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, zeros.data()), 0);
        H5Dclose(dataset);
        H5Sclose(space);
    }
    H5Fclose(file);
}

/// Rewrites a scalar attribute of the root of an HDF5 file: an int, or a fixed-length text when text is given.
void replaceRootAttribute(const std::string& fileName, const char* name, int value, const std::string& text = "")
{
    hid_t file = H5Fopen(fileName.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(file, 0) << fileName;
    EXPECT_GE(H5Adelete(file, name), 0) << name;
    hid_t space = H5Screate(H5S_SCALAR);
    // A text is stored as a fixed-length string of exactly its length, without a terminator; an
    // empty text stores the int value instead.
    hid_t type = H5Tcopy(text.empty() ? H5T_NATIVE_INT : H5T_C_S1);
    if (!text.empty()) {
        H5Tset_size(type, text.size());
    }
    hid_t attribute = H5Acreate2(file, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    // The memory type is the same as the attribute's type, so no conversion takes place.
    EXPECT_GE(H5Awrite(attribute, type, text.empty() ? static_cast<const void*>(&value) : text.data()), 0);
    H5Aclose(attribute);
    H5Tclose(type);
    H5Sclose(space);
    H5Fclose(file);
}

// "-ccd" rebuilds results only from kit files that hold what the input defines: files of another mesh,
// or with a dataset or attribute of another size or type, end the run with a message that names the file
// and the dataset, and a non-zero exit.
TEST(Program, ConvertModeRefusesKitFilesThatDoNotFitTheInput)
{
    // One interval of 0.2 in steps of 0.1, with an output at each step.
    const std::string TIME_LINES = "TIME_INTERVALS 1\n0.2 0.1 1\n";
    std::string folder = temporaryFolder();
    // Solves one mesh size with kit files on, then converts an input of another mesh size in the
    // same folder and returns the convert run.
    auto solveThenConvert = [&](const Program& program, const std::string& dir, int solvedMesh, int convertedMesh) {
        run("mkdir -p '" + dir + "'");
        std::ofstream(dir + "/solved.fvinput") << smallInput(program.dimension, solvedMesh, TIME_LINES, true);
        std::ofstream(dir + "/converted.fvinput") << smallInput(program.dimension, convertedMesh, TIME_LINES, true);
        SolverRun solved = runSolver("solved.fvinput", "cd '" + dir + "' &&", "_solve", program.path);
        // The solve must succeed so the refusal can only come from the conversion.
        EXPECT_EQ(solved.status, 0) << solved.err;
        return runSolver("-ccd converted.fvinput", "cd '" + dir + "' &&", "_convert", program.path);
    };
    // Every mesh refusal is reported for the first nucleus kit file and its level-0 boxes.
    const std::string PREFIX = "Exception : DataSet::checkKitFile() - kit file 'run_000000_nuc_vol0.hdf5': "
                               "dataset '/level_0/boxes' holds the box ";
    for (const Program& program : PROGRAMS) {
        // Boxes are given by inclusive corner cells: a mesh of 12 spans cells 0 to 11 and a mesh
        // of 8 spans 0 to 7.
        std::string corner = program.dimension == 3 ? "(0,0,0)" : "(0,0)";
        std::string fine = program.dimension == 3 ? "(11,11,11)" : "(11,11)";
        std::string coarse = program.dimension == 3 ? "(7,7,7)" : "(7,7)";
        SCOPED_TRACE(program.path);
        // Kit files of a finer mesh than the input's (it once crashed), and of a coarser one (it once
        // wrote wrong result files and exited 0).
        std::string dir = folder + "/" + std::to_string(program.dimension) + "d_finer";
        SolverRun finer = solveThenConvert(program, dir, 12, 8);
        EXPECT_EQ(finer.status, 1);
        EXPECT_EQ(finer.err, PREFIX + corner + "-" + fine + " at position 0, the input defines " + corner + "-" +
                                 coarse + "\n");
        dir = folder + "/" + std::to_string(program.dimension) + "d_coarser";
        SolverRun coarser = solveThenConvert(program, dir, 8, 12);
        EXPECT_EQ(coarser.status, 1);
        EXPECT_EQ(coarser.err, PREFIX + corner + "-" + coarse + " at position 0, the input defines " + corner + "-" +
                                   fine + "\n");
        // A refused conversion writes no result archive.
        EXPECT_FALSE(exists(dir + "/run_00.hdf5.zip"));
    }

    // Kit files of the input's own mesh, each damaged in one dataset or attribute.
    std::string dir = folder + "/damaged";
    // The 3D program with the same mesh for solve and convert, so its kit files fit and conversion
    // succeeds.
    SolverRun plain = solveThenConvert(PROGRAMS[0], dir, 8, 8);
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::string nuc = dir + "/run_000000_nuc_vol0.hdf5";
    std::string cyt = dir + "/run_000000_cyt_vol0.hdf5";
    // Sizes read from the undamaged files set the "the input defines" numbers in the expected
    // messages.
    long elements = datasetSize(File(nuc), "/solution/R");
    long values = datasetSize(File(cyt), "/level_0/data:datatype=0");
    ASSERT_GT(elements, 0);
    ASSERT_GT(values, 0);
    // Keeps a copy of every first-output kit file so each damage starts from intact files.
    run("mkdir -p '" + dir + "/pristine' && cp '" + dir + "'/run_0000*_vol0.hdf5 '" + dir + "/pristine'");
    const std::string NUC_FILE = "kit file 'run_000000_nuc_vol0.hdf5': ";
    const std::string CYT_FILE = "kit file 'run_000000_cyt_vol0.hdf5': ";
    struct Damage {
        std::string name;
        std::function<void()> apply;
        std::string failure;
    } damages[] = {
        {"membrane_values_one_too_many",
         [&] { replaceDataset(nuc, "/solution/R", H5T_NATIVE_DOUBLE, elements + 1); },
         "DataSet::readMembraneSolution() - " + NUC_FILE + "dataset '/solution/R' holds " +
             std::to_string(elements + 1) + " values, the input defines " + std::to_string(elements)},
        {"membrane_values_as_integers", [&] { replaceDataset(nuc, "/solution/R", H5T_STD_I32LE, elements); },
         "DataSet::readMembraneSolution() - " + NUC_FILE +
             "dataset '/solution/R' does not hold 64-bit floating-point values"},
        {"extrapolated_values_missing",
         [&] { replaceDataset(nuc, "/extrapolated_volumes/__Ca_extrapolated__", H5T_NATIVE_DOUBLE, -1); },
         "DataSet::readExtrapolatedValues() - " + NUC_FILE +
             "dataset '/extrapolated_volumes/__Ca_extrapolated__' is missing"},
        {"volume_data_one_short",
         [&] { replaceDataset(cyt, "/level_0/data:datatype=0", H5T_NATIVE_DOUBLE, values - 1); },
         "DataSet::checkKitFile() - " + CYT_FILE + "dataset '/level_0/data:datatype=0' holds " +
             std::to_string(values - 1) + " values, the input defines " + std::to_string(values)},
        {"offsets_as_doubles", [&] { replaceDataset(cyt, "/level_0/data:offsets=0", H5T_NATIVE_DOUBLE, 2); },
         "DataSet::checkKitFile() - " + CYT_FILE + "dataset '/level_0/data:offsets=0' does not hold 64-bit integers"},
        {"two_levels_announced", [&] { replaceRootAttribute(cyt, "num_levels", 2); },
         "DataSet::checkKitFile() - " + CYT_FILE + "attribute 'num_levels' of '/' is 2, the input defines 1"},
        {"first_component_renamed", [&] { replaceRootAttribute(cyt, "component_0", 0, "Cb"); },
         "DataSet::checkKitFile() - " + CYT_FILE + "attribute 'component_0' of '/' is not 'Ca'"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Restoring all copies first means each run sees exactly one damage.
        run("cp '" + dir + "'/pristine/*.hdf5 '" + dir + "'");
        damage.apply();
        // The converted input of the 3D program defines one level and "Ca" as its first cytosol
        // component, which the last two damages contradict.
        SolverRun converted = runSolver("-ccd converted.fvinput", "cd '" + dir + "' &&", "_" + damage.name);
        EXPECT_EQ(converted.status, 1);
        // Each refusal names the reading method, the kit file and the dataset or attribute, and
        // exits with status 1.
        EXPECT_EQ(converted.err, "Exception : " + damage.failure + "\n");
    }
    // Removes every folder of the test.
    run("rm -rf '" + folder + "'");
}
} // namespace
