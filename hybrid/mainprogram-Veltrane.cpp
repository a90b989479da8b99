// hybridsde_adaptive: the Veltrane hybrid jump/SDE simulator with the
// adaptive Milstein integrator. Usage: see the help text (run without
// arguments) and the project's README.
#include "runloop.h"

namespace {
const char* const TITLE = "Veltrane: hybrid jump/SDE stochastic simulator";
const char* const ADDRESS = "See the Korvel project's README for documentation.";

veltrane::StartupVariant adaptivestartup()
{
    veltrane::StartupVariant v;
    v.programTitle = "Veltrane hybridsde_adaptive (source: hybrid/mainprogram-Veltrane.cpp, revision 1)";
    v.adaptive = true;
    v.defaultSdeDt = 1.0e9;
    v.helpLines = veltrane::helptext(true);
    v.bannerLines = {
        TITLE,
        ADDRESS,
        "",
        "Algorithm: hybrid jump/continuous Markov stochastic method (Veltrane hybrid)",
        "System: Homogeneous Bio/Chemical Reaction systems",
        "",
        "SDE Numerical Integrator: Milstein method (1st order strong accuracy)",
        "Time Stepping: Adaptive",
        "",
    };
    return v;
}
}  // namespace

int main(int argc, char** argv)
{
    return veltrane::veltrane_main(argc, argv, adaptivestartup());
}
