/*
 * Keeps the bookkeeping of an optimisation problem whose objective a subclass supplies through
 * evaluate. initialize resolves each item of the "OptimizationItemList" group to the initial value
 * of a model quantity, checks it, and fills parallel per-item vectors of symbols, bounds and start
 * values while resetting the solution and counter. calculate then evaluates points, keeps the
 * lowest value with its point, counts evaluations and forwards both to the progress report.
 * finishReport ends the two report items.
 */
#include "COptProblem.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "CCopasiDataModel.h"
#include "CCopasiMessage.h"
#include "CModel.h"
#include "CProcessReport.h"

namespace
{
// Marks a progress item that was not registered; calculate and finishReport skip such handles.
constexpr size_t NO_HANDLE = static_cast<size_t>(-1);

std::string numberText(double v)
{
  std::ostringstream os;
  os << v;
  return os.str();
}
}

COptProblem::COptProblem(const std::string& name, CCopasiDataModel* pDataModel)
  : CCopasiProblem(name, pDataModel),
    mSolutionValue(std::numeric_limits<C_FLOAT64>::infinity()),
    mCalculateValue(std::numeric_limits<C_FLOAT64>::infinity())
{
  addParameter(new CCopasiParameterGroup("OptimizationItemList", this));
}

CModel* COptProblem::getModel() const
{
  return mpDataModel ? mpDataModel->getModel() : nullptr;
}

void COptProblem::initError(const std::string& text)
{
  // Every error is queued as a message, but only the first text is kept, so getInitializeError
  // names the earliest problem while the user still sees all of them.
  if (mInitializeError.empty())
  {
    mInitializeError = text;
  }
  CCopasiMessage(CCopasiMessage::ERROR, text);
}

bool COptProblem::initialize()
{
  mInitializeError.clear();
  mItems.clear();
  mItemSymbols.clear();
  mLower.clear();
  mUpper.clear();
  mStart.clear();
  mResiduals.clear();
  mCounter = 0;
  mSolutionValue = std::numeric_limits<C_FLOAT64>::infinity();
  mCalculateValue = std::numeric_limits<C_FLOAT64>::infinity();
  mhSolutionValue = NO_HANDLE;
  mhCounter = NO_HANDLE;

  CModel* model = getModel();
  CCopasiParameterGroup* list = getGroup("OptimizationItemList");
  for (size_t i = 0; list != nullptr && i < list->size(); ++i)
  {
    COptItem* item = dynamic_cast<COptItem*>(list->getParameter(i));
    if (item == nullptr)
    {
      continue;
    }
    mItems.push_back(item);
    // Labels count from 1 over the COptItem parameters only; other parameters are skipped and take
    // no number.
    const std::string label = "Optimization item " + std::to_string(mItems.size());
    const CCopasiObject* object = mpDataModel ? mpDataModel->ObjectFromCN(item->getObjectCN()) : nullptr;
    const CModelValue* value = object ? dynamic_cast<const CModelValue*>(object->getObjectParent()) : nullptr;
    int symbol = -1;
    // Only an object named "InitialValue" whose parent is a CModelValue is accepted; any other
    // object, or a CN that does not resolve, is an error.
    if (value == nullptr || object->getObjectName() != "InitialValue")
    {
      initError(label + ": '" + item->getObjectCN() + "' is not the initial value of a global quantity of the model");
    }
    else
    {
      symbol = value->getSymbolIndex();
      // One quantity is one optimised value: it cannot be fitted twice.
      for (size_t other = 0; other < mItemSymbols.size(); ++other)
      {
        if (mItemSymbols[other] == symbol)
        {
          initError(label + ": '" + value->getObjectName() + "' is already optimization item " +
                    std::to_string(other + 1));
          break;
        }
      }
      if (model->getOdeModel().isAssigned(symbol))
      {
        initError(label + ": '" + value->getObjectName() +
                  "' is set by an assignment in the model and cannot be fitted");
      }
    }
    item->setObject(object);
    // A symbol (-1 after a failed check), bounds and a start are pushed for every item, even one
    // in error, so all per-item vectors stay aligned with mItems.
    mItemSymbols.push_back(symbol);

    C_FLOAT64 low = 0.0, high = 0.0;
    bool goodLow = COptItem::parseBound(item->getLowerBound(), low);
    bool goodHigh = COptItem::parseBound(item->getUpperBound(), high);
    if (!goodLow)
    {
      initError(label + ": the lower bound '" + item->getLowerBound() + "' is not a number");
    }
    if (!goodHigh)
    {
      initError(label + ": the upper bound '" + item->getUpperBound() + "' is not a number");
    }
    if (goodLow && goodHigh && low > high)
    {
      initError(label + ": the lower bound " + numberText(low) + " exceeds the upper bound " + numberText(high));
    }
    C_FLOAT64 start = item->getStartValue();
    // A NaN start means none was given: it becomes the midpoint of finite bounds, e.g. [1, 3]
    // gives 2, and 0 when either bound is infinite.
    if (std::isnan(start))
    {
      start = (std::isfinite(low) && std::isfinite(high)) ? 0.5 * (low + high) : 0.0;
    }
    // Clamping needs both bounds read and in order; e.g. start 5 in [1, 3] is moved to 3 with a
    // warning, not an error.
    if (goodLow && goodHigh && low <= high && (start < low || start > high))
    {
      C_FLOAT64 clamped = start < low ? low : high;
      CCopasiMessage(CCopasiMessage::WARNING, label + ": the start value " + numberText(start) +
                                                " lies outside the bounds and is moved to " + numberText(clamped));
      start = clamped;
    }
    mLower.push_back(low);
    mUpper.push_back(high);
    mStart.push_back(start);
  }
  if (mItems.empty())
  {
    initError("The problem has no optimization item.");
  }
  mSolutionVariables = mStart;

  if (mpCallBack != nullptr)
  {
    // The report keeps pointers to mSolutionValue and mCounter and reads their live values;
    // progressItem only tells it one changed.
    mhSolutionValue = mpCallBack->addItem("Best Value", mSolutionValue);
    mhCounter = mpCallBack->addItem("Function Evaluations", mCounter);
  }
  return mInitializeError.empty();
}

bool COptProblem::calculate(const std::vector<C_FLOAT64>& x)
{
  mCalculateValue = evaluate(x, mResiduals);
  // A NaN objective becomes +inf, so the strict comparison below never takes it as an improvement.
  if (std::isnan(mCalculateValue))
  {
    mCalculateValue = std::numeric_limits<C_FLOAT64>::infinity();
  }
  ++mCounter;
  // Strictly lower only: a tie keeps the earlier point.
  if (mCalculateValue < mSolutionValue)
  {
    mSolutionValue = mCalculateValue;
    mSolutionVariables = x;
    if (mpCallBack != nullptr && mhSolutionValue != NO_HANDLE && !mpCallBack->progressItem(mhSolutionValue))
    {
      return false;
    }
  }
  if (mpCallBack != nullptr && mhCounter != NO_HANDLE)
  {
    return mpCallBack->progressItem(mhCounter);
  }
  return true;
}

void COptProblem::finishReport()
{
  if (mpCallBack != nullptr)
  {
    if (mhSolutionValue != NO_HANDLE) mpCallBack->finishItem(mhSolutionValue);
    if (mhCounter != NO_HANDLE) mpCallBack->finishItem(mhCounter);
  }
  mhSolutionValue = NO_HANDLE;
  mhCounter = NO_HANDLE;
}
