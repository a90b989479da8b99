/*
 * Sets up and drives COPASI parameter-estimation runs for tests. The FitRun constructor
 * initialises the root container, imports the SBML model and picks the fit method by name. It then
 * overrides method settings, maps the data file into one time-course experiment and registers one
 * fit item per parameter. run() initialises and processes the task, and the destructor tears the
 * root container down. RecordingReport logs each add, progress and finish event with its handle,
 * and can ask the task to stop after a set number of progress calls.
 */
#include "FitTestSupport.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "CCopasiRootContainer.h"
#include "CCopasiMessage.h"
#include "CExperiment.h"
#include "CModel.h"
#include "COptMethod.h"

std::string dataFile(const std::string& name)
{
  return std::string(FIT_DATA_DIR) + "/" + name;
}

std::string writeTempFile(const std::string& stem, const std::string& text)
{
  // The process id plus this counter keeps paths distinct across calls in one process and across
  // test processes running at once.
  static int counter = 0;
  std::string path = "/tmp/kitfit_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + stem;
  std::ofstream out(path, std::ios::binary);
  out << text;
  return path;
}

FitRun::FitRun(const FitSetup& setup, CProcessReport* report)
{
  // Each throw below destroys the container first, because the destructor does not run when the
  // constructor throws.
  CCopasiRootContainer::init(0, nullptr, false);
  dataModel = CCopasiRootContainer::addDatamodel();
  try
  {
    dataModel->importSBML(setup.sbml, nullptr, true);
  }
  catch (...)
  {
    CCopasiRootContainer::destroy();
    throw;
  }
  task = dynamic_cast<CFitTask*>((*dataModel->getTaskList())["Parameter Estimation"]);
  int type = 0;
  // The scan keeps the last matching index, so a method name that matches nothing leaves type 0.
  for (int i = 0; CCopasiMethod::SubTypeName[i] != nullptr; ++i)
  {
    if (setup.method == CCopasiMethod::SubTypeName[i]) type = i;
  }
  task->setMethodType(type);
  CCopasiMethod* method = task->getMethod();
  for (const auto& s : setup.uintSettings)
  {
    // Removing first lets a setting replace an existing parameter, even one of another type.
    method->removeParameter(s.first);
    method->addParameter(s.first, CCopasiParameter::UINT, static_cast<unsigned C_INT32>(s.second));
  }
  for (const auto& s : setup.doubleSettings)
  {
    method->removeParameter(s.first);
    method->addParameter(s.first, CCopasiParameter::DOUBLE, s.second);
  }
  problem = dynamic_cast<CFitProblem*>(task->getProblem());
  CModel* model = dataModel->getModel();
  CExperiment* experiment = new CExperiment(dataModel, "Experiment");
  const size_t k = setup.dependents.size();
  experiment->setFileName(setup.data);
  experiment->setFirstRow(1);
  experiment->setLastRow(setup.lastRow);
  experiment->setHeaderRow(1);
  experiment->setExperimentType(CCopasiTask::timeCourse);
  // There is one time column plus one per dependent, so two dependents give 3 columns. Names not
  // found among the global quantities are skipped, which leaves their trailing columns with no
  // role.
  experiment->setNumColumns(static_cast<unsigned>(k + 1));
  experiment->getObjectMap().setNumCols(k + 1);
  experiment->getObjectMap().setRole(0, CExperiment::time);
  experiment->getObjectMap().setObjectCN(0, model->getObject(CCopasiObjectName("Reference=Time"))->getCN());
  size_t column = 1;
  for (const std::string& name : setup.dependents)
  {
    CModelValue* value = model->getModelValues()[name];
    if (value != nullptr)
    {
      experiment->getObjectMap().setRole(column, CExperiment::dependent);
      experiment->getObjectMap().setObjectCN(column, value->getCN());
      ++column;
    }
  }
  problem->getGroup("Experiment Set")->addParameter(experiment);
  CCopasiParameterGroup* items = problem->getGroup("OptimizationItemList");
  for (const FitParameter& p : setup.parameters)
  {
    CModelValue* value = model->getModelValues()[p.name];
    if (value == nullptr)
    {
      CCopasiRootContainer::destroy();
      throw std::runtime_error("no global quantity " + p.name);
    }
    CFitItem* item = new CFitItem(dataModel, "FitItem");
    item->setObjectCN(value->getObject(CCopasiObjectName("Reference=InitialValue"))->getCN());
    item->setStartValue(p.init);
    item->setLowerBound(CCopasiObjectName(p.low));
    item->setUpperBound(CCopasiObjectName(p.high));
    items->addParameter(item);
  }
  // Clears messages queued during import and setup, so later checks see only messages from the
  // run.
  CCopasiMessage::clearDeque();
  task->setCallBack(report);
}

FitRun::~FitRun()
{
  CCopasiRootContainer::destroy();
}

bool FitRun::run()
{
  // The initialisation result is returned, but process runs whether or not it succeeded.
  bool ok = task->initialize(CCopasiTask::NO_OUTPUT, (*CCopasiRootContainer::getDatamodelList())[0], nullptr);
  task->process(true);
  return ok;
}

bool RecordingReport::progressItem(const size_t& handle)
{
  events.push_back({"progress", names.at(handle), handle});
  ++progressCalls;
  // With stopAfter 3, the third call returns false and asks the task to stop. A negative stopAfter
  // never stops it.
  return !(stopAfter >= 0 && progressCalls >= stopAfter);
}

size_t RecordingReport::addItem(const std::string& name, const CCopasiParameter::Type& type, const void* pValue,
                                const void* pEndValue)
{
  size_t handle = CProcessReport::addItem(name, type, pValue, pEndValue);
  // These vectors grow in call order and are read back by handle with at(), which throws for a
  // handle that has no entry.
  names.push_back(name);
  types.push_back(type);
  hasEnd.push_back(mProcessReportItemList[handle]->hasEndValue());
  endValues.push_back(mProcessReportItemList[handle]->getEndUIntValue());
  events.push_back({"add", name, handle});
  return handle;
}

bool RecordingReport::finishItem(const size_t& handle)
{
  events.push_back({"finish", names.at(handle), handle});
  return CProcessReport::finishItem(handle);
}
