// The hybrid programs' model reader (Veltrane) on arbitrary bytes, and one
// short trial of the model it accepts: the bytes are written to a netCDF file
// of the scratch folder, the file is read as the programs read it before
// their first trial (inputmodeldatainit: the read-only inspection, the header,
// every model, then the definition of the result variables), and the first
// model still to run is loaded and run for one trial with the fixed-step
// Milstein propagator, as the run loop of hybridsde_milstein runs it, over a
// span cut short so that each input stays fast. (The adaptive propagator
// refines a step that cannot be accepted down to its depth bound: seconds
// in a plain build, but many minutes under the sanitizers for one input.)
//
// Ways out:
// - On bad input the programs print a message and end with exit status 0
//   (stopprogram). This target links with -Wl,--wrap=exit: while a file is
//   read, exit() throws ProgramStopped instead, which unwinds to here, so the
//   next input starts in the same process; a status other than 0 is a finding.
//   Outside a read exit() is the real one, which libFuzzer reports.
// - The programs end with _exit(0) when the netCDF library faults inside
//   nc_open (a SIGFPE guard). The header check is meant to keep every such
//   file from the library, so here _exit is wrapped too and reaching it is a
//   finding.
// - The propagator's error flag (a count gone negative) ends a program with
//   "Error in propogater." and status 1; here it ends the trial.
// The model state is reset before every input.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "dataio.h"
#include "FuzzSupport.h"
#include "globalvariables.h"
#include "propagators_veltrane.h"
#include "randomgen.h"
#include "ratelaws.h"
#include "runloop.h"

namespace {
/// Bounds of the trial: it advances in windows of about one expected event
/// at the current propensities (so that a model whose propensities grow
/// with every firing cannot run away inside one call of the propagator),
/// TRIAL_ITERATIONS iterations of the propagator in all (counted by the
/// propagator itself in fuzz builds, for propensities that jump inside a call), at
/// most TRIAL_CALLS of them and TRIAL_SECONDS of CPU time, over at most
/// TRIAL_INTERVALS of the file's output intervals; models with a
/// stoichiometric coefficient beyond TRIAL_COEFFICIENT (growth by more than
/// e^8 per window) are only read, and so are models whose delayed reactions
/// start with more than TRIAL_PENDING pending firings (the set-up draws a
/// delay for every molecule of their reactants).
constexpr int TRIAL_CALLS = 500;
constexpr long long TRIAL_ITERATIONS = 5000;
constexpr double TRIAL_SECONDS = 0.2;
constexpr int TRIAL_INTERVALS = 4;
constexpr int TRIAL_COEFFICIENT = 8;
constexpr long long TRIAL_PENDING = 5000;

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

/// One trial of the first model still to run, as the run loop runs it, with
/// run parameters chosen by the input's last byte: epsilon 100 or 0, lambda
/// 10 or 0, MSR_Tolerance 1/epsilon or infinite (no limit); the SDE time
/// step is the window.
void trial(const uint8_t* data, size_t size)
{
    using namespace veltrane;
    if (exptype < 1 || exptype > 4 || lastmodel >= nummodels || trials < 1 || timepoints < 2) {
        return;
    }
    const int model = lastmodel + 1;
    inputmodeldata(model);
    long long pending = 0;
    for (int j = 1; j <= m; ++j) {
        for (int i = 1; i <= rxndata[j].stoich_list_len; ++i) {
            if (std::abs(rxndata[j].stoich_coeff[i]) > TRIAL_COEFFICIENT) {
                return;
            }
        }
        if (rxndata[j].rate_law == RATELAW_DELAYED && rxndata[j].stoich_list_len >= 1) {
            pending += xo[rxndata[j].stoich_species[1]];
        }
    }
    if (pending > TRIAL_PENDING) {
        return;
    }
    const uint8_t choice = size > 0 ? data[size - 1] : 0;
    const double epsilon = (choice & 1) != 0 ? 0.0 : 100.0;
    const double lambda = (choice & 2) != 0 ? 0.0 : 10.0;
    const double msrTolerance = (choice & 4) != 0 || epsilon == 0.0 ? HUGE_VAL : 1.0 / epsilon;
    randseed.assign(random_seed_size / 32, static_cast<int32_t>(choice) + 1);
    init_hytamsel(m, n, lambda, epsilon, true);
    random_seed_put(randseed);
    init_hytamsel(m, n, lambda, epsilon, false);
    random_seed_get(randseed);
    std::vector<double> X(static_cast<size_t>(n) + 1, 0.0), XNew(X.size(), 0.0);
    for (int s = 1; s <= n; ++s) {
        X[s] = static_cast<double>(xo[s]);
    }
    double t = tstart;
    const double until = tstart + savetime * (timepoints - 1 < TRIAL_INTERVALS ? timepoints - 1 : TRIAL_INTERVALS);
    const std::clock_t started = std::clock();
    fuzziterations = TRIAL_ITERATIONS;
    for (int call = 0; call < TRIAL_CALLS && t < until; ++call) {
        if (static_cast<double>(std::clock() - started) > TRIAL_SECONDS * CLOCKS_PER_SEC) {
            break;
        }
        double total = 0.0;
        for (int j = 1; j <= m; ++j) {
            total += a[j] > 0.0 ? a[j] : 0.0;
        }
        double window = until - t;
        if (total > 0.0) {
            window = std::fmin(window, 1.0 / total);
        }
        if (cellgrowthtime > 0.0) {
            window = std::fmin(window, cellgrowthtime);  // divisions
        }
        if (!std::isfinite(total) || !(window > 0.0) || t + window == t) {
            break;
        }
        int err = 0;
        hybrid_tamsel(XNew, X, t, window, window, 0.0, msrTolerance, lambda, epsilon, randseed, err);
        if (err >= 1) {
            break;
        }
        X = XNew;
    }
    std::vector<int> counts(static_cast<size_t>(m) + 1, 0);
    int itercount = 0, multicount = 0;
    stats_hytamsel(counts, itercount, multicount);
    final_hytamsel(false);
    final_hytamsel(true);
}
}  // namespace

extern "C" {
[[noreturn]] void __wrap__exit(int status)
{
    korvelfuzz::finding("the program ended through _exit(" + std::to_string(status) +
                        "): the netCDF library faulted inside nc_open");
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The floating-point mode every program sets first (denormals read as 0).
    static const bool fpmode = [] {
        veltrane::setfloatingpointmode();
        return true;
    }();
    (void)fpmode;
    const std::string path = korvelfuzz::writeScratchFile("model.nc", data, size);
    resetModelState();
    veltrane::filename = path;
    korvelfuzz::exitThrows = true;
    try {
        veltrane::inputmodeldatainit();
        trial(data, size);
    } catch (const korvelfuzz::ProgramStopped& stop) {
        if (stop.status != 0) {
            korvelfuzz::finding("a bad model ended the program with status " + std::to_string(stop.status));
        }
    }
    korvelfuzz::exitThrows = false;
    resetModelState();
    korvelfuzz::removeScratchFile(path);
    return 0;
}
}
