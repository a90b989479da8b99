// One time step of ebsolver2d (explicit sources, one backward-Euler diffusion
// step, extrapolation to the membrane) for a diffusing variable in a disc, at
// 256^2 and 1024^2 cells. Counters: time per cell of a step and the linear
// solver's work; after the runs, the growth of the time per cell from 256^2
// to 1024^2.
#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>

#include "FVSolver.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SimulationMessaging.h"

namespace {
/// Swallows the solver's trace while it is in scope.
class Quiet {
public:
    Quiet() : saved(std::cout.rdbuf(&sink)) {}
    ~Quiet() { std::cout.rdbuf(saved); }

private:
    struct Sink : std::streambuf {
        int overflow(int c) override { return c; }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } sink;
    std::streambuf* saved;
};

/// A disc of radius 0.4 (cyt) in the unit square (ec); u diffuses in the disc
/// from a Gaussian, with no flux through the membrane.
std::string discInput(int cells)
{
    const std::string f = "((x - 0.5)^2 + (y - 0.5)^2 - 0.16)";
    std::ostringstream s;
    s << "SIMULATION_PARAM_BEGIN\nSOLVER CHOMBO_SEMIIMPLICIT_SOLVER\nBASE_FILE_NAME bench_plane_\n"
         "TIME_INTERVALS 1\n1000.0 0.001 1000000\nSIMULATION_PARAM_END\n"
         "MODEL_BEGIN\nFEATURE cyt 0 flux flux flux flux flux flux\nFEATURE ec 1 flux flux flux flux flux flux\n"
         "MEMBRANE pm cyt ec flux flux flux flux flux flux\nMODEL_END\n"
         "CHOMBO_SPEC_BEGIN\nDIMENSION 2\nMESH_SIZE "
      << cells << " " << cells << "\nDOMAIN_SIZE 1 1\nDOMAIN_ORIGIN 0 0\nSUBDOMAINS 2\ncyt 0\nIF " << f << ";\nIN ("
      << f << " < 0);\nec 1\nIF (-" << f << ");\nIN (" << f
      << " >= 0);\nMAX_BOX_SIZE 128\nRELATIVE_TOLERANCE 1e-8\nCHOMBO_SPEC_END\n"
         "VARIABLE_BEGIN\nVOLUME_PDE u cyt false false false\nVARIABLE_END\n"
         "COMPARTMENT_BEGIN cyt\nEQUATION_BEGIN u\nINITIAL exp(-20 * ((x - 0.4)^2 + (y - 0.55)^2));\nRATE 0.0;\n"
         "DIFFUSION 0.1;\nBOUNDARY_XM 0.0;\nBOUNDARY_XP 0.0;\nBOUNDARY_YM 0.0;\nBOUNDARY_YP 0.0;\n"
         "VELOCITY_X 0.0;\nVELOCITY_Y 0.0;\nEQUATION_END\nCOMPARTMENT_END\n"
         "MEMBRANE_BEGIN pm cyt ec\nJUMP_CONDITION_BEGIN u\nFLUX cyt 0.0;\nJUMP_CONDITION_END\nMEMBRANE_END\n";
    return s.str();
}

std::map<int, double> secondsPerCell;

void PlaneStep(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    SimulationExpression* simulation = nullptr;
    {
        Quiet quiet;
        std::istringstream input(discInput(n));
        FVSolver solver(input, -1);
        simulation = SimTool::getInstance()->getSimulation();
        simulation->initSimulation();
        // The first step defines the solvers.
        simulation->iterate(true);
    }
    for (auto _ : state) {
        Quiet quiet;
        simulation->iterate(true);
    }
    const double cells = static_cast<double>(n) * n;
    state.counters["cells"] = cells;
    state.counters["s_per_cell"] =
        benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    delete SimulationMessaging::getInstVar();
    delete SimTool::getInstance();
}
BENCHMARK(PlaneStep)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

/// Collects the time per cell of each size for the growth line.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                auto cells = run.counters.find("cells");
                if (cells != run.counters.end()) {
                    secondsPerCell[static_cast<int>(cells->second.value)] =
                        run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) / cells->second;
                }
            }
        }
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto small = secondsPerCell.find(256 * 256);
    auto large = secondsPerCell.find(1024 * 1024);
    if (small != secondsPerCell.end() && large != secondsPerCell.end()) {
        std::cout << "time per cell of a step: " << small->second * 1e9 << " ns at 256^2, " << large->second * 1e9
                  << " ns at 1024^2; growth " << large->second / small->second << "x (goal: at most 1.5x)"
                  << std::endl;
    }
    return 0;
}
