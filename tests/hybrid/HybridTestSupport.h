#pragma once
// Helpers of the Veltrane tests: model files written as CDL text and turned
// into netCDF by ncgen, runs of the program through its command line, and
// reads of the results through the netCDF library.

#include <ostream>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace hybridtest {

/// A program of this build as a test parameter: its path, printed (in the
/// tests' names) by its file name.
struct Program {
    std::string path;
    operator const std::string&() const { return path; }
};
inline void PrintTo(const Program& p, std::ostream* os)
{
    *os << p.path.substr(p.path.find_last_of('/') + 1);
}

/// One reaction of a test model; lists hold species numbers from 1.
struct Reaction {
    int law = 2;
    std::vector<double> constants;  ///< up to six
    std::vector<int> deps;
    std::vector<std::pair<int, int>> stoich;  ///< (species, coefficient)
    int optional = 0;
};

/// One timed perturbation: kind 0 (rate constant) or 1 (species).
struct Perturbation {
    int kind = 1;
    int target = 1;
    int constant = 1;
    double time = 0.0;
    double value = 0.0;
};

/// A single-network model (ExpType 1, or 2/3 with several initial states and
/// constant sets) written as CDL.
struct Model {
    int expType = 1;
    int trials = 10;
    double tstart = 0.0, tend = 1.0, savetime = 0.1;
    double volume = 1e-15;
    double growthMinutes = 0.0, growthSdMinutes = 0.0;
    std::vector<int> initial;               ///< model 1's initial counts
    std::vector<std::vector<int>> moreInitial;  ///< models 2.. (types 2, 3)
    std::vector<int> split;                 ///< empty: none split
    std::vector<int> save;                  ///< empty: variable omitted
    std::vector<Reaction> reactions;
    std::vector<Perturbation> perturbations;
    int depListDim = 6;                     ///< length of NumMaxDepList
    bool withExpType = true;
    int lastTrial = -1;                     ///< -1: variable omitted
    std::string extraDimensions, extraVariables, extraData;
};

std::string cdl(const Model& model);
/// A reaction with its law, constants, dependency list and changes.
Reaction rx(int law, std::vector<double> constants, std::vector<int> deps, std::vector<std::pair<int, int>> stoich);
/// A <-> B, both first order at rate 1 per molecule.
Model isomerisation(int trials, double tend, double savetime, int a0, int b0);
/// Writes the model into a fresh file of the test's temporary folder.
std::string makefile(const Model& model, const std::string& name);
/// Writes CDL text to <path>.cdl and makes the netCDF file with ncgen, of
/// the given ncgen kind ("classic", "nc4", "cdf5", ...).
void ncgen(const std::string& cdltext, const std::string& path, const std::string& kind = "classic");
/// A fresh path in the test's temporary folder.
std::string temppath(const std::string& name);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> lines() const;  ///< stdout lines
};
/// Runs a program with the arguments (no shell quoting is needed for plain words).
RunResult run(const std::string& program, const std::vector<std::string>& args);

/// State of a result file, flattened in file order, and its shape.
struct StateData {
    std::vector<size_t> shape;
    std::vector<double> values;
    double at(size_t trial, size_t timepoint, size_t species, size_t model = 0) const;
};
StateData readstate(const std::string& path);
std::vector<double> readdoubles(const std::string& path, const char* var);
bool hasattribute(const std::string& path, const char* name, int* value = nullptr);
/// Makes a finished result file look interrupted after `lastTrial` trials:
/// removes Data_Written and adds LastTrial.
void markinterrupted(const std::string& path, int lastTrial);
std::string ncdump(const std::string& path, const std::string& options);

/// Sample mean and unbiased variance.
void meanvar(const std::vector<double>& x, double& mean, double& var);

}  // namespace hybridtest
