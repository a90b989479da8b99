// Native methods of dastra.korvel.solvers.NativeIDASolver: DAE models solved with IDA.

#include <jni.h>

#include "KorvelIDASolver.h"
#include "OdeJniImpl.h"
#include "dastra_korvel_solvers_NativeIDASolver.h"

namespace {
// The current call's environment, receiver and stop method, read by the stop check.
// One call at a time per Java class.
JNIEnv* jniEnv = nullptr;
jobject obj_NativeIDASolver = nullptr;
jmethodID mid_NativeIDASolver_isStopRequested = nullptr;

void checkStopRequested_IDA(double t, long steps)
{
    odejni::checkStopRequested(jniEnv, obj_NativeIDASolver, mid_NativeIDASolver_isStopRequested, t,
                               steps);
}

const char* const VERSION_TEXT =
    "NativeIDASolver version $URL: JavaBinding/dastra_korvel_solvers_NativeIDASolver.cpp $ $Revision: 1 $";
}  // namespace

extern "C" {

JNIEXPORT jobject JNICALL Java_dastra_korvel_solvers_NativeIDASolver_nativeSolve(JNIEnv* env, jobject receiver,
                                                                                    jstring input,
                                                                                    jdoubleArray parameterValues)
{
    try {
        jniEnv = env;
        obj_NativeIDASolver = receiver;
        mid_NativeIDASolver_isStopRequested = odejni::findStopMethod(env, receiver);
    } catch (...) {
        return nullptr;
    }
    return odejni::nativeSolve<KorvelIDASolver>(env, input, parameterValues, checkStopRequested_IDA);
}

JNIEXPORT jstring JNICALL Java_dastra_korvel_solvers_NativeIDASolver_jniLibraryVersion(JNIEnv* env, jclass)
{
    return env->NewStringUTF(VERSION_TEXT);
}

}  // extern "C"
