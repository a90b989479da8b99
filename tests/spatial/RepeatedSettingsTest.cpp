// Inputs that look unusual and still mean a model: settings and blocks given
// again, lists announced with no entries, jump-condition blocks of several
// lines. Each is given to the programs as a user would, and each runs, with
// the results of the input it was made from.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "ResultFiles.h"
#include "SpatialTestSupport.h"
#include "WholeRun.h"

namespace {
/// One input made from an example, by its name.
struct Variant {
    const char* name;
    std::string text;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

std::string variantName(const testing::TestParamInfo<Variant>& info) { return info.param.name; }

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// ---- the plane example, run to its end by ebsolver2d ----

const std::string DISC = "../ebsolver2d/cell_disc/cell_disc.fvinput";
const std::string JUMP_CYT = "FLUX cyt ((y > 5.0) * 0.3 * (Ca_ec_ec_membrane - Ca_cyt_cyt_membrane));\n";
const std::string JUMP_EC = "FLUX ec ((y > 5.0) * 0.3 * (Ca_cyt_cyt_membrane - Ca_ec_ec_membrane));\n";

std::vector<Variant> discVariants()
{
    const std::string disc = fileText(examplePath(DISC));
    auto with = [&](const std::vector<std::pair<std::string, std::string>>& replacements) {
        return replacedOnce(disc, replacements);
    };
    auto inSpec = [&](const std::string& lines) { return with({{"CHOMBO_SPEC_END", lines + "CHOMBO_SPEC_END"}}); };
    auto inParameters = [&](const std::string& lines) {
        return with({{"SIMULATION_PARAM_END", lines + "SIMULATION_PARAM_END"}});
    };
    const std::string cytBlock = section(disc, "COMPARTMENT_BEGIN cyt", "COMPARTMENT_END\n");
    const std::string ecBlock = section(disc, "COMPARTMENT_BEGIN ec", "COMPARTMENT_END\n");
    const std::string membraneBlock = section(disc, "MEMBRANE_BEGIN pm", "MEMBRANE_END\n");
    const std::string jumpBlock = section(disc, "JUMP_CONDITION_BEGIN Ca_cyt", "JUMP_CONDITION_END\n");
    const std::string ecJumpBlock = section(disc, "JUMP_CONDITION_BEGIN Ca_ec", "JUMP_CONDITION_END\n");
    const std::string specBlock = section(disc, "CHOMBO_SPEC_BEGIN", "CHOMBO_SPEC_END\n");
    const std::string postProcessingBlock = section(disc, "POST_PROCESSING_BLOCK_BEGIN", "POST_PROCESSING_BLOCK_END\n");
    const std::string modelParts = cytBlock + ecBlock + membraneBlock;
    const std::string bareMembrane = replacedOnce(membraneBlock, {{jumpBlock, ""}, {ecJumpBlock, ""}});
    auto atTheEnd = [&](const std::string& blocks) { return disc + blocks; };
    return {
        // Every FLUX or VALUE line adds a condition; the first one of a variable is the one used.
        {"JumpConditionOfTwoLines", with({{JUMP_CYT, JUMP_CYT + JUMP_EC}})},
        {"JumpConditionLineTwice", with({{JUMP_CYT, JUMP_CYT + JUMP_CYT}})},
        {"JumpConditionLaterLineOfAnotherRate", with({{JUMP_CYT, JUMP_CYT + "FLUX cyt 1000.0;\n"}})},
        {"JumpConditionBlockTwice", with({{jumpBlock, jumpBlock + "JUMP_CONDITION_BEGIN Ca_cyt\nFLUX cyt 5.0;\n"
                                                                  "JUMP_CONDITION_END\n"}})},
        // Simulation parameters: KEEP_EVERY is skipped; any other setting given again takes the later value.
        {"KeepEveryTwice", with({{"KEEP_EVERY 1\n", "KEEP_EVERY 1\nKEEP_EVERY 10\n"}})},
        {"KeepEveryThreeTimes", with({{"KEEP_EVERY 1\n", "KEEP_EVERY 1\nKEEP_EVERY\nKEEP_EVERY x y\n"}})},
        {"SolverTwice", inParameters("SOLVER CHOMBO_SEMIIMPLICIT_SOLVER\n")},
        {"BaseFileNameTwice", with({{"BASE_FILE_NAME output/SimID_2718_0_\n",
                                     "BASE_FILE_NAME output/other_\nBASE_FILE_NAME output/SimID_2718_0_\n"}})},
        {"PrimaryDataDirTwice", inParameters("PRIMARY_DATA_DIR elsewhere\n")},
        {"EndingTimeBeforeTheIntervals", with({{"TIME_INTERVALS 1\n", "ENDING_TIME 0.5\nTIME_INTERVALS 1\n"}})},
        {"EndingTimeTwice", inParameters("ENDING_TIME 0.5\nENDING_TIME 2.0\n")},
        {"StoreEnableTwice", inParameters("STORE_ENABLE 0\nSTORE_ENABLE 1\n")},
        {"IntervalListTwice", with({{"KEEP_EVERY 1\n", "KEEP_EVERY 1\nTIME_INTERVALS 1\n2.0 0.05 10\n"}})},
        {"IntervalListReplaced", with({{"TIME_INTERVALS 1\n", "TIME_INTERVALS 2\n1.0 0.5 1\n3.0 1.0 1\n"
                                                               "TIME_INTERVALS 1\n"}})},
        {"SimulationBlockTwice", with({{"SIMULATION_PARAM_END\n", "SIMULATION_PARAM_END\n" +
                                            section(disc, "SIMULATION_PARAM_BEGIN", "SIMULATION_PARAM_END\n")}})},
        {"EmptyIntervalListBeforeTheList", with({{"TIME_INTERVALS 1\n", "TIME_INTERVALS 0\nTIME_INTERVALS 1\n"}})},
        {"ParametersInTwoBlocks",
         with({{"KEEP_EVERY 1\n", "SIMULATION_PARAM_END\nSIMULATION_PARAM_BEGIN\nKEEP_EVERY 1\n"}})},
        {"MessagingBlockTwice", "JMS_PARAM_BEGIN\nJMS_QUEUE q\nJMS_PARAM_END\nJMS_PARAM_BEGIN\nJMS_PARAM_END\n" + disc},
        // A compartment or membrane block given again is read as such a block: a second
        // equation block of a variable replaces the first, conditions add to the earlier ones.
        {"CompartmentBlockEmptyFirst", with({{"COMPARTMENT_BEGIN ec", "COMPARTMENT_BEGIN ec\nCOMPARTMENT_END\n"
                                                                      "COMPARTMENT_BEGIN ec"}})},
        {"CompartmentBlockTwice", with({{cytBlock, cytBlock + cytBlock}})},
        {"CompartmentEquationReplaced",
         with({{cytBlock, replacedOnce(cytBlock, {{"INITIAL 0.1;", "INITIAL 7.0;"}}) + cytBlock}})},
        {"MembraneBlockTwice", with({{membraneBlock, membraneBlock + membraneBlock}})},
        {"ModelInTwoBlocks", with({{"FEATURE ec 1", "MODEL_END\nMODEL_BEGIN\nFEATURE ec 1"}})},
        // Lists of no entries add nothing; entries given again describe the same mesh.
        {"RefinementRegionsNegativeCount", inSpec("REFINEMENT_ROIS Volume -1\n")},
        {"RefinementRegionsZeroCount", inSpec("REFINEMENT_ROIS Membrane 0\n")},
        {"SubdomainsZeroCount", inSpec("SUBDOMAINS 0\n")},
        {"SubdomainsNegativeCountOfMaps", inSpec("SUBDOMAINS -2 distance\n")},
        {"SubdomainGivenAgain", inSpec("SUBDOMAINS 1\ncyt 0\nIF ((x - 5.0)^2 + (y - 5.0)^2 - 16.0);\n"
                                       "IN (((x - 5.0)^2 + (y - 5.0)^2) < 16.0);\n")},
        {"RefinementRegionGivenAgain", inSpec("REFINEMENT_ROIS Membrane 1\n1 1 (y > 5.0);\n")},
        {"MeshSettingGivenAgain", with({{"MAX_BOX_SIZE 16", "MAX_BOX_SIZE 8\nMAX_BOX_SIZE 16"}})},
        // The settings block given again before the variables block reads into the same settings;
        // a subdomain held already adds nothing, a refinement region given again tags the same cells.
        {"SettingsBlockTwice", with({{specBlock, specBlock + specBlock}})},
        {"SettingsBlockMovedAndGivenThreeTimes",
         with({{specBlock, ""}, {"VARIABLE_BEGIN", specBlock + specBlock + specBlock + "VARIABLE_BEGIN"}})},
        {"SettingsBlockOfOneSettingGivenAgain",
         with({{"CHOMBO_SPEC_END\n", "CHOMBO_SPEC_END\nCHOMBO_SPEC_BEGIN\nSMALL_VOLFRAC_THRESHOLD 0.01\n"
                                     "CHOMBO_SPEC_END\n"}})},
        {"SettingsBlockEmptyAfterwards", with({{"CHOMBO_SPEC_END\n", "CHOMBO_SPEC_END\nCHOMBO_SPEC_BEGIN\n"
                                                                     "CHOMBO_SPEC_END\n"}})},
        {"SettingsInThreeBlocks",
         with({{"MAX_BOX_SIZE 16\n", "CHOMBO_SPEC_END\nCHOMBO_SPEC_BEGIN\nMAX_BOX_SIZE 16\n"},
               {"VIEW_LEVEL 0\n", "CHOMBO_SPEC_END\n# the rest\nCHOMBO_SPEC_BEGIN\nVIEW_LEVEL 0\n"}})},
        // The post-processing block given again adds no second statistics generator.
        {"PostProcessingBlockTwice", with({{postProcessingBlock, postProcessingBlock + postProcessingBlock}})},
        {"PostProcessingBlockThreeTimesApart",
         postProcessingBlock + with({{postProcessingBlock, ""}}) + postProcessingBlock + postProcessingBlock},
        // Whole numbers written as whole reals, in every block that reads one.
        {"KeepEveryWrittenAsReal", with({{"2.0 0.05 10\n", "2.0 0.05 10.0\n"}})},
        {"CountsWrittenAsReals",
         with({{"TIME_INTERVALS 1\n", "TIME_INTERVALS 1.0\n"}, {"2.0 0.05 10\n", "2.0 0.05 1e1\n"},
               {"FEATURE cyt 0", "FEATURE cyt 0.0"}, {"FEATURE ec 1", "FEATURE ec 1.000"},
               {"DIMENSION 2", "DIMENSION 2.0"}, {"MESH_SIZE 40 40", "MESH_SIZE 40.0 40.0"},
               {"SUBDOMAINS 2", "SUBDOMAINS 2."}, {"cyt 0\nIF", "cyt 0.0\nIF"}, {"ec 1\nIF", "ec 10e-1\nIF"},
               {"MAX_BOX_SIZE 16", "MAX_BOX_SIZE 1.6e1"}, {"REFINEMENTS 2 2 2", "REFINEMENTS 2.0 2.0 2.0"},
               {"REFINEMENT_ROIS Membrane 1\n1 1 (y", "REFINEMENT_ROIS Membrane 1.0\n1.0 +1.0 (y"},
               {"VIEW_LEVEL 0", "VIEW_LEVEL 0.0"}})},
        {"StoreEnableWrittenAsReal", inParameters("STORE_ENABLE 1.0\n")},
        // The ratio of the finest level refines nothing, whatever it is.
        {"LastRatioBeyondTheMesh", with({{"REFINEMENTS 2 2 2", "REFINEMENTS 2 2 100000000"}})},
        {"LastRatioGreatestInt", with({{"REFINEMENTS 2 2 2", "REFINEMENTS 2 2 2147483647"}})},
        {"LastRatioZero", with({{"REFINEMENTS 2 2 2", "REFINEMENTS 2 2 0"}})},
        {"LastRatioLeastInt", with({{"REFINEMENTS 2 2 2", "REFINEMENTS 2 2 -2147483648"}})},
        {"LastRatioNoPowerOfTwo", with({{"REFINEMENTS 2 2 2", "REFINEMENTS 2 2 3"}})},
        {"LastRatioWrittenAsReal", with({{"REFINEMENTS 2 2 2", "REFINEMENTS 2 2 1e9"}})},
        // Compartment and membrane blocks sent again in full: the later equation blocks
        // replace the first, and the jump conditions come again after them.
        {"ModelPartsResent", atTheEnd(modelParts)},
        {"ModelPartsResentTwice", atTheEnd(modelParts + modelParts)},
        {"ModelPartsResentFirstWithoutJumpConditions", with({{membraneBlock, bareMembrane}}) + modelParts},
        {"CompartmentResentBeforeTheMembraneBlock", with({{membraneBlock, cytBlock + membraneBlock}}) + cytBlock +
                                                        membraneBlock},
        {"CompartmentResentWithTheJumpConditionOnly",
         atTheEnd(cytBlock + "MEMBRANE_BEGIN pm cyt ec\n" + jumpBlock + "MEMBRANE_END\n")},
        {"EquationResentInsideTheCompartment",
         atTheEnd("COMPARTMENT_BEGIN ec\n" + section(ecBlock, "EQUATION_BEGIN", "EQUATION_END\n") +
                  "COMPARTMENT_END\nMEMBRANE_BEGIN pm x y\n" + ecJumpBlock + "MEMBRANE_END\n")},
    };
}

/// The results of one run: the folder it ran in and the names of its result files.
struct DiscRun {
    std::string folder;
    std::vector<std::string> results;
};

/// The post-processing file of a run, in its folder.
const std::string POST_PROCESSING_FILE = "output/SimID_2718_0_.hdf5";

RunExpectation discExpectation()
{
    RunExpectation e;
    e.basePath = "output/SimID_2718_0_";
    return e;
}

/// Runs the text through ebsolver2d in a folder of its own and unpacks its results.
DiscRun runDisc(const std::string& name, const std::string& text, SolverRun& solver)
{
    std::string folder = std::filesystem::absolute("repeated_settings/" + name).string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/output");
    writeFile(folder + "/input.fvinput", text);
    solver = runSolver("input.fvinput", "cd '" + folder + "' &&", "", EBSOLVER2D_PATH);
    DiscRun run{folder, {}};
    if (solver.status == 0 && std::filesystem::exists(folder + "/" + discExpectation().basePath + "00.hdf5.zip")) {
        run.results = extractResults(folder, discExpectation(), folder + "/results");
    }
    return run;
}

/// The example's own run, made once by the first test that asks (the runs' streams are named after it).
struct DiscReference {
    DiscRun run;
    std::string out;
};
const DiscReference& discReference()
{
    static const DiscReference reference = [] {
        SolverRun solver;
        DiscRun run = runDisc("reference", fileText(examplePath(DISC)), solver);
        return DiscReference{run, solver.out};
    }();
    return reference;
}

class DiscVariants : public testing::TestWithParam<Variant> {};

TEST_P(DiscVariants, RunWithTheResultsOfTheExample)
{
    const DiscReference& reference = discReference();
    ASSERT_EQ(reference.run.results.size(), 5u) << "the example's own run";
    SolverRun solver;
    DiscRun run = runDisc(GetParam().name, GetParam().text, solver);
    EXPECT_EQ(solver.status, 0) << solver.err;
    EXPECT_EQ(solver.err, "Simulation Complete in Main() ... \n");
    EXPECT_EQ(markers(solver.out), markers(reference.out));
    ASSERT_EQ(run.results, reference.run.results);
    for (const std::string& result : run.results) {
        expectSameResultFile(reference.run.folder + "/results/" + result, run.folder + "/results/" + result);
    }
    expectSamePostProcessingFile(reference.run.folder + "/" + POST_PROCESSING_FILE, run.folder + "/" + POST_PROCESSING_FILE);
    std::filesystem::remove_all(run.folder);
}

INSTANTIATE_TEST_SUITE_P(RepeatedSettings, DiscVariants, testing::ValuesIn(discVariants()), variantName);

/// An input and the input it must run as, when that is not the example itself.
struct Pair {
    const char* name;
    std::string text;
    std::string control;
};

void PrintTo(const Pair& p, std::ostream* os) { *os << p.name; }

std::vector<Pair> discPairs()
{
    const std::string disc = fileText(examplePath(DISC));
    auto with = [&](const std::vector<std::pair<std::string, std::string>>& replacements) {
        return replacedOnce(disc, replacements);
    };
    auto secondBlock = [&](const std::string& lines) {
        return with({{"CHOMBO_SPEC_END\n", "CHOMBO_SPEC_END\nCHOMBO_SPEC_BEGIN\n" + lines + "CHOMBO_SPEC_END\n"}});
    };
    auto inFirstBlock = [&](const std::string& lines) { return with({{"CHOMBO_SPEC_END\n", lines + "CHOMBO_SPEC_END\n"}}); };
    const std::string lowerHalf = "REFINEMENT_ROIS Membrane 1\n1 1 (y < 5.0);\n";
    const std::string box = "MAX_BOX_SIZE 8\n";
    return {
        // A setting of a second settings block counts as it would in the first.
        {"BoxSizeInASecondSettingsBlock", secondBlock(box), inFirstBlock(box)},
        {"CoarserMeshInASecondSettingsBlock", secondBlock("MESH_SIZE 20.0 20.0\n"), inFirstBlock("MESH_SIZE 20 20\n")},
        // Refinement regions of a second block add to those of the first.
        {"RegionInASecondSettingsBlock", secondBlock(lowerHalf), inFirstBlock(lowerHalf)},
        // Whole reals give the counts they stand for, also where the example has others.
        {"KeepEveryOfFiveWrittenAsReal", with({{"2.0 0.05 10\n", "2.0 0.05 5.0\n"}}),
         with({{"2.0 0.05 10\n", "2.0 0.05 5\n"}})},
        {"IntervalsWrittenAsReals", with({{"TIME_INTERVALS 1\n2.0 0.05 10\n", "TIME_INTERVALS 2.0\n1.0 0.05 1e1\n2.0 0.1 5.\n"}}),
         with({{"TIME_INTERVALS 1\n2.0 0.05 10\n", "TIME_INTERVALS 2\n1.0 0.05 10\n2.0 0.1 5\n"}})},
    };
}

class DiscPairs : public testing::TestWithParam<Pair> {};

TEST_P(DiscPairs, RunWithTheResultsOfTheirControl)
{
    SolverRun controlSolver;
    DiscRun control = runDisc(std::string(GetParam().name) + "_control", GetParam().control, controlSolver);
    ASSERT_EQ(controlSolver.status, 0) << controlSolver.err;
    SolverRun solver;
    DiscRun run = runDisc(GetParam().name, GetParam().text, solver);
    EXPECT_EQ(solver.status, 0) << solver.err;
    EXPECT_EQ(solver.err, "Simulation Complete in Main() ... \n");
    EXPECT_EQ(markers(solver.out), markers(controlSolver.out));
    ASSERT_FALSE(control.results.empty());
    ASSERT_EQ(run.results, control.results);
    for (const std::string& result : run.results) {
        expectSameResultFile(control.folder + "/results/" + result, run.folder + "/results/" + result);
    }
    expectSamePostProcessingFile(control.folder + "/" + POST_PROCESSING_FILE, run.folder + "/" + POST_PROCESSING_FILE);
    std::filesystem::remove_all(run.folder);
    std::filesystem::remove_all(control.folder);
}

INSTANTIATE_TEST_SUITE_P(RepeatedSettings, DiscPairs, testing::ValuesIn(discPairs()),
                         [](const testing::TestParamInfo<Pair>& info) { return info.param.name; });

/// The files of a folder, each with its text.
std::map<std::string, std::string> folderFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().string()] = fileText(entry.path().string());
        }
    }
    return files;
}

TEST(RepeatedSettings, CompartmentResentWithoutItsJumpConditionIsRefusedBeforeAnythingIsWritten)
{
    // The cyt block given again after the membrane block, and no jump condition
    // after it: Ca_cyt would have none at pm. The text is refused when it has
    // been read, naming the variable, the compartment and the membrane; the
    // results of an earlier run stay, and nothing new is written.
    const std::string disc = fileText(examplePath(DISC));
    const std::string cytBlock = section(disc, "COMPARTMENT_BEGIN cyt", "COMPARTMENT_END\n");
    const std::string ecBlock = section(disc, "COMPARTMENT_BEGIN ec", "COMPARTMENT_END\n");
    const std::string membraneBlock = section(disc, "MEMBRANE_BEGIN pm", "MEMBRANE_END\n");
    const std::string ecJumpOnly = "MEMBRANE_BEGIN pm cyt ec\n" +
                                   section(disc, "JUMP_CONDITION_BEGIN Ca_ec", "JUMP_CONDITION_END\n") + "MEMBRANE_END\n";
    const std::string refusal =
        "Exception : createSimTool(), the equation block of the volume variable Ca_cyt in compartment cyt is given "
        "again after its jump condition at membrane pm, and no jump condition of Ca_cyt at pm follows it\n";
    struct {
        const char* name;
        std::string text;
    } table[] = {
        {"cyt after the membrane", disc + cytBlock},
        {"all blocks, the membrane first", disc + membraneBlock + cytBlock + ecBlock},
        {"the other variable's condition after it", disc + cytBlock + ecBlock + ecJumpOnly},
    };
    for (const auto& row : table) {
        // An earlier run's outputs, under the names this run would remove or write.
        SolverRun earlier;
        DiscRun before = runDisc("refused", disc, earlier);
        ASSERT_EQ(earlier.status, 0) << earlier.err;
        const std::map<std::string, std::string> files = folderFiles(before.folder + "/output");
        ASSERT_GE(files.size(), 4u);
        writeFile(before.folder + "/input.fvinput", row.text);
        SolverRun solver = runSolver("input.fvinput", "cd '" + before.folder + "' &&", "", EBSOLVER2D_PATH);
        EXPECT_EQ(solver.status, 1) << row.name;
        EXPECT_EQ(solver.err, refusal) << row.name;
        EXPECT_EQ(solver.out.find("cleanupLastRun"), std::string::npos) << row.name;
        EXPECT_EQ(folderFiles(before.folder + "/output"), files) << row.name;
    }
    std::filesystem::remove_all("repeated_settings/refused");
}

TEST(RepeatedSettings, LaterSettingsTakeTheirPlace)
{
    // Not only accepted: the later ending time, the later base name and the
    // later jump condition type of the other side are the ones that count.
    const std::string disc = fileText(examplePath(DISC));
    SolverRun solver;
    DiscRun shorter = runDisc("shorter", replacedOnce(disc, {{"SIMULATION_PARAM_END", "ENDING_TIME 1.0\nSIMULATION_PARAM_END"}}),
                              solver);
    EXPECT_EQ(solver.status, 0) << solver.err;
    // Steps of 0.05 to 1.0, outputs every 10: at 0, 0.5 and 1.0.
    EXPECT_EQ(shorter.results.size(), 3u);

    DiscRun renamed = runDisc("renamed", replacedOnce(disc, {{"BASE_FILE_NAME output/SimID_2718_0_\n",
                                                          "BASE_FILE_NAME output/SimID_2718_0_\n"
                                                          "BASE_FILE_NAME output/other_\n"}}),
                              solver);
    EXPECT_EQ(solver.status, 0) << solver.err;
    EXPECT_TRUE(std::filesystem::exists(renamed.folder + "/output/other_00.hdf5.zip"));
    EXPECT_FALSE(std::filesystem::exists(renamed.folder + "/output/SimID_2718_0_00.hdf5.zip"));
    std::filesystem::remove_all("repeated_settings");
}

// ---- the three-dimensional examples, read to their end by ebsolver3d ----

/// The reader's refusal of the line put at the end: the whole text before it was read.
const std::string STOP_LINE = "END_OF_READING";
const std::string STOPPED = "Exception : createSimTool(), encountered unknown token " + STOP_LINE + "\n\n";

std::vector<Variant> readVariants()
{
    const std::string fast = fileText(examplePath("fast_buffer/fast_buffer.fvinput"));
    const std::string shell = fileText(examplePath("spherical_shell/spherical_shell.fvinput"));
    const std::string fastRates = section(fast, "FAST_RATE_BEGIN", "FAST_RATE_END\n");
    const std::string fastSystem = section(fast, "FAST_SYSTEM_BEGIN", "FAST_SYSTEM_END\n");
    const std::string innerMembrane = section(shell, "MEMBRANE_BEGIN inner_membrane", "MEMBRANE_END\n");
    const std::string nucleusBlock = section(shell, "COMPARTMENT_BEGIN nuc", "COMPARTMENT_END\n");
    const std::string dependents = section(fast, "DEPENDENT_VARIALBES", "\n");
    const std::string shellSpec = section(shell, "CHOMBO_SPEC_BEGIN", "CHOMBO_SPEC_END\n");
    const std::string postProcessing = "POST_PROCESSING_BLOCK_BEGIN\nPOST_PROCESSING_BLOCK_END\n";
    auto repeated = [](const std::string& text, int count) {
        std::string copies;
        for (int i = 0; i < count; i++) {
            copies += text;
        }
        return copies;
    };
    // The refined example on a smaller mesh.
    const std::string refined = replacedOnce(fileText(examplePath("cell_nucleus/cell_nucleus.fvinput")),
                                         {{"MESH_SIZE 32 32 32", "MESH_SIZE 16 16 16"}, {"MAX_BOX_SIZE 16", "MAX_BOX_SIZE 8"}});
    return {
        {"FastRatesTwice", replacedOnce(fast, {{fastRates, fastRates + fastRates}})},
        {"DependentVariablesTwice", replacedOnce(fast, {{dependents, dependents + dependents}})},
        {"FastSystemTwice", replacedOnce(fast, {{fastSystem, fastSystem + fastSystem}})},
        {"MembraneBlockThreeTimes", replacedOnce(shell, {{innerMembrane, innerMembrane + innerMembrane + innerMembrane}})},
        {"CompartmentBlockTwice", replacedOnce(shell, {{nucleusBlock, nucleusBlock + nucleusBlock}})},
        {"SubdomainsZeroCount", replacedOnce(fast, {{"CHOMBO_SPEC_END", "SUBDOMAINS 0\nCHOMBO_SPEC_END"}})},
        // Settings of the refinement that give another mesh, not a wrong one.
        {"RegionGrownByNothing", replacedOnce(refined, {{"1 1 (z < 2.0)", "1 -2147483648 (z < 2.0)"}})},
        {"FillRatioAboveOne", replacedOnce(refined, {{"CHOMBO_SPEC_END", "FILL_RATIO 1.5\nCHOMBO_SPEC_END"}})},
        {"FillRatioZero", replacedOnce(refined, {{"CHOMBO_SPEC_END", "FILL_RATIO 0\nCHOMBO_SPEC_END"}})},
        {"RefinementRegionsNegativeCount", replacedOnce(shell, {{"CHOMBO_SPEC_END", "REFINEMENT_ROIS Volume -5\n"
                                                                                "CHOMBO_SPEC_END"}})},
        // The settings block 400 times: its subdomains are held once, and the grid set-up takes as long as for one.
        {"SettingsBlock400Times", replacedOnce(shell, {{shellSpec, repeated(shellSpec, 400)}})},
        {"PostProcessingBlockTwice", replacedOnce(fast, {{"MODEL_BEGIN", postProcessing + postProcessing + "MODEL_BEGIN"}})},
        {"ModelPartsResent", shell + nucleusBlock + section(shell, "COMPARTMENT_BEGIN lumen", "COMPARTMENT_END\n") +
                                 innerMembrane},
    };
}

class ReadVariants : public testing::TestWithParam<Variant> {};

TEST_P(ReadVariants, AreReadToTheEnd)
{
    std::string folder = std::string("repeated_settings_read_") + GetParam().name;
    std::filesystem::create_directories(folder);
    writeFile(folder + "/input.fvinput", GetParam().text + STOP_LINE + "\n");
    SolverRun solver = runSolver("input.fvinput", "cd '" + folder + "' &&");
    // The refusal of the stop line is the last line; notes of the kit may come before it.
    EXPECT_EQ(solver.err.size() >= STOPPED.size() ? solver.err.substr(solver.err.size() - STOPPED.size()) : solver.err,
              STOPPED);
    EXPECT_EQ(solver.status, 1);
    EXPECT_NE(solver.out.find("Exit (ChomboScheduler::initializeGrids)"), std::string::npos);
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(RepeatedSettings, ReadVariants, testing::ValuesIn(readVariants()), variantName);
} // namespace
