/*
 * Runs a whole hybrid simulation. It reads the command line into up to six numbers, a seed and
 * flags, and checks and applies them as run parameters. It then loops over models and, within each
 * model, over trials, moving each trial with hybrid_tamsel from one save time to the next and
 * writing the saved states. Command-line results reach the rest of the program through the globals
 * filename, randseed, overwritesolution and taskid. Each call of init_hytamsel is paired with a
 * final_hytamsel call, with true for a model and false for a trial. At the end it prints averaged
 * statistics and sets a Data_Written attribute in the NetCDF file.
 */
#include "runloop.h"

#include <netcdf.h>
#include <sys/resource.h>
#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "dataio.h"
#include "globalvariables.h"
#include "propagators_veltrane.h"
#include "randomgen.h"
#include "textout.h"

namespace veltrane {

const char* const MSG_STOPPING = "Program is stopping.";
const char* const MSG_BAD_SEED = "Invalid random seed number. Number must be a positive integer.";
const char* const MSG_PROPAGATOR_ERROR = "Error in propogater. Program is stopping.";
const char* const MSG_OVERWRITE = "**Warning** Program is overwriting any previously written solution data.";

namespace {
/// Widths of the command-line fields; longer arguments are cut.
constexpr size_t ARG_WIDTH = 36;
constexpr size_t FILENAME_WIDTH = 128;
/// CPU seconds between two progress markers.
constexpr float PROGRESS_INTERVAL = 2.0f;
/// Numbers the parameter list holds.
constexpr int MAX_NUMBERS = 6;

// Returns the total CPU time of the process, user plus system, in seconds. Every timing below is
// the difference of two calls.
float cpuclock()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    return static_cast<float>(s);
}

// Cuts arg to width characters, then drops trailing spaces. An empty or all-space argument gives
// an empty string.
std::string field(const char* arg, size_t width)
{
    std::string s(arg);
    if (s.size() > width) {
        s.resize(width);
    }
    const size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

/// 10^k as a 32-bit integer (wrapping past 10^9).
int32_t pow10i(int k)
{
    // Unsigned arithmetic makes the wrap well defined: 10^10 gives 10000000000 mod 2^32 =
    // 1410065408.
    uint32_t p = 1;
    for (int i = 0; i < k; ++i) {
        p *= 10u;
    }
    return static_cast<int32_t>(p);
}

/// 10^k as a double: the 32-bit value up to 10^9, exact beyond it (where a
/// 32-bit power would wrap and turn 1e-12 into an arbitrary number).
double pow10d(int k)
{
    if (k <= 9) {
        return static_cast<double>(pow10i(k));
    }
    double p = 1e9;
    for (int i = 9; i < k; ++i) {
        p *= 10.0;
    }
    return p;
}

// Exits with status 0 after printing the line and the stop message.
[[noreturn]] void stopwith(const std::string& line)
{
    say(line);
    say(MSG_STOPPING);
    std::fflush(stdout);
    std::exit(0);
}

void progress(double percent)
{
    say("[[[progress:", percent, "%]]]");
    std::fflush(stdout);
}
}  // namespace

// Accepts an optional '-', then digits, then an optional '.' with digits, then an optional 'e'
// with an optional '-' and at least one digit. '+', 'E', spaces, an empty string and text without
// any digit in the mantissa ('.' or '-') are refused. The value is summed digit by digit: '12.5e2'
// gives 1*10 + 2*1 + 5/10 = 12.5, then times 10^2 = 1250.
bool parsenumber(const std::string& text, double& value)
{
    size_t i = 0;
    const size_t len = text.size();
    const bool negative = len > 0 && text[0] == '-';
    if (negative) {
        ++i;
    }
    const size_t intStart = i;
    while (i < len && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    const size_t intEnd = i;
    size_t fracStart = i, fracEnd = i;
    if (i < len && text[i] == '.') {
        fracStart = ++i;
        while (i < len && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        fracEnd = i;
    }
    bool expNegative = false;
    size_t expStart = i, expEnd = i;
    if (i < len && text[i] == 'e') {
        ++i;
        if (i < len && text[i] == '-') {
            expNegative = true;
            ++i;
        }
        expStart = i;
        while (i < len && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        expEnd = i;
        if (expEnd == expStart) {
            return false;
        }
    }
    if (i != len || (intEnd == intStart && fracEnd == fracStart)) {
        return false;
    }
    double v = 0.0;
    for (size_t k = intStart; k < intEnd; ++k) {
        v += static_cast<double>(text[k] - '0') * pow10d(static_cast<int>(intEnd - k - 1));
    }
    for (size_t k = fracStart; k < fracEnd; ++k) {
        v += static_cast<double>(text[k] - '0') / pow10d(static_cast<int>(k - fracStart + 1));
    }
    // A zero mantissa skips the exponent, so '0e999' stays 0 instead of becoming 0 times an
    // infinite power, which would be NaN.
    if (expEnd > expStart && v != 0.0) {
        // Beyond 10^400 every power gives the same result (0 or infinity),
        // so the exponent is taken up to there.
        int e = 0;
        for (size_t k = expStart; k < expEnd; ++k) {
            // Clamping at every digit keeps e within int however many exponent digits follow.
            e = std::min(e * 10 + (text[k] - '0'), 400);
        }
        const double p = pow10d(e);
        v = expNegative ? v / p : v * p;
    }
    // '-0' gives a negative zero.
    value = negative ? -v : v;
    return true;
}

// Resets every output global first. argv[1] is always the file name. The later arguments '-R',
// '-OV' and '-tid' are matched on their cut text, and every other argument must be a number. A
// '-R' or '-tid' that ends the line has no value and is ignored. Numbers past the sixth are still
// counted but not stored, so count shows the caller how many were given.
void parsecla(int argc, char** argv, int& count, std::vector<double>& CLParameters)
{
    CLParameters.assign(MAX_NUMBERS + 1, 0.0);
    count = 0;
    overwritesolution = 0;
    taskid = -1;
    // One seed word for each 32 bits of random_seed_size.
    randseed.assign(random_seed_size / 32, 0);
    const std::string program = field(argc > 0 ? argv[0] : "", ARG_WIDTH);
    // Only a command line with no arguments after the program name asks for help, which it signals
    // with count = -1.
    if (argc <= 1) {
        say("Program Name: ", program);
        count = -1;
        return;
    }
    filename = field(argv[1], FILENAME_WIDTH);
    std::string seedtext;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = field(argv[i], ARG_WIDTH);
        if (arg == "-R") {
            if (i + 1 < argc) {
                seedtext = field(argv[++i], ARG_WIDTH);
            }
        } else if (arg == "-OV") {
            overwritesolution = 1;
        } else if (arg == "-tid") {
            if (i + 1 < argc) {
                // Stored and never read: every character is taken as a digit
                // by its code, in 32-bit arithmetic modulo 2^32 like the seed.
                const std::string tid = field(argv[++i], ARG_WIDTH);
                const size_t from = (!tid.empty() && tid[0] == '-') ? 1 : 0;
                uint32_t v = 0;
                for (size_t k = from; k < tid.size(); ++k) {
                    v = v * 10u + static_cast<uint32_t>(tid[k] - '0');
                }
                taskid = static_cast<int32_t>(from == 1 ? 0u - v : v);
            }
        } else {
            // A number is read as its whole text. One longer than its field
            // is cut to it as the field holds it, which is refused only where
            // the cut changes the value. An exponent beyond the double range
            // gives 0 or an infinity, read as such.
            double value = 0.0;
            const std::string whole = argv[i];
            if (!parsenumber(whole, value)) {
                stopwith("Error: '" + whole + "' is not a number (expected digits, an optional '-', '.' and 'e').");
            }
            double cut = 0.0;
            if (whole.size() > ARG_WIDTH && (!parsenumber(arg, cut) || cut != value)) {
                stopwith("Error: '" + whole + "' is longer than " + std::to_string(ARG_WIDTH) +
                         " characters, and cut to them it reads as another number.");
            }
            if (count < MAX_NUMBERS) {
                CLParameters[count + 1] = value;
            }
            ++count;
        }
    }
    // A missing or empty '-R' value seeds the generator from the clock and copies the resulting
    // seed into randseed.
    if (seedtext.empty()) {
        random_seed_clock();
        random_seed_get(randseed);
        return;
    }
    // The seed must be digits only, so a sign, a point or an exponent is refused.
    if (seedtext.find_first_not_of("0123456789") != std::string::npos) {
        say(MSG_BAD_SEED);
        say(MSG_STOPPING);
        std::fflush(stdout);
        std::exit(0);
    }
    // Summed modulo 2^32 with the wrapping pow10i, so a seed of any length gives a 32-bit value.
    // That one value is copied into every seed word.
    uint32_t seed = 0;
    const size_t L = seedtext.size();
    for (size_t k = 0; k < L; ++k) {
        seed += static_cast<uint32_t>(seedtext[k] - '0') * static_cast<uint32_t>(pow10i(static_cast<int>(L - k - 1)));
    }
    for (auto& w : randseed) {
        w = static_cast<int32_t>(seed);
    }
}

// The adaptive text adds SDE_Tolerance to the syntax and the definitions and gives different
// defaults for MSR_Tolerance and SDE_dt. The fixed-step text puts its blank line after the syntax
// line instead of at the end.
std::vector<std::string> helptext(bool adaptive)
{
    std::vector<std::string> lines = {
        "You are running Veltrane: hybrid jump/SDE stochastic simulator.",
        "See the Korvel project's README for documentation.",
        "",
        "Algorithm: hybrid jump/continuous Markov process simulator (Veltrane hybrid).",
        "System: Homogeneous bio/chemical systems",
        adaptive ? "The SDE Numerical integrator is in Adaptive Step Mode."
                 : "The SDE Numerical integrator is in Fixed Step Mode.",
        "",
        "Syntax: ",
    };
    if (adaptive) {
        lines.push_back("ProgramName <NetCDF Filename> <epsilon> <lambda> <MSR_Tolerance> <SDE_Tolerance> <SDE_dt> "
                        "[-R <Random Seed>] [-OV]");
    } else {
        lines.push_back("ProgramName <NetCDF Filename> <epsilon> <lambda> <MSR_Tolerance> <SDE_dt> [-R <Random Seed>] "
                        "[-OV]");
        lines.push_back("");
    }
    const std::vector<std::string> definitions = {
        "Definitions:",
        "NetCDF Filename: The name of the NetCDF file containing the model data. The program will place the solution "
        "data in this file.",
        "",
        "Epsilon: The minimum number of molecules of either the reactant or product species of a reaction before it is "
        "approximated  as a continuous Markov process. (Default: 100 molecules)",
        "",
        "Lambda: The minimum reaction rate of a reaction before it is approximated as a continuous Markov process. "
        "(Default: 10  molecules/second)",
        "",
    };
    lines.insert(lines.end(), definitions.begin(), definitions.end());
    if (adaptive) {
        lines.push_back("SDE_Tolerance: The maximum allowed Drift or Diffusion error. (Default: 1e-3)");
        lines.push_back("");
    }
    lines.push_back(std::string("MSR_Tolerance: The maximum relative error generated by the Multiple Slow Reaction "
                                "approximation. (Default: ") +
                    (adaptive ? "1/epsilon)" : "0.01)"));
    lines.push_back("");
    lines.push_back(std::string("SDE_dt: The maximum allowed time step for the stochastic differential equation (SDE) "
                                "numerical integrator.  (Default: ") +
                    (adaptive ? "SaveTime of Model)" : "0.1 seconds)"));
    lines.push_back("");
    lines.push_back("Random Seed: The initial seed for the random number generator (a very long integer). (Default: "
                    "Randomly generated, dependent on  compiler.)");
    lines.push_back("");
    lines.push_back("-OV : Include to overwrite previously written solution data.");
    if (adaptive) {
        lines.push_back("");
    }
    return lines;
}

void final_datainput()
{
    deallocatelocalmodel();
    randseed.clear();
}

// Sets MXCSR so that SSE arithmetic treats subnormal inputs and results as zero for the rest of
// the process.
void setfloatingpointmode()
{
    // Flush-to-zero (bit 15) and denormals-are-zero (bit 6).
    _mm_setcsr(_mm_getcsr() | 0x8040u);
}

// The steps run in a fixed order: floating-point mode, title, command line, parameter checks,
// model header, then the model and trial loops, then the statistics and the file attribute.
int veltrane_main(int argc, char** argv, const StartupVariant& variant)
{
    setfloatingpointmode();
    say(variant.programTitle);
    const float cpuStart = cpuclock();

    int count = 0;
    std::vector<double> cl;
    parsecla(argc, argv, count, cl);

    double epsilon = 100.0;
    double lambda = 10.0;
    double MSR_Tolerance = 0.01;
    double SDE_Tolerance = 0.0001;
    double SDE_dt = variant.defaultSdeDt;
    // The adaptive variant takes five numbers and the fixed-step one four. Any count above that
    // keeps every parameter at its default, as a count of 0 does.
    const int maxApplied = variant.adaptive ? 5 : 4;
    // Help is printed after the title and the run returns 0 before any file is opened.
    if (count == -1) {
        for (const std::string& line : variant.helpLines) {
            say(line);
        }
        say(MSG_STOPPING);
        std::fflush(stdout);
        return 0;
    }
    if (count >= 1 && count <= maxApplied) {
        // Once epsilon is given, MSR_Tolerance becomes 1/epsilon unless a third number sets it:
        // epsilon 200 gives 0.005.
        epsilon = cl[1];
        MSR_Tolerance = 1.0 / cl[1];
        if (count >= 2) {
            lambda = cl[2];
        }
        if (count >= 3) {
            MSR_Tolerance = cl[3];
        }
        if (variant.adaptive) {
            if (count >= 4) {
                SDE_Tolerance = cl[4];
            }
            if (count >= 5) {
                SDE_dt = cl[5];
            }
        } else if (count >= 4) {
            SDE_dt = cl[4];
        }
    }

    // The run parameters as applied. Every value has its meaning, infinite
    // ones too: epsilon 0 gives MSR_Tolerance 1/0, no limit on the slow
    // firings of a step. Refused are only a time step that never advances
    // the run and an SDE tolerance that no step can meet (the error
    // estimates are 0 or more and a step fails when one reaches it).
    struct Bound {
        const char* name;
        double value;
        bool positive;  ///< must be above 0
    };
    const Bound bounds[] = {{"epsilon", epsilon, false},
                            {"lambda", lambda, false},
                            {"MSR_Tolerance", MSR_Tolerance, false},
                            {"SDE_Tolerance", SDE_Tolerance, true},
                            {"SDE_dt", SDE_dt, true}};
    for (const Bound& b : bounds) {
        if (std::isnan(b.value) || (b.positive && !(b.value > 0.0))) {
            stopwith(std::string("Error: ") + b.name + " is " + numbertext(b.value) + "; it must be a number" +
                     (b.positive ? " above 0." : "."));
        }
    }

    inputmodeldatainit();
    if (variant.adaptive) {
        for (const std::string& line : variant.bannerLines) {
            say(line);
        }
        if (overwritesolution == 1) {
            say(MSG_OVERWRITE);
            say("");
        }
        say("Simulation Parameters: epsilon = ", epsilon, ", lambda = ", lambda, ", MSR Tolerance = ", MSR_Tolerance,
            " SDE Tolerance = ", SDE_Tolerance, ", SDE dt = ", SDE_dt < savetime ? SDE_dt : savetime);
        say("");
    }
    printmodeldata();
    std::fflush(stdout);

    // Keeps at least one saved row even when timepoints is 0 or 1. Time and the state vectors are
    // numbered from 1.
    const int tp = timepoints > 1 ? timepoints : 1;
    std::vector<double> Time(static_cast<size_t>(tp) + 1, 0.0);
    double iterations = 0.0, slowreactions = 0.0, msrcount = 0.0;
    double cpuModels = 0.0, cpuTrials = 0.0, cpuWriting = 0.0;

    // Counted in 64 bits: a file may hold as many as INT_MAX models or trials.
    for (long long modelcount = static_cast<long long>(lastmodel) + 1; modelcount <= nummodels; ++modelcount) {
        // Models start after lastmodel, and the first model's trials start after lasttrial.
        const int model = static_cast<int>(modelcount);
        const float modelStart = cpuclock();
        inputmodeldata(model);
        table1<double> XState(tp, n);
        std::vector<double> XNew(static_cast<size_t>(n) + 1, 0.0);
        std::vector<double> X(static_cast<size_t>(n) + 1, 0.0);
        std::vector<int> ReactionCountOut(static_cast<size_t>(m) + 1, 0);
        // TempC holds the model's rate constants as read, so each trial can restore them and no
        // change made to rxndata during a trial carries into the next.
        table1<double> TempC(NUMRATECONSTANTS, m);
        for (int j = 1; j <= m; ++j) {
            for (int c = 1; c <= NUMRATECONSTANTS; ++c) {
                TempC(c, j) = rxndata[j].rate_constants[c];
            }
        }
        // The true call runs once per model and pairs with final_hytamsel(true) after the trial
        // loop; each trial has its own pair with false.
        init_hytamsel(m, n, lambda, epsilon, true);
        random_seed_put(randseed);
        float progressClock = cpuclock();
        say("[[[progress:0%]]]");
        std::fflush(stdout);

        for (long long trialcount = static_cast<long long>(lasttrial) + 1; trialcount <= trials; ++trialcount) {
            const int trial = static_cast<int>(trialcount);
            if (trials >= 2) {
                const float now = cpuclock();
                if (now - progressClock >= PROGRESS_INTERVAL) {
                    // Reports the fraction of trials reached, at most once per two CPU seconds:
                    // trial 3 of 10 gives 30%. A run with a single trial reports save points
                    // instead.
                    progress(static_cast<double>(static_cast<float>(trial) / static_cast<float>(trials)) * 100.0);
                    progressClock = now;
                }
            }
            const float trialStart = cpuclock();
            for (int j = 1; j <= m; ++j) {
                for (int c = 1; c <= NUMRATECONSTANTS; ++c) {
                    rxndata[j].rate_constants[c] = TempC(c, j);
                }
            }
            init_hytamsel(m, n, lambda, epsilon, false);
            random_seed_get(randseed);
            double t = tstart;
            // Every trial starts from the initial counts xo, which also fill the first saved row.
            for (int s = 1; s <= n; ++s) {
                X[s] = static_cast<double>(xo[s]);
                XState(1, s) = X[s];
            }
            Time[1] = tstart;
            for (int k = 1; k <= timepoints - 1; ++k) {
                int err = 0;
                hybrid_tamsel(XNew, X, t, savetime, SDE_dt, SDE_Tolerance, MSR_Tolerance, lambda, epsilon, randseed,
                              err);
                // A propagator error ends the whole run with status 1, unlike the argument errors,
                // which exit with 0.
                if (err >= 1) {
                    say(MSG_PROPAGATOR_ERROR);
                    std::fflush(stdout);
                    std::exit(1);
                }
                if (trials == 1) {
                    const float now = cpuclock();
                    if (now - progressClock >= PROGRESS_INTERVAL) {
                        progress(static_cast<double>(static_cast<float>(k) / static_cast<float>(timepoints)) * 100.0);
                        progressClock = now;
                    }
                }
                for (int s = 1; s <= n; ++s) {
                    XState(k + 1, s) = XNew[s];
                }
                // X takes the new state as the start of the next save interval.
                X = XNew;
                // Times are recorded only in the first trial of the first model, and that same
                // Time vector goes with every later write.
                if (trial == 1 && model == 1) {
                    Time[k + 1] = t;
                }
            }
            int itercount = 0, multicount = 0;
            stats_hytamsel(ReactionCountOut, itercount, multicount);
            iterations += itercount;
            for (int j = 1; j <= m; ++j) {
                slowreactions += ReactionCountOut[j];
            }
            msrcount += multicount;
            const float writeStart = cpuclock();
            writestatedata(exptype, trial, model, XState, Time);
            final_hytamsel(false);
            const float trialEnd = cpuclock();
            cpuTrials += static_cast<double>(trialEnd - trialStart);
            cpuWriting += static_cast<double>(trialEnd - writeStart);
        }
        // Every later model runs all its trials from trial 1.
        lasttrial = 0;
        final_hytamsel(true);
        cpuModels += static_cast<double>(cpuclock() - modelStart);
    }

    final_datainput();
    const double T = trials;
    const double M = nummodels;
    const double avgIterations = iterations / T / M;
    // The guard avoids dividing by zero when no iteration was counted.
    const double avgMsr = avgIterations > 0.0 ? msrcount / T / M / avgIterations : 0.0;
    say("Average Number of Slow Reactions per Trial = ", slowreactions / T / M);
    say("Average Number of Iterations per Trial = ", avgIterations);
    say("Average Number of Slow Reactions per MSR Approx. = ", avgMsr);
    say("Average CPU Time per Model = ", cpuModels / M, " seconds.");
    say("Average CPU Time per Trial = ", cpuTrials / T / M, " seconds.");
    say("Average Disk I/O per Trial = ", cpuWriting / T / M, " seconds.");

    int ncid = -1;
    // Trailing spaces are dropped from the name. nc_redef puts the open file into define mode,
    // which adding an attribute needs, and nc_close leaves define mode and writes the attribute.
    const std::string name = filename.substr(0, filename.find_last_not_of(' ') + 1);
    check(nc_open(name.c_str(), NC_WRITE, &ncid));
    check(nc_redef(ncid));
    const int one = 1;
    check(nc_put_att_int(ncid, NC_GLOBAL, "Data_Written", NC_INT, 1, &one));
    check(nc_close(ncid));

    const int NumProcs = 1;
    say("Total CPU Time required: ", cpuclock() - cpuStart, " seconds using ", NumProcs, " processors.");
    if (browniantreewarningcount >= 1) {
        say("Brownian tree warning occurred ", browniantreewarningcount, " times.");
    }
    say("Done!");
    std::fflush(stdout);
    return 0;
}

}  // namespace veltrane
