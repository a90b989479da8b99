#include "CFitProblem.h"

#include <cmath>
#include <limits>

#include "CCopasiDataModel.h"
#include "CCopasiMessage.h"
#include "CExperiment.h"
#include "CModel.h"
#include "NumberText.h"
#include "TimeCourseSimulator.h"

CFitProblem::CFitProblem(CCopasiDataModel* pDataModel) : COptProblem("Parameter Estimation", pDataModel)
{
  addParameter(new CExperimentSet("Experiment Set", this));
}

CFitProblem::~CFitProblem() = default;

C_FLOAT64 CFitProblem::residualWeight(const std::vector<C_FLOAT64>& measured)
{
  C_FLOAT64 sum = 0.0;
  size_t count = 0;
  for (C_FLOAT64 y : measured)
  {
    if (std::isfinite(y))
    {
      sum += y * y;
      ++count;
    }
  }
  if (count == 0 || sum == 0.0)
  {
    return 1.0;
  }
  return 1.0 / std::sqrt(sum / static_cast<C_FLOAT64>(count));
}

bool CFitProblem::initialize()
{
  mData.clear();
  mpSimulator.reset();
  mLastFailure.clear();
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
      const CCopasiObject* object = mpDataModel->ObjectFromCN(map.getObjectCN(col));
      if (role == CExperiment::time)
      {
        if (col != 0 || object != model->getTimeReference())
        {
          initError("Experiment '" + experiment->getObjectName() + "': column " + std::to_string(col + 1) +
                    " is not the first column or is not mapped to the model time");
          ok = false;
        }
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
      if (symbol < 0)
      {
        initError("Experiment '" + experiment->getObjectName() + "': column " + std::to_string(col + 1) +
                  " is mapped to '" + map.getObjectCN(col) + "', which is no quantity of the model");
        ok = false;
        continue;
      }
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
        C_FLOAT64 y = experiment->getValue(row, col);
        measured.push_back(y);
        if (std::isinf(y))
        {
          ++infinite;
        }
      }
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
    mpSimulator = std::make_unique<TimeCourseSimulator>(model->getOdeModel());
  }
  catch (const std::exception& e)
  {
    initError(e.what());
    return false;
  }
  return true;
}

C_FLOAT64 CFitProblem::evaluate(const std::vector<C_FLOAT64>& x, std::vector<C_FLOAT64>& residuals)
{
  residuals.clear();
  if (!mpSimulator)
  {
    return std::numeric_limits<C_FLOAT64>::quiet_NaN();
  }
  const OdeModel& ode = getModel()->getOdeModel();
  C_FLOAT64 objective = 0.0;
  bool failed = false;
  for (const Data& data : mData)
  {
    std::vector<C_FLOAT64> values = ode.initialValues();
    for (size_t i = 0; i < x.size(); ++i)
    {
      values[mItemSymbols[i]] = x[i];
    }
    ode.applyInitialAssignments(values);
    // The residuals of each data row are formed when the simulation reaches
    // the row's time (rows are in time order), so nothing of the size of
    // rows times columns is kept besides the data.
    const size_t first = residuals.size();
    size_t row = 0;
    std::string error;
    bool ok = mpSimulator->run(values, data.times,
                               [&](size_t k, const std::vector<C_FLOAT64>& v) {
                                 for (; row < data.rowTime.size() && data.rowTime[row] == k; ++row)
                                 {
                                   for (const Column& column : data.columns)
                                   {
                                     C_FLOAT64 y = data.experiment->getValue(row, column.fileColumn);
                                     if (!std::isfinite(y))
                                     {
                                       continue;
                                     }
                                     C_FLOAT64 r = column.weight * (v[column.symbol] - y);
                                     if (!std::isfinite(r))
                                     {
                                       if (!failed)
                                       {
                                         mLastFailure = "the simulated value of '" + ode.symbols[column.symbol].id +
                                                        "' at t = " + NumberText::show(data.times[k]) +
                                                        " is not finite";
                                       }
                                       failed = true;
                                       r = std::numeric_limits<C_FLOAT64>::infinity();
                                     }
                                     residuals.push_back(r);
                                     objective += r * r;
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
    failed = failed || !ok;
  }
  return failed ? std::numeric_limits<C_FLOAT64>::infinity() : objective;
}
