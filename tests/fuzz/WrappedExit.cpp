// exit() for the targets linked with -Wl,--wrap=exit: while an input is
// handled it throws ProgramStopped (FuzzSupport.h) instead of ending the
// process, so no way out of a program goes unseen by the fuzzer.
#include "FuzzSupport.h"

bool korvelfuzz::exitThrows = false;

extern "C" {
[[noreturn]] void __real_exit(int status);

[[noreturn]] void __wrap_exit(int status)
{
    if (korvelfuzz::exitThrows) {
        korvelfuzz::exitThrows = false;
        throw korvelfuzz::ProgramStopped{status};
    }
    __real_exit(status);
}
}
