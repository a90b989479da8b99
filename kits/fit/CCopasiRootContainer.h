#ifndef KORVEL_FIT_CCOPASIROOTCONTAINER_H
#define KORVEL_FIT_CCOPASIROOTCONTAINER_H

#include "CCopasiDataModel.h"
#include "CCopasiVector.h"
#include "KitTypes.h"

/**
 * The root of the kit's object tree ("CN=Root"), holding the data models.
 * There is one per process, reached through the host's pRootContainer.
 */
class CCopasiRootContainer : public CCopasiContainer
{
public:
  /// Creates the root container unless one exists. argc/argv carry start-up
  /// options; this kit knows none and throws copasi::option_error for any.
  static void init(int argc, char** argv, const bool& withGui = false);
  /// Deletes the root container with everything in it and nulls the pointer.
  static void destroy();
  /// Adds a new, empty data model and returns it (owned by the root).
  static CCopasiDataModel* addDatamodel();
  /// The data models, oldest first.
  static CCopasiVector<CCopasiDataModel>* getDatamodelList();

private:
  CCopasiRootContainer();
  CCopasiVector<CCopasiDataModel> mDataModels;
};

#endif
