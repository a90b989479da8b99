/*
 * Maps optimiser status codes to fixed texts and prints an estimation result. show writes the best
 * run first. For each profile it then writes a separator line, the profile's index and name, and
 * every run in it. Each run is printed as name = value lines, followed by the objective value,
 * evaluation count and message; standard output is flushed at the end.
 */
#include "OptResultSet.h"

#include <iostream>

namespace {

// Position k holds the text of status value k, so the order must follow OptSolverStatus from 0 to
// 11.
const char* const STATUS_TEXTS[] = {
    "normalTermination",       // 0
    "nonfeasibleLinear",       // 1
    "nonfeasibleNonlinear",    // 2
    "noSolutionIterations",    // 3
    "unknown",                 // 4: line-search failure has no text of its own
    "failedConstructingD0",    // 5
    "failedConstructingD1",    // 6
    "failedInconsistentInput", // 7
    "failedIteratesStalled",   // 8
    "failedPenaltyTooLarge",   // 9
    "failed",                  // 10
    "stoppedByUser",           // 11
};
constexpr int NUM_STATUS_TEXTS = sizeof(STATUS_TEXTS) / sizeof(STATUS_TEXTS[0]);

void showRun(const std::vector<std::string>& names, const OptRunResultSet& run) {
  for (size_t k = 0; k < run.runValues.size(); k++) {
    // Every producer gives one value per name; guard anyway so a malformed
    // run cannot read past the name list.
    const std::string& name = k < names.size() ? names[k] : std::string();
    // A value with no matching name is printed with an empty name.
    std::cout << name << " = " << run.runValues[k] << std::endl;
  }
  std::cout << "objective function value = " << run.objectiveFunctionValue << std::endl;
  std::cout << "num of objective function evaluations = " << run.numObjFuncEvals << std::endl;
  std::cout << "status message: " << run.statusMessage << std::endl;
}

}  // namespace

const char* optSolverStatusText(OptSolverStatus status) {
  int value = static_cast<int>(status);
  // unknown (-1) and any value above 11 fall outside the table and read "unknown", as line-search
  // failure does.
  if (value < 0 || value >= NUM_STATUS_TEXTS) {
    return "unknown";
  }
  return STATUS_TEXTS[value];
}

OptResultSet::OptResultSet() = default;

OptResultSet::~OptResultSet() = default;

void OptResultSet::show() {
  showRun(parameterNameList, bestRun);
  for (const ProfileDistribution& profile : profileList) {
    std::cout << "-----------------------------------------" << std::endl;
    std::cout << "fixedIndex = " << profile.fixedIndex << std::endl;
    std::cout << "fixedParameterName = " << profile.fixedParameterName << std::endl;
    for (const OptRunResultSet& run : profile.runList) {
      showRun(parameterNameList, run);
    }
  }
  std::cout.flush();
}
