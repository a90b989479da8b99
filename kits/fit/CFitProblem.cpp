/*
 * Builds the parameter-estimation objective from the experiments of the "Experiment Set" group.
 * initialize reads each experiment and checks its columns: the time column must be file column 0
 * and be mapped to the model time, and every other mapped column must be a dependent column of a
 * global quantity or species. For each such column it computes a weight, and for each experiment
 * the distinct output times and each row's index into them. evaluate writes the optimised values
 * into fresh initial values per experiment, simulates to those times, forms weighted residuals
 * inside the simulator's callback and adds their squares to a scaled sum. initialize creates the
 * simulator, so evaluate returns NaN until an initialize succeeds; initialize clears mLastFailure
 * and evaluate sets it whenever the objective is not finite.
 */
#include "CFitProblem.h"

#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

#include "CCopasiDataModel.h"
#include "CCopasiMessage.h"
#include "CExperiment.h"
#include "CModel.h"
#include "NumberText.h"
#include "ScaledSums.h"
#include "TimeCourseSimulator.h"

CFitProblem::CFitProblem(CCopasiDataModel* pDataModel) : COptProblem("Parameter Estimation", pDataModel)
{
  // initialize finds this group by the name "Experiment Set" through getGroup, so the two names
  // must stay equal.
  addParameter(new CExperimentSet("Experiment Set", this));
}

CFitProblem::~CFitProblem() = default;

C_FLOAT64 CFitProblem::Weight::value() const
{
  // Gives mantissa * 2^exponent, which becomes +inf or 0 outside the range of a double: mantissa
  // 1.5 with exponent 2000 gives +inf.
  return std::ldexp(mantissa, exponent);
}

CFitProblem::Weight CFitProblem::residualWeight(const std::vector<C_FLOAT64>& measured)
{
  SumOfSquares sum;
  size_t count = 0;
  // Missing (NaN) and infinite values are left out of both the sum and the count. For {3, 4, NaN}
  // the count is 2, the mean of squares is 12.5 and the weight is 1/sqrt(12.5), about 0.283.
  for (C_FLOAT64 y : measured)
  {
    if (std::isfinite(y))
    {
      sum.add(y);
      ++count;
    }
  }
  Weight weight;
  // With no finite point, or only zeros, the default weight 1 (mantissa 1, exponent 0) is kept, so
  // the residuals are plain differences.
  if (count == 0 || sum.scaledSum() == 0.0)
  {
    return weight;
  }
  // sqrt(mean of y^2) = sqrt(scaled sum / count) 2^e: its inverse is
  // 1 / sqrt(scaled sum / count) 2^-e.
  weight.mantissa = 1.0 / std::sqrt(sum.scaledSum() / static_cast<C_FLOAT64>(count));
  weight.exponent = -sum.scaleExponent();
  return weight;
}

C_FLOAT64 CFitProblem::weightedResidual(const Weight& weight, C_FLOAT64 simulated, C_FLOAT64 measured)
{
  // The mantissa is at least 1: the power of two is applied first, so that
  // the product overflows only where the residual does.
  const C_FLOAT64 difference = simulated - measured;
  // A non-finite input takes the direct path, so its inf or NaN passes into the result. Only two
  // finite values whose difference overflows, such as 1.5e308 and -1.5e308, are scaled one by one
  // before subtracting: with exponent -10 each shrinks by 1024 and the difference stays finite.
  if (std::isfinite(difference) || !std::isfinite(simulated) || !std::isfinite(measured))
  {
    return std::ldexp(difference, weight.exponent) * weight.mantissa;
  }
  // Two finite values whose difference is beyond a double: scaled first.
  return (std::ldexp(simulated, weight.exponent) - std::ldexp(measured, weight.exponent)) * weight.mantissa;
}

namespace
{
/// A sum beyond the largest double, for messages: "about 3.2e+312".
std::string aboutPowerOfTen(const SumOfSquares& sum)
{
  // The floor of log10 gives the power of ten and the rest gives the leading factor. A log10 of
  // 312.505 gives power 312, leading about 3.2, printed "about 3.2e+312".
  const double power = std::floor(sum.log10Value());
  const double leading = std::pow(10.0, sum.log10Value() - power);
  std::ostringstream out;
  // The classic locale keeps '.' as the decimal point whatever the global locale is.
  out.imbue(std::locale::classic());
  out << "about " << std::setprecision(2) << leading << "e+" << std::setprecision(0) << std::fixed << power;
  return out.str();
}
}

bool CFitProblem::initialize()
{
  // All state is reset first, so a failed initialize leaves no simulator behind and evaluate then
  // returns NaN.
  mData.clear();
  mpSimulator.reset();
  mLastFailure.clear();
  // A failure is kept in ok while the checks go on, so that initError queues every error and not
  // just the first.
  bool ok = COptProblem::initialize();

  CModel* model = getModel();
  if (model == nullptr)
  {
    initError("There is no model to fit.");
    return false;
  }
  CExperimentSet* set = dynamic_cast<CExperimentSet*>(getGroup("Experiment Set"));
  size_t count = set ? set->getExperimentCount() : 0;
  if (count == 0)
  {
    initError("The parameter estimation has no experiment.");
    ok = false;
  }
  for (size_t e = 0; e < count; ++e)
  {
    CExperiment* experiment = set->getExperiment(e);
    std::string error;
    // An experiment that cannot be read gets no Data entry, and ok stays false.
    if (!experiment->read(error))
    {
      initError(error);
      ok = false;
      continue;
    }
    Data data;
    data.experiment = experiment;
    const CExperimentObjectMap& map = experiment->getObjectMap();
    bool hasTime = false;
    for (size_t col = 0; col < map.getNumCols(); ++col)
    {
      const int role = map.getRole(col);
      if (role == CExperiment::ignore)
      {
        continue;
      }
      // Null when the common name does not resolve; the role checks below then report the column.
      const CCopasiObject* object = mpDataModel->ObjectFromCN(map.getObjectCN(col));
      if (role == CExperiment::time)
      {
        if (col != 0 || object != model->getTimeReference())
        {
          initError("Experiment '" + experiment->getObjectName() + "': column " + std::to_string(col + 1) +
                    " is not the first column or is not mapped to the model time");
          ok = false;
        }
        // hasTime is set even when the check above fails, so a wrongly mapped time column is not
        // also reported as "no time column".
        hasTime = true;
        continue;
      }
      if (role != CExperiment::dependent)
      {
        initError("Experiment '" + experiment->getObjectName() + "': column " + std::to_string(col + 1) +
                  " has a role this kit does not support");
        ok = false;
        continue;
      }
      // A common name that ends at a value reference resolves to the reference object; its parent,
      // the CModelValue or CMetab, carries the symbol index.
      if (object != nullptr && object->getObjectType() == "Reference")
      {
        object = object->getObjectParent();
      }
      int symbol = -1;
      if (auto* value = dynamic_cast<const CModelValue*>(object))
      {
        symbol = value->getSymbolIndex();
      }
      else if (auto* metab = dynamic_cast<const CMetab*>(object))
      {
        symbol = metab->getSymbolIndex();
      }
      // Null objects, reactions and any other objects all leave the symbol at -1.
      if (symbol < 0)
      {
        initError("Experiment '" + experiment->getObjectName() + "': column " + std::to_string(col + 1) +
                  " is mapped to '" + map.getObjectCN(col) + "', which is no quantity of the model");
        ok = false;
        continue;
      }
      // Such a column has passed the checks but is not fitted, because read holds no values for
      // it.
      if (col >= experiment->getNumColumns())
      {
        continue;   // beyond the columns read from the file
      }
      // Several columns may measure one quantity (replicates): each is compared with it.
      Column column;
      column.fileColumn = col;
      column.symbol = symbol;
      std::vector<C_FLOAT64> measured;
      size_t infinite = 0;
      for (size_t row = 0; row < experiment->getTimes().size(); ++row)
      {
        // One entry per data row; a cell beyond what the row holds reads as NaN.
        C_FLOAT64 y = experiment->getValue(row, col);
        measured.push_back(y);
        if (std::isinf(y))
        {
          ++infinite;
        }
      }
      // Infinite values only raise a warning, because residualWeight and evaluate both skip them.
      if (infinite > 0)
      {
        CCopasiMessage(CCopasiMessage::WARNING, "Experiment '" + experiment->getObjectName() + "': column " +
                                                  std::to_string(col + 1) + " has " + std::to_string(infinite) +
                                                  " infinite value(s), which are not fitted");
      }
      column.weight = residualWeight(measured);
      data.columns.push_back(column);
    }
    if (!hasTime)
    {
      initError("Experiment '" + experiment->getObjectName() + "' has no time column");
      ok = false;
    }
    if (data.columns.empty())
    {
      initError("Experiment '" + experiment->getObjectName() + "' has no column mapped to a model quantity");
      ok = false;
    }
    // read has already sorted the rows by time, so equal times are adjacent and merge into one
    // output time: times {0, 1, 1, 2} give times {0, 1, 2} and rowTime {0, 1, 1, 2}.
    for (C_FLOAT64 t : experiment->getTimes())
    {
      if (data.times.empty() || data.times.back() != t)
      {
        data.times.push_back(t);
      }
      data.rowTime.push_back(data.times.size() - 1);
    }
    mData.push_back(data);
  }
  if (!ok)
  {
    return false;
  }
  try
  {
    // The simulator is built only after every check has passed; if its constructor throws, the
    // message becomes an initialisation error.
    mpSimulator = std::make_unique<TimeCourseSimulator>(model->getOdeModel());
  }
  catch (const std::exception& e)
  {
    initError(e.what());
    return false;
  }
  return true;
}

// Fills residuals experiment by experiment and returns the sum of their squares; it returns
// infinity when any residual or simulation failed.
C_FLOAT64 CFitProblem::evaluate(const std::vector<C_FLOAT64>& x, std::vector<C_FLOAT64>& residuals)
{
  residuals.clear();
  if (!mpSimulator)
  {
    return std::numeric_limits<C_FLOAT64>::quiet_NaN();
  }
  const OdeModel& ode = getModel()->getOdeModel();
  SumOfSquares objective;
  bool failed = false;
  for (const Data& data : mData)
  {
    // Each experiment starts from the model's own initial values, so no experiment inherits
    // another's state.
    std::vector<C_FLOAT64> values = ode.initialValues();
    for (size_t i = 0; i < x.size(); ++i)
    {
      // x must have no more entries than mItemSymbols; each optimised value goes to its item's
      // symbol.
      values[mItemSymbols[i]] = x[i];
    }
    // The initial assignments run after the optimised values are written, so values derived from
    // them follow.
    ode.applyInitialAssignments(values);
    // The residuals of each data row are formed when the simulation reaches
    // the row's time (rows are in time order), so nothing of the size of
    // rows times columns is kept besides the data.
    const size_t first = residuals.size();
    size_t row = 0;
    std::string error;
    // row only moves forward, so the callbacks must arrive in ascending order of k for every data
    // row to be reached.
    bool ok = mpSimulator->run(values, data.times,
                               [&](size_t k, const std::vector<C_FLOAT64>& v) {
                                 for (; row < data.rowTime.size() && data.rowTime[row] == k; ++row)
                                 {
                                   for (const Column& column : data.columns)
                                   {
                                     C_FLOAT64 y = data.experiment->getValue(row, column.fileColumn);
                                     // This is the same filter as in residualWeight and in the
                                     // failure fill below, so a failed run yields as many
                                     // residuals as a successful one.
                                     if (!std::isfinite(y))
                                     {
                                       continue;
                                     }
                                     const C_FLOAT64 s = v[column.symbol];
                                     C_FLOAT64 r = weightedResidual(column.weight, s, y);
                                     if (!std::isfinite(r))
                                     {
                                       // Only the first non-finite residual of an evaluation
                                       // writes a message; a simulator error found later
                                       // overwrites it.
                                       if (!failed)
                                       {
                                         const std::string what = "'" + ode.symbols[column.symbol].id + "' at t = " +
                                                                  NumberText::show(data.times[k]);
                                         mLastFailure =
                                           std::isfinite(s)
                                             ? "the weighted difference between the simulated value " +
                                                 NumberText::show(s) + " of " + what + " and the data value " +
                                                 NumberText::show(y) + " is beyond the largest finite number"
                                             : "the simulated value of " + what + " is not finite";
                                       }
                                       failed = true;
                                       // A NaN residual is also stored as +inf, so the objective
                                       // reads as infinite.
                                       r = std::numeric_limits<C_FLOAT64>::infinity();
                                     }
                                     residuals.push_back(r);
                                     objective.add(r);
                                   }
                                 }
                               },
                               error);
    if (!ok)
    {
      mLastFailure = error;
      // A failed simulation: every residual of the experiment is infinite.
      residuals.resize(first);
      for (row = 0; row < data.rowTime.size(); ++row)
      {
        for (const Column& column : data.columns)
        {
          if (std::isfinite(data.experiment->getValue(row, column.fileColumn)))
          {
            residuals.push_back(std::numeric_limits<C_FLOAT64>::infinity());
          }
        }
      }
    }
    // A failure carries over to later experiments, but those are still simulated and keep their
    // residuals.
    failed = failed || !ok;
  }
  if (failed)
  {
    return std::numeric_limits<C_FLOAT64>::infinity();
  }
  const C_FLOAT64 value = objective.value();
  if (!std::isfinite(value))
  {
    // Every residual is finite, but the sum of their squares is not a number
    // a double holds: no objective value either.
    mLastFailure = "the objective, the sum of the squared weighted differences between the simulation and the "
                   "data, is " + aboutPowerOfTen(objective) + ", beyond the largest finite number";
  }
  // A non-finite sum is returned as it is, with mLastFailure set just above.
  return value;
}
