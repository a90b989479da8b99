/*
 * Holds the single root container in pRootContainer. The root is created lazily by init or
 * addDatamodel and removed by destroy, which also deletes every data model it owns.
 */
#include "CCopasiRootContainer.h"

#include "CCopasiMessage.h"

CCopasiRootContainer::CCopasiRootContainer() : CCopasiContainer("Root", nullptr, "CN") {}

void CCopasiRootContainer::init(int argc, char** argv, const bool& withGui)
{
  (void)withGui;
  for (int i = 1; i < argc; ++i)
  {
    // Any argument after argv[0] throws before the root is created, so a call with options leaves
    // the state unchanged.
    throw copasi::option_error(std::string("unknown start-up option '") + (argv && argv[i] ? argv[i] : "") + "'");
  }
  if (pRootContainer == nullptr)
  {
    pRootContainer = new CCopasiRootContainer();
  }
}

void CCopasiRootContainer::destroy()
{
  delete pRootContainer;
  pRootContainer = nullptr;
}

CCopasiDataModel* CCopasiRootContainer::addDatamodel()
{
  if (pRootContainer == nullptr)
  {
    init(0, nullptr, false);
  }
  CCopasiDataModel* dataModel = new CCopasiDataModel(pRootContainer);
  pRootContainer->mDataModels.add(dataModel);
  return dataModel;
}

CCopasiVector<CCopasiDataModel>* CCopasiRootContainer::getDatamodelList()
{
  return pRootContainer ? &pRootContainer->mDataModels : nullptr;
}
