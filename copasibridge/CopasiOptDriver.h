#ifndef KORVEL_COPASIBRIDGE_COPASIOPTDRIVER_H
#define KORVEL_COPASIBRIDGE_COPASIOPTDRIVER_H

#include <string>

#include "OptSolverCallbacks.h"

class CModel;
class CModelValue;
class CMetab;
class CCopasiObject;
class CFitTask;
struct OptInfo;

/**
 * Runs a parameter estimation through the estimation kit: reads the problem
 * document, imports its SBML model, configures the task "Parameter
 * Estimation" (method, settings, one time-course experiment, one fit item
 * per parameter), runs it the requested number of times and writes the best
 * run as an optSolverResultSet document. A stop request from Java (or a
 * failed Java call) ends the run in progress and starts no further run.
 */
class CopasiOptDriver
{
public:
  /**
   * The estimation of problemXml; resultXml receives the result document
   * (also printed on standard output). callbacks may be null. Failures of
   * the kit throw CCopasiException, others std::exception; so does an
   * estimation in which the objective was evaluated but never had a finite
   * value, whatever made it infinite.
   */
  static void run(const std::string& problemXml, std::string& resultXml, OptSolverCallbacks* callbacks);

  /// The kit's root container and everything in it, from construction to destruction.
  class KitObjects
  {
  public:
    KitObjects();
    ~KitObjects();
    KitObjects(const KitObjects&) = delete;
    KitObjects& operator=(const KitObjects&) = delete;
  };
  /**
   * Sets the estimation of a read document up, as run does before its runs:
   * imports the SBML model into a new data model of the root container
   * (KitObjects must be alive), chooses the method and gives it its
   * settings, maps the experiment's columns to the model's quantities and
   * adds one fit item per parameter. Returns the task, not yet initialised;
   * failures throw as run's do.
   */
  static CFitTask* setUp(const OptInfo& info);
  /// Position of name in names (ended by a null entry), or def; an empty name gives def.
  static int nameToTypeEnum(const std::string& name, const char** names, int def);
  /// The first global quantity of model with that object name, or null.
  static CModelValue* getModelValue(CModel* model, const std::string& name);
  /// Prints every reaction's name; the first local parameter called
  /// parameterName of the last reaction called reactionName, or null.
  static const CCopasiObject* getReactionParameter(CModel* model, const std::string& reactionName,
                                                   const std::string& parameterName);
  /// Prints the species' names up to the first one called name, and returns it (or null).
  static CMetab* getModelMetabolite(CModel* model, const std::string& name);
};

#endif
