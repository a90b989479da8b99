// Inputs that are damaged or absurd, given to the program as a user would:
// each ends in one clear failure report and exit status 1, within seconds,
// and leaves every input file as it was.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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
    return replacedOnce(fileText(examplePath(example)), {replacements.begin(), replacements.end()});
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
        {"CHOMBO_SPEC_END", "MAX_BOX_SIZE 8.25e1\nCHOMBO_SPEC_END",
         "loadChomboSpec(), MAX_BOX_SIZE: a whole number is expected, not '8.25e1'"},
        {"MESH_SIZE 16 8 8", "MESH_SIZE 16 8 1e99",
         "loadChomboSpec(), MESH_SIZE: a whole number is expected, not '1e99'"},
        {"0.5 0.01 10", "0.5 0.01 10.000001",
         "loadSimulationParameters(), TIME_INTERVALS: a whole number is expected, not '10.000001'"},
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
/// The text with the whole block from begin up to and including its end line given count times in its place.
std::string repeatedBlock(const std::string& text, const std::string& begin, const std::string& end, int count)
{
    std::size_t from = text.find(begin);
    std::size_t to = text.find(end, from);
    EXPECT_NE(to, std::string::npos) << begin;
    if (from == std::string::npos || to == std::string::npos) {
        return text;
    }
    to += end.size();
    std::string block = text.substr(from, to - from);
    std::string copies;
    for (int i = 0; i < count; i++) {
        copies += block;
    }
    return text.substr(0, from) + copies + text.substr(to);
}

struct ReaderCase {
    const char* name;
    std::string text;
    std::string err;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReaderCase> readerCases()
{
    const std::string fast = "fast_buffer/fast_buffer.fvinput";
    const std::string shell = "spherical_shell/spherical_shell.fvinput";
    const std::string shellText = fileText(examplePath(shell));
    auto with = [&](const std::string& example, const std::string& from, const std::string& to) {
        return exampleWith(example, {{from, to}});
    };
    auto spec = [&](const std::string& line) { return with(fast, "CHOMBO_SPEC_END", line + "\nCHOMBO_SPEC_END"); };
    const std::string where = "loadChomboSpec(), ";
    return {
        // A domain boundary condition hands its expression t, x, y and z only.
        {"BoundaryNamingAVariable", with(fast, "BOUNDARY_XM 0.5;", "BOUNDARY_XM (Ca + 1);"),
         "FVSolver::loadEquation(), BOUNDARY_XM of variable Ca names Ca: a domain boundary condition may use only t, "
         "x, y and z"},
        {"BoundaryNamingAnotherVariable", with(fast, "BOUNDARY_ZP 0.0;", "BOUNDARY_ZP 0.1 * t + CaB * x;"),
         "FVSolver::loadEquation(), BOUNDARY_ZP of variable Ca names CaB: a domain boundary condition may use only "
         "t, x, y and z"},
        {"BoundaryNamingAParameter", with(fast, "BOUNDARY_YP 0.0;", "BOUNDARY_YP k * sin(t);"),
         "FVSolver::loadEquation(), BOUNDARY_YP of variable Ca names k: a domain boundary condition may use only t, "
         "x, y and z"},
        // Blocks, lists and names whose repetition has no meaning or would give a wrong run
        // (repetitions that have one run: RepeatedSettingsTest.cpp).
        {"SpecBlockAfterTheVariables",
         with(fast, "VARIABLE_END\n", "VARIABLE_END\n" + section(fileText(examplePath(fast)), "CHOMBO_SPEC_BEGIN",
                                                                 "CHOMBO_SPEC_END\n")),
         "loadChomboSpec(), the CHOMBO_SPEC block comes before the variables block"},
        {"VariablesBlockTwice", with(fast, "VARIABLE_END\n", "VARIABLE_END\nVARIABLE_BEGIN\nVARIABLE_END\n"),
         "loadSimulation(), the variables block may be given only once"},
        {"ModelBlockAfterTheVariables", with(fast, "VARIABLE_END\n", "VARIABLE_END\nMODEL_BEGIN\nMODEL_END\n"),
         "loadModel(), the model block comes before the variables block"},
        // A feature has one condition type at a membrane, for the conditions of all its variables.
        {"JumpConditionLinesOfBothTypes",
         with(shell, "FLUX nuc (0.001 * Ca_lumen_lumen_membrane);\n", "FLUX nuc 1;\nVALUE nuc 2;\n"),
         "loadJumpCondition(), VALUE of Ca_nuc names nuc, whose condition at inner_membrane is a flux condition "
         "already"},
        {"JumpConditionBlockOfTheOtherType",
         with(shell, "FLUX nuc (0.001 * Ca_lumen_lumen_membrane);\nJUMP_CONDITION_END\n",
              "FLUX nuc (0.001 * Ca_lumen_lumen_membrane);\nJUMP_CONDITION_END\nJUMP_CONDITION_BEGIN Ca_nuc\n"
              "VALUE nuc 1;\nJUMP_CONDITION_END\n"),
         "loadJumpCondition(), VALUE of Ca_nuc names nuc, whose condition at inner_membrane is a flux condition "
         "already"},
        // A second equation block of a variable starts it anew, without the conditions given before it:
        // a membrane where none is given again after it would leave the variable without one.
        {"EquationBlockAfterTheJumpConditions",
         shellText + "COMPARTMENT_BEGIN nuc\n" + section(shellText, "EQUATION_BEGIN Ca_nuc", "EQUATION_END\n") +
             "COMPARTMENT_END\n",
         "createSimTool(), the equation block of the volume variable Ca_nuc in compartment nuc is given again after "
         "its jump condition at membrane inner_membrane, and no jump condition of Ca_nuc at inner_membrane follows "
         "it"},
        {"ModelBlockTwice", repeatedBlock(fileText(examplePath(fast)), "MODEL_BEGIN", "MODEL_END\n", 2),
         "loadModel(), FEATURE cyt may be given only once"},
        {"FastSystemVariableTwice", with(fast, "INDEPENDENT_VARIALBES CaB", "INDEPENDENT_VARIALBES B"),
         "loadFastSystem(), the variable B may be given only once"},
        {"FastDependenciesForOtherDependents",
         with(fast, "JACOBIAN_BEGIN", "DEPENDENT_VARIALBES B Ca\nJACOBIAN_BEGIN"),
         "loadFastSystem(), DEPENDENT_VARIALBES: the fast dependencies were read for other dependent variables; "
         "they would be given to the wrong ones"},
        {"PseudoConstantTwice", with(fast, "K_B (B + CaB);", "K_Ca (B + CaB);"),
         "loadPseudoConstants(), the pseudo constant K_Ca may be given only once"},
        {"FeatureNameTwice", with(fast, "MODEL_END", "FEATURE cyt 1\nMODEL_END"),
         "loadModel(), FEATURE cyt may be given only once"},
        {"MembraneNameTwice", with(shell, "MODEL_END", "MEMBRANE inner_membrane nuc lumen\nMODEL_END"),
         "loadModel(), MEMBRANE inner_membrane may be given only once"},
        {"MembraneBetweenAFeatureAndItself", with(fast, "MODEL_END", "MEMBRANE pm cyt cyt\nMODEL_END"),
         "loadModel(), MEMBRANE pm: a membrane lies between two different features, not 'cyt' and 'cyt'"},
        {"VariableNameTwice", with(fast, "VOLUME_ODE CaB cyt", "VOLUME_ODE CaB cyt\nVOLUME_ODE B cyt"),
         "loadSimulation(), the variable B may be given only once"},
        {"VariableNamedAfterACoordinate", with(fast, "VOLUME_ODE CaB cyt", "VOLUME_ODE CaB cyt\nVOLUME_ODE y cyt"),
         "loadSimulation(), the variable name y is the name of time or of a coordinate"},
        // Counts, sizes and ratios out of their range.
        {"PhaseTwo", with(fast, "cyt 0\nIF", "cyt 2\nIF"),
         where + "SUBDOMAINS cyt: 2 is out of range, the phase is 0 or 1"},
        {"RegionLevelZero", spec("REFINEMENT_ROIS Volume 1\n0 1 1;"),
         where + "REFINEMENT_ROIS: 0 is out of range, the first refined level is 1"},
        {"NoCellsPerBox", spec("MAX_BOX_SIZE 0"),
         where + "MAX_BOX_SIZE: 0 is out of range, a box holds at least one cell per direction"},
        {"ZeroTolerance", spec("RELATIVE_TOLERANCE 0"),
         where + "RELATIVE_TOLERANCE: 0 is out of range, a relative tolerance lies between 0 and 1"},
        {"DimensionFour", with(fast, "DIMENSION 3", "DIMENSION 4"),
         where + "DIMENSION: 4 is out of range, the dimension is 2 or 3"},
        {"BoxBeyondTheDoubles",
         exampleWith(fast, {{"DOMAIN_ORIGIN 0.0 0.0 0.0", "DOMAIN_ORIGIN 0.0 1e308 0.0"},
                            {"DOMAIN_SIZE 4.0 2.0 2.0", "DOMAIN_SIZE 4.0 1e308 2.0"}}),
         where + "DOMAIN_SIZE: the domain size (4,1e+308,2) with the origin (0,1e+308,0) and the mesh size (16,8,8) "
                 "gives no finite box of cells with a positive volume"},
        {"CellsOfNoSize", with(fast, "DOMAIN_SIZE 4.0 2.0 2.0", "DOMAIN_SIZE 4.0 2.0 1e-306"),
         where + "DOMAIN_SIZE: the domain size (4,2,1e-306) with the origin (0,0,0) and the mesh size (16,8,8) gives "
                 "no finite box of cells with a positive volume"},
    };
}

class ReaderClasses : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderClasses, EndWithAMessageNamingTheField)
{
    const std::string dir = testDirectory();
    SolverRun run = runText(dir, GetParam().text);
    // The refusal is the last line; notes of the kit may come before it.
    const std::string expected = "Exception : " + GetParam().err + "\n";
    EXPECT_EQ(run.err.size() >= expected.size() ? run.err.substr(run.err.size() - expected.size()) : run.err,
              expected);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("start solve"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BadInput, ReaderClasses, testing::ValuesIn(readerCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });
TEST(BadInput, DistanceMapsHoldFiniteSamplesAndNothingAfterThem)
{
    // The example's maps with one sample or the file's end damaged: each is
    // refused while the map is read, before the mesh is built.
    const std::string dir = testDirectory();
    const std::string text = fileText(examplePath("distance_map/distance_map.fvinput"));
    auto bigEndian = [](double value) {
        unsigned char bytes[8];
        std::memcpy(bytes, &value, 8);
        std::string out;
        for (int b = 7; b >= 0; b--) {
            out += static_cast<char>(bytes[b]);
        }
        return out;
    };
    const std::size_t sample4074 = 80 + 8 * 4074;
    struct {
        const char* name;
        std::function<void(std::string&)> damage;
        std::string why;
    } table[] = {
        {"-inf", [&](std::string& map) { map.replace(sample4074, 8, bigEndian(-INFINITY)); },
         "sample 4074 (i 3, j 16, k 7) is -inf, not a finite distance"},
        {"+inf", [&](std::string& map) { map.replace(sample4074, 8, bigEndian(INFINITY)); },
         "sample 4074 (i 3, j 16, k 7) is inf, not a finite distance"},
        {"nan", [&](std::string& map) { map.replace(80, 8, bigEndian(NAN)); },
         "sample 0 (i 0, j 0, k 0) is nan, not a finite distance"},
        {"junk", [](std::string& map) { map += std::string(40, 'x'); },
         "the file holds 40 bytes after the last of its 12167 samples"},
        {"stray bytes", [](std::string& map) { map += "abc"; },
         "the file holds 3 bytes after the last of its 12167 samples"},
        {"half a count", [&](std::string& map) { map.replace(8, 8, bigEndian(22.5)); },
         "every sample count must be a whole number"},
        {"dimension between", [&](std::string& map) { map.replace(0, 8, bigEndian(2.5)); },
         "the dimension must be 2 or 3"},
        {"range beyond the doubles", [&](std::string& map) { map.replace(32, 8, bigEndian(1e307)); },
         "the samples must cover a finite range"},
        {"header cut short", [](std::string& map) { map.resize(50); },
         "the header takes 80 bytes but the file holds only 50"},
    };
    for (const auto& row : table) {
        writeExampleDistanceMaps(dir);
        std::string map = fileText(dir + "/ec.dmap");
        row.damage(map);
        writeFile(dir + "/ec.dmap", map);
        SolverRun run = runText(dir, text);
        EXPECT_EQ(run.err, "Exception : ChomboIF::readDistanceMap() - file 'ec.dmap': " + row.why + "\n") << row.name;
        EXPECT_EQ(run.status, 1) << row.name;
        EXPECT_EQ(run.out.find("Entry (ChomboScheduler::initializeGrids)"), std::string::npos) << row.name;
        EXPECT_EQ(fileText(dir + "/ec.dmap"), map) << row.name;
    }
    // The undamaged maps are read and the run reaches its grid set-up.
    writeExampleDistanceMaps(dir);
    SolverRun run = runText(dir, stoppedAfterVariables(text));
    EXPECT_EQ(run.err.size() >= STOPPED.size() ? run.err.substr(run.err.size() - STOPPED.size()) : run.err, STOPPED);
}

TEST(BadInput, BoundaryExpressionsOfTimeAndPlaceAreRead)
{
    // Every symbol a domain boundary condition hands over, and functions of them.
    const std::string dir = testDirectory();
    std::string text = exampleWith("fast_buffer/fast_buffer.fvinput",
                                   {{"BOUNDARY_XM 0.5;", "BOUNDARY_XM 0.5 + 0.1 * sin(t) * x * y * z;"},
                                    {"BOUNDARY_ZP 0.0;", "BOUNDARY_ZP exp(-t) * (x > 1);"}});
    SolverRun run = runText(dir, text + STOP_LINE + "\n");
    EXPECT_EQ(run.err, STOPPED);
}
} // namespace
