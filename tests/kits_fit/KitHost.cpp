// The two globals a host of the estimation kit defines.
#include "KitTypes.h"

CCopasiRootContainer* pRootContainer = nullptr;
void* pCopasiGuiMutex = nullptr;
