// Every bundled example input run from end to end through the program's
// command line, and everything it leaves checked against the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ResultFiles.h"
#include "SpatialTestSupport.h"
#include "WholeRun.h"

namespace {
// The name also selects the input file, the working folder and the test instance name.
struct Example {
    std::string name;
    RunExpectation expectation;
};

// gtest prints a parameter through PrintTo, so a failure shows only the example name instead of
// the raw bytes of the struct.
void PrintTo(const Example& e, std::ostream* os) { *os << e.name; }

std::vector<Example> examples()
{
    std::vector<Example> list;
    {
        RunExpectation e;
        e.intervals = {{0.5, 0.05, 5}, {2.0, 0.25, 2}};
        e.basePath = "output/SimID_4711_0_";
        e.variables = {{"Ca_cyt", "cyt", false},
                       {"B_cyt", "cyt", false},
                       {"CaB_cyt", "cyt", false},
                       {"Ca_nuc", "nuc", false},
                       {"R_env", "nuclear_envelope", true}};
        e.features = {"nuc", "cyt"};
        e.membranes = true;
        e.postProcessing = true;
        e.sphereRadius = 3.0;
        e.sphereTolerance = 0.02;
        list.push_back({"cell_nucleus", e});
    }
    {
        RunExpectation e;
        e.intervals = {{0.5, 0.01, 10}};
        e.basePath = "fast_buffer";
        e.variables = {{"Ca", "cyt", false, 1.0}, {"B", "cyt", false}, {"CaB", "cyt", false}};
        e.features = {"cyt"};
        list.push_back({"fast_buffer", e});
    }
    {
        RunExpectation e;
        e.intervals = {{1.0, 0.1, 5}};
        e.basePath = "output/spherical_shell_";
        e.variables = {{"Ca_cyt", "cyt", false}, {"Ca_lumen", "lumen", false}, {"Ca_nuc", "nuc", false}};
        e.features = {"lumen", "nuc", "cyt"};
        e.membranes = true;
        list.push_back({"spherical_shell", e});
    }
    {
        RunExpectation e;
        e.intervals = {{1.0, 0.1, 5}};
        e.storing = false;
        e.basePath = "dmap_run";
        list.push_back({"distance_map", e});
    }
    return list;
}

class ExampleInputs : public testing::TestWithParam<Example> {};

TEST_P(ExampleInputs, RunFromEndToEnd)
{
    const Example& example = GetParam();
    // Each example writes into a folder of its own, with the "output" subfolder some of them name.
    std::string folder = "example_" + example.name;
    // Removing and recreating the folder keeps files from an earlier run from being checked again.
    std::system(("rm -rf " + folder + " && mkdir -p " + folder + "/output").c_str());
    if (example.name == "distance_map") {
        // Only this example needs distance maps written into its folder before the solver starts.
        writeExampleDistanceMaps(folder);
    }
    std::string input = examplePath(example.name + "/" + example.name + ".fvinput");
    // The command first changes into the folder, so relative base paths such as
    // "output/SimID_4711_0_" resolve inside it. The input path is quoted because it comes from
    // examplePath.
    SolverRun run = runSolver("'" + input + "'", "cd " + folder + " &&");
    // The grid set-up runs inside the variables block, before the run starts.
    std::size_t gridEnd = run.out.find("Exit (ChomboScheduler::initializeGrids)\n");
    // The test stops here when grid set-up never finished and prints the solver's stderr, since
    // the later checks measure positions against gridEnd.
    ASSERT_NE(gridEnd, std::string::npos) << run.err;
    EXPECT_GT(run.out.find("start solve\npreprocessing finished\n"), gridEnd);
    checkWholeRun(folder, run, example.expectation);
    EXPECT_NE(run.out.find("end solve\n"), std::string::npos);
}

// The name generator gives each instance its example name, such as fast_buffer. gtest requires
// such names to hold only letters, digits and underscores, which every name here does.
INSTANTIATE_TEST_SUITE_P(Program, ExampleInputs, testing::ValuesIn(examples()),
                         [](const testing::TestParamInfo<Example>& info) { return info.param.name; });
} // namespace
