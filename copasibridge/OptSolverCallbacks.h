#ifndef KORVEL_COPASIBRIDGE_OPTSOLVERCALLBACKS_H
#define KORVEL_COPASIBRIDGE_OPTSOLVERCALLBACKS_H

#include <jni.h>

/// The Java side of one native estimation call: the environment, the
/// callbacks object and the ids of the two methods called on it.
struct OptSolverCallbacks
{
  JNIEnv* env = nullptr;                    ///< environment of the running native call
  jobject obj = nullptr;                    ///< the callbacks object passed by Java
  jmethodID mid_getStopRequested = nullptr; ///< "getStopRequested" "()Z"
  jmethodID mid_setEvaluation = nullptr;    ///< "setEvaluation" "(IDDLjava/lang/Double;I)V"
};

#endif
