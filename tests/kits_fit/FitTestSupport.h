#ifndef KORVEL_TESTS_FITTESTSUPPORT_H
#define KORVEL_TESTS_FITTESTSUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "CCopasiDataModel.h"
#include "CFitProblem.h"
#include "CFitTask.h"
#include "CProcessReport.h"

/// Path of a fixture in tests/kits_fit/data.
std::string dataFile(const std::string& name);
/// Writes text to a fresh temporary file and returns its path.
std::string writeTempFile(const std::string& stem, const std::string& text);

/// One fitted parameter as the front end describes it.
struct FitParameter
{
  std::string name;
  std::string low;
  std::string high;
  double init;
};

/// A parameter estimation set up the way the estimation bridge sets it up.
struct FitSetup
{
  std::string sbml;
  std::string data;
  unsigned lastRow = 0xffffffffu;
  std::vector<std::string> dependents;
  std::vector<FitParameter> parameters;
  std::string method = "Levenberg - Marquardt";
  std::vector<std::pair<std::string, double>> uintSettings;
  std::vector<std::pair<std::string, double>> doubleSettings;
};

/// The kit's objects for one estimation; destroys the root container at the end.
class FitRun
{
public:
  explicit FitRun(const FitSetup& setup, CProcessReport* report = nullptr);
  ~FitRun();
  /// initialize + process once; returns initialize's answer.
  bool run();
  CFitTask* task = nullptr;
  CFitProblem* problem = nullptr;
  CCopasiDataModel* dataModel = nullptr;
};

/// A progress report that records what the kit tells it.
class RecordingReport : public CProcessReport
{
public:
  struct Event
  {
    std::string kind;   // "add", "progress", "finish"
    std::string name;
    size_t handle;
  };
  bool progressItem(const size_t& handle) override;
  size_t addItem(const std::string& name, const CCopasiParameter::Type& type, const void* pValue,
                 const void* pEndValue = nullptr) override;
  bool finishItem(const size_t& handle) override;

  std::vector<Event> events;
  std::vector<CCopasiParameter::Type> types;
  std::vector<bool> hasEnd;
  std::vector<unsigned> endValues;
  std::vector<std::string> names;
  long stopAfter = -1;   ///< answer "stop" from this progress call on (-1: never)
  long progressCalls = 0;
  using CProcessReport::addItem;
};

#endif
