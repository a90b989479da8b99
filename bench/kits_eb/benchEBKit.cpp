// Geometry set-up and one backward-Euler diffusion step inside a ball, at 32^3, 64^3 and 128^3 cells.
// Counters: cells (or unknowns) per second and the linear solver's iterations per step; the
// growth of the time per unknown of a step from 32^3 to 128^3, measured in alternating turns;
// the heap bytes per unknown that the solver objects of one diffusing variable hold, and of two
// variables with the same and with different diffusion constants.
// The per-step coarse-fine work with many fine boxes: level grids, interpolator and one ghost fill.

#include "AMRMultiGrid.h"
#include "EBCoarseAverage.h"
#include "EBIndexSpace.h"
#include "MeshRefine.h"
#include "PoissonDomainBC.h"
#include "PoissonEBBC.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
class Ball : public BaseIF
{
public:
  Real value(const RealVect& p) const override { return (p - RealVect::Unit * 0.5).vectorLength() - 0.4; }
  BaseIF* newImplicitFunction() const override { return new Ball(*this); }
};

Box domainBox(int n) { return Box(IntVect::Zero, IntVect::Unit * (n - 1)); }

void GeometrySetup(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  Ball ball;
  for (auto _ : state) {
    auto geom = EBIndexSpace::buildGeometry(ball, domainBox(n), RealVect::Zero, RealVect::Unit / n);
    auto comps = EBIndexSpace(geom, 0, -1).connectedComponents();
    benchmark::DoNotOptimize(comps);
  }
  state.counters["cells_per_s"] =
    benchmark::Counter(static_cast<double>(domainBox(n).numPts()), benchmark::Counter::kIsIterationInvariantRate);
}

/// Heap bytes in use (small blocks and mapped ones).
double heapBytes()
{
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
}

/// Everything one backward-Euler step needs, built once outside the timed loop.
struct StepSetup
{
  RefCountedPtr<EBIndexSpace> ebis;
  Vector<EBLevelGrid> eblgs;
  RealVect dx;
  ProblemDomain domain;
  std::unique_ptr<EBAMRPoissonOpFactory> factory;
  RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> mg;
  std::unique_ptr<EBBackwardEuler> be;
  std::unique_ptr<LevelData<EBCellFAB>> oldData, newData, srcData;
  Vector<LevelData<EBCellFAB>*> oldPhi, newPhi, src;
  /// Heap bytes the solver objects of the variable took, its first step included.
  double solverBytes = 0.0;

  /// The solver objects of one more variable with diffusion constant D, as the scheduler makes them.
  struct Variable
  {
    std::unique_ptr<EBAMRPoissonOpFactory> factory;
    RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> mg;
    std::unique_ptr<EBBackwardEuler> be;
  };
  Variable variable(Real D)
  {
    Variable v;
    auto dom = RefCountedPtr<BaseDomainBCFactory>(new NeumannPoissonDomainBCFactory());
    auto eb = RefCountedPtr<BaseEBBCFactory>(new NeumannPoissonEBBCFactory());
    v.factory.reset(new EBAMRPoissonOpFactory(eblgs, {2}, {}, dx, RealVect::Zero, 4, 2, dom, eb, 1.0, D, 0.0,
                                              IntVect::Unit * 3, IntVect::Zero, 1));
    v.mg = RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>>(new AMRMultiGrid<LevelData<EBCellFAB>>());
    BiCGStabSolver<LevelData<EBCellFAB>> bottom;
    v.mg->define(domain, *v.factory, &bottom, 1);
    v.mg->setSolverParameters(3, 3, 3, 1, 400, 1e-9, 1e-15, 1e-30);
    v.be.reset(new EBBackwardEuler(v.mg, *v.factory, domain, {2}, 1, 0));
    return v;
  }

  explicit StepSetup(int n)
  {
    Ball ball;
    dx = RealVect::Unit / n;
    auto geom = EBIndexSpace::buildGeometry(ball, domainBox(n), RealVect::Zero, dx);
    ebis = EBIndexSpace(geom, 0, -1).connectedComponents()[0];
    domain = ProblemDomain(domainBox(n));
    Vector<Box> boxes;
    domainSplit(domain, boxes, 32, 8);
    mortonOrdering(boxes);
    Vector<int> procs;
    LoadBalance(procs, boxes, 1);
    DisjointBoxLayout dbl(boxes, procs, domain);
    EBISLayout ebisl;
    ebis->fillEBISLayout(ebisl, dbl, domain, 4);
    eblgs.emplace_back(dbl, ebisl, domain);
    EBCellFactory fact(ebisl);
    oldData.reset(new LevelData<EBCellFAB>(dbl, 1, IntVect::Unit * 3, fact));
    newData.reset(new LevelData<EBCellFAB>(dbl, 1, IntVect::Unit * 3, fact));
    srcData.reset(new LevelData<EBCellFAB>(dbl, 1, IntVect::Zero, fact));
    for (DataIterator dit = dbl.dataIterator(); dit.ok(); ++dit) {
      EBCellFAB& fab = (*oldData)[dit()];
      for (BoxIterator bit(fab.box()); bit.ok(); ++bit) {
        RealVect x = (RealVect(bit()) + RealVect::Unit * 0.5) * dx - RealVect::Unit * 0.4;
        fab.getFArrayBox()(bit(), 0) = std::exp(-x.dotProduct(x) / 0.02);
      }
    }
    oldPhi = {oldData.get()};
    newPhi = {newData.get()};
    src = {srcData.get()};
    const double before = heapBytes();
    Variable v = variable(1.0);
    factory = std::move(v.factory);
    mg = v.mg;
    be = std::move(v.be);
    be->oneStep(newPhi, oldPhi, src, 1e-3, 0, 0, true, false); // assembles and builds the solver once
    solverBytes = heapBytes() - before;
  }

  /// Heap bytes per unknown that variables with these diffusion constants add, one step each taken.
  double bytesPerUnknown(const std::vector<Real>& Ds)
  {
    const double before = heapBytes();
    {
      std::vector<Variable> vars;
      for (Real D : Ds) {
        vars.push_back(variable(D));
        vars.back().be->oneStep(newPhi, oldPhi, src, 1e-3, 0, 0, true, false);
      }
      const double held = heapBytes() - before;
      return held / factory->system().numUnknowns();
    }
  }
};

void BackwardEulerStep(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  StepSetup s(n);
  // A time step of a typical run: a fixed physical dt on a fixed geometry.
  const Real dt = 1e-3;
  int iterations = 0;
  for (auto _ : state) {
    SparseLinearSolver::Result r = s.be->oneStep(s.newPhi, s.oldPhi, s.src, dt, 0, 0, true, false);
    iterations = r.iterations;
  }
  const double unknowns = s.factory->system().numUnknowns();
  state.counters["unknowns"] = unknowns;
  state.counters["iterations"] = iterations;
  state.counters["bytes_per_unknown"] = s.solverBytes / unknowns;
  state.counters["cells_per_s"] = benchmark::Counter(unknowns, benchmark::Counter::kIsIterationInvariantRate);
}
/**
 * The growth of the time per cell of a step from 32^3 to 128^3: steps at both sizes taken in
 * turn, so that a change of the machine's speed during the run affects both alike. Each pair of
 * turns gives one ratio (time per unknown at 128^3 over time per unknown at 32^3); the counter is
 * their median.
 */
void BackwardEulerCostGrowth(benchmark::State& state)
{
  StepSetup small(32), large(128);
  const Real dt = 1e-3;
  const double nSmall = small.factory->system().numUnknowns();
  const double nLarge = large.factory->system().numUnknowns();
  // About as many unknowns are updated in one turn at each size.
  const int smallSteps = std::max(1, static_cast<int>(std::lround(nLarge / nSmall)));
  std::vector<double> ratios;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < smallSteps; ++k) {
      small.be->oneStep(small.newPhi, small.oldPhi, small.src, dt, 0, 0, true, false);
    }
    auto t1 = std::chrono::steady_clock::now();
    large.be->oneStep(large.newPhi, large.oldPhi, large.src, dt, 0, 0, true, false);
    auto t2 = std::chrono::steady_clock::now();
    const double perSmall = std::chrono::duration<double>(t1 - t0).count() / (smallSteps * nSmall);
    const double perLarge = std::chrono::duration<double>(t2 - t1).count() / nLarge;
    ratios.push_back(perLarge / perSmall);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio_128_to_32"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}

/**
 * What the scheduler redoes every step for a refined level of many small boxes: the level grids
 * of both levels (with their coarse-fine cell sets), a coarse-fine interpolator and one ghost
 * fill of the fine data. Level 1 is a layer of 8^3 boxes over the cut cells of a ball at n^3
 * coarse cells (ratio 2). Counters: the fine boxes, the coarse-fine cells over all boxes, the
 * seconds of the first step (which builds the cell sets and the fill plan) and of a later one.
 */
void CoarseFineSetup(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  Ball ball;
  auto geom = EBIndexSpace::buildGeometry(ball, domainBox(2 * n), RealVect::Zero, RealVect::Unit / (2 * n));
  RefCountedPtr<EBIndexSpace> ebis = EBIndexSpace(geom, 0, -1).connectedComponents()[0];
  ProblemDomain d0(domainBox(n)), d1 = refine(d0, 2);
  Vector<Box> b0, b1;
  domainSplit(d0, b0, 32, 8);
  mortonOrdering(b0);
  // Every 4^3 block of coarse cells holding a cut cell becomes one 8^3 fine box.
  IntVectSet blocks = ebis->irregCells(ebis->getLevel(d0));
  blocks.coarsen(4);
  for (IVSIterator it(blocks); it.ok(); ++it) {
    b1.push_back(refine(Box(it(), it()), 8));
  }
  mortonOrdering(b1);
  DisjointBoxLayout dbl0(b0, Vector<int>(b0.size(), 0), d0), dbl1(b1, Vector<int>(b1.size(), 0), d1);
  EBISLayout e0, e1;
  ebis->fillEBISLayout(e0, dbl0, d0, 4);
  ebis->fillEBISLayout(e1, dbl1, d1, 4);
  const RealVect dx0 = RealVect::Unit / n;
  LevelData<EBCellFAB> coarse(dbl0, 1, IntVect::Unit * 3, EBCellFactory(e0));
  LevelData<EBCellFAB> fine(dbl1, 1, IntVect::Unit * 3, EBCellFactory(e1));
  for (DataIterator dit = dbl0.dataIterator(); dit.ok(); ++dit) {
    EBCellFAB& fab = coarse[dit()];
    for (BoxIterator bit(fab.box()); bit.ok(); ++bit) {
      RealVect x = (RealVect(bit()) + RealVect::Unit * 0.5) * dx0;
      fab.getFArrayBox()(bit(), 0) = x.dotProduct(x);
    }
  }
  // One step's work: level grids of both levels, an interpolator on them and one ghost fill.
  long ghosts = 0;
  auto step = [&](Vector<EBLevelGrid>& eblgs, double& defineTime, double& fillTime) {
    auto t0 = std::chrono::steady_clock::now();
    eblgs.assign(2, EBLevelGrid());
    eblgs[0].define(dbl0, e0, d0);
    eblgs[1].define(dbl1, e1, d1);
    auto t1 = std::chrono::steady_clock::now();
    EBQuadCFInterp interp(dbl1, dbl0, e1, e0, d0, 2, 1, *eblgs[1].getCFIVS(), ebis.getPtr(), true);
    interp.interpolate(fine, coarse, Interval(0, 0));
    auto t2 = std::chrono::steady_clock::now();
    defineTime += std::chrono::duration<double>(t1 - t0).count();
    fillTime += std::chrono::duration<double>(t2 - t1).count();
  };
  // The first step builds what later ones reuse; the solvers' level grids (made on the first step)
  // stay alive, as the scheduler's operator factories keep theirs.
  Vector<EBLevelGrid> solverGrids;
  double firstDefine = 0.0, firstFill = 0.0, defineTime = 0.0, fillTime = 0.0;
  step(solverGrids, firstDefine, firstFill);
  for (DataIterator dit = dbl1.dataIterator(); dit.ok(); ++dit) {
    ghosts += (*solverGrids[1].getCFIVS())[dit()].numPts();
  }
  for (auto _ : state) {
    Vector<EBLevelGrid> eblgs;
    step(eblgs, defineTime, fillTime);
  }
  state.counters["fine_boxes"] = static_cast<double>(b1.size());
  state.counters["cf_cells"] = static_cast<double>(ghosts);
  state.counters["first_define_s"] = firstDefine;
  state.counters["first_interp_s"] = firstFill;
  state.counters["define_s"] = benchmark::Counter(defineTime, benchmark::Counter::kAvgIterations);
  state.counters["interp_s"] = benchmark::Counter(fillTime, benchmark::Counter::kAvgIterations);
}
}

/**
 * Heap bytes per unknown of the solver objects of further diffusing variables in the same ball,
 * beside the first: one variable, two with the first's diffusion constant, two with constants of
 * their own. Variables with equal matrices share one; the first variable's objects are not counted.
 */
void SolverMemory(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  StepSetup s(n);
  double one = 0.0, sameD = 0.0, otherD = 0.0;
  for (auto _ : state) {
    one = s.solverBytes / s.factory->system().numUnknowns();
    sameD = s.bytesPerUnknown({1.0, 1.0});
    otherD = s.bytesPerUnknown({0.5, 2.0});
  }
  state.counters["unknowns"] = s.factory->system().numUnknowns();
  state.counters["bytes_per_unknown_1var"] = one;
  state.counters["bytes_per_unknown_2more_sameD"] = sameD;
  state.counters["bytes_per_unknown_2more_otherD"] = otherD;
}

BENCHMARK(GeometrySetup)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BackwardEulerStep)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(SolverMemory)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BackwardEulerCostGrowth)->Unit(benchmark::kMillisecond)->Iterations(15);

BENCHMARK(CoarseFineSetup)->Arg(64)->Arg(96)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
