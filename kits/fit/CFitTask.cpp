/*
 * Couples a CFitProblem with an optimisation method. The constructor creates the problem and
 * selects the genetic algorithm. initialize must run before process, which throws when
 * initialisation failed and otherwise hands the problem and the callback to the method.
 */
#include "CFitTask.h"

#include "CCopasiMessage.h"
#include "CFitProblem.h"
#include "COptMethod.h"

CFitTask::CFitTask(CCopasiDataModel* pDataModel) : CCopasiTask("Parameter Estimation", parameterFitting, pDataModel)
{
  mpProblem.reset(new CFitProblem(pDataModel));
  // The constructor selects a method, so mpMethod is set from the start.
  setMethodType(CCopasiMethod::GeneticAlgorithm);
}

bool CFitTask::setMethodType(const int& type)
{
  mpMethod.reset(COptMethod::createMethod(type));
  return true;
}

bool CFitTask::initialize(const OutputFlag& of, COutputHandler* pOutputHandler, std::ostream* pOstream)
{
  CCopasiTask::initialize(of, pOutputHandler, pOstream);
  CFitProblem* problem = static_cast<CFitProblem*>(mpProblem.get());
  problem->setCallBack(mpCallBack);
  // The base class result is ignored; the problem's own initialize decides.
  mbInitialized = problem->initialize();
  std::string error;
  // The method's settings are checked even after the problem failed, so its error is queued too.
  if (!static_cast<COptMethod*>(mpMethod.get())->checkSettings(problem->getOptItemSize(), error))
  {
    problem->initError(error);
    mbInitialized = false;
  }
  return mbInitialized;
}

bool CFitTask::process(const bool& useInitialValues)
{
  (void)useInitialValues;
  CFitProblem* problem = static_cast<CFitProblem*>(mpProblem.get());
  if (!mbInitialized)
  {
    // The report is finished before the throw, so it is closed on this path as well.
    problem->finishReport();
    std::string reason = problem->getInitializeError();
    throwKitError(reason.empty() ? "The parameter estimation was not initialized." : reason);
  }
  COptMethod* method = static_cast<COptMethod*>(mpMethod.get());
  method->setProblem(problem);
  method->setCallBack(mpCallBack);
  bool result = method->optimise();
  // The report is finished after optimise, whatever optimise returned.
  problem->finishReport();
  return result;
}
