/*
 * Runs a parameter estimation of an SBML model against a time-course data file and returns the
 * result as XML. run parses the problem XML into an OptInfo, then holds a KitObjects for the rest
 * of the call so the kit's root container is torn down on return or throw. setUp builds the fit
 * task from that OptInfo: the method and its settings, one experiment mapping time and dependent
 * columns, and one fit item per parameter. run then repeats the task for the requested number of
 * runs, keeps the best run's values, and throws when every evaluation was non-finite.
 */
#include "CopasiOptDriver.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <tinyxml.h>

#include "CCopasiMessage.h"
#include "CCopasiRootContainer.h"
#include "CExperiment.h"
#include "CFitProblem.h"
#include "CFitTask.h"
#include "CModel.h"
#include "KorvelCallback.h"
#include "OptResultSet.h"
#include "OptXMLParser.h"
#include "OptXmlWriter2.h"

// The host globals the estimation kit expects.
CCopasiRootContainer* pRootContainer = nullptr;
void* pCopasiGuiMutex = nullptr;

namespace
{
const char* DataType_int = "int";
const char* DataType_float = "float";

// Objective value a first run has to beat when nothing was kept yet.
constexpr double START_BEST = 1e8;

/// The unsigned setting of a document value: fraction dropped, negative and
/// non-numbers give 0, values past the range the largest unsigned.
unsigned C_INT32 toUnsigned(double value)
{
  // Written as a negated comparison so NaN, which compares false with everything, also gives 0:
  // -3.2 and NaN give 0, and 7.9 gives 7.
  if (!(value > 0.0))
  {
    return 0;
  }
  if (value >= static_cast<double>(std::numeric_limits<unsigned C_INT32>::max()))
  {
    return std::numeric_limits<unsigned C_INT32>::max();
  }
  return static_cast<unsigned C_INT32>(value);
}
}

// names must end with a null pointer; the result is the index of the first equal entry, and an
// empty name or no match gives def.
int CopasiOptDriver::nameToTypeEnum(const std::string& name, const char** names, int def)
{
  if (name.empty())
  {
    return def;
  }
  for (int i = 0; names[i] != nullptr; ++i)
  {
    if (name == names[i])
    {
      return i;
    }
  }
  return def;
}

CModelValue* CopasiOptDriver::getModelValue(CModel* model, const std::string& name)
{
  CCopasiVectorN<CModelValue>& values = model->getModelValues();
  for (size_t i = 0; i < values.size(); ++i)
  {
    if (values[i]->getObjectName() == name)
    {
      return values[i];
    }
  }
  return nullptr;
}

const CCopasiObject* CopasiOptDriver::getReactionParameter(CModel* model, const std::string& reactionName,
                                                           const std::string& parameterName)
{
  CReaction* reaction = nullptr;
  CCopasiVectorN<CReaction>& reactions = model->getReactions();
  // The loop does not stop at a match, so the last reaction with that name is used; every reaction
  // name is written to standard output.
  for (size_t i = 0; i < reactions.size(); ++i)
  {
    std::cout << reactions[i]->getObjectName() << "\n";
    if (reactions[i]->getObjectName() == reactionName)
    {
      reaction = reactions[i];
    }
  }
  if (reaction == nullptr)
  {
    return nullptr;
  }
  const CCopasiParameterGroup& parameters = reaction->getParameters();
  for (size_t i = 0; i < parameters.size(); ++i)
  {
    if (parameters.getParameter(i)->getObjectName() == parameterName)
    {
      return parameters.getParameter(i);
    }
  }
  return nullptr;
}

CMetab* CopasiOptDriver::getModelMetabolite(CModel* model, const std::string& name)
{
  CCopasiVector<CMetab>& metabolites = model->getMetabolites();
  for (size_t i = 0; i < metabolites.size(); ++i)
  {
    // Names are written to standard output until the first match, which is returned.
    std::cout << metabolites[i]->getObjectName() << "\n";
    if (metabolites[i]->getObjectName() == name)
    {
      return metabolites[i];
    }
  }
  return nullptr;
}

// Initializing here and destroying in the destructor ties the root container's lifetime to one
// KitObjects value.
CopasiOptDriver::KitObjects::KitObjects()
{
  CCopasiRootContainer::init(0, nullptr, false);
}

CopasiOptDriver::KitObjects::~KitObjects()
{
  CCopasiRootContainer::destroy();
}

CFitTask* CopasiOptDriver::setUp(const OptInfo& info)
{
  // A new data model is added to the root container; run later passes element 0 of the container's
  // data model list to initialize.
  CCopasiDataModel* dataModel = CCopasiRootContainer::addDatamodel();
  dataModel->importSBML(info.sbmlFile, nullptr, true);
  CModel* model = dataModel->getModel();

  CFitTask* task = dynamic_cast<CFitTask*>((*dataModel->getTaskList())["Parameter Estimation"]);
  if (task == nullptr)
  {
    throw std::runtime_error("The task 'Parameter Estimation' is missing.");
  }
  // The method is looked up by name in CCopasiMethod::SubTypeName; an empty or unknown name falls
  // back to index 0.
  task->setMethodType(nameToTypeEnum(info.methodName, CCopasiMethod::SubTypeName, 0));
  CCopasiMethod* method = task->getMethod();
  for (const OptMethodParameter& setting : info.methodParameters)
  {
    // Removing first means the document's setting takes the place of any existing parameter of
    // that name.
    method->removeParameter(setting.name);
    // Only the exact string "int" gives an unsigned setting; every other data type gives a double.
    if (setting.dataType == DataType_int)
    {
      method->addParameter(setting.name, CCopasiParameter::UINT, toUnsigned(setting.value));
    }
    else
    {
      method->addParameter(setting.name, CCopasiParameter::DOUBLE, setting.value);
    }
  }

  CFitProblem* problem = dynamic_cast<CFitProblem*>(task->getProblem());
  CCopasiParameterGroup* experimentSet = problem->getGroup("Experiment Set");
  std::unique_ptr<CExperiment> experiment(new CExperiment(dataModel, "Experiment"));
  // One column for time plus one per dependent variable: three variables give four columns.
  const unsigned C_INT32 numColumns = static_cast<unsigned C_INT32>(info.dependentVariables.size() + 1);
  experiment->setFileName(info.dataFile);
  experiment->setFirstRow(1);
  experiment->setLastRow(static_cast<unsigned C_INT32>(info.lastRow));
  experiment->setHeaderRow(1);
  experiment->setExperimentType(CCopasiTask::timeCourse);
  experiment->setNumColumns(numColumns);
  CExperimentObjectMap& objectMap = experiment->getObjectMap();
  objectMap.setNumCols(numColumns);
  objectMap.setRole(0, CExperiment::time);
  objectMap.setObjectCN(0, model->getObject(CCopasiObjectName("Reference=Time"))->getCN());
  size_t column = 1;
  for (const std::string& name : info.dependentVariables)
  {
    CModelValue* value = getModelValue(model, name);
    if (value != nullptr)
    {
      objectMap.setRole(column, CExperiment::dependent);
      objectMap.setObjectCN(column, value->getCN());
      // The column advances only on a match, so a name that is not a global quantity is skipped
      // and the next match takes its column.
      ++column;
    }
  }
  // release passes the pointer to the experiment set; until then the unique_ptr frees the
  // experiment if anything earlier throws.
  experimentSet->addParameter(experiment.release());

  CCopasiParameterGroup* itemList = problem->getGroup("OptimizationItemList");
  for (const OptParameter& parameter : info.parameters)
  {
    CModelValue* value = getModelValue(model, parameter.name);
    if (value == nullptr)
    {
      throw std::runtime_error("Parameter '" + parameter.name + "' is not a global quantity of the SBML model '" +
                               info.sbmlFile + "'.");
    }
    const CCopasiObject* initialValue = value->getObject(CCopasiObjectName("Reference=InitialValue"));
    CFitItem* item = new CFitItem(dataModel, "FitItem");
    item->setObjectCN(initialValue->getCN());
    item->setStartValue(parameter.init);
    // The bounds are passed as object names built from the parameter's low and high strings.
    item->setLowerBound(CCopasiObjectName(parameter.low));
    item->setUpperBound(CCopasiObjectName(parameter.high));
    itemList->addParameter(item);
  }

  return task;
}

void CopasiOptDriver::run(const std::string& problemXml, std::string& resultXml, OptSolverCallbacks* callbacks)
{
  (void)DataType_float;   // every data type other than "int" gives a double setting
  OptInfo info;
  {
    OptXMLParser parser;
    std::istringstream in(problemXml);
    parser.parse(in);
    info = parser.getOptInfo();
  }

  // The kit's objects live until the call ends, whichever way it ends: a
  // refusal must not leave them to the next call.
  const KitObjects kitObjects;
  CFitTask* task = setUp(info);
  CFitProblem* problem = dynamic_cast<CFitProblem*>(task->getProblem());

  // Clearing the message queue here means the text printed after a failed initialize comes from
  // this call.
  CCopasiMessage::clearDeque();
  KorvelCallback callback(callbacks);
  task->setCallBack(&callback);

  OptResultSet resultSet;
  resultSet.bestRun.objectiveFunctionValue = 0.0;   // written as they stand when no run is made
  resultSet.bestRun.numObjFuncEvals = 0;
  double best = START_BEST;
  // Whether any run evaluated the objective, whether any evaluation gave a
  // finite value, and why the last one that did not failed.
  bool anyEvaluation = false;
  bool anyFinite = false;
  std::string lastFailure;
  // With numRuns of zero or less, no run is made and the result holds a value of 0, 0 evaluations
  // and empty lists.
  for (int run = 0; run < info.numRuns; ++run)
  {
    callback.setRunNumber(run);
    // A failed initialize only prints the kit's messages; process still runs.
    if (!task->initialize(CCopasiTask::NO_OUTPUT, (*CCopasiRootContainer::getDatamodelList())[0], nullptr))
    {
      std::cout << CCopasiMessage::getAllMessageText(true) << "\n";
    }
    task->process(true);
    const double value = problem->getSolutionValue();
    // Only runs that evaluated the objective count toward the all-non-finite check below.
    if (problem->getFunctionEvaluations() > 0)
    {
      anyEvaluation = true;
      if (std::isfinite(value))
      {
        anyFinite = true;
      }
      else if (!problem->getLastFailure().empty())
      {
        lastFailure = problem->getLastFailure();
      }
    }
    // Run 0 is always taken, later runs only when strictly lower, and a NaN best gives way to any
    // non-NaN value. For values NaN, 5, 3: run 0 keeps NaN, run 1 takes 5, run 2 takes 3; a tie
    // keeps the earlier run.
    if (run == 0 || value < best || (std::isnan(best) && !std::isnan(value)))
    {
      resultSet.bestRun.objectiveFunctionValue = value;
      resultSet.bestRun.numObjFuncEvals = static_cast<int32_t>(problem->getFunctionEvaluations());
      const std::vector<COptItem*>& items = problem->getOptItemList();
      const std::vector<C_FLOAT64>& solution = problem->getSolutionVariables();
      resultSet.parameterNameList.clear();
      resultSet.bestRun.runValues.clear();
      for (size_t m = 0; m < problem->getOptItemSize(); ++m)
      {
        // The parameter's name is element 0 of its object name after the first two parts are
        // stripped.
        resultSet.parameterNameList.push_back(
          items[m]->getObject()->getCN().getRemainder().getRemainder().getElementName(0, true));
        resultSet.bestRun.runValues.push_back(solution[m]);
      }
      best = value;
    }
    // Checked after each run finishes, so a stop still keeps that run's result if it was the best.
    if (callback.endsTheJob())
    {
      break;   // a stop ends the whole job, not only the run in progress
    }
  }
  // Detached before the local callback goes out of scope at the end of run.
  task->setCallBack(nullptr);
  if (anyEvaluation && !anyFinite)
  {
    // Whatever made every objective value infinite, the start values
    // reported as a fit would be a failure reported as success.
    throw std::runtime_error("The parameter estimation failed: no evaluation of the model gave a finite "
                             "objective value" +
                             (lastFailure.empty() ? std::string(".") : "; the last one failed: " + lastFailure + "."));
  }
  // The status is always written as unknown, whatever the runs did.
  resultSet.bestRun.status = OptSolverStatus::unknown;

  std::unique_ptr<TiXmlElement> root(OptXmlWriter2::getXML(&resultSet));
  TiXmlPrinter printer;
  root->Accept(&printer);
  // The printer's text is copied into resultXml before the printer is destroyed.
  resultXml = printer.CStr();

  std::cout << resultXml << "\n";
}
