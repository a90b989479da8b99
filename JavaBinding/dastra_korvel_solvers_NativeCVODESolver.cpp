// Native methods of dastra.korvel.solvers.NativeCVODESolver: ODE models solved with CVODE.

#include <jni.h>

#include "KorvelCVodeSolver.h"
#include "OdeJniImpl.h"
#include "dastra_korvel_solvers_NativeCVODESolver.h"

namespace {
// The current call's environment, receiver and stop method, read by the stop check.
// One call at a time per Java class.
JNIEnv* jniEnv_cvode = nullptr;
jobject obj_NativeCVODESolver = nullptr;
jmethodID mid_NativeCVODESolver_isStopRequested = nullptr;

void checkStopRequested_CVODE(double t, long steps)
{
    odejni::checkStopRequested(jniEnv_cvode, obj_NativeCVODESolver, mid_NativeCVODESolver_isStopRequested, t,
                               steps);
}

const char* const VERSION_TEXT =
    "NativeCVODESolver version $URL: JavaBinding/dastra_korvel_solvers_NativeCVODESolver.cpp $ $Revision: 1 $";
}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_dastra_korvel_solvers_NativeCVODESolver_nativeSolve(JNIEnv* env, jobject receiver,
                                                                                    jstring input,
                                                                                    jdoubleArray parameterValues)
{
    try {
        jniEnv_cvode = env;
        obj_NativeCVODESolver = receiver;
        mid_NativeCVODESolver_isStopRequested = odejni::findStopMethod(env, receiver);
    } catch (...) {
        return nullptr;
    }
    return odejni::nativeSolve<KorvelCVodeSolver>(env, input, parameterValues, checkStopRequested_CVODE);
}

JNIEXPORT jstring JNICALL Java_dastra_korvel_solvers_NativeCVODESolver_jniLibraryVersion(JNIEnv* env, jclass)
{
    return env->NewStringUTF(VERSION_TEXT);
}

}  // extern "C"
