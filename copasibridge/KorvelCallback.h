#ifndef KORVEL_COPASIBRIDGE_KORVELCALLBACK_H
#define KORVEL_COPASIBRIDGE_KORVELCALLBACK_H

#include <cstdint>

#include "CProcessReport.h"
#include "OptSolverCallbacks.h"

/**
 * The progress report of an estimation run: it relays the kit's progress
 * items to Java's setEvaluation (at most once per 0.25 s of process CPU time,
 * and at once when an item finishes) and asks Java's getStopRequested at
 * every progress call.
 */
class KorvelCallback : public CProcessReport
{
public:
  /// A report on callbacks (not owned; null: no Java calls, never stops).
  explicit KorvelCallback(OptSolverCallbacks* callbacks);
  ~KorvelCallback() override;

  /// Updates from the item and reports (throttled); false asks the task to stop.
  bool progressItem(const size_t& handle) override;
  /// Updates from every item, reports, and finishes the item.
  bool finishItem(const size_t& handle) override;
  /// Takes the value of the item of handle by its name.
  void updateInfo(const size_t& handle);
  /// Calls Java's setEvaluation with the values gathered.
  void setEvaluation();
  /// The run the following reports belong to (from 0).
  void setRunNumber(int runNumber);
  /// Whether Java asked to stop or a Java call failed: no further run is to start.
  bool endsTheJob();

private:
  /// Whether a Java call left an exception pending; Java is then not called again.
  bool javaFailed();
  /// Whether handle names a registered item that has not finished.
  bool isLiveHandle(const size_t& handle) const;

  OptSolverCallbacks* callbacks;
  int64_t lastReportClock;
  int32_t functionEvaluations = 0;
  double bestValue;
  double currentValue = 0.0;
  double endValue = 0.0;
  double lastHandle = -1.0;
  int32_t runNumber = 0;
  bool bJavaFailed = false;
  bool bStopRequested = false;
};

#endif
