// The population and stochastic estimation methods: random search, genetic
// algorithms, evolutionary programming, SRES, particle swarm, simulated
// annealing. They work in search coordinates (see COptMethod::toSearch).

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "COptMethods.h"
#include "COptProblem.h"
#include "ScaledSums.h"

namespace
{
// Start value for every objective before it is evaluated; an individual that is never evaluated
// keeps it and so ranks last.
constexpr double INF = std::numeric_limits<double>::infinity();
// Genetic algorithm: blend-crossover overshoot, chance and relative size
// of a gene mutation, and the share of the population met in a tournament.
constexpr double GA_BLEND = 0.25;
constexpr double GA_MUTATION_CHANCE = 0.5;
constexpr double GA_MUTATION_SIZE = 0.1;
// With the default population of 20 this gives 20 / 5 = 4 duels per candidate in the genetic
// algorithm's tournament.
constexpr size_t GA_TOURNAMENT_DIVISOR = 5;
// Evolution strategies: start step as a share of the box, the smoothing of
// adapted steps (SRES) and the redraws of a child outside the bounds.
constexpr double ES_START_STEP = 0.1;
// A child's stored step moves only a fifth of the way from the recombined to the adapted step:
// recombined 1.0 and adapted 2.0 give 1.2.
constexpr double SRES_SMOOTHING = 0.2;
// After these redraws a coordinate still outside the bounds is clamped onto them.
constexpr int SRES_REDRAWS = 10;
// Particle swarm: constriction weights.
constexpr double PS_INERTIA = 0.7298;
// The same weight scales both the pull toward a particle's own best and the pull toward the
// leader's best.
constexpr double PS_ATTRACTION = 1.49618;
// Simulated annealing: cycles per step adjustment, adjustments per stage,
// the step-adjustment factor, and the stages compared for the stop test.
constexpr int SA_CYCLES = 10;
constexpr int SA_ADJUSTMENTS = 5;
constexpr double SA_STEP_FACTOR = 2.0;
// The stop test needs more than this many finished stages, so annealing always runs at least five
// stages.
constexpr size_t SA_STAGES_COMPARED = 4;

// One candidate: u is its point in search coordinates, sigma its step per coordinate (filled only
// by the evolution strategies), f its objective value.
struct Individual
{
  std::vector<double> u;
  std::vector<double> sigma;
  double f = INF;
};

/// The evolution strategies' learning rates for the steps: tau for each
/// coordinate, tauPrime for the factor shared by all of them (n coordinates).
double esTau(size_t n)
{
  // The max with 1 keeps n = 0 from dividing by zero; for n = 4, sqrt(4) = 2, so tau = 1 / sqrt(4)
  // = 0.5.
  return 1.0 / std::sqrt(2.0 * std::sqrt(static_cast<double>(std::max<size_t>(n, 1))));
}

double esTauPrime(size_t n)
{
  // For n = 8, tauPrime = 1 / sqrt(16) = 0.25.
  return 1.0 / std::sqrt(2.0 * static_cast<double>(std::max<size_t>(n, 1)));
}

// The settings shared by the genetic algorithms, evolutionary programming and SRES, with the
// caller's defaults for generations and size.
void addPopulationSettings(CCopasiParameterGroup& group, unsigned C_INT32 generations, unsigned C_INT32 size)
{
  group.addParameter("Number of Generations", CCopasiParameter::UINT, generations);
  group.addParameter("Population Size", CCopasiParameter::UINT, size);
  group.addParameter("Random Number Generator", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(1));
  group.addParameter("Seed", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(0));
}
}

// ------------------------------------------------------------- random search

COptMethodRandomSearch::COptMethodRandomSearch() : COptMethod(RandomSearch, "Random Search")
{
  addParameter("Number of Iterations", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(100000));
  addParameter("Random Number Generator", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(1));
  addParameter("Seed", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(0));
}

bool COptMethodRandomSearch::optimise()
{
  startRun();
  const unsigned C_INT32 limit = uintSetting("Number of Iterations", 100000);
  unsigned C_INT32 iteration = 0;
  // The progress item holds the addresses of iteration and limit, so both must outlive the loop
  // until finishItem.
  addItem("Current Iteration", &iteration, &limit);
  std::vector<double> x = mStart;
  double f = INF;
  // The start point is the first of the limit evaluations, which is why the loop counts from 1.
  evaluate(x, f);
  for (iteration = 1; iteration < limit && mbContinue; ++iteration)
  {
    if (!reportItem()) break;
    // Every iteration draws an independent point and overwrites f; the loop itself keeps no best
    // point.
    evaluateSearch(randomSearchPoint(), f);
  }
  finishItem();
  return mbContinue;
}

// --------------------------------------------------------- genetic algorithm

COptMethodGA::COptMethodGA(bool stochasticRanking)
  : COptMethod(stochasticRanking ? GeneticAlgorithmSR : GeneticAlgorithm,
               stochasticRanking ? "Genetic Algorithm SR" : "Genetic Algorithm"),
    mbSR(stochasticRanking)
{
  // Defaults: 200 generations of 20 individuals.
  addPopulationSettings(*this, 200, 20);
  if (mbSR)
  {
    addParameter("Pf", CCopasiParameter::DOUBLE, 0.475);
  }
}

namespace
{
/// Number of wins of every individual in q random duels.
std::vector<size_t> tournamentWins(const std::vector<Individual>& pop, size_t q, std::mt19937_64& random)
{
  // Requires a non-empty population, since pick's upper bound is pop.size() - 1.
  std::vector<size_t> wins(pop.size(), 0);
  std::uniform_int_distribution<size_t> pick(0, pop.size() - 1);
  for (size_t i = 0; i < pop.size(); ++i)
  {
    for (size_t k = 0; k < q; ++k)
    {
      size_t other = pick(random);
      // A tie counts as a win, and the opponent may be the individual itself, which is then always
      // a win.
      if (pop[i].f <= pop[other].f) ++wins[i];
    }
  }
  return wins;
}

/// Keeps the size best individuals by wins (ties by value); the best value always stays.
void keepByTournament(std::vector<Individual>& pop, size_t size, size_t q, std::mt19937_64& random)
{
  std::vector<size_t> wins = tournamentWins(pop, q, random);
  size_t best = 0;
  for (size_t i = 1; i < pop.size(); ++i)
    if (pop[i].f < pop[best].f) best = i;
  // Giving the best value the largest count sorts it first, so it survives whenever size is at
  // least 1.
  wins[best] = std::numeric_limits<size_t>::max();
  std::vector<size_t> order(pop.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    // The stable sort leaves individuals with equal wins and equal values in their old order,
    // which puts parents before children.
    return wins[a] != wins[b] ? wins[a] > wins[b] : pop[a].f < pop[b].f;
  });
  std::vector<Individual> kept;
  // A size above the population keeps everyone.
  for (size_t i = 0; i < size && i < order.size(); ++i) kept.push_back(pop[order[i]]);
  pop.swap(kept);
}

/**
 * Stochastic ranking (Runarsson and Yao): sweeps of adjacent swaps, comparing
 * by objective when both penalties are zero or with probability pf, by penalty
 * otherwise. The penalty is how far a point lies outside the bounds; the
 * methods keep points inside, so the ranking orders by objective.
 */
void stochasticRank(std::vector<Individual>& pop, const std::vector<double>& penalty, double pf,
                    std::mt19937_64& random)
{
  std::vector<size_t> order(pop.size());
  std::iota(order.begin(), order.end(), 0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // At most one sweep per individual, and the loop ends early after a sweep without a swap.
  for (size_t sweep = 0; sweep < pop.size(); ++sweep)
  {
    bool swapped = false;
    for (size_t j = 0; j + 1 < order.size(); ++j)
    {
      const size_t a = order[j], b = order[j + 1];
      // With both penalties zero the short-circuit skips drawing u, so all-zero penalties make
      // this a plain bubble sort by objective.
      const bool byObjective = (penalty[a] == 0.0 && penalty[b] == 0.0) || u(random) < pf;
      const bool swap = byObjective ? pop[a].f > pop[b].f : penalty[a] > penalty[b];
      if (swap)
      {
        std::swap(order[j], order[j + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
  std::vector<Individual> ranked;
  for (size_t i : order) ranked.push_back(pop[i]);
  pop.swap(ranked);
}
}

bool COptMethodGA::optimise()
{
  startRun();
  const unsigned C_INT32 generations = uintSetting("Number of Generations", 200);
  // At least two individuals, so parent selection has a choice.
  const size_t size = std::max<size_t>(uintSetting("Population Size", 20), 2);
  // Read for both variants; only the stochastic-ranking variant uses it.
  const double pf = doubleSetting("Pf", 0.475);
  unsigned C_INT32 generation = 0;
  addItem("Current Generation", &generation, &generations);

  const size_t n = dimension();
  std::vector<Individual> pop(size);
  // If the run is stopped here, the remaining individuals keep f = INF.
  for (size_t i = 0; i < size && mbContinue; ++i)
  {
    pop[i].u = firstPopulationPoint(i);
    evaluateSearch(pop[i].u, pop[i].f);
  }
  std::uniform_int_distribution<size_t> pick(0, size - 1);
  // For n = 0 the range collapses to 0, but the mutation below is skipped then.
  std::uniform_int_distribution<size_t> gene(0, n > 0 ? n - 1 : 0);
  // The test generation != 0 ends the loop if the counter wraps round, which happens when
  // generations is the largest unsigned value.
  for (generation = 1; generation != 0 && generation <= generations && mbContinue; ++generation)
  {
    if (!reportItem()) break;
    // Parents stay in the pool, so size parents and size children compete for size places.
    std::vector<Individual> all = pop;
    for (size_t c = 0; c < size && mbContinue; ++c)
    {
      const Individual& a = pop[pick(mRandom)];
      // Both parents are drawn with replacement and may be the same individual.
      const Individual& b = pop[pick(mRandom)];
      Individual child;
      child.u.resize(n);
      for (size_t j = 0; j < n; ++j)
      {
        // w lies in [-0.25, 1.25], so with a = 0 and b = 1 a gene lands anywhere in [-0.25, 1.25],
        // overshooting either parent by up to a quarter.
        const double w = -GA_BLEND + (1.0 + 2.0 * GA_BLEND) * uniform();
        child.u[j] = a.u[j] + w * (b.u[j] - a.u[j]);
      }
      if (n > 0 && uniform() < GA_MUTATION_CHANCE)
      {
        const size_t j = gene(mRandom);
        // One gene at most moves, by a normal draw scaled to a tenth of its box width.
        child.u[j] += GA_MUTATION_SIZE * boxWidth(j) * normal();
      }
      clampSearch(child.u);
      evaluateSearch(child.u, child.f);
      all.push_back(child);
    }
    if (mbSR)
    {
      // Children are clamped inside the bounds, so every penalty is zero and the ranking sorts by
      // objective before the best size are kept.
      std::vector<double> penalty(all.size(), 0.0);
      stochasticRank(all, penalty, pf, mRandom);
      all.resize(size);
    }
    else
    {
      // Each candidate meets size / 5 opponents, at least 1.
      keepByTournament(all, size, std::max<size_t>(size / GA_TOURNAMENT_DIVISOR, 1), mRandom);
    }
    pop.swap(all);
  }
  finishItem();
  return mbContinue;
}

// ------------------------------------------------ evolutionary programming

COptMethodEP::COptMethodEP() : COptMethod(EvolutionaryProgram, "Evolutionary Programming")
{
  addPopulationSettings(*this, 200, 20);
}

bool COptMethodEP::optimise()
{
  startRun();
  const unsigned C_INT32 generations = uintSetting("Number of Generations", 200);
  const size_t size = std::max<size_t>(uintSetting("Population Size", 20), 2);
  unsigned C_INT32 generation = 0;
  addItem("Current Generation", &generation, &generations);

  const size_t n = dimension();
  const double tau = esTau(n);
  const double tauPrime = esTauPrime(n);
  const std::vector<double> startStep = boxShare(ES_START_STEP);
  std::vector<Individual> pop(size);
  for (size_t i = 0; i < size && mbContinue; ++i)
  {
    pop[i].u = firstPopulationPoint(i);
    // Every individual starts with steps of a tenth of the box width in each coordinate.
    pop[i].sigma = startStep;
    evaluateSearch(pop[i].u, pop[i].f);
  }
  for (generation = 1; generation != 0 && generation <= generations && mbContinue; ++generation)
  {
    if (!reportItem()) break;
    std::vector<Individual> all = pop;
    for (size_t i = 0; i < size && mbContinue; ++i)
    {
      // The child copies its parent's steps, so adapted steps are inherited.
      Individual child = pop[i];
      // One draw shared by all coordinates of this child scales all its steps together; tau adds a
      // separate draw per coordinate.
      const double common = tauPrime * normal();
      for (size_t j = 0; j < n; ++j)
      {
        // The multiplicative update keeps a positive step positive; the new step is used for this
        // same move.
        child.sigma[j] *= std::exp(common + tau * normal());
        child.u[j] += child.sigma[j] * normal();
      }
      clampSearch(child.u);
      evaluateSearch(child.u, child.f);
      all.push_back(child);
    }
    // Evolutionary programming holds tournaments of size / 2 opponents, harsher than the genetic
    // algorithm's size / 5.
    keepByTournament(all, size, std::max<size_t>(size / 2, 1), mRandom);
    pop.swap(all);
  }
  finishItem();
  return mbContinue;
}

// ---------------------------------------------------------------------- SRES

COptMethodSRES::COptMethodSRES() : COptMethod(SRES, "Evolution Strategy (SRES)")
{
  addPopulationSettings(*this, 200, 20);
  addParameter("Pf", CCopasiParameter::DOUBLE, 0.475);
}

bool COptMethodSRES::optimise()
{
  startRun();
  const unsigned C_INT32 generations = uintSetting("Number of Generations", 200);
  const size_t lambda = std::max<size_t>(uintSetting("Population Size", 20), 2);
  // mu parents per generation: the default lambda of 20 gives 20 / 7 = 2, and any lambda below 14
  // gives 1.
  const size_t mu = std::max<size_t>(lambda / 7, 1);
  const double pf = doubleSetting("Pf", 0.475);
  unsigned C_INT32 generation = 0;
  addItem("Current Generation", &generation, &generations);

  const size_t n = dimension();
  const double tau = esTau(n);
  const double tauPrime = esTauPrime(n);
  const std::vector<double> startStep = boxShare(ES_START_STEP);
  std::vector<Individual> parents(mu);
  {
    std::vector<Individual> first(lambda);
    for (size_t i = 0; i < lambda && mbContinue; ++i)
    {
      first[i].u = firstPopulationPoint(i);
      first[i].sigma = startStep;
      evaluateSearch(first[i].u, first[i].f);
    }
    // All penalties are zero, so the first population is sorted by objective and its mu best
    // become the parents.
    stochasticRank(first, std::vector<double>(lambda, 0.0), pf, mRandom);
    std::copy(first.begin(), first.begin() + static_cast<long>(mu), parents.begin());
  }
  // mu is at least 1, so the range is valid.
  std::uniform_int_distribution<size_t> pickParent(0, mu - 1);
  for (generation = 1; generation != 0 && generation <= generations && mbContinue; ++generation)
  {
    if (!reportItem()) break;
    // Only children compete for the next parents; no parent carries over.
    std::vector<Individual> children(lambda);
    std::vector<double> penalty(lambda, 0.0);
    for (size_t i = 0; i < lambda && mbContinue; ++i)
    {
      // Parents take turns, so each one produces lambda / mu children in a round: 10 each for
      // lambda 20 and mu 2.
      const Individual& parent = parents[i % mu];
      // The mate is drawn at random and may be the parent itself; only its steps are used.
      const Individual& mate = parents[pickParent(mRandom)];
      Individual& child = children[i];
      child.u = parent.u;
      child.sigma.resize(n);
      const double common = tauPrime * normal();
      for (size_t j = 0; j < n; ++j)
      {
        // The steps are averaged with the mate's, while the point is copied from the parent alone.
        const double recombined = 0.5 * (parent.sigma[j] + mate.sigma[j]);
        const double adapted = recombined * std::exp(common + tau * normal());
        double value = parent.u[j] + adapted * normal();
        // A draw is redrawn while clamping would change it, that is while it lies outside the
        // bounds.
        for (int redraw = 0; redraw < SRES_REDRAWS && clampSearch(j, value) != value; ++redraw)
        {
          value = parent.u[j] + adapted * normal();
        }
        value = clampSearch(j, value);
        child.u[j] = value;
        // The step is stored smoothed, while the move above used the full adapted step.
        child.sigma[j] = recombined + SRES_SMOOTHING * (adapted - recombined);
      }
      clampSearch(child.u);
      evaluateSearch(child.u, child.f);
    }
    // The penalties stay zero, so the children are ranked by objective and the mu best replace the
    // parents.
    stochasticRank(children, penalty, pf, mRandom);
    std::copy(children.begin(), children.begin() + static_cast<long>(mu), parents.begin());
  }
  finishItem();
  return mbContinue;
}

// ------------------------------------------------------------ particle swarm

COptMethodPS::COptMethodPS() : COptMethod(ParticleSwarm, "Particle Swarm")
{
  addParameter("Iteration Limit", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(2000));
  addParameter("Swarm Size", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(50));
  addParameter("Std. Deviation", CCopasiParameter::DOUBLE, 1e-6);
  addParameter("Random Number Generator", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(1));
  addParameter("Seed", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(0));
}

bool COptMethodPS::optimise()
{
  startRun();
  const unsigned C_INT32 limit = uintSetting("Iteration Limit", 2000);
  // At least two particles.
  const size_t size = std::max<size_t>(uintSetting("Swarm Size", 50), 2);
  // The search stops once the spread of the particles' best values falls below this.
  const double spread = doubleSetting("Std. Deviation", 1e-6);
  unsigned C_INT32 iteration = 0;
  addItem("Current Iteration", &iteration, &limit);

  const size_t n = dimension();
  std::vector<std::vector<double>> position(size), velocity(size), bestPosition(size);
  std::vector<double> value(size, INF), bestValue(size, INF);
  size_t leader = 0;
  for (size_t i = 0; i < size && mbContinue; ++i)
  {
    position[i] = firstPopulationPoint(i);
    velocity[i].resize(n);
    // Start velocities are uniform within plus or minus 5 % of each box width.
    for (size_t j = 0; j < n; ++j) velocity[i][j] = (uniform() - 0.5) * ES_START_STEP * boxWidth(j);
    evaluateSearch(position[i], value[i]);
    bestPosition[i] = position[i];
    bestValue[i] = value[i];
    // leader indexes the particle with the lowest personal best.
    if (bestValue[i] < bestValue[leader]) leader = i;
  }
  for (iteration = 1; iteration != 0 && iteration <= limit && mbContinue; ++iteration)
  {
    if (!reportItem()) break;
    for (size_t i = 0; i < size && mbContinue; ++i)
    {
      for (size_t j = 0; j < n; ++j)
      {
        const double width = boxWidth(j);
        // Fresh uniform draws weight the pulls toward the particle's own best and the leader's
        // best on each coordinate.
        velocity[i][j] = PS_INERTIA * velocity[i][j] +
                         PS_ATTRACTION * uniform() * (bestPosition[i][j] - position[i][j]) +
                         PS_ATTRACTION * uniform() * (bestPosition[leader][j] - position[i][j]);
        // A velocity is limited to one box width either way.
        velocity[i][j] = std::max(-width, std::min(width, velocity[i][j]));
        const double moved = position[i][j] + velocity[i][j];
        position[i][j] = moved;
      }
      std::vector<double> inside = position[i];
      clampSearch(inside);
      for (size_t j = 0; j < n; ++j)
      {
        // A coordinate that was clamped onto a bound loses its velocity, so it does not keep
        // pressing outward.
        if (inside[j] != position[i][j]) velocity[i][j] = 0.0;
      }
      position[i] = inside;
      evaluateSearch(position[i], value[i]);
      if (value[i] < bestValue[i])
      {
        bestValue[i] = value[i];
        bestPosition[i] = position[i];
        // The leader changes at once, so particles later in the same iteration already follow the
        // new best.
        if (bestValue[i] < bestValue[leader]) leader = i;
      }
    }
    // The standard deviation of the particles' best values, its squares
    // summed scaled (values near the largest double have one too).
    double mean = 0.0;
    // Dividing each value before adding keeps the sum from overflowing when values are near the
    // largest double.
    for (double v : bestValue) mean += v / static_cast<double>(size);
    SumOfSquares deviations;
    for (double v : bestValue) deviations.add(v - mean);
    const double deviation = deviations.rootMean(size);
    // While any best value is infinite the mean is infinite and the deviation is not finite, so
    // the run continues.
    if (std::isfinite(deviation) && deviation < spread) break;
  }
  finishItem();
  return mbContinue;
}

// ------------------------------------------------------- simulated annealing

COptMethodSA::COptMethodSA() : COptMethod(SimulatedAnnealing, "Simulated Annealing")
{
  addParameter("Start Temperature", CCopasiParameter::DOUBLE, 1.0);
  addParameter("Cooling Factor", CCopasiParameter::DOUBLE, 0.85);
  addParameter("Tolerance", CCopasiParameter::DOUBLE, 1e-6);
  addParameter("Random Number Generator", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(1));
  addParameter("Seed", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(0));
}

bool COptMethodSA::optimise()
{
  startRun();
  double temperature = doubleSetting("Start Temperature", 1.0);
  double cooling = doubleSetting("Cooling Factor", 0.85);
  const double tolerance = doubleSetting("Tolerance", 1e-6);
  // The negated test also catches a temperature that is not a number and replaces it with 1.
  if (!(temperature > 0.0)) temperature = 1.0;
  // A cooling factor outside (0, 1) falls back to 0.85, so the temperature always shrinks.
  if (!(cooling > 0.0 && cooling < 1.0)) cooling = 0.85;
  // The temperature is reported without a limit, since annealing ends by its own stop test.
  addItem("Current Temperature", &temperature);

  const size_t n = dimension();
  std::vector<double> u = startSearchPoint();
  double f = INF;
  evaluateSearch(u, f);
  std::vector<double> best = u;
  double fBest = f;
  std::vector<double> step = boxShare(ES_START_STEP);
  // The value reached at the end of each stage, used by the stop test.
  std::vector<double> history;

  while (mbContinue)
  {
    if (!reportItem()) break;
    for (int adjust = 0; adjust < SA_ADJUSTMENTS && mbContinue; ++adjust)
    {
      std::vector<int> accepted(n, 0);
      for (int cycle = 0; cycle < SA_CYCLES && mbContinue; ++cycle)
      {
        for (size_t j = 0; j < n && mbContinue; ++j)
        {
          std::vector<double> trial = u;
          // Each trial moves one coordinate by a uniform amount within plus or minus its step.
          trial[j] += (2.0 * uniform() - 1.0) * step[j];
          clampSearch(trial);
          double ft = INF;
          evaluateSearch(trial, ft);
          // A trial that is not worse is always accepted; a worse one with probability exp(-(ft -
          // f) / T), so a loss of 1 at temperature 1 passes with about 0.37.
          if (ft <= f || (std::isfinite(ft) && uniform() < std::exp(-(ft - f) / temperature)))
          {
            u = trial;
            f = ft;
            ++accepted[j];
            if (f < fBest)
            {
              fBest = f;
              best = u;
            }
          }
        }
      }
      // Corana's rule: widen the step when more than 60 % of the moves were
      // accepted, narrow it below 40 %.
      for (size_t j = 0; j < n; ++j)
      {
        // Acceptance ratio over the 10 cycles: 8 accepted gives 0.8 and a factor 1 + 2 * 0.2 / 0.4
        // = 2, doubling the step; 2 accepted halves it.
        const double ratio = static_cast<double>(accepted[j]) / SA_CYCLES;
        if (ratio > 0.6) step[j] *= 1.0 + SA_STEP_FACTOR * (ratio - 0.6) / 0.4;
        else if (ratio < 0.4) step[j] /= 1.0 + SA_STEP_FACTOR * (0.4 - ratio) / 0.4;
        // A step never exceeds its box width.
        step[j] = std::min(step[j], boxWidth(j));
      }
    }
    history.push_back(f);
    // Equal values count as settled too, so a run in which no point has a
    // finite value (inf - inf is not a number) ends as well.
    auto close = [tolerance](double a, double b) { return a == b || std::fabs(a - b) <= tolerance; };
    // Settled needs at least five recorded stages, the current value close to the best, and each
    // of the four stages before it close to the current value.
    bool settled = history.size() > SA_STAGES_COMPARED && close(f, fBest);
    for (size_t k = 1; settled && k <= SA_STAGES_COMPARED; ++k)
    {
      if (!close(history[history.size() - 1 - k], f)) settled = false;
    }
    if (settled) break;
    // Each new stage is cooler and restarts from the best point found so far.
    temperature *= cooling;
    u = best;
    f = fBest;
  }
  finishItem();
  return mbContinue;
}
