/*
 * Defines the display names of the methods and the shared parts of tasks, problems and methods.
 * Here each setCallBack only stores the pointer, and initialize accepts any arguments.
 */
#include "CCopasiTask.h"

// Entries follow SubType order, so SubTypeName[HookeJeeves] is "Hooke & Jeeves"; the trailing null
// lets callers find the end without a count.
const char* CCopasiMethod::SubTypeName[] = {
  "Not set",
  "Random Search",
  "Simulated Annealing",
  "Genetic Algorithm",
  "Evolutionary Programming",
  "Steepest Descent",
  "Genetic Algorithm SR",
  "Hooke & Jeeves",
  "Levenberg - Marquardt",
  "Nelder - Mead",
  "Evolution Strategy (SRES)",
  "Current Solution Statistics",
  "Particle Swarm",
  "Praxis",
  "Truncated Newton",
  nullptr};

CCopasiProblem::CCopasiProblem(const std::string& name, CCopasiDataModel* pDataModel)
  : CCopasiParameterGroup(name), mpDataModel(pDataModel)
{
}

bool CCopasiProblem::setCallBack(CProcessReport* pCallBack)
{
  mpCallBack = pCallBack;
  return true;
}

CCopasiMethod::CCopasiMethod(SubType type, const std::string& name) : CCopasiParameterGroup(name), mSubType(type) {}

bool CCopasiMethod::setCallBack(CProcessReport* pCallBack)
{
  mpCallBack = pCallBack;
  return true;
}

// The task is created with no parent, so its common name starts at its own part.
CCopasiTask::CCopasiTask(const std::string& name, Type type, CCopasiDataModel* pDataModel)
  : CCopasiContainer(name, nullptr, "Task"), mType(type), mpDataModel(pDataModel)
{
}

CCopasiTask::~CCopasiTask() = default;

bool CCopasiTask::initialize(const OutputFlag& of, COutputHandler* pOutputHandler, std::ostream* pOstream)
{
  (void)of;
  (void)pOutputHandler;
  (void)pOstream;
  return true;
}

bool CCopasiTask::setCallBack(CProcessReport* pCallBack)
{
  mpCallBack = pCallBack;
  return true;
}
