#ifndef KORVEL_FIT_CCOPASIDATAMODEL_H
#define KORVEL_FIT_CCOPASIDATAMODEL_H

#include <memory>
#include <string>

#include "CCopasiTask.h"
#include "CCopasiVector.h"

class CModel;
class CProcessReport;

/**
 * One data model: a model and the tasks that work on it. Its task list holds
 * the task "Parameter Estimation".
 */
class CCopasiDataModel : public CCopasiContainer, public COutputHandler
{
public:
  /// An empty data model below pParent (not owned).
  explicit CCopasiDataModel(const CCopasiContainer* pParent);
  ~CCopasiDataModel() override;

  /**
   * Replaces the model by the one of an SBML file. pImportHandler is not
   * used. Throws CCopasiException when the file cannot be read or holds what
   * this kit cannot simulate (the exception names the cause).
   */
  bool importSBML(const std::string& fileName, CProcessReport* pImportHandler = nullptr,
                  const bool& deleteOldData = true);
  /// The model (an empty one before any import).
  CModel* getModel() const { return mpModel.get(); }
  /// The tasks, found by name.
  CCopasiVectorN<CCopasiTask>* getTaskList() { return &mTaskList; }
  /// The object a common name "CN=Root,Model=<m>,..." names, or null.
  const CCopasiObject* ObjectFromCN(const std::string& cn) const;

private:
  std::unique_ptr<CModel> mpModel;
  CCopasiVectorN<CCopasiTask> mTaskList;
};

#endif
