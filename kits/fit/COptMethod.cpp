/*
 * Validates method settings, creates a method from its type and gives every method the shared
 * machinery of a run. Each evaluation goes through evaluate, which first moves the point into the
 * bounds; once the problem or the progress callback answers false, mbContinue stays false and
 * later evaluations give +inf without calling the problem. Population methods work in search
 * coordinates (log10 of wide positive ranges) through toSearch, fromSearch and evaluateSearch.
 * Gradient methods use the finite-difference gradient, the bound-limited lineMinimise and
 * solveLinear. startRun must come first in every run, because it sizes and fills the
 * per-coordinate vectors that the other helpers index.
 */
#include "COptMethod.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "NumberText.h"

#include "COptMethods.h"
#include "COptProblem.h"
#include "CProcessReport.h"

namespace
{
// Marks that no progress item is registered; it is the same value that mhItem starts with.
constexpr size_t NO_HANDLE = static_cast<size_t>(-1);
// Relative finite-difference step, and its floor for values near zero.
constexpr double FD_REL = 1e-5;
// At x = 0 the step is 1e-5 * 1e-8 = 1e-13; at x = 2 it is 2e-5.
constexpr double FD_MIN = 1e-8;
// Golden-section ratio and the largest number of line-search evaluations.
constexpr double GOLD = 1.618033988749895;
// The shrinking loop that searches for a bracket stops at half this count (20 evaluations).
constexpr int LINE_MAX_EVALS = 40;
// Half-width of the random box around the start value for an infinite bound.
constexpr double OPEN_BOX = 10.0;
constexpr double INF = std::numeric_limits<double>::infinity();

// Limits of the settings: counts take the whole range of their unsigned
// settings (the loops over iterations and generations stop before their
// counters wrap around); a population (or swarm) and its search points
// must fit in memory together.
constexpr double MAX_UNSIGNED = 4294967295.0;
constexpr double MAX_ITERATIONS = MAX_UNSIGNED;
constexpr double MAX_POPULATION = MAX_UNSIGNED;
// Example: with 1000 optimised values a population may hold at most 10000000 / 1000 = 10000
// members.
constexpr std::uint64_t MAX_POPULATION_VALUES = 10000000;
constexpr double MAX_REAL = std::numeric_limits<double>::max();

enum class SettingKind { count, real, boolean };

/// The kind and range of a setting; open ends exclude their bound.
struct SettingRule
{
  const char* name;
  SettingKind kind;
  // Both bounds are inclusive unless the matching open flag is set.
  double low, high;
  bool lowOpen, highOpen;
  bool population;   ///< a number of search points, each of the problem's dimension
};

// Looked up by name only, so the order of the rows does not matter; a method that lacks a setting
// skips its row. "Rho" must lie strictly between 0 and 1, while "Pf" may be 0 or 1 itself.
const SettingRule SETTING_RULES[] = {
  {"Iteration Limit", SettingKind::count, 0, MAX_ITERATIONS, false, false, false},
  {"Number of Generations", SettingKind::count, 0, MAX_ITERATIONS, false, false, false},
  {"Number of Iterations", SettingKind::count, 0, MAX_ITERATIONS, false, false, false},
  {"Population Size", SettingKind::count, 0, MAX_POPULATION, false, false, true},
  {"Swarm Size", SettingKind::count, 0, MAX_POPULATION, false, false, true},
  {"Seed", SettingKind::count, 0, MAX_UNSIGNED, false, false, false},
  {"Random Number Generator", SettingKind::count, 0, MAX_UNSIGNED, false, false, false},
  {"Tolerance", SettingKind::real, 0, MAX_REAL, false, false, false},
  {"Std. Deviation", SettingKind::real, 0, MAX_REAL, false, false, false},
  {"Scale", SettingKind::real, 0, MAX_REAL, true, false, false},
  {"Rho", SettingKind::real, 0, 1, true, true, false},
  {"Pf", SettingKind::real, 0, 1, false, false, false},
  {"Start Temperature", SettingKind::real, 0, MAX_REAL, true, false, false},
  {"Cooling Factor", SettingKind::real, 0, 1, true, true, false},
};

// Builds the range part of an error message; a high end of MAX_REAL counts as no upper limit.
// Example: "Scale" yields "a finite number above " followed by 0, and "Rho" yields "a finite
// number in (0, 1)" with the numbers formatted by NumberText.
std::string rangeText(const SettingRule& rule)
{
  if (rule.kind == SettingKind::boolean)
  {
    return "0 or 1";
  }
  const std::string kind = rule.kind == SettingKind::count ? "a whole number" : "a finite number";
  if (rule.high == MAX_REAL)
  {
    return kind + (rule.lowOpen ? " above " : " from ") + NumberText::show(rule.low);
  }
  if (rule.lowOpen || rule.highOpen)
  {
    return kind + " in " + (rule.lowOpen ? "(" : "[") + NumberText::show(rule.low) + ", " +
           NumberText::show(rule.high) + (rule.highOpen ? ")" : "]");
  }
  return kind + " from " + NumberText::show(rule.low) + " to " + NumberText::show(rule.high);
}
}

// Stops at the first setting that fails and writes the message to error; settings that pass leave
// error untouched.
bool COptMethod::checkSettings(size_t dimension, std::string& error) const
{
  for (const SettingRule& rule : SETTING_RULES)
  {
    const CCopasiParameter* setting = getParameter(rule.name);
    if (setting == nullptr)
    {
      continue;
    }
    const CCopasiParameter::Type type = setting->getType();
    if (type != CCopasiParameter::DOUBLE && type != CCopasiParameter::UDOUBLE && type != CCopasiParameter::INT &&
        type != CCopasiParameter::UINT && type != CCopasiParameter::BOOL)
    {
      error = "Method '" + getObjectName() + "': the setting '" + rule.name + "' is not a number.";
      return false;
    }
    // A count given as a double has its fraction dropped, as its unsigned reading does.
    double value = setting->getDoubleValue();
    // Example: 2.7 generations is checked as 2 and passes. -0.5 is not floored and fails the low
    // bound of 0, and NaN or infinity fail the finiteness test below.
    if (rule.kind == SettingKind::count && std::isfinite(value) && value >= 0.0)
    {
      value = std::floor(value);
    }
    bool good = std::isfinite(value);
    if (good && rule.kind == SettingKind::boolean)
    {
      good = value == 0.0 || value == 1.0;
    }
    else if (good)
    {
      good = (rule.lowOpen ? value > rule.low : value >= rule.low) &&
             (rule.highOpen ? value < rule.high : value <= rule.high);
    }
    if (!good)
    {
      error = "Method '" + getObjectName() + "': the setting '" + rule.name + "' is " +
              NumberText::show(setting->getDoubleValue()) + "; it must be " + rangeText(rule) + ".";
      return false;
    }
    if (rule.population)
    {
      // Every member holds a point of the problem's dimension (and its steps):
      // bounded together, in 64 bits.
      const std::uint64_t members = static_cast<std::uint64_t>(value);
      // A dimension of 0 counts as 1, so the division below never divides by zero.
      const std::uint64_t width = static_cast<std::uint64_t>(std::max<size_t>(dimension, 1));
      // Dividing the limit instead of multiplying members by width keeps the test from overflowing
      // for very large counts.
      if (members > MAX_POPULATION_VALUES / width)
      {
        error = "Method '" + getObjectName() + "': the setting '" + rule.name + "' is " + NumberText::show(value) +
                "; with " + std::to_string(dimension) + " optimised values it must be at most " +
                std::to_string(MAX_POPULATION_VALUES / width) + " (" + std::to_string(MAX_POPULATION_VALUES) +
                " values in all).";
        return false;
      }
    }
  }
  return true;
}

// Only GeneticAlgorithmSR builds the GA with stochastic ranking; any type not listed gives the
// plain GA.
COptMethod* COptMethod::createMethod(int type)
{
  switch (type)
  {
    case RandomSearch: return new COptMethodRandomSearch();
    case SimulatedAnnealing: return new COptMethodSA();
    case EvolutionaryProgram: return new COptMethodEP();
    case SteepestDescent: return new COptMethodSteepestDescent();
    case GeneticAlgorithmSR: return new COptMethodGA(true);
    case HookeJeeves: return new COptMethodHookeJeeves();
    case LevenbergMarquardt: return new COptMethodLevenbergMarquardt();
    case NelderMead: return new COptMethodNelderMead();
    case SRES: return new COptMethodSRES();
    case Statistics: return new COptMethodStatistics();
    case ParticleSwarm: return new COptMethodPS();
    case Praxis: return new COptMethodPraxis();
    case TruncatedNewton: return new COptMethodTruncatedNewton();
    default: return new COptMethodGA(false);
  }
}

COptMethod::COptMethod(SubType type, const std::string& name) : CCopasiMethod(type, name) {}

// Resets the stop flag and the progress handle, so a method object can run more than once.
void COptMethod::startRun()
{
  mbContinue = true;
  mhItem = NO_HANDLE;
  mLower = mpProblem->getLowerBounds();
  mUpper = mpProblem->getUpperBounds();
  mStart = mpProblem->getStartValues();
  const size_t n = mLower.size();
  mLog.assign(n, false);
  mBoxLow.assign(n, 0.0);
  mBoxHigh.assign(n, 0.0);
  mHardLow.assign(n, 0.0);
  mHardHigh.assign(n, 0.0);
  for (size_t i = 0; i < n; ++i)
  {
    const double lo = mLower[i], hi = mUpper[i];
    // Example: bounds [1e-3, 1e2] have a ratio of 1e5 and are searched in log10, with hard bounds
    // -3 and 2; bounds [1, 5] stay linear.
    mLog[i] = std::isfinite(lo) && std::isfinite(hi) && lo > 0.0 && hi / lo > 10.0;
    mHardLow[i] = mLog[i] ? std::log10(lo) : lo;
    mHardHigh[i] = mLog[i] ? std::log10(hi) : hi;
    const double s = mStart[i];
    // Example: start 5, lower -inf, upper 20 gives half = 50 and the box [-45, 20]. The min and
    // max keep the box from inverting: start 0 with upper -1000 and lower -inf gives the box
    // [-1000, -1000].
    const double half = OPEN_BOX * std::max(std::fabs(s), 1.0);
    mBoxLow[i] = std::isfinite(mHardLow[i]) ? mHardLow[i] : std::min(s - half, mHardHigh[i]);
    mBoxHigh[i] = std::isfinite(mHardHigh[i]) ? mHardHigh[i] : std::max(s + half, mHardLow[i]);
  }
  // A seed of 0 mixes random_device output with the clock, so runs differ; any other seed repeats
  // the same random stream.
  unsigned C_INT32 seed = uintSetting("Seed", 0);
  if (seed == 0)
  {
    std::random_device device;
    mRandom.seed((static_cast<std::uint64_t>(device()) << 32) ^
                 static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  }
  else
  {
    mRandom.seed(seed);
  }
}

void COptMethod::clamp(std::vector<double>& x) const
{
  for (size_t i = 0; i < x.size(); ++i)
  {
    // x must not be longer than the bounds read by startRun.
    x[i] = std::min(std::max(x[i], mLower[i]), mUpper[i]);
  }
}

bool COptMethod::evaluate(std::vector<double>& x, double& f)
{
  // Clamps even when stopped, so the caller's x is always moved into the bounds.
  clamp(x);
  if (!mbContinue)
  {
    f = INF;
    return false;
  }
  // The value is read even when calculate answers false, so f holds whatever the problem last
  // computed.
  mbContinue = mpProblem->calculate(x);
  f = mpProblem->getCalculateValue();
  return mbContinue;
}

const std::vector<double>& COptMethod::residuals() const
{
  return mpProblem->getResiduals();
}

void COptMethod::addItem(const std::string& name, const unsigned C_INT32* pValue, const unsigned C_INT32* pEnd)
{
  if (mpCallBack != nullptr)
  {
    // Only one handle is kept; a second addItem replaces the handle of the first.
    mhItem = mpCallBack->addItem(name, CCopasiParameter::UINT, pValue, pEnd);
  }
}

void COptMethod::addItem(const std::string& name, const double* pValue)
{
  if (mpCallBack != nullptr)
  {
    mhItem = mpCallBack->addItem(name, CCopasiParameter::DOUBLE, pValue, nullptr);
  }
}

bool COptMethod::reportItem()
{
  // Once stopped it no longer calls the callback and just returns false.
  if (mpCallBack != nullptr && mhItem != NO_HANDLE && mbContinue)
  {
    mbContinue = mpCallBack->progressItem(mhItem);
  }
  return mbContinue;
}

void COptMethod::finishItem()
{
  if (mpCallBack != nullptr && mhItem != NO_HANDLE)
  {
    mpCallBack->finishItem(mhItem);
  }
  // After this, reportItem and finishItem do nothing until addItem runs again.
  mhItem = NO_HANDLE;
}

double COptMethod::toSearch(size_t i, double x) const
{
  // For a log coordinate x must be positive; its bounds are.
  return mLog[i] ? std::log10(x) : x;
}

double COptMethod::fromSearch(size_t i, double u) const
{
  return mLog[i] ? std::pow(10.0, u) : u;
}

std::vector<double> COptMethod::boxShare(double share) const
{
  std::vector<double> widths(dimension());
  for (size_t i = 0; i < widths.size(); ++i)
  {
    // Example: share 0.1 of the log box [-3, 2] gives 0.5, which is half a decade.
    widths[i] = share * boxWidth(i);
  }
  return widths;
}

std::vector<double> COptMethod::startSearchPoint() const
{
  std::vector<double> u(dimension());
  for (size_t i = 0; i < u.size(); ++i)
  {
    u[i] = toSearch(i, mStart[i]);
  }
  return u;
}

void COptMethod::clampSearch(std::vector<double>& u) const
{
  for (size_t i = 0; i < u.size(); ++i)
  {
    u[i] = std::min(std::max(u[i], mHardLow[i]), mHardHigh[i]);
  }
}

double COptMethod::clampSearch(size_t i, double u) const
{
  return std::min(std::max(u, mHardLow[i]), mHardHigh[i]);
}

std::vector<double> COptMethod::randomSearchPoint()
{
  std::vector<double> u(dimension());
  for (size_t i = 0; i < u.size(); ++i)
  {
    // uniform() is below 1, so mBoxHigh itself is never drawn; in log coordinates the values are
    // log-uniform.
    u[i] = mBoxLow[i] + uniform() * (mBoxHigh[i] - mBoxLow[i]);
  }
  return u;
}

bool COptMethod::evaluateSearch(const std::vector<double>& u, double& f)
{
  std::vector<double> x(u.size());
  for (size_t i = 0; i < u.size(); ++i)
  {
    // The result is clamped again by evaluate in value coordinates.
    x[i] = fromSearch(i, u[i]);
  }
  return evaluate(x, f);
}

bool COptMethod::heldByBound(const std::vector<double>& x, const std::vector<double>& g, size_t i) const
{
  // At the lower bound with g > 0, the descent direction -g points further down, so the coordinate
  // cannot move.
  return (x[i] <= mLower[i] && g[i] > 0.0) || (x[i] >= mUpper[i] && g[i] < 0.0);
}

bool COptMethod::gradient(const std::vector<double>& x, double f, std::vector<double>& g, bool central)
{
  const size_t n = x.size();
  g.assign(n, 0.0);
  for (size_t j = 0; j < n && mbContinue; ++j)
  {
    // Fixed coordinates (and NaN bounds) keep a zero derivative and cost no evaluation.
    if (!(mUpper[j] > mLower[j]))
    {
      continue;
    }
    double h = FD_REL * std::max(std::fabs(x[j]), FD_MIN);
    // The cap leaves room on at least one side. Example: x = 2 in [0, 1e-5] gives h = 2e-5, capped
    // to 5e-6.
    h = std::min(h, 0.5 * (mUpper[j] - mLower[j]));
    const bool up = x[j] + h <= mUpper[j];
    const bool down = x[j] - h >= mLower[j];
    std::vector<double> xp = x;
    double fp = 0.0, fm = 0.0;
    // A central difference needs room on both sides; otherwise it steps forward, or backward at
    // the upper bound. f must be the value at x for the one-sided forms.
    if (central && up && down)
    {
      xp[j] = x[j] + h;
      evaluate(xp, fp);
      xp[j] = x[j] - h;
      evaluate(xp, fm);
      g[j] = (fp - fm) / (2.0 * h);
    }
    else if (up)
    {
      xp[j] = x[j] + h;
      evaluate(xp, fp);
      g[j] = (fp - f) / h;
    }
    else
    {
      xp[j] = x[j] - h;
      evaluate(xp, fm);
      g[j] = (f - fm) / h;
    }
    if (!std::isfinite(g[j]))
    {
      // A failed evaluation makes that derivative 0, so the coordinate is left out of the
      // direction.
      g[j] = 0.0;
    }
  }
  return mbContinue;
}

// The first loop finds the interval [amin, amax] of a that keeps x + a d inside the bounds.
// Example: x = 1, d = 2 in [0, 5] gives amax = 2 and amin = -0.5. Returns 0, leaving x and f
// unchanged, when d is zero, no move fits or step is not positive (NaN included).
double COptMethod::lineMinimise(std::vector<double>& x, double& f, const std::vector<double>& d, double step,
                                bool bothWays)
{
  const size_t n = x.size();
  double amax = INF, amin = -INF;
  bool moving = false;
  for (size_t j = 0; j < n; ++j)
  {
    if (d[j] > 0.0)
    {
      amax = std::min(amax, (mUpper[j] - x[j]) / d[j]);
      amin = std::max(amin, (mLower[j] - x[j]) / d[j]);
      moving = true;
    }
    else if (d[j] < 0.0)
    {
      amax = std::min(amax, (mLower[j] - x[j]) / d[j]);
      amin = std::max(amin, (mUpper[j] - x[j]) / d[j]);
      moving = true;
    }
  }
  if (!bothWays)
  {
    amin = 0.0;
  }
  amax = std::max(amax, 0.0);
  amin = std::min(amin, 0.0);
  if (!moving || (amax == 0.0 && amin == 0.0) || !(step > 0.0))
  {
    return 0.0;
  }

  const std::vector<double> x0 = x;
  double bestA = 0.0, bestF = f;
  int evals = 0;
  // Each trial is taken along x0 and the best value seen is recorded, so the result is the best
  // point evaluated, not the centre of the final bracket.
  auto phi = [&](double a) {
    std::vector<double> xa(n);
    for (size_t j = 0; j < n; ++j)
    {
      xa[j] = x0[j] + a * d[j];
    }
    double fa = INF;
    evaluate(xa, fa);
    ++evals;
    if (fa < bestF)
    {
      bestF = fa;
      bestA = a;
    }
    return fa;
  };
  auto limit = [&](double a) { return std::min(std::max(a, amin), amax); };

  // Bracket a minimum: a < b < c (or reversed) with f(b) <= f(a), f(c).
  double a = 0.0, fa = f;
  double b = limit(step);
  // At a bound blocking the forward direction, limit(step) is 0; the reverse step can then be
  // nonzero only when bothWays.
  if (b == 0.0)
  {
    b = limit(-step);
  }
  double fb = phi(b);
  double c = 0.0, fc = 0.0;
  if (fb > fa)
  {
    double other = bothWays ? limit(-b) : 0.0;
    if (other != 0.0 && mbContinue)
    {
      double fo = phi(other);
      if (fo < fa)
      {
        b = other;
        fb = fo;
      }
      else
      {
        c = other;
        fc = fo;
        // Both sides are worse than 0, so the bracket (step, 0, other) is complete: c is nonzero
        // and the expansion below is skipped.
        std::swap(a, b);   // a = step, b = 0 (the best), c = other side
        std::swap(fa, fb);
      }
    }
    // When the first trial was worse and no better point was found on the other side, it halves
    // toward 0 until it finds a better point or reaches LINE_MAX_EVALS / 2 evaluations.
    if (b != 0.0 && fb > fa)
    {
      // The minimum lies between 0 and b: take the midpoint as the centre.
      c = b;
      fc = fb;
      b = 0.5 * c;
      fb = phi(b);
      while (fb > fa && mbContinue && evals < LINE_MAX_EVALS / 2)
      {
        c = b;
        fc = fb;
        b = 0.5 * c;
        fb = phi(b);
      }
      if (fb > fa)
      {
        x = x0;
        return 0.0;
      }
    }
  }
  // Golden expansion: with a = 0 and b = 1, c = 2.618, then 5.236 and so on; limit stops it at the
  // bound, where c == b ends the loop.
  if (c == 0.0 && b != 0.0)
  {
    c = limit(b + GOLD * (b - a));
    fc = (c == b) ? fb : phi(c);
    while (fc < fb && c != b && mbContinue && evals < LINE_MAX_EVALS)
    {
      a = b;
      fa = fb;
      b = c;
      fb = fc;
      c = limit(b + GOLD * (b - a));
      fc = (c == b) ? fb : phi(c);
    }
  }

  // Brent's parabolic interpolation with golden sections on [lo, hi].
  double lo = std::min(a, c), hi = std::max(a, c);
  double xm = bestA, fx = bestF;
  double w = xm, fw = fx, v = xm, fv = fx;
  double e = 0.0, dd = 0.0;
  // Equals 2 - GOLD, the golden-section share of the larger part of the interval.
  const double cgold = 0.3819660112501051;
  while (mbContinue && evals < LINE_MAX_EVALS && hi > lo)
  {
    const double mid = 0.5 * (lo + hi);
    // The term 1e-10 * step keeps the tolerance positive when the best a is 0.
    const double tol1 = 1e-6 * std::fabs(xm) + 1e-10 * step;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(xm - mid) <= tol2 - 0.5 * (hi - lo))
    {
      break;
    }
    bool golden = true;
    if (std::fabs(e) > tol1)
    {
      double r = (xm - w) * (fx - fv);
      double q = (xm - v) * (fx - fw);
      double p = (xm - v) * q - (xm - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      double etemp = e;
      e = dd;
      // A parabolic step is taken only if it moves less than half the step before last and lands
      // inside (lo, hi); otherwise a golden section of the larger part is used.
      if (std::fabs(p) < std::fabs(0.5 * q * etemp) && p > q * (lo - xm) && p < q * (hi - xm))
      {
        dd = p / q;
        double u = xm + dd;
        if (u - lo < tol2 || hi - u < tol2)
        {
          dd = (mid >= xm) ? tol1 : -tol1;
        }
        golden = false;
      }
    }
    if (golden)
    {
      e = (xm >= mid) ? lo - xm : hi - xm;
      dd = cgold * e;
    }
    // Every trial moves at least tol1 from xm, so no point is evaluated twice.
    double u = (std::fabs(dd) >= tol1) ? xm + dd : xm + (dd > 0 ? tol1 : -tol1);
    double fu = phi(u);
    if (fu <= fx)
    {
      if (u >= xm) lo = xm; else hi = xm;
      v = w; fv = fw;
      w = xm; fw = fx;
      xm = u; fx = fu;
    }
    else
    {
      if (u < xm) lo = u; else hi = u;
      if (fu <= fw || w == xm)
      {
        v = w; fv = fw;
        w = u; fw = fu;
      }
      else if (fu <= fv || v == xm || v == w)
      {
        v = u; fv = fu;
      }
    }
  }

  for (size_t j = 0; j < n; ++j)
  {
    x[j] = x0[j] + bestA * d[j];
  }
  // f takes bestF; bestA may be 0, and then x and f stay as given.
  clamp(x);
  f = bestF;
  return bestA;
}

// A is taken by copy and overwritten by elimination with partial pivoting; b must have n entries
// and A n*n. On success b holds the solution; on failure b is left partly changed.
bool COptMethod::solveLinear(std::vector<double> A, std::vector<double>& b)
{
  const size_t n = b.size();
  for (size_t k = 0; k < n; ++k)
  {
    size_t pivot = k;
    for (size_t i = k + 1; i < n; ++i)
    {
      if (std::fabs(A[i * n + k]) > std::fabs(A[pivot * n + k])) pivot = i;
    }
    // A zero or NaN pivot counts as singular.
    if (!(std::fabs(A[pivot * n + k]) > 0.0))
    {
      return false;
    }
    if (pivot != k)
    {
      for (size_t j = 0; j < n; ++j) std::swap(A[k * n + j], A[pivot * n + j]);
      std::swap(b[k], b[pivot]);
    }
    for (size_t i = k + 1; i < n; ++i)
    {
      const double m = A[i * n + k] / A[k * n + k];
      for (size_t j = k; j < n; ++j) A[i * n + j] -= m * A[k * n + j];
      b[i] -= m * b[k];
    }
  }
  for (size_t k = n; k-- > 0;)
  {
    double s = b[k];
    for (size_t j = k + 1; j < n; ++j) s -= A[k * n + j] * b[j];
    b[k] = s / A[k * n + k];
    // A non-finite result from a pivot that is tiny but not zero also counts as failure.
    if (!std::isfinite(b[k])) return false;
  }
  return true;
}
