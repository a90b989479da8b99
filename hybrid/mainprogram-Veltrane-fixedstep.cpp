// hybridsde_milstein and hybridsde_euler: the Veltrane hybrid jump/SDE
// simulator with a fixed-step Milstein or Euler-Maruyama integrator (chosen
// when the program is built). Usage: run without arguments for the help text;
// see the project's README.
#include "runloop.h"

namespace {
#ifdef VELTRANE_EULER_MARUYAMA
const char* const IDENTIFICATION =
    "Veltrane hybridsde_euler (source: hybrid/mainprogram-Veltrane-fixedstep.cpp, revision 1)";
#else
const char* const IDENTIFICATION =
    "Veltrane hybridsde_milstein (source: hybrid/mainprogram-Veltrane-fixedstep.cpp, revision 1)";
#endif

veltrane::StartupVariant fixedstepstartup()
{
    veltrane::StartupVariant v;
    v.programTitle = IDENTIFICATION;
    v.adaptive = false;
    v.defaultSdeDt = static_cast<double>(0.1f);
    v.helpLines = veltrane::helptext(false);
    return v;
}
}  // namespace

int main(int argc, char** argv)
{
    return veltrane::veltrane_main(argc, argv, fixedstepstartup());
}
