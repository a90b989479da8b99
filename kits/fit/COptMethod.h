#ifndef KORVEL_FIT_COPTMETHOD_H
#define KORVEL_FIT_COPTMETHOD_H

#include <random>
#include <string>
#include <vector>

#include "CCopasiTask.h"

class COptProblem;

/**
 * Base of the optimisation methods. A method minimises the problem's
 * objective within the items' bounds; every point it evaluates goes through
 * COptProblem::calculate, which keeps the best point. When calculate answers
 * "stop" the method ends at once (mbContinue turns false).
 *
 * Settings are read by name from the method's parameter group when optimise
 * starts, so a setting added by the caller under the same name takes effect;
 * unknown names are ignored. Every known setting passes checkSettings before
 * a run: a whole number in its range for the counts (a value given as a
 * double has its fraction dropped), a finite number in its range for the
 * reals, 0 or 1 for a boolean.
 *
 * Progress: each method registers one item ("Current Generation",
 * "Current Iteration" or "Current Temperature") before its first evaluation,
 * reports it once per generation or iteration and finishes it at the end.
 */
class COptMethod : public CCopasiMethod
{
public:
  /// A new method of the given type; types that are no estimation method give
  /// the genetic algorithm. The caller owns the result.
  static COptMethod* createMethod(int type);

  /// A method of the given type and display name.
  COptMethod(SubType type, const std::string& name);
  /// The problem to solve (not owned).
  void setProblem(COptProblem* pProblem) { mpProblem = pProblem; }
  /// Runs the method; true when it ended by its own criteria, false when it
  /// was stopped or could not evaluate its start point.
  virtual bool optimise() = 0;

  /**
   * Checks every setting of the method this kit knows by name against its
   * kind and range, for a problem of dimension optimised values; population
   * sizes are also bounded together with the dimension. Returns false with
   * a message naming the method, the setting and its value.
   */
  bool checkSettings(size_t dimension, std::string& error) const;

protected:
  /// Prepares a run: reads bounds and start values, seeds the generator.
  void startRun();
  /// Number of optimised values.
  size_t dimension() const { return mLower.size(); }
  /// Moves x into the bounds.
  void clamp(std::vector<double>& x) const;
  /// Evaluates x (moved into the bounds first); f receives the value (+inf
  /// when it cannot be computed). Returns mbContinue.
  bool evaluate(std::vector<double>& x, double& f);
  /// The residual vector of the last evaluation.
  const std::vector<double>& residuals() const;

  /// Registers the method's unsigned progress item (value and optional end not owned).
  void addItem(const std::string& name, const unsigned C_INT32* pValue, const unsigned C_INT32* pEnd);
  /// Registers the method's double progress item.
  void addItem(const std::string& name, const double* pValue);
  /// Reports the method's item; a false answer sets mbContinue false.
  bool reportItem();
  /// Finishes the method's item.
  void finishItem();

  /// The setting called name as an unsigned integer, or def.
  unsigned C_INT32 uintSetting(const std::string& name, unsigned C_INT32 def) const { return getUInt(name, def); }
  /// The setting called name as a double, or def.
  double doubleSetting(const std::string& name, double def) const { return getDouble(name, def); }

  /// A uniform deviate in [0, 1).
  double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(mRandom); }
  /// A standard normal deviate.
  double normal() { return std::normal_distribution<double>(0.0, 1.0)(mRandom); }

  /**
   * Search coordinates of the population methods: log10 of the value when
   * 0 < lower and upper/lower > 10 (both finite), the value itself otherwise.
   * The box is where random points are drawn: the bounds, or for an infinite
   * bound the start value +- 10 max(|start|, 1).
   */
  double toSearch(size_t i, double x) const;
  double fromSearch(size_t i, double u) const;
  /// Width of the box along coordinate i, in search coordinates.
  double boxWidth(size_t i) const { return mBoxHigh[i] - mBoxLow[i]; }
  /// Each coordinate's box width times share.
  std::vector<double> boxShare(double share) const;
  /// The start values in search coordinates.
  std::vector<double> startSearchPoint() const;
  /// Member i of a first population: the start point for i = 0, a random box point otherwise.
  std::vector<double> firstPopulationPoint(size_t i) { return i == 0 ? startSearchPoint() : randomSearchPoint(); }
  /// Moves u into the bounds in search coordinates.
  void clampSearch(std::vector<double>& u) const;
  /// Coordinate i of a search point moved into the bounds.
  double clampSearch(size_t i, double u) const;
  /// A random point of the box, in search coordinates.
  std::vector<double> randomSearchPoint();
  /// Evaluates a point given in search coordinates.
  bool evaluateSearch(const std::vector<double>& u, double& f);

  /// True when x[i] sits on a bound and the descent direction -g[i] points out of the box.
  bool heldByBound(const std::vector<double>& x, const std::vector<double>& g, size_t i) const;
  /// Forward- or central-difference gradient of the objective at x (value f).
  bool gradient(const std::vector<double>& x, double f, std::vector<double>& g, bool central);
  /**
   * Minimises along x + a d within the bounds (a may be negative when
   * bothWays). x and f are updated to the best point found. Returns the
   * step taken.
   */
  double lineMinimise(std::vector<double>& x, double& f, const std::vector<double>& d, double step, bool bothWays);

  /// Solves A y = b (n x n, row major) by Gaussian elimination; false when singular.
  static bool solveLinear(std::vector<double> A, std::vector<double>& b);

  COptProblem* mpProblem = nullptr;
  bool mbContinue = true;
  std::vector<double> mLower, mUpper, mStart;
  std::mt19937_64 mRandom;

private:
  std::vector<double> mBoxLow, mBoxHigh, mHardLow, mHardHigh;
  std::vector<bool> mLog;
  size_t mhItem = static_cast<size_t>(-1);
};

#endif
