#pragma once
/// Start-up, command line and run loop shared by the Veltrane programs; each
/// program supplies its parameter list, help text and banner.

#include <string>
#include <vector>

namespace veltrane {

/// What distinguishes the start-up of one program.
struct StartupVariant {
    const char* programTitle;              ///< identification line
    std::vector<std::string> helpLines;    ///< help text after the "Program Name: " line
    bool adaptive;                         ///< takes SDE_Tolerance, prints banner, warning and echo
    double defaultSdeDt;
    std::vector<std::string> bannerLines;  ///< printed after the header is read (adaptive only)
};

/// Fixed texts of the start-up.
extern const char* const MSG_STOPPING;
extern const char* const MSG_BAD_SEED;
extern const char* const MSG_PROPAGATOR_ERROR;
extern const char* const MSG_OVERWRITE;

/// Help text of the adaptive or the fixed-step programs, the lines after
/// "Program Name: ".
std::vector<std::string> helptext(bool adaptive);

/// Reads the command line: the numbers into CLParameters (six, numbered
/// from 1), count = how many (-1 for an empty command line).
void parsecla(int argc, char** argv, int& count, std::vector<double>& CLParameters);
/// Value of a numeric argument; false when the text is not a number.
bool parsenumber(const std::string& text, double& value);
/// Frees the per-model arrays and the seed.
void final_datainput();
/// Sets flush-to-zero and denormals-are-zero mode.
void setfloatingpointmode();
/// The whole run of a Veltrane program; returns the exit status.
int veltrane_main(int argc, char** argv, const StartupVariant& variant);

}  // namespace veltrane
