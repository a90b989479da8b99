// The hybrid programs' model reader (Veltrane) on arbitrary bytes: the bytes
// are written to a netCDF file of the scratch folder, and the file is read
// as the programs read it before their first trial (inputmodeldatainit: the
// read-only inspection, the header, every model, then the definition of the
// result variables). No trial is run.
//
// On bad input the programs print a message and end with exit status 0
// (stopprogram). This target links with -Wl,--wrap=exit: while a file is
// read, exit() throws ProgramStopped instead, which unwinds to here, so the
// next input starts in the same process; outside a read exit() is the real
// one. The model state is reset before every input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dataio.h"
#include "FuzzSupport.h"
#include "globalvariables.h"

namespace {
/// What exit() throws while a file is read.
struct ProgramStopped {
    int status;
};
bool reading = false;

/// The model state as a program has it at start-up.
void resetModelState()
{
    using namespace veltrane;
    overwritesolution = 0;
    randseed.clear();
    taskid = 0;
    exptype = nummodels = maxnummodels = lastmodel = lasttrial = trials = 0;
    tstart = tend = savetime = 0.0;
    timepoints = m = n = m_max = n_max = numperturbations = datalen = 0;
    perturbationids = table1<int>();
    perturbationdata = table1<double>();
    vo = cellgrowthtime = cellgrowthtimesd = timelastcelldivision = 0.0;
    browniantreewarningcount = 0;
    deallocatelocalmodel();
}
}  // namespace

extern "C" {
[[noreturn]] void __real_exit(int status);

[[noreturn]] void __wrap_exit(int status)
{
    if (reading) {
        reading = false;
        throw ProgramStopped{status};
    }
    __real_exit(status);
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = korvelfuzz::writeScratchFile("model.nc", data, size);
    resetModelState();
    veltrane::filename = path;
    reading = true;
    try {
        veltrane::inputmodeldatainit();
    } catch (const ProgramStopped& stop) {
        if (stop.status != 0) {
            korvelfuzz::finding("a bad model ended the program with status " + std::to_string(stop.status));
        }
    }
    reading = false;
    resetModelState();
    korvelfuzz::removeScratchFile(path);
    return 0;
}
}
