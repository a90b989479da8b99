#ifndef KORVEL_FIT_COPTPROBLEM_H
#define KORVEL_FIT_COPTPROBLEM_H

#include <string>
#include <vector>

#include "CCopasiTask.h"
#include "COptItem.h"

class CModel;

/**
 * An optimisation problem: minimise an objective over the values of its
 * items within their bounds. It keeps the best point seen (the solution),
 * counts evaluations and reports both to the progress report through the
 * items "Best Value" and "Function Evaluations".
 *
 * Methods call calculate for every point they want evaluated; a false answer
 * means the user asked to stop, and the method must end at once.
 */
class COptProblem : public CCopasiProblem
{
public:
  /// A problem called name of pDataModel (not owned).
  COptProblem(const std::string& name, CCopasiDataModel* pDataModel);

  /// Resolves the items, reads the bounds and start values and resets the
  /// solution. False (with queued messages) when the problem cannot run.
  virtual bool initialize();
  /// The reason initialize failed ("" when it did not).
  const std::string& getInitializeError() const { return mInitializeError; }

  /// Evaluates the objective at x (one value per item, inside the bounds),
  /// updates the solution when the value is lower, and answers whether to go on.
  bool calculate(const std::vector<C_FLOAT64>& x);
  /// The objective value of the last calculate (+inf when it could not be computed).
  const C_FLOAT64& getCalculateValue() const { return mCalculateValue; }
  /// The residual vector of the last calculate (empty unless the problem has one).
  const std::vector<C_FLOAT64>& getResiduals() const { return mResiduals; }

  /// The lowest objective value found (+inf before any).
  const C_FLOAT64& getSolutionValue() const { return mSolutionValue; }
  /// The point of the lowest value (the start values before any).
  const std::vector<C_FLOAT64>& getSolutionVariables() const { return mSolutionVariables; }
  /// Number of objective evaluations since initialize.
  const unsigned C_INT32& getFunctionEvaluations() const { return mCounter; }

  /// Number of optimisation items.
  size_t getOptItemSize() const { return mItems.size(); }
  /// The optimisation items in order (owned by the "OptimizationItemList" group).
  const std::vector<COptItem*>& getOptItemList() const { return mItems; }
  /// Lower bounds, upper bounds and start values (clamped), one per item.
  const std::vector<C_FLOAT64>& getLowerBounds() const { return mLower; }
  const std::vector<C_FLOAT64>& getUpperBounds() const { return mUpper; }
  const std::vector<C_FLOAT64>& getStartValues() const { return mStart; }

  /// Finishes the two progress items of the problem.
  void finishReport();
  /// Records an error of initialize (queued as a message; the first one is kept).
  void initError(const std::string& text);

protected:
  /// The objective at x; fills residuals when the problem has them. Returns
  /// +inf or NaN when the point cannot be evaluated.
  virtual C_FLOAT64 evaluate(const std::vector<C_FLOAT64>& x, std::vector<C_FLOAT64>& residuals) = 0;
  /// The model of the data model, or null.
  CModel* getModel() const;
  /// The symbol index (in the model's value array) of each item.
  std::vector<int> mItemSymbols;

private:
  std::string mInitializeError;
  std::vector<COptItem*> mItems;
  std::vector<C_FLOAT64> mLower, mUpper, mStart;
  std::vector<C_FLOAT64> mResiduals;
  std::vector<C_FLOAT64> mSolutionVariables;
  C_FLOAT64 mSolutionValue;
  C_FLOAT64 mCalculateValue;
  unsigned C_INT32 mCounter = 0;
  size_t mhSolutionValue = static_cast<size_t>(-1);
  size_t mhCounter = static_cast<size_t>(-1);
};

#endif
