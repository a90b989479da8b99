/*
 * Sets up a data model that holds a model and a task list containing one fitting task. importSBML
 * builds a fresh model from a file and puts it in place of the old one, and ObjectFromCN resolves
 * a common name against the current model.
 */
#include "CCopasiDataModel.h"

#include "CFitTask.h"
#include "CModel.h"
#include "SbmlImporter.h"

CCopasiDataModel::CCopasiDataModel(const CCopasiContainer* pParent)
  : CCopasiContainer("Datamodel", pParent, "CN"), mpModel(new CModel("New Model", pParent))
{
  // The fitting task is created with this data model as its parent.
  mTaskList.add(new CFitTask(this));
}

CCopasiDataModel::~CCopasiDataModel() = default;

bool CCopasiDataModel::importSBML(const std::string& fileName, CProcessReport* pImportHandler,
                                  const bool& deleteOldData)
{
  (void)pImportHandler;
  (void)deleteOldData;
  // The new model is filled completely before it replaces mpModel, so an exception from importFile
  // leaves the old model in place.
  auto model = std::make_unique<CModel>("Model", getObjectParent());
  SbmlImporter::importFile(fileName, *model);
  // The return value is always true; failures show only as exceptions.
  mpModel = std::move(model);
  return true;
}

const CCopasiObject* CCopasiDataModel::ObjectFromCN(const std::string& cn) const
{
  CCopasiObjectName name(cn);
  // Only names starting "CN=Root" and then naming the current model, such as
  // "CN=Root,Model=M,...", are resolved; the rest of the name is looked up inside the model.
  if (name.getPrimary() != "CN=Root")
  {
    return nullptr;
  }
  name = name.getRemainder();
  if (name.getObjectType() != "Model" || name.getObjectName() != mpModel->getObjectName())
  {
    return nullptr;
  }
  return mpModel->getObject(name.getRemainder());
}
