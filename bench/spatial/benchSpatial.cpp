// The spatial solver through its real scheduler (ChomboSemiImplicitScheduler::iterate):
//  - CellNucleusStep/<cells>: the cell-with-nucleus example at two mesh sizes;
//  - BallStep/<cells>: one diffusing species in a ball inside a box, at 32^3, 64^3 and 128^3;
//    both with steps per second, cells x steps per second, the shares of the implicit solves and
//    of the sparse linear solver in a step, and the bytes per unknown the solvers keep (the heap the
//    first step keeps, and the kit's own count), over the unknowns of the distinct matrices;
//  - BallStepCostGrowth: how much the time per unknown of a whole step grows from 32^3 to 128^3,
//    measured in alternating turns (one process per size, so that both runs live side by side);
//  - CellNucleusRun/<cells>: a whole run of the example (reading, grid set-up, time loop with its
//    outputs), with the shares of the time steps, of writing the results and of archiving them.
// The program's console output is discarded while the solver runs.

#include "ChomboSemiImplicitScheduler.h"
#include "FVSolver.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SimulationMessaging.h"
#include "SparseLinearSolver.h"
#include "zip32.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double cpuSeconds()
{
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

/// Seconds spent in the parts of a run since the last reset.
struct PartTimes
{
  double init = 0;           ///< initial values (SimulationExpression::initSimulation)
  double step = 0;           ///< time steps (SimulationExpression::iterate)
  double implicit = 0;       ///< the implicit solves of a step (backward Euler and steady solves)
  double linearSetup = 0;    ///< the sparse solver taking a matrix (factorisation, hierarchy)
  double linearSolve = 0;    ///< the sparse solver's iterations
  double write = 0;          ///< result files (ChomboScheduler::writeData)
  double postProcessing = 0; ///< the post-processing file
  double meshFile = 0;       ///< the mesh file
  double archive = 0;        ///< adding result files to the archive
  int outputs = 0;           ///< result files written
};
PartTimes parts;
int implicitDepth = 0;

/// Adds the duration of the call to a part.
template <class F>
auto timed(double& into, F&& call) -> decltype(call())
{
  struct Add
  {
    double& into;
    Clock::time_point t0;
    ~Add() { into += secondsSince(t0); }
  } add{into, Clock::now()};
  return call();
}

/// Times only the outermost of nested implicit solves.
template <class F>
auto timedImplicit(F&& call) -> decltype(call())
{
  struct Depth
  {
    Depth() { ++implicitDepth; }
    ~Depth() { --implicitDepth; }
  } depth;
  if (implicitDepth > 1) {
    return call();
  }
  return timed(parts.implicit, call);
}

/// Bytes of heap in use (small blocks and mapped large ones).
double heapInUse()
{
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

/// The solver the kit makes for every matrix, with its set-up and its solves timed.
class TimedSparseSolver : public SparseLinearSolver
{
public:
  explicit TimedSparseSolver(std::unique_ptr<SparseLinearSolver> inner) : inner(std::move(inner)) {}
  void setGridHint(const std::vector<std::array<int, 3>>& positions) override { inner->setGridHint(positions); }
  void setMatrix(const SparseMatrixR& A, bool bSymmetric) override
  {
    timed(parts.linearSetup, [&] { inner->setMatrix(A, bSymmetric); });
  }
  void setShiftedMatrix(const SparseMatrixR& K, Real c, const Eigen::VectorXd& d, Real a, bool bSymmetric) override
  {
    timed(parts.linearSetup, [&] { inner->setShiftedMatrix(K, c, d, a, bSymmetric); });
  }
  Result solve(const Eigen::VectorXd& b, Eigen::VectorXd& x, Real relTol, int maxIter) override
  {
    return timed(parts.linearSolve, [&] { return inner->solve(b, x, relTol, maxIter); });
  }
  std::size_t memoryBytes() const override { return inner->memoryBytes(); }

private:
  std::unique_ptr<SparseLinearSolver> inner;
};

void installTimedSparseSolver()
{
  static bool installed = false;
  if (!installed) {
    SparseLinearSolverMaker original = defaultSparseSolverMaker();
    defaultSparseSolverMaker() = [original] {
      return std::unique_ptr<SparseLinearSolver>(new TimedSparseSolver(original()));
    };
    installed = true;
  }
}

double peakRssBytes()
{
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return 1024.0 * usage.ru_maxrss;
}

/// Discards what is written to it.
class NullBuffer : public std::streambuf
{
protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int overflow(int c) override { return traits_type::not_eof(c); }
};

/// Silences standard output and standard error streams while it lives.
class Quiet
{
public:
  Quiet() : out(std::cout.rdbuf(&null)), err(std::cerr.rdbuf(&null)) {}
  ~Quiet()
  {
    std::cout.rdbuf(out);
    std::cerr.rdbuf(err);
  }

private:
  NullBuffer null;
  std::streambuf* out;
  std::streambuf* err;
};

std::string fileText(const std::string& path)
{
  std::ifstream in(path);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Replaces the whole line that starts with key (and the given number of lines after it).
std::string replaceLine(const std::string& text, const std::string& key, const std::string& replacement,
                        int followingLines = 0)
{
  std::string::size_type at = text.find("\n" + key);
  if (at == std::string::npos) {
    throw std::runtime_error("no line " + key);
  }
  at++;
  std::string::size_type end = at;
  for (int i = 0; i <= followingLines; i++) {
    end = text.find('\n', end) + 1;
  }
  return text.substr(0, at) + replacement + "\n" + text.substr(end);
}

/// The cell-with-nucleus example with n^3 cells on its coarsest level.
std::string cellNucleus(int n)
{
  std::string text = fileText(KORVEL_EXAMPLES_DIR "/cell_nucleus/cell_nucleus.fvinput");
  std::string size = std::to_string(n);
  return replaceLine(text, "MESH_SIZE", "MESH_SIZE " + size + " " + size + " " + size);
}

/// The example with one long time interval at its first time step, for steps without end.
std::string cellNucleusSteps(int n)
{
  return replaceLine(cellNucleus(n), "TIME_INTERVALS", "TIME_INTERVALS 1\n1000000.0 0.05 1", 2);
}

/// One species diffusing in a ball of radius 0.4 in the unit box (no flux through its surface), n^3 cells.
std::string ball(int n)
{
  const std::string r2 = "((x - 0.5)^2 + (y - 0.5)^2 + (z - 0.5)^2)";
  const std::string size = std::to_string(n);
  std::ostringstream s;
  s << "SIMULATION_PARAM_BEGIN\nSOLVER CHOMBO_SEMIIMPLICIT_SOLVER\nBASE_FILE_NAME ball\n"
    << "TIME_INTERVALS 1\n1000000.0 0.001 1\nSIMULATION_PARAM_END\n"
    << "MODEL_BEGIN\nFEATURE in 0 flux flux flux flux flux flux\nFEATURE out 1 flux flux flux flux flux flux\n"
    << "MEMBRANE mem in out flux flux flux flux flux flux\nMODEL_END\n"
    << "CHOMBO_SPEC_BEGIN\nDIMENSION 3\nMESH_SIZE " << size << " " << size << " " << size
    << "\nDOMAIN_SIZE 1.0 1.0 1.0\nDOMAIN_ORIGIN 0.0 0.0 0.0\nSUBDOMAINS 2\n"
    << "in 0\nIF (" << r2 << " - 0.16);\nIN (" << r2 << " < 0.16);\n"
    << "out 1\nIF (0.16 - " << r2 << ");\nIN (" << r2 << " >= 0.16);\n"
    << "MAX_BOX_SIZE 32\nRELATIVE_TOLERANCE 1.0E-8\nCHOMBO_SPEC_END\n"
    << "VARIABLE_BEGIN\nVOLUME_PDE a in false false false\nVARIABLE_END\n"
    << "COMPARTMENT_BEGIN in\nEQUATION_BEGIN a\nINITIAL exp(-((x - 0.4)^2 + (y - 0.4)^2 + (z - 0.4)^2) / 0.02);\n"
    << "RATE 0.0;\nDIFFUSION 1.0;\n";
  for (const char* side : {"XM", "XP", "YM", "YP", "ZM", "ZP"}) {
    s << "BOUNDARY_" << side << " 0.0;\n";
  }
  s << "VELOCITY_X 0.0;\nVELOCITY_Y 0.0;\nVELOCITY_Z 0.0;\nEQUATION_END\nCOMPARTMENT_END\n"
    << "COMPARTMENT_BEGIN out\nCOMPARTMENT_END\n"
    << "MEMBRANE_BEGIN mem in out\nJUMP_CONDITION_BEGIN a\nFLUX in 0.0;\nJUMP_CONDITION_END\nMEMBRANE_END\n";
  return s.str();
}

/// One run read from an input text; its singletons go with it.
class Run
{
public:
  explicit Run(const std::string& text)
  {
    installTimedSparseSolver();
    FVSolver::setGridSetUp(nullptr);
    std::istringstream input(text);
    solver.reset(new FVSolver(input, -1));
  }
  ~Run()
  {
    solver.reset();
    delete SimulationMessaging::getInstVar();
    delete SimTool::getInstance();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  SimulationExpression* simulation() { return SimTool::getInstance()->getSimulation(); }
  ChomboSemiImplicitScheduler* scheduler()
  {
    return dynamic_cast<ChomboSemiImplicitScheduler*>(simulation()->getScheduler());
  }
  FVSolver& fvSolver() { return *solver; }

  /// Cells of every level's boxes.
  double cells()
  {
    double n = 0;
    for (const DisjointBoxLayout& grids : scheduler()->getVectGrids()) {
      for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
        n += grids[dit()].numPts();
      }
    }
    return n;
  }
  /// What the solvers hold: systems that run on one shared matrix count once.
  struct Systems
  {
    double unknowns = 0;     ///< unknowns of the distinct matrices
    int distinct = 0;        ///< distinct matrices
    double kitBytes = 0;     ///< the kit's count: shared matrices and solvers, and every system's numbering
    double operatorBytes = 0; ///< the kit's count of the shared matrices and solvers alone
  };
  Systems systems()
  {
    Systems out;
    std::set<const EBPoissonSystem*> seen;
    std::vector<const EBPoissonSystem*> distinct;
    for (const auto& phase : scheduler()->getMultigridSolvers()) {
      for (const auto& volume : phase) {
        for (const auto& solver : volume) {
          if (solver.isNull() || !seen.insert(&solver->system()).second) {
            continue;
          }
          const EBPoissonSystem& system = solver->system();
          out.kitBytes += system.numberingBytes();
          bool shared = std::any_of(distinct.begin(), distinct.end(),
                                    [&](const EBPoissonSystem* d) { return d->sharesOperatorWith(system); });
          if (!shared) {
            distinct.push_back(&system);
            out.unknowns += system.numUnknowns();
            out.operatorBytes += system.operatorBytes();
          }
        }
      }
    }
    out.kitBytes += out.operatorBytes;
    out.distinct = static_cast<int>(distinct.size());
    return out;
  }

private:
  std::unique_ptr<FVSolver> solver;
};

/**
 * Steps of one input: the first step (which defines the solvers) outside the timed loop, then one
 * step per iteration. The heap the first step keeps, over the unknowns of the distinct systems,
 * gives the bytes per unknown.
 */
void stepBenchmark(benchmark::State& state, const std::string& text)
{
  double cells = 0, firstStep = 0, heapBefore = 0, heapAfter = 0, heapLater = 0;
  Run::Systems systems, later;
  PartTimes loop;
  long steps = 0;
  {
    Quiet quiet;
    Run run(text);
    run.simulation()->initSimulation();
    cells = run.cells();
    heapBefore = heapInUse();
    auto t0 = Clock::now();
    run.simulation()->iterate(true);
    firstStep = secondsSince(t0);
    heapAfter = heapInUse();
    systems = run.systems();
    parts = PartTimes();
    for (auto _ : state) {
      run.simulation()->iterate(true);
      steps++;
    }
    loop = parts;
    heapLater = heapInUse();
    later = run.systems();
  }
  state.counters["cells"] = cells;
  const double unknowns = systems.unknowns;
  state.counters["unknowns"] = unknowns;
  state.counters["systems"] = systems.distinct;
  state.counters["steps_per_s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cell_steps_per_s"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["first_step_s"] = firstStep;
  state.counters["implicit_share"] = loop.step > 0 ? loop.implicit / loop.step : 0;
  state.counters["linsolve_share"] = loop.step > 0 ? loop.linearSolve / loop.step : 0;
  state.counters["linsetup_share"] = loop.step > 0 ? loop.linearSetup / loop.step : 0;
  state.counters["bytes_per_unknown"] = unknowns > 0 ? (heapAfter - heapBefore) / unknowns : 0;
  state.counters["kit_bytes_per_unknown"] = unknowns > 0 ? later.kitBytes / unknowns : 0;
  state.counters["kit_matrix_bytes_per_unknown"] = unknowns > 0 ? later.operatorBytes / unknowns : 0;
  state.counters["heap_growth_per_step"] = steps > 0 ? (heapLater - heapAfter) / steps : 0;
  state.counters["peak_rss_MB"] = peakRssBytes() / 1e6;
}

void CellNucleusStep(benchmark::State& state) { stepBenchmark(state, cellNucleusSteps(state.range(0))); }
void BallStep(benchmark::State& state) { stepBenchmark(state, ball(state.range(0))); }

/// A process that holds one run and takes steps on request.
class StepWorker
{
public:
  explicit StepWorker(const std::string& text)
  {
    int request[2], reply[2];
    if (pipe(request) != 0 || pipe(reply) != 0) {
      throw std::runtime_error("pipe");
    }
    std::cout.flush();
    std::fflush(nullptr);
    pid = fork();
    if (pid < 0) {
      throw std::runtime_error("fork");
    }
    if (pid == 0) {
      close(request[1]);
      close(reply[0]);
      serve(text, request[0], reply[1]);
      _exit(0);
    }
    close(request[0]);
    close(reply[1]);
    toWorker = request[1];
    fromWorker = reply[0];
    unknowns = receive();
  }
  ~StepWorker()
  {
    int stop = 0;
    (void)!write(toWorker, &stop, sizeof stop);
    close(toWorker);
    close(fromWorker);
    waitpid(pid, nullptr, 0);
  }
  /// Takes the steps; wall and processor seconds.
  std::pair<double, double> steps(int count)
  {
    if (write(toWorker, &count, sizeof count) != sizeof count) {
      throw std::runtime_error("worker gone");
    }
    double wall = receive();
    return {wall, receive()};
  }
  double unknowns = 0;

private:
  static void send(int fd, double value)
  {
    if (write(fd, &value, sizeof value) != sizeof value) {
      _exit(1);
    }
  }
  double receive()
  {
    double value;
    if (read(fromWorker, &value, sizeof value) != sizeof value) {
      throw std::runtime_error("worker failed");
    }
    return value;
  }
  static void serve(const std::string& text, int in, int out)
  {
    try {
      Quiet quiet;
      Run run(text);
      run.simulation()->initSimulation();
      run.simulation()->iterate(true);
      send(out, run.systems().unknowns);
      int count;
      while (read(in, &count, sizeof count) == sizeof count && count > 0) {
        auto t0 = Clock::now();
        double c0 = cpuSeconds();
        for (int k = 0; k < count; k++) {
          run.simulation()->iterate(true);
        }
        double cpu = cpuSeconds() - c0;
        send(out, secondsSince(t0));
        send(out, cpu);
      }
    } catch (...) {
      _exit(1);
    }
  }
  pid_t pid = -1;
  int toWorker = -1;
  int fromWorker = -1;
};

double median(std::vector<double> v)
{
  if (v.empty()) {
    return 0;
  }
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

/**
 * The growth of the time per unknown of a whole step (explicit pass, implicit solve, extrapolation)
 * from 32^3 to 128^3: in each turn the small ball takes about as many unknown-steps as one step of
 * the large one, then the large one steps; each turn gives one ratio, the counters are medians.
 */
void BallStepCostGrowth(benchmark::State& state)
{
  StepWorker small(ball(32)), large(ball(128));
  const int smallSteps = std::max(1, static_cast<int>(std::lround(large.unknowns / small.unknowns)));
  std::vector<double> wall, cpu;
  for (auto _ : state) {
    auto s = small.steps(smallSteps);
    auto l = large.steps(1);
    wall.push_back((l.first / large.unknowns) / (s.first / (smallSteps * small.unknowns)));
    cpu.push_back((l.second / large.unknowns) / (s.second / (smallSteps * small.unknowns)));
  }
  state.counters["ratio_128_to_32"] = median(wall);
  state.counters["cpu_ratio_128_to_32"] = median(cpu);
  state.counters["small_steps_per_turn"] = smallSteps;
}

/// A fresh folder with an "output" subfolder, the working folder while it lives.
class RunFolder
{
public:
  RunFolder()
  {
    char pattern[] = "/tmp/korvel-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      throw std::runtime_error("mkdtemp");
    }
    path = pattern;
    mkdir((path + "/output").c_str(), 0755);
    char cwd[4096];
    previous = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
    if (chdir(path.c_str()) != 0) {
      throw std::runtime_error("chdir");
    }
  }
  ~RunFolder()
  {
    if (chdir(previous.c_str()) != 0) {
      std::perror("chdir");
    }
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) {
      std::perror("rm");
    }
  }

private:
  std::string path;
  std::string previous;
};

/**
 * A whole run of the example at its own output frequency: the input read, the grid set-up, the
 * initial values, the mesh file and every output and step. Shares of the run time, medians over
 * the iterations.
 */
void CellNucleusRun(benchmark::State& state)
{
  const std::string text = cellNucleus(state.range(0));
  RunFolder folder;
  std::vector<double> step, write, archive, output, setup, runSeconds, writeEach, archiveEach, meshFile;
  int outputs = 0;
  for (auto _ : state) {
    parts = PartTimes();
    auto t0 = Clock::now();
    {
      Quiet quiet;
      Run run(text);
      run.fvSolver().solve(false);
    }
    double total = secondsSince(t0);
    double writing = parts.write + parts.postProcessing + parts.meshFile;
    runSeconds.push_back(total);
    step.push_back(parts.step / total);
    write.push_back(writing / total);
    archive.push_back(parts.archive / total);
    output.push_back((writing + parts.archive) / total);
    setup.push_back((total - parts.step - writing - parts.archive) / total);
    outputs = parts.outputs;
    writeEach.push_back(outputs > 0 ? (writing - parts.meshFile) / outputs : 0);
    meshFile.push_back(parts.meshFile);
    archiveEach.push_back(outputs > 0 ? parts.archive / outputs : 0);
  }
  state.counters["outputs"] = outputs;
  state.counters["write_ms_per_output"] = 1e3 * median(writeEach);
  state.counters["archive_ms_per_output"] = 1e3 * median(archiveEach);
  state.counters["mesh_file_ms"] = 1e3 * median(meshFile);
  state.counters["run_s"] = median(runSeconds);
  state.counters["step_share"] = median(step);
  state.counters["write_share"] = median(write);
  state.counters["archive_share"] = median(archive);
  state.counters["write_archive_share"] = median(output);
  state.counters["other_share"] = median(setup);
}
} // namespace

// The wrapped calls (see CMakeLists.txt): each adds its duration to its part and calls the real one.
using LevelPtrs = Vector<LevelData<EBCellFAB>*>;
extern "C" {
void __real__ZN20SimulationExpression7iterateEb(SimulationExpression*, bool);
void __real__ZN20SimulationExpression14initSimulationEv(SimulationExpression*);
void __real__ZN15ChomboScheduler9writeDataEPcb(ChomboScheduler*, char*, bool);
void __real__ZN15ChomboScheduler18writeMembraneFilesEv(ChomboScheduler*);
void __real__ZN24PostProcessingHdf5Writer11writeOutputEv(void*);
int __real__Z5zip32iPKcz(int, const char*, ...);
SparseLinearSolver::Result
__real__ZN15EBBackwardEuler7oneStepERSt6vectorIP9LevelDataI9EBCellFABESaIS4_EES7_S7_RKdiibb(
  EBBackwardEuler*, LevelPtrs&, LevelPtrs&, LevelPtrs&, const Real&, int, int, bool, bool);
SparseLinearSolver::Result __real__ZN12AMRMultiGridI9LevelDataI9EBCellFABEE5solveERSt6vectorIPS2_SaIS5_EERKS7_iibb(
  AMRMultiGrid<LevelData<EBCellFAB>>*, LevelPtrs&, const LevelPtrs&, int, int, bool, bool);

void __wrap__ZN20SimulationExpression7iterateEb(SimulationExpression* self, bool solve)
{
  timed(parts.step, [&] { __real__ZN20SimulationExpression7iterateEb(self, solve); });
}
void __wrap__ZN20SimulationExpression14initSimulationEv(SimulationExpression* self)
{
  timed(parts.init, [&] { __real__ZN20SimulationExpression14initSimulationEv(self); });
}
void __wrap__ZN15ChomboScheduler9writeDataEPcb(ChomboScheduler* self, char* name, bool convert)
{
  parts.outputs++;
  timed(parts.write, [&] { __real__ZN15ChomboScheduler9writeDataEPcb(self, name, convert); });
}
void __wrap__ZN15ChomboScheduler18writeMembraneFilesEv(ChomboScheduler* self)
{
  timed(parts.meshFile, [&] { __real__ZN15ChomboScheduler18writeMembraneFilesEv(self); });
}
void __wrap__ZN24PostProcessingHdf5Writer11writeOutputEv(void* self)
{
  timed(parts.postProcessing, [&] { __real__ZN24PostProcessingHdf5Writer11writeOutputEv(self); });
}
int __wrap__Z5zip32iPKcz(int count, const char* archive, ...)
{
  std::vector<const char*> names;
  va_list args;
  va_start(args, archive);
  for (int i = 0; i < count; i++) {
    names.push_back(va_arg(args, const char*));
  }
  va_end(args);
  return timed(parts.archive, [&] {
    if (count == 1) {
      return __real__Z5zip32iPKcz(1, archive, names[0]);
    }
    if (count < 1) {
      return __real__Z5zip32iPKcz(count, archive);
    }
    std::vector<const char*> argv{"zip", "-jg", "-n", ".sim", archive};
    argv.insert(argv.end(), names.begin(), names.end());
    return zipCommand(static_cast<int>(argv.size()), argv.data());
  });
}
SparseLinearSolver::Result __wrap__ZN15EBBackwardEuler7oneStepERSt6vectorIP9LevelDataI9EBCellFABESaIS4_EES7_S7_RKdiibb(
  EBBackwardEuler* self, LevelPtrs& phiNew, LevelPtrs& phiOld, LevelPtrs& src, const Real& dt, int lbase, int lmax,
  bool zeroPhi, bool kappaWeighted)
{
  return timedImplicit([&] {
    return __real__ZN15EBBackwardEuler7oneStepERSt6vectorIP9LevelDataI9EBCellFABESaIS4_EES7_S7_RKdiibb(
      self, phiNew, phiOld, src, dt, lbase, lmax, zeroPhi, kappaWeighted);
  });
}
SparseLinearSolver::Result __wrap__ZN12AMRMultiGridI9LevelDataI9EBCellFABEE5solveERSt6vectorIPS2_SaIS5_EERKS7_iibb(
  AMRMultiGrid<LevelData<EBCellFAB>>* self, LevelPtrs& phi, const LevelPtrs& rhs, int lmax, int lbase, bool zeroPhi,
  bool forceHomogeneous)
{
  return timedImplicit([&] {
    return __real__ZN12AMRMultiGridI9LevelDataI9EBCellFABEE5solveERSt6vectorIPS2_SaIS5_EERKS7_iibb(
      self, phi, rhs, lmax, lbase, zeroPhi, forceHomogeneous);
  });
}
}

BENCHMARK(CellNucleusStep)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BallStep)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BallStepCostGrowth)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(CellNucleusRun)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
