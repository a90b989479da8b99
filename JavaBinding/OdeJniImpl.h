#pragma once

// The part of the ODE and DAE native solves shared by the CVODE and IDA units:
// reading the Java arguments, running the driver, building the Java result
// table and turning every failure into a pending java.lang.Exception (the
// estimation unit raises its failures the same way).

#include <jni.h>

#include <memory>
#include <sstream>
#include <string>

#include "Exception.h"
#include "KorvelSundialsSolver.h"

namespace odejni {

/// Thrown when a Java exception is already pending; the native method just returns.
struct JavaExceptionPending {};

/// Makes a java.lang.Exception with `message` pending, unless a Java
/// exception (one a callback raised) is pending already.
void throwJavaException(JNIEnv* env, const char* message);

/// Asks `receiver.isStopRequested()`; throws a Korvel::Exception naming t and steps when it answers true.
void checkStopRequested(JNIEnv* env, jobject receiver, jmethodID isStopRequested, double t, long steps);

/// Looks up isStopRequested()Z on the receiver's class.
jmethodID findStopMethod(JNIEnv* env, jobject receiver);

/// Runs `driver` on the input text and parameter values and returns a new
/// RowColumnResultSet; throws C++ exceptions on failure.
jobject solveToResultSet(JNIEnv* env, KorvelSundialsSolver& driver, jstring input, jdoubleArray parameterValues,
                         CheckStopRequestedFunc checkStop);

/// `solveToResultSet` with a new Driver under the handlers that turn failures into Java exceptions.
template <class Driver>
jobject nativeSolve(JNIEnv* env, jstring input, jdoubleArray parameterValues, CheckStopRequestedFunc checkStop)
{
    try {
        Driver driver;
        return solveToResultSet(env, driver, input, parameterValues, checkStop);
    } catch (JavaExceptionPending&) {
    } catch (Korvel::Exception& ex) {
        throwJavaException(env, ex.getMessage().c_str());
    } catch (const char* text) {
        throwJavaException(env, text);
    } catch (const std::string& text) {
        // The integrators' evaluation failures, missed events and inconsistent
        // discontinuities: their text says what failed.
        throwJavaException(env, text.c_str());
    } catch (...) {
        throwJavaException(env, "unknown exception");
    }
    return nullptr;
}

}  // namespace odejni
