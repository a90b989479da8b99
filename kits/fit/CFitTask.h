#ifndef KORVEL_FIT_CFITTASK_H
#define KORVEL_FIT_CFITTASK_H

#include "CCopasiTask.h"

class CFitProblem;
class COptMethod;

/**
 * The task "Parameter Estimation": a CFitProblem solved by one of the
 * optimisation methods of CCopasiMethod::SubTypeName.
 */
class CFitTask : public CCopasiTask
{
public:
  /// The task of pDataModel (not owned), with the genetic algorithm.
  explicit CFitTask(CCopasiDataModel* pDataModel);

  /// Initialises the problem; false (with queued messages) when it cannot run.
  bool initialize(const OutputFlag& of, COutputHandler* pOutputHandler, std::ostream* pOstream) override;
  /**
   * Runs the method on the problem. After a failed initialize it throws
   * CCopasiException with the reason. The problem keeps the best point found.
   */
  bool process(const bool& useInitialValues) override;
  /// A method of that type; a type that is no estimation method selects the
  /// genetic algorithm.
  bool setMethodType(const int& type) override;

private:
  bool mbInitialized = false;
};

#endif
