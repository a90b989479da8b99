// The local estimation methods: statistics, Levenberg-Marquardt,
// Nelder-Mead, Hooke & Jeeves, steepest descent, Praxis, truncated Newton.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "COptMethods.h"
#include "COptProblem.h"
#include "ScaledSums.h"

namespace
{
constexpr double INF = std::numeric_limits<double>::infinity();
// Levenberg-Marquardt: start damping, its limits, and the relative
// finite-difference step of the Jacobian (floored for values near zero).
constexpr double LM_LAMBDA_START = 1e-3;
// When lambda grows past this, the run counts as converged.
constexpr double LM_LAMBDA_MAX = 1e12;
// The floor keeps lambda from shrinking toward zero after many successful steps.
constexpr double LM_LAMBDA_MIN = 1e-12;
constexpr double LM_FD_REL = 1e-6;
// At x = 0 the Jacobian step is 1e-6 * 1e-10 = 1e-16.
constexpr double LM_FD_MIN = 1e-10;
// Nelder-Mead: number of restarts around a converged point.
constexpr int NM_RESTARTS = 3;
// Praxis: largest number of direction-set iterations.
constexpr unsigned PRAXIS_MAX_ITERATIONS = 1000;
// Truncated Newton: conjugate-gradient iterations per step, and the
// backtracking halvings of the projected line search.
constexpr size_t TN_MAX_CG = 20;
// After the last halving the trial fraction t is 2^-29.
constexpr int TN_MAX_HALVINGS = 30;

double maxAbs(const std::vector<double>& v)
{
  double m = 0.0;
  // An empty vector gives 0; a NaN entry leaves m unchanged, because std::max returns its first
  // argument when the comparison is false.
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}
}

// ---------------------------------------------------------------- statistics

COptMethodStatistics::COptMethodStatistics() : COptMethod(Statistics, "Current Solution Statistics") {}

// Evaluates the start point once so the problem records it; the run succeeds when the value is
// finite.
bool COptMethodStatistics::optimise()
{
  startRun();
  std::vector<double> x = mStart;
  double f = INF;
  evaluate(x, f);
  return std::isfinite(f);
}

// ------------------------------------------------------- Levenberg-Marquardt

COptMethodLevenbergMarquardt::COptMethodLevenbergMarquardt()
  : COptMethod(LevenbergMarquardt, "Levenberg - Marquardt")
{
  addParameter("Iteration Limit", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(2000));
  addParameter("Tolerance", CCopasiParameter::DOUBLE, 1e-6);
}

bool COptMethodLevenbergMarquardt::optimise()
{
  startRun();
  const unsigned C_INT32 limit = uintSetting("Iteration Limit", 2000);
  const double tolerance = doubleSetting("Tolerance", 1e-6);
  unsigned C_INT32 iteration = 0;
  addItem("Current Iteration", &iteration, &limit);

  const size_t n = dimension();
  std::vector<double> x = mStart;
  double f = INF;
  evaluate(x, f);
  // Copied, because the Jacobian probes below evaluate other points and overwrite the problem's
  // residuals.
  std::vector<double> r = residuals();
  if (!std::isfinite(f) || r.empty())
  {
    finishItem();
    return false;
  }
  double lambda = LM_LAMBDA_START;
  bool converged = false;
  // The test iteration != 0 ends the loop when ++ wraps past the largest unsigned value, so a
  // limit of 4294967295 cannot loop forever.
  for (iteration = 1; iteration != 0 && iteration <= limit && mbContinue && !converged; ++iteration)
  {
    if (!reportItem()) break;
    const size_t m = r.size();
    // Forward-difference Jacobian, stepping inwards at an upper bound.
    std::vector<double> J(m * n, 0.0);
    for (size_t j = 0; j < n && mbContinue; ++j)
    {
      double h = LM_FD_REL * std::max(std::fabs(x[j]), LM_FD_MIN);
      std::vector<double> xh = x;
      xh[j] = x[j] + h;
      // At the upper bound the difference is taken downwards, with a negative h.
      if (xh[j] > mUpper[j])
      {
        h = -h;
        xh[j] = x[j] + h;
      }
      if (xh[j] < mLower[j])
      {
        continue;   // the bounds leave no room for a difference
      }
      double fh = INF;
      evaluate(xh, fh);
      const std::vector<double>& rh = residuals();
      // A failed probe, or one that changes the number of residuals, leaves its column of J zero.
      if (!std::isfinite(fh) || rh.size() != m)
      {
        continue;
      }
      for (size_t i = 0; i < m; ++i)
      {
        J[i * n + j] = (rh[i] - r[i]) / h;
      }
    }
    if (!mbContinue) break;
    // The normal equations (A + lambda diag A) d = -g, A = J^T J, g = J^T r,
    // are formed with every column of J and the residuals scaled by powers
    // of two near their largest magnitudes: the scaled A and g hold numbers
    // near 1 whatever the magnitudes of the data, and the step is scaled
    // back. (Powers of two scale exactly: where the plain products stay
    // within the range of a double, so does the step, to the last bit.)
    std::vector<int> columnExponent(n, 0);
    for (size_t j = 0; j < n; ++j)
    {
      SumOfSquares column;
      for (size_t i = 0; i < m; ++i) column.add(J[i * n + j]);
      columnExponent[j] = column.scaleExponent();
    }
    SumOfSquares residualSum;
    for (double ri : r) residualSum.add(ri);
    const int residualExponent = residualSum.scaleExponent();
    std::vector<double> g(n, 0.0), A(n * n, 0.0), Js(n), rs(m);
    for (size_t i = 0; i < m; ++i) rs[i] = std::ldexp(r[i], -residualExponent);
    for (size_t i = 0; i < m; ++i)
    {
      for (size_t j = 0; j < n; ++j) Js[j] = std::ldexp(J[i * n + j], -columnExponent[j]);
      for (size_t j = 0; j < n; ++j)
      {
        g[j] += Js[j] * rs[i];
        for (size_t k = 0; k < n; ++k)
        {
          A[j * n + k] += Js[j] * Js[k];
        }
      }
    }
    // A zero gradient means no descent direction, so the run stops.
    if (maxAbs(g) == 0.0)
    {
      break;
    }
    bool accepted = false;
    // Retries the same linearisation with tenfold larger damping until a step lowers f, the step
    // is clamped away, or the run stops.
    while (!accepted && mbContinue)
    {
      std::vector<double> M = A;
      for (size_t j = 0; j < n; ++j)
      {
        // A zero diagonal entry (a zero column of J) is damped with 1 instead, so M does not
        // become singular there.
        M[j * n + j] += lambda * (A[j * n + j] > 0.0 ? A[j * n + j] : 1.0);
      }
      std::vector<double> d(n);
      for (size_t j = 0; j < n; ++j) d[j] = -g[j];
      if (solveLinear(M, d))
      {
        std::vector<double> xn(n);
        for (size_t j = 0; j < n; ++j) xn[j] = x[j] + std::ldexp(d[j], residualExponent - columnExponent[j]);
        clamp(xn);
        // The clamped step leaves every coordinate in place, so no further progress is possible in
        // the bounds.
        if (xn == x)
        {
          converged = true;   // the step leads out of the bounds only
          break;
        }
        double fn = INF;
        evaluate(xn, fn);
        if (fn < f)
        {
          // Example: f = 2 and fn = 1.999999 give a decrease of 5e-7, below the default 1e-6, so
          // the run ends after taking this step.
          const double decrease = (f - fn) / f;
          x = xn;
          f = fn;
          r = residuals();
          lambda = std::max(lambda / 10.0, LM_LAMBDA_MIN);
          accepted = true;
          if (decrease < tolerance)
          {
            converged = true;
          }
          break;
        }
      }
      // Reached after a failed solve or a step that did not lower f.
      lambda *= 10.0;
      if (lambda > LM_LAMBDA_MAX)
      {
        converged = true;
      }
    }
  }
  finishItem();
  return mbContinue;
}

// -------------------------------------------------------------- Nelder-Mead

COptMethodNelderMead::COptMethodNelderMead() : COptMethod(NelderMead, "Nelder - Mead")
{
  addParameter("Iteration Limit", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(200));
  addParameter("Tolerance", CCopasiParameter::DOUBLE, 1e-5);
  addParameter("Scale", CCopasiParameter::DOUBLE, 10.0);
}

bool COptMethodNelderMead::optimise()
{
  startRun();
  const unsigned C_INT32 limit = uintSetting("Iteration Limit", 200);
  const double tolerance = doubleSetting("Tolerance", 1e-5);
  double scale = doubleSetting("Scale", 10.0);
  // A non-positive or NaN Scale falls back to 10.
  if (!(scale > 0.0)) scale = 10.0;
  unsigned C_INT32 iteration = 0;
  addItem("Current Iteration", &iteration, &limit);

  const size_t n = dimension();
  std::vector<double> best = mStart;
  double fBest = INF;
  evaluate(best, fBest);
  std::vector<double> step(n);
  for (size_t j = 0; j < n; ++j)
  {
    const double range = mUpper[j] - mLower[j];
    // Example: bounds [0, 100] with Scale 10 give a step of 10; with an infinite bound and x = 0.5
    // the step is 1 / 10.
    step[j] = std::isfinite(range) ? range / scale : std::max(std::fabs(best[j]), 1.0) / scale;
  }

  int restarts = 0;
  while (mbContinue && iteration < limit)
  {
    // Simplex around the best point.
    std::vector<std::vector<double>> p(n + 1, best);
    std::vector<double> fp(n + 1, fBest);
    for (size_t j = 0; j < n && mbContinue; ++j)
    {
      // Vertex j + 1 moves along coordinate j only; past the upper bound it steps the other way,
      // and evaluate clamps it.
      p[j + 1][j] += step[j];
      if (p[j + 1][j] > mUpper[j]) p[j + 1][j] = best[j] - step[j];
      evaluate(p[j + 1], fp[j + 1]);
    }
    bool converged = false;
    while (mbContinue && iteration < limit && !converged)
    {
      // The count continues across restarts, so the limit bounds the total number of iterations.
      ++iteration;
      if (!reportItem()) break;
      std::vector<size_t> order(n + 1);
      std::iota(order.begin(), order.end(), 0);
      std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return fp[a] < fp[b]; });
      // After the sort, lo is the best vertex, hi the worst and next the second worst; with n = 0
      // all three are vertex 0.
      const size_t lo = order[0], hi = order[n], next = order[n > 0 ? n - 1 : 0];
      converged = true;
      for (size_t k = 0; k <= n && converged; ++k)
      {
        for (size_t j = 0; j < n; ++j)
        {
          // The test is relative to the best vertex's coordinates, with a floor of 1e-12 so a
          // coordinate at 0 can still converge.
          if (std::fabs(p[k][j] - p[lo][j]) > tolerance * std::max(std::fabs(p[lo][j]), 1e-12))
          {
            converged = false;
            break;
          }
        }
      }
      if (converged) break;
      std::vector<double> centroid(n, 0.0);
      for (size_t k = 0; k <= n; ++k)
      {
        if (k == hi) continue;
        // The centroid of the n vertices other than the worst.
        for (size_t j = 0; j < n; ++j) centroid[j] += p[k][j] / static_cast<double>(n);
      }
      // t = -1 reflects the worst vertex through the centroid, -2 expands, -0.5 contracts outside
      // and 0.5 inside.
      auto along = [&](double t) {
        std::vector<double> q(n);
        for (size_t j = 0; j < n; ++j) q[j] = centroid[j] + t * (p[hi][j] - centroid[j]);
        return q;
      };
      std::vector<double> xr = along(-1.0);
      double fr = INF;
      evaluate(xr, fr);
      if (fr < fp[lo])
      {
        std::vector<double> xe = along(-2.0);
        double fe = INF;
        evaluate(xe, fe);
        if (fe < fr) { p[hi] = xe; fp[hi] = fe; }
        else { p[hi] = xr; fp[hi] = fr; }
      }
      else if (fr < fp[next])
      {
        p[hi] = xr;
        fp[hi] = fr;
      }
      else
      {
        const bool outside = fr < fp[hi];
        std::vector<double> xc = along(outside ? -0.5 : 0.5);
        double fc = INF;
        evaluate(xc, fc);
        if (fc < (outside ? fr : fp[hi]))
        {
          p[hi] = xc;
          fp[hi] = fc;
        }
        else
        {
          // Neither contraction helped, so every vertex moves halfway toward the best and is
          // evaluated again.
          for (size_t k = 0; k <= n && mbContinue; ++k)
          {
            if (k == lo) continue;
            for (size_t j = 0; j < n; ++j) p[k][j] = p[lo][j] + 0.5 * (p[k][j] - p[lo][j]);
            evaluate(p[k], fp[k]);
          }
        }
      }
    }
    size_t lo = 0;
    for (size_t k = 1; k <= n; ++k)
      if (fp[k] < fp[lo]) lo = k;
    const bool improved = fp[lo] < fBest;
    // A tie still adopts the vertex, but only a strict improvement allows a restart.
    if (fp[lo] <= fBest)
    {
      best = p[lo];
      fBest = fp[lo];
    }
    // Ends on the limit or a stop, when the simplex brings no strict improvement, or once restarts
    // passes NM_RESTARTS, which allows three restarts.
    if (!converged || !improved || ++restarts > NM_RESTARTS)
    {
      break;
    }
    // Restart with a smaller simplex to check the point is no false minimum.
    for (size_t j = 0; j < n; ++j)
    {
      // Example: Tolerance 1e-5 and best 2 give a step of about 0.00632.
      step[j] = std::max(std::fabs(best[j]), 1e-12) * std::sqrt(tolerance);
    }
  }
  finishItem();
  return mbContinue;
}

// ------------------------------------------------------------ Hooke & Jeeves

COptMethodHookeJeeves::COptMethodHookeJeeves() : COptMethod(HookeJeeves, "Hooke & Jeeves")
{
  addParameter("Iteration Limit", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(50));
  addParameter("Tolerance", CCopasiParameter::DOUBLE, 1e-5);
  addParameter("Rho", CCopasiParameter::DOUBLE, 0.2);
}

bool COptMethodHookeJeeves::optimise()
{
  startRun();
  const unsigned C_INT32 limit = uintSetting("Iteration Limit", 50);
  const double tolerance = doubleSetting("Tolerance", 1e-5);
  double rho = doubleSetting("Rho", 0.2);
  // A Rho outside (0, 1), or NaN, falls back to 0.2.
  if (!(rho > 0.0 && rho < 1.0)) rho = 0.2;
  unsigned C_INT32 iteration = 0;
  addItem("Current Iteration", &iteration, &limit);

  const size_t n = dimension();
  std::vector<double> x = mStart;
  double f = INF;
  evaluate(x, f);
  std::vector<double> delta(n);
  for (size_t j = 0; j < n; ++j)
  {
    // Example: x = 5 and rho 0.2 give a step of 1; a coordinate at 0 starts with rho itself.
    delta[j] = x[j] != 0.0 ? rho * std::fabs(x[j]) : rho;
  }

  // One exploratory sweep from point (value fPoint); returns the new value.
  auto explore = [&](std::vector<double>& point, double fPoint) {
    for (size_t j = 0; j < n && mbContinue; ++j)
    {
      std::vector<double> trial = point;
      // Each coordinate first tries +delta, then -delta, keeping any improvement before moving on
      // to the next coordinate, so the moves add up.
      trial[j] = point[j] + delta[j];
      double ft = INF;
      evaluate(trial, ft);
      if (ft < fPoint)
      {
        point = trial;
        fPoint = ft;
        continue;
      }
      trial[j] = point[j] - delta[j];
      evaluate(trial, ft);
      if (ft < fPoint)
      {
        point = trial;
        fPoint = ft;
      }
    }
    return fPoint;
  };

  double stepLength = rho;
  // stepLength is rho after k failures times rho^k. With 0.2 and Tolerance 1e-5, seven failures
  // bring it to 2.56e-6 and end the run.
  while (iteration < limit && stepLength > tolerance && mbContinue)
  {
    ++iteration;
    if (!reportItem()) break;
    std::vector<double> newx = x;
    double newf = explore(newx, f);
    while (newf < f && mbContinue)
    {
      for (size_t j = 0; j < n; ++j)
      {
        // Each step's sign follows the last move, so the next sweep first tries the direction that
        // just helped.
        delta[j] = newx[j] <= x[j] ? -std::fabs(delta[j]) : std::fabs(delta[j]);
      }
      std::vector<double> pattern(n);
      // The pattern point repeats the last move: x + 2 (newx - x), seen from the old x.
      for (size_t j = 0; j < n; ++j) pattern[j] = 2.0 * newx[j] - x[j];
      x = newx;
      f = newf;
      clamp(pattern);
      double fPattern = INF;
      evaluate(pattern, fPattern);
      newx = pattern;
      newf = explore(newx, fPattern);
      if (newf >= f) break;
      bool moved = false;
      for (size_t j = 0; j < n; ++j)
      {
        // Pattern moves stop once no coordinate moved by more than half its step.
        if (std::fabs(newx[j] - x[j]) > 0.5 * std::fabs(delta[j])) moved = true;
      }
      if (!moved) break;
    }
    if (newf < f)
    {
      x = newx;
      f = newf;
    }
    else
    {
      // Nothing improved, so every step shrinks by the factor rho.
      stepLength *= rho;
      for (size_t j = 0; j < n; ++j) delta[j] *= rho;
    }
  }
  finishItem();
  return mbContinue;
}

// ---------------------------------------------------------- steepest descent

COptMethodSteepestDescent::COptMethodSteepestDescent() : COptMethod(SteepestDescent, "Steepest Descent")
{
  addParameter("Iteration Limit", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(100));
  addParameter("Tolerance", CCopasiParameter::DOUBLE, 1e-6);
}

bool COptMethodSteepestDescent::optimise()
{
  startRun();
  const unsigned C_INT32 limit = uintSetting("Iteration Limit", 100);
  const double tolerance = doubleSetting("Tolerance", 1e-6);
  unsigned C_INT32 iteration = 0;
  addItem("Current Iteration", &iteration, &limit);

  const size_t n = dimension();
  std::vector<double> x = mStart;
  double f = INF;
  evaluate(x, f);
  for (iteration = 1; iteration != 0 && iteration <= limit && mbContinue && std::isfinite(f); ++iteration)
  {
    if (!reportItem()) break;
    std::vector<double> g;
    if (!gradient(x, f, g, false)) break;
    for (size_t j = 0; j < n; ++j)
    {
      if (heldByBound(x, g, j)) g[j] = 0.0;
      // Coordinates held by a bound get no share of the descent direction.
      g[j] = -g[j];
    }
    const double gNorm = maxAbs(g);
    if (gNorm == 0.0) break;
    double xNorm = std::max(maxAbs(x), 1e-8);
    const double fOld = f;
    // The first trial moves the coordinate with the largest gradient by a tenth of the largest
    // |x|. Example: max |x| = 5 and max |g| = 100 give a step of 0.005, which moves that
    // coordinate by 0.5.
    double moved = lineMinimise(x, f, g, 0.1 * xNorm / gNorm, false);
    // Ends when the line search stays put or the relative decrease is at most Tolerance.
    if (moved == 0.0 || fOld - f <= tolerance * std::fabs(fOld)) break;
  }
  finishItem();
  return mbContinue;
}

// -------------------------------------------------------------------- Praxis

COptMethodPraxis::COptMethodPraxis() : COptMethod(Praxis, "Praxis")
{
  addParameter("Tolerance", CCopasiParameter::DOUBLE, 1e-5);
}

bool COptMethodPraxis::optimise()
{
  startRun();
  const double tolerance = doubleSetting("Tolerance", 1e-5);
  unsigned C_INT32 iteration = 0;
  const unsigned C_INT32 limit = PRAXIS_MAX_ITERATIONS;
  addItem("Current Iteration", &iteration, &limit);

  const size_t n = dimension();
  std::vector<double> x = mStart;
  double f = INF;
  evaluate(x, f);
  std::vector<std::vector<double>> dirs(n, std::vector<double>(n, 0.0));
  for (size_t j = 0; j < n; ++j)
  {
    // The directions start as the coordinate axes.
    dirs[j][j] = 1.0;
  }
  auto stepFor = [&](const std::vector<double>& d) {
    double s = 0.0;
    for (size_t j = 0; j < n; ++j)
      if (d[j] != 0.0) s = std::max(s, 0.1 * std::max(std::fabs(x[j]), 1e-6) / std::fabs(d[j]));
    return s;
  };
  for (iteration = 1; iteration != 0 && iteration <= limit && mbContinue && std::isfinite(f); ++iteration)
  {
    if (!reportItem()) break;
    const std::vector<double> x0 = x;
    const double f0 = f;
    double biggest = 0.0;
    size_t biggestIndex = 0;
    for (size_t i = 0; i < n && mbContinue; ++i)
    {
      const double before = f;
      // Searches both ways along each direction and records the one with the largest single
      // decrease.
      lineMinimise(x, f, dirs[i], stepFor(dirs[i]), true);
      if (before - f > biggest)
      {
        biggest = before - f;
        biggestIndex = i;
      }
    }
    {
      // The relative decrease, compared with the values scaled by a power of
      // two near the larger, so that values near the largest double compare.
      int e = 0;
      // frexp sets e so that the larger magnitude lies in [2^(e-1), 2^e), so both scaled values
      // fall in (-1, 1); when both are 0, e is 0.
      std::frexp(std::max(std::fabs(f0), std::fabs(f)), &e);
      const double s0 = std::ldexp(f0, -e), s = std::ldexp(f, -e);
      if (2.0 * (s0 - s) <= tolerance * (std::fabs(s0) + std::fabs(s)) + std::ldexp(1e-300, -e))
      {
        break;
      }
    }
    std::vector<double> displacement(n), extrapolated(n);
    for (size_t j = 0; j < n; ++j)
    {
      displacement[j] = x[j] - x0[j];
      // The extrapolated point mirrors x0 through x; it is clamped by evaluate.
      extrapolated[j] = 2.0 * x[j] - x0[j];
    }
    double fe = INF;
    evaluate(extrapolated, fe);
    if (fe < f0)
    {
      // Powell's test, of the third degree in the values: they are scaled
      // by a power of two near the largest, so that it cannot overflow.
      int e = 0;
      std::frexp(std::max({std::fabs(f0), std::fabs(f), std::fabs(fe)}), &e);
      const double s0 = std::ldexp(f0, -e), s = std::ldexp(f, -e), se = std::ldexp(fe, -e);
      const double sBiggest = std::ldexp(biggest, -e);
      const double a = s0 - s - sBiggest;
      // The test is t = 2 (f0 - 2f + fe)(f0 - f - biggest)^2 - biggest (f0 - fe)^2. Every term is
      // of the third degree, so scaling by 2^-e multiplies t by the positive factor 2^(-3e) and
      // keeps its sign.
      const double t = 2.0 * (s0 - 2.0 * s + se) * a * a - sBiggest * (s0 - se) * (s0 - se);
      if (t < 0.0)
      {
        lineMinimise(x, f, displacement, 1.0, true);   // the displacement is its own scale
        // The direction of largest decrease is dropped, the last one takes its place, and the
        // displacement becomes the last direction.
        dirs[biggestIndex] = dirs[n - 1];
        dirs[n - 1] = displacement;
      }
    }
  }
  finishItem();
  return mbContinue;
}

// ---------------------------------------------------------- truncated Newton

COptMethodTruncatedNewton::COptMethodTruncatedNewton() : COptMethod(TruncatedNewton, "Truncated Newton")
{
  addParameter("Iteration Limit", CCopasiParameter::UINT, static_cast<unsigned C_INT32>(500));
  addParameter("Tolerance", CCopasiParameter::DOUBLE, 1e-6);
}

bool COptMethodTruncatedNewton::optimise()
{
  startRun();
  const unsigned C_INT32 limit = uintSetting("Iteration Limit", 500);
  const double tolerance = doubleSetting("Tolerance", 1e-6);
  unsigned C_INT32 iteration = 0;
  addItem("Current Iteration", &iteration, &limit);

  const size_t n = dimension();
  std::vector<double> x = mStart;
  double f = INF;
  evaluate(x, f);
  int smallSteps = 0;
  for (iteration = 1; iteration != 0 && iteration <= limit && mbContinue && std::isfinite(f); ++iteration)
  {
    if (!reportItem()) break;
    std::vector<double> g;
    if (!gradient(x, f, g, true)) break;
    std::vector<bool> free(n, true);
    for (size_t j = 0; j < n; ++j)
    {
      // Coordinates held by a bound or fixed by equal bounds are frozen, with a zero gradient.
      if (heldByBound(x, g, j) || !(mUpper[j] > mLower[j]))
      {
        free[j] = false;
        g[j] = 0.0;
      }
    }
    const double gNorm = ScaledSums::norm(g);
    if (gNorm == 0.0) break;

    // Conjugate gradients on H d = -g over the free coordinates. Norms and
    // products are formed scaled, so that large gradients do not overflow
    // where the step does not.
    auto hessianTimes = [&](const std::vector<double>& v, std::vector<double>& hv) {
      const double vNorm = ScaledSums::norm(v);
      // eps * |v| equals 1e-4 * max(|x|, 1e-6). Example: |x| = 10 and |v| = 2 give eps = 5e-4, a
      // move of length 1e-3. Each product costs one evaluation plus up to 2n for the central
      // gradient.
      const double eps = 1e-4 * std::max(ScaledSums::norm(x), 1e-6) / std::max(vNorm, 1e-300);
      std::vector<double> xe(n);
      for (size_t j = 0; j < n; ++j) xe[j] = x[j] + eps * v[j];
      clamp(xe);
      double fe = INF;
      evaluate(xe, fe);
      std::vector<double> ge;
      gradient(xe, fe, ge, true);
      hv.assign(n, 0.0);
      for (size_t j = 0; j < n; ++j)
      {
        // Differences the gradient at the moved point against g at x; frozen coordinates get 0, so
        // the iteration stays in the free ones.
        hv[j] = free[j] ? (ge[j] - g[j]) / eps : 0.0;
      }
    };
    std::vector<double> d(n, 0.0), r(n), p(n);
    for (size_t j = 0; j < n; ++j) r[j] = -g[j];
    p = r;
    // r.r = rrMantissa 2^rrExponent.
    auto squaredNorm = [](const std::vector<double>& v, double& mantissa, int& exponent) {
      SumOfSquares sum;
      for (double vj : v) sum.add(vj);
      mantissa = sum.scaledSum();
      exponent = 2 * sum.scaleExponent();
      return sum.root();
    };
    double rrMantissa = 0.0;
    int rrExponent = 0;
    squaredNorm(r, rrMantissa, rrExponent);
    // Runs at most min(n, 20) conjugate-gradient steps.
    for (size_t k = 0; k < std::min(n, TN_MAX_CG) && mbContinue; ++k)
    {
      std::vector<double> hp;
      hessianTimes(p, hp);
      double pHpMantissa = 0.0;
      int pHpExponent = 0;
      ScaledSums::dot(p, hp, pHpMantissa, pHpExponent);
      // Zero or negative curvature ends the inner iteration; later steps keep the d built so far.
      if (!(pHpMantissa > 0.0))
      {
        if (k == 0) d = r;   // no positive curvature: fall back to steepest descent
        break;
      }
      // alpha = (r.r) / (p.Hp), from the mantissas and the exponent difference so that neither
      // product overflows.
      const double alpha = std::ldexp(rrMantissa / pHpMantissa, rrExponent - pHpExponent);
      for (size_t j = 0; j < n; ++j)
      {
        d[j] += alpha * p[j];
        r[j] -= alpha * hp[j];
      }
      double rrNewMantissa = 0.0;
      int rrNewExponent = 0;
      // The inner iteration ends once the residual norm is at most a tenth of the gradient norm.
      if (squaredNorm(r, rrNewMantissa, rrNewExponent) <= 0.1 * gNorm) break;
      // beta is the ratio of the new r.r to the old one.
      const double beta = std::ldexp(rrNewMantissa / rrMantissa, rrNewExponent - rrExponent);
      for (size_t j = 0; j < n; ++j) p[j] = r[j] + beta * p[j];
      rrMantissa = rrNewMantissa;
      rrExponent = rrNewExponent;
    }
    if (!mbContinue) break;

    // Projected backtracking search.
    bool accepted = false;
    double t = 1.0;
    std::vector<double> xn(n);
    double fn = INF;
    for (int h = 0; h < TN_MAX_HALVINGS && mbContinue; ++h, t *= 0.5)
    {
      for (size_t j = 0; j < n; ++j) xn[j] = x[j] + t * d[j];
      clamp(xn);
      // The clamped trial equals x, so the direction leads only out of the bounds and halving
      // cannot help.
      if (xn == x) break;
      evaluate(xn, fn);
      if (fn < f)
      {
        accepted = true;
        break;
      }
    }
    if (!accepted) break;
    // The floor avoids division by zero at f = 0. Two successive steps below Tolerance end the
    // run.
    const double decrease = (f - fn) / std::max(std::fabs(f), 1e-300);
    x = xn;
    f = fn;
    smallSteps = decrease < tolerance ? smallSteps + 1 : 0;
    if (smallSteps >= 2) break;
  }
  finishItem();
  return mbContinue;
}
