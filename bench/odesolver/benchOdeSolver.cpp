// A mass-action network of 50 species and 100 reactions, solved by the CVODE
// driver from its OdeSolverInput text and, side by side in the same run, by a
// plain program that calls CVODE on a hand-written right-hand side of the
// same network with the same settings. Prints the times and their ratio.
//
// The driver never steps past an output time (each call carries it as its stop
// time), which costs CVODE extra steps and Jacobian updates. The plain program
// runs both ways: with the same stop times (the like-for-like comparison, which
// measures the driver's own cost) and stepping freely past the output times
// (for reference).
//
// Also the Robertson examples (examples/odeopt), stiff, with CVODE and IDA, at
// their output times and stepping freely over [0, 4e10], printing their last
// rows; and one solve of a chain of 10,000 equations (dense Jacobian, about
// 1.6 GB and half a minute; run it with --benchmark_filter=LargeChain), and
// a million output times of 50 variables (--benchmark_filter=ManyOutputTimes).
//
// Sample run: bench_odesolver --benchmark_min_time=1 --benchmark_filter=-LargeChain\|ManyOutputTimes

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "KorvelCVodeSolver.h"
#include "KorvelIDASolver.h"
#include "OdeResultSet.h"

namespace {

constexpr int SPECIES = 50;
constexpr int REACTIONS = 100;
constexpr double END_TIME = 10;
constexpr double OUTPUT_STEP = 0.1;
constexpr double MAX_STEP = 1;
constexpr double RTOL = 1e-6;
constexpr double ATOL = 1e-9;

/// One reaction: reactants a (and b when b >= 0) give product c at rate k.
struct Reaction {
    int a, b, c;
    double k;
};

struct Network {
    std::vector<Reaction> reactions;
    std::vector<double> initial;
};

/// The same network on every run (a fixed linear congruential sequence).
Network makeNetwork()
{
    unsigned long long state = 12345;
    auto next = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    Network network;
    for (int s = 0; s < SPECIES; ++s) {
        network.initial.push_back(0.5 + next());
    }
    for (int r = 0; r < REACTIONS; ++r) {
        Reaction reaction;
        reaction.a = static_cast<int>(next() * SPECIES);
        reaction.b = next() < 0.5 ? static_cast<int>(next() * SPECIES) : -1;
        reaction.c = static_cast<int>(next() * SPECIES);
        reaction.k = 0.1 + next();
        network.reactions.push_back(reaction);
    }
    return network;
}

std::string species(int s)
{
    return "S" + std::to_string(s);
}

/// The network as an OdeSolverInput text; the rate constants are parameters.
std::string networkText(const Network& network)
{
    std::map<int, std::string> rates;
    for (int r = 0; r < REACTIONS; ++r) {
        const Reaction& reaction = network.reactions[static_cast<size_t>(r)];
        std::string flux = "k" + std::to_string(r) + "*" + species(reaction.a);
        if (reaction.b >= 0) {
            flux += "*" + species(reaction.b);
        }
        rates[reaction.a] += " - " + flux;
        if (reaction.b >= 0) {
            rates[reaction.b] += " - " + flux;
        }
        rates[reaction.c] += " + " + flux;
    }
    std::ostringstream text;
    text.precision(17);
    text << "SOLVER CVODE\nSTARTING_TIME 0\nENDING_TIME " << END_TIME << "\nRELATIVE_TOLERANCE " << RTOL
         << "\nABSOLUTE_TOLERANCE " << ATOL << "\nMAX_TIME_STEP " << MAX_STEP << "\nOUTPUT_TIME_STEP " << OUTPUT_STEP
         << "\nNUM_PARAMETERS " << REACTIONS << "\n";
    for (int r = 0; r < REACTIONS; ++r) {
        text << "k" << r << " ";
    }
    text << "\nNUM_EQUATIONS " << SPECIES << "\n";
    for (int s = 0; s < SPECIES; ++s) {
        const std::string rate = rates.count(s) != 0 ? rates[s] : " 0";
        text << "ODE " << species(s) << " INIT " << network.initial[static_cast<size_t>(s)] << ";\n RATE 0" << rate
             << ";\n";
    }
    return text.str();
}

int handWrittenRhs(double /*t*/, N_Vector y, N_Vector ydot, void* data)
{
    const Network& network = *static_cast<const Network*>(data);
    const double* x = NV_DATA_S(y);
    double* dx = NV_DATA_S(ydot);
    for (int s = 0; s < SPECIES; ++s) {
        dx[s] = 0;
    }
    for (const Reaction& reaction : network.reactions) {
        double flux = reaction.k * x[reaction.a];
        if (reaction.b >= 0) {
            flux *= x[reaction.b];
            dx[reaction.b] -= flux;
        }
        dx[reaction.a] -= flux;
        dx[reaction.c] += flux;
    }
    return 0;
}

/// Plain CVODE: BDF, dense, same tolerances, one row per output time; with
/// `bStopAtOutputs` no step goes past an output time.
double solveHandWritten(const Network& network, std::vector<double>& rows, bool bStopAtOutputs)
{
    SUNContext context = nullptr;
    SUNContext_Create(nullptr, &context);
    N_Vector y = N_VNew_Serial(SPECIES, context);
    for (int s = 0; s < SPECIES; ++s) {
        NV_Ith_S(y, s) = network.initial[static_cast<size_t>(s)];
    }
    void* memory = CVodeCreate(CV_BDF, context);
    CVodeInit(memory, handWrittenRhs, 0, y);
    CVodeSStolerances(memory, RTOL, ATOL);
    CVodeSetUserData(memory, const_cast<Network*>(&network));
    SUNMatrix matrix = SUNDenseMatrix(SPECIES, SPECIES, context);
    SUNLinearSolver solver = SUNLinSol_Dense(y, matrix, context);
    CVodeSetLinearSolver(memory, solver, matrix);
    CVodeSetMaxNumSteps(memory, 5000);
    CVodeSetMaxStep(memory, MAX_STEP);
    rows.clear();
    double t = 0;
    const int outputs = static_cast<int>(END_TIME / OUTPUT_STEP + 0.5);
    for (int k = 1; k <= outputs; ++k) {
        if (bStopAtOutputs) {
            CVodeSetStopTime(memory, k * OUTPUT_STEP);
        }
        CVode(memory, k * OUTPUT_STEP, y, &t, CV_NORMAL);
        rows.insert(rows.end(), NV_DATA_S(y), NV_DATA_S(y) + SPECIES);
    }
    const double last = NV_Ith_S(y, 0);
    CVodeFree(&memory);
    SUNLinSolFree(solver);
    SUNMatDestroy(matrix);
    N_VDestroy_Serial(y);
    SUNContext_Free(&context);
    return last;
}

const Network& network()
{
    static const Network instance = makeNetwork();
    return instance;
}

std::vector<double> parameters()
{
    std::vector<double> k;
    for (const Reaction& reaction : network().reactions) {
        k.push_back(reaction.k);
    }
    return k;
}

void BM_HandWrittenCVode(benchmark::State& state)
{
    std::vector<double> rows;
    for (auto _ : state) {
        benchmark::DoNotOptimize(solveHandWritten(network(), rows, true));
    }
}
BENCHMARK(BM_HandWrittenCVode)->Unit(benchmark::kMillisecond);

void BM_HandWrittenCVodeFreeSteps(benchmark::State& state)
{
    std::vector<double> rows;
    for (auto _ : state) {
        benchmark::DoNotOptimize(solveHandWritten(network(), rows, false));
    }
}
BENCHMARK(BM_HandWrittenCVodeFreeSteps)->Unit(benchmark::kMillisecond);

void BM_KorvelCVodeSolver(benchmark::State& state)
{
    const std::string text = networkText(network());
    std::vector<double> k = parameters();
    for (auto _ : state) {
        // A whole native solve: read the text, bind, integrate, fill the table.
        KorvelCVodeSolver driver;
        std::istringstream in(text);
        driver.readInput(in);
        driver.solve(k.data(), false, nullptr, nullptr);
        benchmark::DoNotOptimize(driver.getResultSet()->getNumRows());
    }
}
BENCHMARK(BM_KorvelCVodeSolver)->Unit(benchmark::kMillisecond);

std::string exampleText(const char* name)
{
    std::ifstream in(std::string(EXAMPLES_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A Robertson example stepping freely: every internal step stored to 4e10.
std::string freeSteps(std::string text)
{
    const size_t at = text.find("ENDING_TIME 400");
    text.replace(at, 15, "ENDING_TIME 4e10");
    const size_t outputs = text.find("OUTPUT_TIMES");
    text.replace(outputs, text.find('\n', outputs) - outputs, "KEEP_EVERY 1");
    text = std::regex_replace(text, std::regex("MAX_TIME_STEP 100"), "MAX_TIME_STEP 1e10");
    return text;
}

template <class Driver>
std::vector<double> solveRobertson(const std::string& text, int& rows)
{
    double k[] = {0.04, 3e7, 1e4};
    Driver driver;
    std::istringstream in(text);
    driver.readInput(in);
    driver.solve(k, false, nullptr, nullptr);
    OdeResultSet& table = *driver.getResultSet();
    rows = table.getNumRows();
    const double* last = table.getRowData(rows - 1);
    return std::vector<double>(last, last + table.getNumColumns());
}

template <class Driver>
void BM_Robertson(benchmark::State& state, const char* file, bool bFree)
{
    const std::string text = bFree ? freeSteps(exampleText(file)) : exampleText(file);
    int rows = 0;
    std::vector<double> last;
    for (auto _ : state) {
        last = solveRobertson<Driver>(text, rows);
    }
    state.counters["rows"] = rows;
    state.counters["y1_last"] = last[1];
    state.counters["y3_last"] = last[3];
}
void BM_RobertsonCVode(benchmark::State& state, bool bFree)
{
    BM_Robertson<KorvelCVodeSolver>(state, "robertson_ode.txt", bFree);
}
void BM_RobertsonIDA(benchmark::State& state, bool bFree)
{
    BM_Robertson<KorvelIDASolver>(state, "robertson_dae.txt", bFree);
}
BENCHMARK_CAPTURE(BM_RobertsonCVode, OutputTimes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RobertsonIDA, OutputTimes, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RobertsonCVode, FreeSteps, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RobertsonIDA, FreeSteps, true)->Unit(benchmark::kMillisecond);

/// A chain x0 -> x1 -> ... of n equations to t = 0.001: one dense Jacobian of n x n.
std::string chainText(int n)
{
    std::ostringstream text;
    text << "SOLVER CVODE\nSTARTING_TIME 0\nENDING_TIME 0.001\nRELATIVE_TOLERANCE 1e-6\n"
            "ABSOLUTE_TOLERANCE 1e-9\nMAX_TIME_STEP 1\nOUTPUT_TIMES 1 0.001\nNUM_EQUATIONS "
         << n << "\n";
    for (int i = 0; i < n; ++i) {
        text << "ODE x" << i << " INIT " << (i == 0 ? 1 : 0) << ";\n RATE " << (i > 0 ? "x" + std::to_string(i - 1) : "0")
             << " - x" << i << ";\n";
    }
    return text.str();
}

void BM_LargeChain(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string text = chainText(n);
    double x0 = 0;
    for (auto _ : state) {
        KorvelCVodeSolver driver;
        std::istringstream in(text);
        driver.readInput(in);
        driver.solve(nullptr, false, nullptr, nullptr);
        OdeResultSet& table = *driver.getResultSet();
        x0 = table.getRowData(table.getNumRows() - 1)[1];
    }
    state.counters["x0_last"] = x0;
}
BENCHMARK(BM_LargeChain)->Arg(2000)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

/// 50 decays sampled at a million output times (OUTPUT_TIME_STEP 0.1 to 100000).
void BM_ManyOutputTimes(benchmark::State& state)
{
    std::ostringstream text;
    text << "SOLVER CVODE\nSTARTING_TIME 0\nENDING_TIME 100000\nRELATIVE_TOLERANCE 1e-6\nABSOLUTE_TOLERANCE 1e-9\n"
            "MAX_TIME_STEP 1\nOUTPUT_TIME_STEP 0.1\nNUM_EQUATIONS 50\n";
    for (int i = 0; i < 50; ++i) {
        text << "ODE x" << i << " INIT 1;\n RATE -1e-5*x" << i << ";\n";
    }
    int rows = 0;
    for (auto _ : state) {
        KorvelCVodeSolver driver;
        std::istringstream in(text.str());
        driver.readInput(in);
        driver.solve(nullptr, false, nullptr, nullptr);
        rows = driver.getResultSet()->getNumRows();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ManyOutputTimes)->Iterations(1)->Unit(benchmark::kSecond);

/// Keeps the time per iteration of each run to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    // CVODE and the driver print nothing on success; keep the check of agreement visible.
    std::vector<double> rows;
    solveHandWritten(network(), rows, true);
    {
        KorvelCVodeSolver driver;
        std::istringstream in(networkText(network()));
        driver.readInput(in);
        std::vector<double> k = parameters();
        driver.solve(k.data(), false, nullptr, nullptr);
        OdeResultSet& table = *driver.getResultSet();
        double largest = 0;
        for (int r = 1; r < table.getNumRows(); ++r) {
            for (int s = 0; s < SPECIES; ++s) {
                const double a = table.getRowData(r)[1 + s];
                const double b = rows[static_cast<size_t>(r - 1) * SPECIES + static_cast<size_t>(s)];
                largest = std::max(largest, std::fabs(a - b) / (std::fabs(b) + 1e-6));
            }
        }
        std::printf("largest relative difference between the two solutions: %.3g\n", largest);
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double hand = reporter.times["BM_HandWrittenCVode"];
    const double free = reporter.times["BM_HandWrittenCVodeFreeSteps"];
    const double korvel = reporter.times["BM_KorvelCVodeSolver"];
    if (hand > 0 && korvel > 0) {
        std::printf("hand-written CVODE, same stop times: %.3f ms; KorvelCVodeSolver: %.3f ms; ratio %.2f "
                    "(goal: at most 2)\n",
                    hand, korvel, korvel / hand);
    }
    if (free > 0 && korvel > 0) {
        std::printf("hand-written CVODE stepping past output times: %.3f ms; ratio %.2f\n", free, korvel / free);
    }
    benchmark::Shutdown();
    return 0;
}
