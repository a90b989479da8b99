// Inputs that are damaged or absurd, given to the program as a user would:
// each ends in one clear failure report and exit status 1, within seconds,
// and leaves every input file as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "SpatialTestSupport.h"

namespace {
/// The reader's refusal of the line that the tests put after the variables
/// block: the run stops there, after the grid set-up, whatever the run would do.
const std::string STOP_LINE = "END_OF_READING";
const std::string STOPPED = "Exception : createSimTool(), encountered unknown token " + STOP_LINE + "\n\n";

struct SolverRun {
    int status;
    std::string out;
    std::string err;
};

/// A working directory of its own for the current test, so that files
/// beside the input (distance maps) do not meet those of other tests.
std::string testDirectory()
{
    std::string dir = std::string("bad_input_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    return dir;
}

/// Runs the program on the argument in the directory; a run that does not
/// end within two minutes is killed (status 124).
SolverRun runSolver(const std::string& dir, const std::string& argument)
{
    std::string command = "cd '" + dir + "' && timeout 120 " + EBSOLVER3D_PATH + " " + argument +
                          " >solver.out 2>solver.err";
    int raw = std::system(command.c_str());
    SolverRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = fileText(dir + "/solver.out");
    run.err = fileText(dir + "/solver.err");
    return run;
}

/// The example input with each key replaced once by its value.
std::string exampleWith(const std::string& example, const std::map<std::string, std::string>& replacements)
{
    std::string text = fileText(examplePath(example));
    for (const auto& [from, to] : replacements) {
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

/// The text up to its variables block, then the stop line.
std::string stoppedAfterVariables(const std::string& text)
{
    std::size_t end = text.find("VARIABLE_END\n");
    EXPECT_NE(end, std::string::npos);
    return text.substr(0, end) + "VARIABLE_END\n" + STOP_LINE + "\n";
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

/// Runs the program on the text, written as input.fvinput in the directory,
/// and checks that the input is unchanged afterwards.
SolverRun runText(const std::string& dir, const std::string& text)
{
    writeFile(dir + "/input.fvinput", text);
    SolverRun run = runSolver(dir, "input.fvinput");
    EXPECT_EQ(fileText(dir + "/input.fvinput"), text);
    return run;
}

TEST(BadInput, DistanceMapHeaderAnnouncingMoreSamplesThanTheFileHolds)
{
    // Nx = 1e9 overflowed the count of a layer; three counts of 2e9 overflow
    // even a 64-bit product. Either is compared with the file's size first.
    const std::string dir = testDirectory();
    struct {
        double nx;
        double ny;
        double nz;
        std::string announced;
    } table[] = {
        {1e9, 23, 23, "529000000000"},
        {2e9, 2e9, 2e9, "8e+27"},
        {23, 23, 1e9, "529000000000"},
    };
    const std::vector<double> samples(8, -1.0);
    for (const auto& row : table) {
        for (const char* map : {"cell.dmap", "ec.dmap"}) {
            writeDistanceMap(dir + "/" + map, {3, row.nx, row.ny, row.nz, 0.5, 0.5, 0.5, -0.5, -0.5, -0.5}, samples);
        }
        const std::string cellMap = fileText(dir + "/cell.dmap");
        SolverRun run = runText(dir, fileText(examplePath("distance_map/distance_map.fvinput")));
        EXPECT_EQ(run.err, "Exception : ChomboIF::readDistanceMap() - file 'cell.dmap': " + row.announced +
                               " samples are announced but the file holds only 8\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(fileText(dir + "/cell.dmap"), cellMap);
    }
}

TEST(BadInput, MeshSizeWhoseCellsCannotBeNumbered)
{
    const std::string dir = testDirectory();
    struct {
        std::map<std::string, std::string> replacements;
        std::string err;
    } table[] = {
        {{{"MESH_SIZE 16 8 8", "MESH_SIZE 16 8 2147483647"}},
         "Exception : the mesh size (16,8,2147483647) is too large: level 0 would have 2147483647 cells in one "
         "direction, at most 1073741824\n"},
        // Each level fits in one direction, the finest level's total does not.
        {{{"MESH_SIZE 16 8 8", "MESH_SIZE 2048 2048 1024"}},
         "Exception : the mesh size (2048,2048,1024) is too large: level 0 would have more than 2147483647 cells\n"},
        // The base level is small; a refined level is not.
        {{{"MESH_SIZE 16 8 8", "MESH_SIZE 16 8 8\nREFINEMENTS 2 1073741824 2"}},
         "Exception : the mesh size (16,8,8) is too large: level 1 would have 17179869184 cells in one direction, "
         "at most 1073741824\n"},
    };
    for (const auto& row : table) {
        SolverRun run = runText(dir, exampleWith("fast_buffer/fast_buffer.fvinput", row.replacements));
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out.find("Entry (ChomboScheduler::initializeGrids)"), std::string::npos);
    }
}

TEST(BadInput, FastSystemWithMoreUnknownsThanTheCompartmentHasVariables)
{
    const std::string dir = testDirectory();
    struct {
        std::string counts;
        std::string err;
    } table[] = {
        {"2147483647 2",
         "Exception : loadFeature(), FAST_SYSTEM_BEGIN in cyt: 2147483647 independent and 2 dependent variables are "
         "more than the 3 variables of the compartment\n"},
        {"2 2",
         "Exception : loadFeature(), FAST_SYSTEM_BEGIN in cyt: 2 independent and 2 dependent variables are more than "
         "the 3 variables of the compartment\n"},
        {"1 2147483647",
         "Exception : loadFeature(), FAST_SYSTEM_BEGIN in cyt: 1 independent and 2147483647 dependent variables are "
         "more than the 3 variables of the compartment\n"},
    };
    for (const auto& row : table) {
        SolverRun run = runText(dir, exampleWith("fast_buffer/fast_buffer.fvinput",
                                                 {{"FAST_SYSTEM_BEGIN 1 2", "FAST_SYSTEM_BEGIN " + row.counts}}));
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.status, 1);
    }
    // The example's own counts are read to the end.
    std::string text = fileText(examplePath("fast_buffer/fast_buffer.fvinput")) + STOP_LINE + "\n";
    EXPECT_EQ(runText(dir, text).err, STOPPED);
}

TEST(BadInput, RefinementTagsGrownFarBeyondTheDomainFillIt)
{
    // Grown by 100000 cells, the tagged cells cover the whole 16^3 base level:
    // the growth stops at the level's domain and the grid set-up goes on.
    const std::string dir = testDirectory();
    std::string text = stoppedAfterVariables(exampleWith(
        "cell_nucleus/cell_nucleus.fvinput",
        {{"MESH_SIZE 32 32 32", "MESH_SIZE 16 16 16"}, {"MAX_BOX_SIZE 16", "MAX_BOX_SIZE 8"},
         {"1 1 (z < 2.0)", "1 100000 (z < 2.0)"}}));
    SolverRun run = runText(dir, text);
    EXPECT_EQ(run.err.size() >= STOPPED.size() ? run.err.substr(run.err.size() - STOPPED.size()) : run.err, STOPPED);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(" Number of tagged points at level 0 is 4096\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Exit (ChomboScheduler::initializeGrids)\n"), std::string::npos);
}

TEST(BadInput, InputThatHoldsNoText)
{
    const std::string dir = testDirectory();
    writeFile(dir + "/empty.fvinput", "");
    writeFile(dir + "/blank.fvinput", "\n   \r\n# only a note\n\t\n");
    std::filesystem::create_directories(dir + "/folder.fvinput");
    struct {
        std::string argument;
        std::string err;
    } table[] = {
        {"empty.fvinput", "Exception : Solver input file fvinput is empty: empty.fvinput\n\n"},
        {"blank.fvinput", "Exception : Solver input file fvinput is empty: blank.fvinput\n\n"},
        {"folder.fvinput", "Exception : Solver input file fvinput is not a regular file: folder.fvinput\n\n"},
        {"/dev/null", "Exception : Solver input file fvinput is not a regular file: /dev/null\n\n"},
        {"/dev/zero", "Exception : Solver input file fvinput is not a regular file: /dev/zero\n\n"},
    };
    for (const auto& row : table) {
        SolverRun run = runSolver(dir, row.argument);
        EXPECT_EQ(run.err, row.err) << row.argument;
        EXPECT_EQ(run.status, 1) << row.argument;
        EXPECT_EQ(run.out.find("start solve"), std::string::npos) << row.argument;
    }
    EXPECT_EQ(fileText(dir + "/empty.fvinput"), "");
    EXPECT_EQ(fileText(dir + "/blank.fvinput"), "\n   \r\n# only a note\n\t\n");
}

TEST(BadInput, WordsThatAreNoNumberWhereANumberIsExpected)
{
    // Each was read as a number before: 1e309 as 1, 1..2 as 1, nan as the
    // line's default. Every one is refused, naming the keyword and the word.
    const std::string dir = testDirectory();
    struct {
        std::string from;
        std::string to;
        std::string err;
    } table[] = {
        {"MESH_SIZE 16 8 8", "MESH_SIZE 20 20 1e309",
         "loadChomboSpec(), MESH_SIZE: a whole number is expected, not '1e309'"},
        {"TIME_INTERVALS 1", "TIME_INTERVALS 1..2",
         "loadSimulationParameters(), TIME_INTERVALS: a whole number is expected, not '1..2'"},
        {"0.5 0.01 10", "0.5 0.01 10.5",
         "loadSimulationParameters(), TIME_INTERVALS: a whole number is expected, not '10.5'"},
        {"0.5 0.01 10", "0.5 inf 10",
         "loadSimulationParameters(), TIME_INTERVALS: a finite number is expected, not 'inf'"},
        {"DOMAIN_SIZE 4.0 2.0 2.0", "DOMAIN_SIZE 4.0 2.0nan 2.0",
         "loadChomboSpec(), DOMAIN_SIZE: a finite number is expected, not '2.0nan'"},
        {"DOMAIN_ORIGIN 0.0 0.0 0.0", "DOMAIN_ORIGIN 0.0 -1e400 0.0",
         "loadChomboSpec(), DOMAIN_ORIGIN: a finite number is expected, not '-1e400'"},
        {"CHOMBO_SPEC_END", "FILL_RATIO nan\nCHOMBO_SPEC_END",
         "loadChomboSpec(), FILL_RATIO: a finite number is expected, not 'nan'"},
        {"CHOMBO_SPEC_END", "SMALL_VOLFRAC_THRESHOLD inf\nCHOMBO_SPEC_END",
         "loadChomboSpec(), SMALL_VOLFRAC_THRESHOLD: a finite number is expected, not 'inf'"},
        {"CHOMBO_SPEC_END", "MAX_BOX_SIZE 8e1\nCHOMBO_SPEC_END",
         "loadChomboSpec(), MAX_BOX_SIZE: a whole number is expected, not '8e1'"},
        {"STORE_ENABLE 1", "STORE_ENABLE 1x",
         "loadSimulationParameters(), STORE_ENABLE: a whole number is expected, not '1x'"},
        {"FAST_SYSTEM_BEGIN 1 2", "FAST_SYSTEM_BEGIN 1 2.5",
         "loadFeature(), FAST_SYSTEM_BEGIN: a whole number is expected, not '2.5'"},
    };
    for (const auto& row : table) {
        SolverRun run = runText(dir, exampleWith("fast_buffer/fast_buffer.fvinput", {{row.from, row.to}}));
        EXPECT_EQ(run.err, "Exception : " + row.err + "\n") << row.to;
        EXPECT_EQ(run.status, 1) << row.to;
    }
}
} // namespace
