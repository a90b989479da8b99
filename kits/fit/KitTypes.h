#ifndef KORVEL_FIT_KITTYPES_H
#define KORVEL_FIT_KITTYPES_H

/// Number types of the estimation kit. They are macros on purpose: callers
/// write `unsigned C_INT32`, which only a macro allows.
#define C_FLOAT64 double
#define C_INT32 int

class CCopasiRootContainer;

/// The kit's root container. The host program defines this pointer; the kit
/// reads and sets it in CCopasiRootContainer::init and destroy.
extern CCopasiRootContainer* pRootContainer;

/// Defined by the host beside pRootContainer; the kit never reads it.
extern void* pCopasiGuiMutex;

#endif
