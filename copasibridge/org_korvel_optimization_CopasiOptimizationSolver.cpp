// The native method of org.korvel.optimization.CopasiOptimizationSolver.

#include <jni.h>

#include <stdexcept>
#include <string>

#include "CCopasiMessage.h"
#include "CLocaleScope.h"
#include "CopasiOptDriver.h"
#include "OptSolverCallbacks.h"
#include "org_korvel_optimization_CopasiOptimizationSolver.h"

namespace
{
const char* UNKNOWN_FAILURE = "Unknown exception from Copasi optimization solver.";

// Looks up a method of the callbacks object. A missing one clears the pending NoSuchMethodError
// and throws, so the handler below raises java.lang.Exception with this text instead.
jmethodID methodOf(JNIEnv* env, jclass cls, const char* name, const char* signature)
{
  jmethodID id = env->GetMethodID(cls, name, signature);
  if (id == nullptr)
  {
    env->ExceptionClear();
    throw std::runtime_error(std::string("The callbacks object has no method ") + name + signature + ".");
  }
  return id;
}
}

extern "C" JNIEXPORT jstring JNICALL Java_org_korvel_optimization_CopasiOptimizationSolver_solve(
  JNIEnv* env, jobject receiver, jstring optProblemXml, jobject callbacks)
{
  (void)receiver;
  // Declared outside the try so the failure path can release the UTF characters it still holds.
  const char* chars = nullptr;
  std::string failure;
  // The JVM runs with the user's locale; the document, the data file and the printed lines
  // all use decimal points.
  const Korvel::CLocaleScope numbersWithPoint;
  try
  {
    if (optProblemXml == nullptr)
    {
      throw std::runtime_error("The optimization problem document is null.");
    }
    chars = env->GetStringUTFChars(optProblemXml, nullptr);
    if (chars == nullptr)
    {
      return nullptr;   // OutOfMemoryError pending
    }
    const std::string problemXml(chars);
    std::string resultXml;

    OptSolverCallbacks record;
    // Stays null without a callbacks object: the driver then makes no Java calls and never stops
    // early. record lives until run returns.
    OptSolverCallbacks* pRecord = nullptr;
    if (callbacks != nullptr)
    {
      record.env = env;
      record.obj = callbacks;
      jclass cls = env->GetObjectClass(callbacks);
      record.mid_getStopRequested = methodOf(env, cls, "getStopRequested", "()Z");
      record.mid_setEvaluation = methodOf(env, cls, "setEvaluation", "(IDDLjava/lang/Double;I)V");
      env->DeleteLocalRef(cls);
      pRecord = &record;
    }
    CopasiOptDriver::run(problemXml, resultXml, pRecord);
    env->ReleaseStringUTFChars(optProblemXml, chars);
    chars = nullptr;
    // A callback may have thrown while the run went on; a null result then lets Java see that
    // exception.
    if (env->ExceptionCheck())
    {
      return nullptr;   // a callback threw: Java sees its exception
    }
    // NewStringUTF returns null with an OutOfMemoryError pending if it fails.
    return env->NewStringUTF(resultXml.c_str());
  }
  catch (const copasi::option_error& e)
  {
    failure = e.what();
  }
  catch (const CCopasiException& e)
  {
    failure = e.getMessage().getText();
  }
  catch (const std::exception& e)
  {
    failure = e.what();
  }
  catch (...)
  {
    failure = UNKNOWN_FAILURE;
  }
  if (chars != nullptr)
  {
    env->ReleaseStringUTFChars(optProblemXml, chars);
  }
  // A new exception is thrown only when none is pending, so one from a callback or from FindClass
  // is not replaced; every failure path returns null.
  if (!env->ExceptionCheck())
  {
    jclass exception = env->FindClass("java/lang/Exception");
    if (exception != nullptr)
    {
      env->ThrowNew(exception, failure.c_str());
    }
  }
  return nullptr;
}
