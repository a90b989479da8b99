#pragma once
// Helpers of the bad-input and fuzz tests: the fixture folder, the three
// programs, and runs bounded in time.

#include <string>
#include <vector>

#include "HybridTestSupport.h"

namespace hybridtest {

/// Path of a file of the fixture folder tests/hybrid/badinputs.
std::string fixture(const std::string& name);
std::string readtext(const std::string& path);
void writebytes(const std::string& path, const std::string& bytes);
/// hybridsde_adaptive, hybridsde_milstein and hybridsde_euler of this build.
std::vector<Program> allprograms();
/// The program's file name without its folder.
std::string programname(const std::string& program);
/// Runs a program, killed after `seconds`; status is the exit status, or 128
/// plus the signal number when a signal ended it (124 and 137: the time ran out).
/// `tag` names the output files, so that runs with distinct tags may run at once.
RunResult runlimited(const std::string& program, const std::vector<std::string>& args, int seconds = 20,
                     const std::string& tag = "limited");

}  // namespace hybridtest
