#ifndef KORVEL_FIT_CCOPASITASK_H
#define KORVEL_FIT_CCOPASITASK_H

#include <iosfwd>
#include <memory>
#include <string>

#include "CCopasiParameter.h"

class CCopasiDataModel;
class CProcessReport;

/// Receives a task's output; the data model is one. Nothing is written in this kit.
class COutputHandler
{
public:
  virtual ~COutputHandler() = default;
};

/// The problem part of a task: its settings as a parameter group.
class CCopasiProblem : public CCopasiParameterGroup
{
public:
  /// A problem called name of pDataModel (not owned).
  CCopasiProblem(const std::string& name, CCopasiDataModel* pDataModel);
  /// Sets the progress report (not owned; may be null).
  virtual bool setCallBack(CProcessReport* pCallBack);
  /// The data model the problem belongs to.
  CCopasiDataModel* getDataModel() const { return mpDataModel; }

protected:
  CCopasiDataModel* mpDataModel;
  CProcessReport* mpCallBack = nullptr;
};

/// The method part of a task: which algorithm and its settings.
class CCopasiMethod : public CCopasiParameterGroup
{
public:
  /// The methods of this kit, numbered like their names in SubTypeName.
  enum SubType
  {
    unset = 0, RandomSearch, SimulatedAnnealing, GeneticAlgorithm, EvolutionaryProgram, SteepestDescent,
    GeneticAlgorithmSR, HookeJeeves, LevenbergMarquardt, NelderMead, SRES, Statistics, ParticleSwarm, Praxis,
    TruncatedNewton
  };
  /// The display names of the methods, indexed by SubType, ending with a null entry.
  static const char* SubTypeName[];

  /// A method of the given type and display name.
  CCopasiMethod(SubType type, const std::string& name);
  /// The method's type.
  SubType getSubType() const { return mSubType; }
  /// Sets the progress report (not owned; may be null).
  virtual bool setCallBack(CProcessReport* pCallBack);

protected:
  SubType mSubType;
  CProcessReport* mpCallBack = nullptr;
};

/// A task of the kit: a problem solved by a method.
class CCopasiTask : public CCopasiContainer
{
public:
  /// Task types; the numbers are part of the kit's interface.
  enum Type { steadyState = 0, timeCourse = 1, scan, fluxMode, optimization, parameterFitting };
  /// What a task writes while it runs.
  enum OutputFlag { NO_OUTPUT = 0, OUTPUT_BEFORE = 1, OUTPUT_DURING = 2, OUTPUT_AFTER = 4 };

  /// A task called name of pDataModel (not owned).
  CCopasiTask(const std::string& name, Type type, CCopasiDataModel* pDataModel);
  ~CCopasiTask() override;

  /// Prepares a run; false when the problem cannot be run (messages are queued).
  virtual bool initialize(const OutputFlag& of, COutputHandler* pOutputHandler, std::ostream* pOstream);
  /// Runs the task.
  virtual bool process(const bool& useInitialValues) = 0;
  /// Replaces the method by a new one of the given type.
  virtual bool setMethodType(const int& type) = 0;
  /// Sets the progress report used by later runs (not owned; may be null).
  bool setCallBack(CProcessReport* pCallBack);

  /// The task's problem (owned by the task).
  CCopasiProblem* getProblem() const { return mpProblem.get(); }
  /// The task's method (owned by the task).
  CCopasiMethod* getMethod() const { return mpMethod.get(); }
  /// The task's type.
  Type getType() const { return mType; }

protected:
  Type mType;
  CCopasiDataModel* mpDataModel;
  std::unique_ptr<CCopasiProblem> mpProblem;
  std::unique_ptr<CCopasiMethod> mpMethod;
  CProcessReport* mpCallBack = nullptr;
};

#endif
