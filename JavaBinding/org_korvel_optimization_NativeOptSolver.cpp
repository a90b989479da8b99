// Native method of org.korvel.optimization.NativeOptSolver: parameter
// estimation with CFSQP. One estimation runs at a time per process: the call's
// JNI environment, callbacks object and method ids live at file scope while it
// runs.

#include <jni.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <tinyxml.h>

#include <CLocaleScope.h>
#include <Exception.h>

#include "ObjectiveFunction.h"
#include "OdeJniImpl.h"
#include "OptProblemDescription.h"
#include "OptResultSet.h"
#include "OptSolver2Listener.h"
#include "OptSolverCFSQP.h"
#include "OptXmlReader2.h"
#include "OptXmlWriter2.h"
#include "org_korvel_optimization_NativeOptSolver.h"
#include "ParameterDescription.h"
#include "StoppedByUserException.h"

namespace {

JNIEnv* env_JNI = nullptr;
jobject obj_OptSolverCallbacks = nullptr;
jmethodID mid_OptSolverCallbacks_getStopRequested = nullptr;
jmethodID mid_OptSolverCallbacks_addEvaluation = nullptr;

const char* const UNKNOWN_EXCEPTION = "Unknown exception";
const char* const STOP_FORMAT = "Solver stopped by user at time %lf, %ld timesteps";
const char* const FINAL_PARAMETERS_LINE = "----------Final Parameters--------------";
const char* const END_LINE = "----------------------------------------";

/// Reports every objective evaluation to the callbacks object.
class JavaOptSolver2Listener : public OptSolver2Listener {
public:
  void handleObjectiveFunctionEvalEvent(int n, double* values, double objectiveValue) override;
};

void JavaOptSolver2Listener::handleObjectiveFunctionEvalEvent(int n, double* values, double objectiveValue) {
  // Java code threw and the exception is still pending: end the run.
  if (env_JNI->ExceptionCheck()) {
    throw std::string("a Java exception is pending");
  }
  jdoubleArray array = env_JNI->NewDoubleArray(n);
  if (array == nullptr) {
    throw std::string("addEvaluation: could not create an array of ") + std::to_string(n) + " values";
  }
  env_JNI->SetDoubleArrayRegion(array, 0, n, values);
  env_JNI->CallVoidMethod(obj_OptSolverCallbacks, mid_OptSolverCallbacks_addEvaluation, array, objectiveValue);
  // One array per evaluation: release it now so long runs keep few local references.
  env_JNI->DeleteLocalRef(array);
  if (env_JNI->ExceptionCheck()) {
    throw std::string("OptSolverCallbacks.addEvaluation threw an exception");
  }
}

/// Asks Java whether to stop; throws StoppedByUserException when it answers true.
void checkStopRequested_NativeOptSolver2(double value, long count) {
  if (env_JNI->ExceptionCheck()) {
    throw std::string("a Java exception is pending");
  }
  jboolean bStop = env_JNI->CallBooleanMethod(obj_OptSolverCallbacks, mid_OptSolverCallbacks_getStopRequested);
  if (env_JNI->ExceptionCheck()) {
    // Not a Korvel::Exception: a model-fit evaluation would take that for a
    // failed solve and go on calling into Java with the exception pending.
    throw std::string("OptSolverCallbacks.getStopRequested threw an exception");
  }
  if (!bStop) {
    return;
  }
  // %lf of a large value gives hundreds of characters: size the text to fit.
  // The value with a decimal point, whatever locale the Java virtual machine has set.
  std::string text;
  {
    const Korvel::CLocaleScope numbersWithPoint;
    int length = std::snprintf(nullptr, 0, STOP_FORMAT, value, count);
    text.assign(length > 0 ? length : 0, '\0');
    std::snprintf(&text[0], text.size() + 1, STOP_FORMAT, value, count);
  }
  throw StoppedByUserException(text);
}

/// The stop result: best values and value of the objective, status stoppedByUser.
OptResultSet* makeStoppedResult(OptProblemDescription* problem, const std::string& message) {
  ParameterDescription* parameters = problem->getParameterDescription();
  ObjectiveFunction* objective = problem->getObjectiveFunction();
  std::unique_ptr<OptResultSet> result(new OptResultSet());
  result->bestRun.status = OptSolverStatus::stoppedByUser;
  result->bestRun.statusMessage = message;
  double* best = objective->getBestParameterValues();
  for (int i = 0; i < parameters->getNumParameters(); i++) {
    result->parameterNameList.push_back(parameters->getParameterName(i));
    result->bestRun.runValues.push_back(best[i]);
  }
  result->bestRun.objectiveFunctionValue = objective->getBestObjectiveFunctionValue();
  result->bestRun.numObjFuncEvals = objective->getNumObjFuncEvals();
  return result.release();
}

struct ProblemDeleter {
  void operator()(OptProblemDescription* problem) const { deleteOptProblemDescription(problem); }
};

struct UtfChars {
  JNIEnv* env;
  jstring string;
  const char* chars;
  ~UtfChars() {
    if (chars != nullptr) {
      env->ReleaseStringUTFChars(string, chars);
    }
  }
};

}  // namespace

JNIEXPORT jstring JNICALL Java_org_korvel_optimization_NativeOptSolver_nativeSolve_1CFSQP(
    JNIEnv* env, jobject /*receiver*/, jstring optProblemXml, jobject optSolverCallbacks) {
  try {
    if (optProblemXml == nullptr) {
      throw std::string("nativeSolve_CFSQP: the problem document is null");
    }
    if (optSolverCallbacks == nullptr) {
      throw std::string("nativeSolve_CFSQP: the callbacks object is null");
    }
    env_JNI = env;
    obj_OptSolverCallbacks = optSolverCallbacks;
    jclass callbacksClass = env->GetObjectClass(optSolverCallbacks);
    mid_OptSolverCallbacks_getStopRequested = env->GetMethodID(callbacksClass, "getStopRequested", "()Z");
    if (mid_OptSolverCallbacks_getStopRequested == nullptr) {
      env->ExceptionClear();
      throw std::string("nativeSolve_CFSQP: the callbacks object has no method boolean getStopRequested()");
    }
    mid_OptSolverCallbacks_addEvaluation = env->GetMethodID(callbacksClass, "addEvaluation", "([DD)V");
    if (mid_OptSolverCallbacks_addEvaluation == nullptr) {
      env->ExceptionClear();
      throw std::string("nativeSolve_CFSQP: the callbacks object has no method void addEvaluation(double[], double)");
    }
    env->DeleteLocalRef(callbacksClass);

    UtfChars xml{env, optProblemXml, env->GetStringUTFChars(optProblemXml, nullptr)};
    if (xml.chars == nullptr) {
      throw std::string("nativeSolve_CFSQP: out of memory reading the problem document");
    }
    std::unique_ptr<OptProblemDescription, ProblemDeleter> problem(
        OptXmlReader2::parseOptProblemDescription(xml.chars));

    OptSolverCFSQP solver(problem.get());
    JavaOptSolver2Listener listener;
    solver.addListener(&listener);
    solver.setCheckStopRequested(checkStopRequested_NativeOptSolver2);

    std::unique_ptr<OptResultSet> result;
    try {
      result.reset(solver.solve());
    } catch (StoppedByUserException& e) {
      result.reset(makeStoppedResult(problem.get(), e.getMessage()));
    }

    std::cout << FINAL_PARAMETERS_LINE << std::endl;
    result->show();
    std::cout << END_LINE << std::endl;

    std::unique_ptr<TiXmlElement> tree(OptXmlWriter2::getXML(result.get()));
    TiXmlPrinter printer;
    tree->Accept(&printer);
    return env->NewStringUTF(printer.CStr());
  } catch (Korvel::Exception& e) {
    odejni::throwJavaException(env, e.getMessage().c_str());
  } catch (const char* text) {
    odejni::throwJavaException(env, text);
  } catch (std::string& text) {
    odejni::throwJavaException(env, text.c_str());
  } catch (...) {
    odejni::throwJavaException(env, UNKNOWN_EXCEPTION);
  }
  return nullptr;
}
