/*
 * Relays the kit's progress items to Java while a task runs. Each progressItem call refreshes the
 * gathered values from its item. It sends them through setEvaluation once at least 0.25 s of
 * process CPU time has passed since the last report. It then asks getStopRequested and returns
 * false, so the task stops, when Java says yes. finishItem refreshes from every live item and
 * reports at once. Once a Java call leaves an exception pending, javaFailed stays true and no
 * further Java call is made.
 */
#include "KorvelCallback.h"

#include <ctime>
#include <limits>
#include <string>

namespace
{
// Least process CPU time between two throttled reports to Java, in seconds.
constexpr double REPORT_INTERVAL = 0.25;

int64_t processClock()
{
  return static_cast<int64_t>(std::clock());
}
}

KorvelCallback::KorvelCallback(OptSolverCallbacks* callbacks)
  : callbacks(callbacks), lastReportClock(processClock()), bestValue(std::numeric_limits<double>::infinity())
{
}

KorvelCallback::~KorvelCallback() = default;

void KorvelCallback::setRunNumber(int number)
{
  runNumber = number;
}

bool KorvelCallback::javaFailed()
{
  if (!bJavaFailed && callbacks != nullptr && callbacks->env->ExceptionCheck())
  {
    bJavaFailed = true;
  }
  return bJavaFailed;
}

bool KorvelCallback::isLiveHandle(const size_t& handle) const
{
  return isValidHandle(handle) && mProcessReportItemList[handle] != nullptr;
}

bool KorvelCallback::progressItem(const size_t& handle)
{
  if (!isLiveHandle(handle))
  {
    return false;
  }
  // The static flag is shared by every report in the process, so endValue is seeded from the first
  // item with an end value only at the first live progress call of any report.
  static bool bFirstCall = true;
  if (bFirstCall)
  {
    for (CProcessReportItem* item : mProcessReportItemList)
    {
      if (item != nullptr && item->hasEndValue())
      {
        endValue = static_cast<double>(item->getEndUIntValue());
        break;
      }
    }
    bFirstCall = false;
  }
  if (callbacks == nullptr)
  {
    return true;
  }
  const int64_t now = processClock();
  // Clock ticks are divided by CLOCKS_PER_SEC: with 1000000 ticks per second, a gap of 300000
  // ticks is 0.3 s and triggers a report.
  const double elapsed = static_cast<double>(now - lastReportClock) / CLOCKS_PER_SEC;
  // Values update on every call, so a skipped report loses nothing: the next report or finishItem
  // sends them.
  updateInfo(handle);
  if (elapsed >= REPORT_INTERVAL)
  {
    setEvaluation();
    lastReportClock = now;
  }
  lastHandle = static_cast<double>(handle);
  if (javaFailed())
  {
    return false;   // a Java exception is pending: end the run, Java sees it on return
  }
  const jboolean stop = callbacks->env->CallBooleanMethod(callbacks->obj, callbacks->mid_getStopRequested);
  if (javaFailed())
  {
    return false;
  }
  if (stop != JNI_FALSE)
  {
    bStopRequested = true;
  }
  return stop == JNI_FALSE;
}

bool KorvelCallback::endsTheJob()
{
  return bStopRequested || javaFailed();
}

bool KorvelCallback::finishItem(const size_t& handle)
{
  if (!isLiveHandle(handle))
  {
    return false;
  }
  for (size_t i = 0; i < mProcessReportItemList.size(); ++i)
  {
    updateInfo(i);
  }
  setEvaluation();
  return CProcessReport::finishItem(handle);
}

void KorvelCallback::updateInfo(const size_t& handle)
{
  if (!isLiveHandle(handle))
  {
    return;
  }
  const CProcessReportItem* item = mProcessReportItemList[handle];
  const std::string& name = item->getObjectName();
  if (name == "Best Value")
  {
    bestValue = item->getDoubleValue();
  }
  else if (name == "Function Evaluations")
  {
    functionEvaluations = static_cast<int32_t>(item->getUIntValue());
  }
  else if (name == "Current Generation" || name == "Current Iteration" || name == "Iteration Limit")
  {
    currentValue = static_cast<double>(item->getUIntValue());
    if (item->hasEndValue())
    {
      endValue = static_cast<double>(item->getEndUIntValue());
    }
  }
  else if (name == "Current Temperature")
  {
    currentValue = item->getDoubleValue();
  }
}

void KorvelCallback::setEvaluation()
{
  if (callbacks == nullptr || javaFailed())
  {
    return;
  }
  JNIEnv* env = callbacks->env;
  jclass doubleClass = env->FindClass("java/lang/Double");
  if (javaFailed())
  {
    return;
  }
  jmethodID init = env->GetMethodID(doubleClass, "<init>", "(D)V");
  // The end value travels as a java.lang.Double, as the setEvaluation signature needs. Its local
  // reference and the class's are deleted below because one native call can report many times.
  jobject end = init ? env->NewObject(doubleClass, init, endValue) : nullptr;
  if (!javaFailed())
  {
    env->CallVoidMethod(callbacks->obj, callbacks->mid_setEvaluation, static_cast<jint>(functionEvaluations),
                        bestValue, currentValue, end, static_cast<jint>(runNumber));
    javaFailed();
  }
  if (end != nullptr)
  {
    env->DeleteLocalRef(end);
  }
  env->DeleteLocalRef(doubleClass);
}
