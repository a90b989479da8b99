#pragma once
// A whole run of ebsolver3d through its command line, and the checks of
// everything it leaves: status markers, completion line, mesh file, archived
// result files, log and post-processing file.
#include <limits>
#include <string>
#include <vector>

struct SolverRun {
    int status;
    std::string out;
    std::string err;
};

/// Runs the solver program (ebsolver3d unless another is named) with the arguments; its exit status and streams.
/// The streams go to files named after the current test (and the tag), so tests may run side by side.
SolverRun runSolver(const std::string& arguments, const std::string& environment = "", const std::string& tag = "",
                    const std::string& program = EBSOLVER3D_PATH);

/// What a run of an input must leave behind.
struct RunExpectation {
    struct Interval {
        double end;
        double dt;
        int keepEvery;
    };
    struct Variable {
        std::string name;      ///< dataset name
        std::string structure; ///< feature or membrane
        bool membrane;
        /// The constant exact solution the input gives, or NaN when it gives none.
        double exact = std::numeric_limits<double>::quiet_NaN();
    };
    std::vector<Interval> intervals;   ///< from time 0
    bool storing = true;
    std::string basePath;              ///< relative to the run's folder, e.g. "output/run_"
    std::vector<Variable> variables;   ///< in the input's order
    std::vector<std::string> features; ///< the subdomains' features, in the geometry's order
    bool membranes = false;
    bool postProcessing = false;
    /// The radius of the spherical membrane, when the model has one (0: none).
    double sphereRadius = 0;
    /// Relative tolerance of the membrane's area against the sphere's.
    double sphereTolerance = 0.05;
};

/// One output the time loop must write.
struct ExpectedOutput {
    int iteration;
    double time;
};

/// The outputs of the expectation's time intervals, and the markers the run must print, in order.
std::vector<ExpectedOutput> expectedOutputs(const RunExpectation& e);
std::vector<std::string> expectedMarkers(const RunExpectation& e);

/// The status markers "[[[...]]]" of a standard output text, in order.
std::vector<std::string> markers(const std::string& out);

/// Checks a finished run in the folder against the expectation (gtest failures).
void checkWholeRun(const std::string& folder, const SolverRun& run, const RunExpectation& e);

/// Extracts every result file of the run's first archive into a folder; the names in output order.
std::vector<std::string> extractResults(const std::string& folder, const RunExpectation& e, const std::string& into);

/// Compares two result files dataset by dataset and attribute by attribute (numbers exactly).
void expectSameResultFile(const std::string& expected, const std::string& actual);

/// Compares two post-processing files: the output times, every dataset of every generator's group and the
/// group's component names and units (numbers exactly).
void expectSamePostProcessingFile(const std::string& expected, const std::string& actual);
