/*
 * Tests the parameter-fitting task end to end through FitRun. Each test builds a FitSetup from
 * modelA's model and data, changes one thing, and then runs the task or only initializes it. It
 * then checks the recovered rates, the objective, the evaluation count, the message text, or the
 * events a RecordingReport records. Helpers write scaled copies of the model and its data to
 * temporary files, to check that the weights and objective hold at magnitudes near the largest
 * double. Message text is gathered globally, so each check reads it right after the call that
 * produced it.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <utility>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCopasiMessage.h"
#include "FitTestSupport.h"
#include "TestFiles.h"

namespace
{
/// A task whose initialize failed refuses to process, with the text of that failure.
void expectProcessRefuses(FitRun& fit, const std::string& expected)
{
  // process must throw; returning normally is itself a failure, and any other exception type
  // escapes the test.
  try
  {
    fit.task->process(true);
    ADD_FAILURE() << "process ran after a failed initialize";
  }
  catch (const CCopasiException& e)
  {
    // Only a substring is matched, so the thrown text may surround the initialize message with
    // more words.
    EXPECT_NE(e.getMessage().getText().find(expected), std::string::npos) << e.getMessage().getText();
  }
}

// The parameters behind the fixtures' data (x = e^(-t/2), y = 5/3 (e^(-t/5) - e^(-t/2))).
constexpr double K1 = 0.5;
constexpr double K2 = 0.2;

/// The best point against K1 and K2, each within relTol (relative).
void expectRatesWithin(const std::vector<double>& best, double relTol)
{
  // The tolerance is relative: relTol 1e-4 allows k1 in 0.5 ± 5e-5 and k2 in 0.2 ± 2e-5.
  EXPECT_NEAR(best[0], K1, relTol * K1);
  EXPECT_NEAR(best[1], K2, relTol * K2);
}

// This is the base case every test changes. Both rates are searched in [0.001, 10] from 0.1. Rows
// are read up to 22, a header and 21 data rows. x and y name the data columns after time.
FitSetup modelA(const std::string& method)
{
  FitSetup s;
  s.sbml = dataFile("modelA.xml");
  s.data = dataFile("modelA.txt");
  s.lastRow = 22;
  s.dependents = {"x", "y"};
  s.parameters = {{"k1", "0.001", "10", 0.1}, {"k2", "0.001", "10", 0.1}};
  s.method = method;
  return s;
}

// One method's case: its settings by name, the relative tolerance the rates must meet, and bounds
// that default to modelA's.
struct Recovery
{
  const char* method;
  std::vector<std::pair<std::string, double>> uintSettings;
  std::vector<std::pair<std::string, double>> doubleSettings;
  double relTol;
  // Bounds are text, as the task reads them; the Random Search case narrows them to [0.1, 1].
  std::string low = "0.001";
  std::string high = "10";
};

void PrintTo(const Recovery& r, std::ostream* os)
{
  *os << r.method;
}

class MethodRecovers : public ::testing::TestWithParam<Recovery>
{
};
}

TEST_P(MethodRecovers, TheParametersBehindAnalyticData)
{
  const Recovery& c = GetParam();
  FitSetup setup = modelA(c.method);
  setup.uintSettings = c.uintSettings;
  setup.doubleSettings = c.doubleSettings;
  // Chained assignment gives both parameters the same bounds.
  setup.parameters[0].low = setup.parameters[1].low = c.low;
  setup.parameters[0].high = setup.parameters[1].high = c.high;
  FitRun fit(setup);
  ASSERT_TRUE(fit.run()) << CCopasiMessage::getAllMessageText(true);
  const std::vector<double>& best = fit.problem->getSolutionVariables();
  ASSERT_EQ(best.size(), 2u);
  expectRatesWithin(best, c.relTol);
  // More than one evaluation shows that the method searched, rather than only scoring the start
  // point.
  EXPECT_GT(fit.problem->getFunctionEvaluations(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
  Methods, MethodRecovers,
  ::testing::Values(
    Recovery{"Levenberg - Marquardt", {{"Iteration Limit", 200}}, {}, 1e-4},
    Recovery{"Nelder - Mead", {{"Iteration Limit", 2000}}, {{"Tolerance", 1e-8}}, 1e-4},
    Recovery{"Hooke & Jeeves", {{"Iteration Limit", 500}}, {{"Tolerance", 1e-8}}, 1e-4},
    Recovery{"Praxis", {}, {{"Tolerance", 1e-8}}, 1e-4},
    Recovery{"Truncated Newton", {{"Iteration Limit", 500}}, {{"Tolerance", 1e-10}}, 1e-4},
    Recovery{"Steepest Descent", {{"Iteration Limit", 500}}, {{"Tolerance", 1e-12}}, 0.05},
    Recovery{"Genetic Algorithm", {{"Number of Generations", 200}, {"Population Size", 20}, {"Seed", 1}}, {}, 0.02},
    Recovery{"Genetic Algorithm SR", {{"Number of Generations", 200}, {"Population Size", 20}, {"Seed", 1}}, {}, 0.02},
    Recovery{"Evolutionary Programming", {{"Number of Generations", 200}, {"Population Size", 20}, {"Seed", 1}}, {},
             0.02},
    Recovery{"Evolution Strategy (SRES)", {{"Number of Generations", 200}, {"Population Size", 20}, {"Seed", 1}},
             {}, 0.02},
    Recovery{"Particle Swarm", {{"Iteration Limit", 200}, {"Swarm Size", 20}, {"Seed", 1}}, {}, 0.02},
    Recovery{"Simulated Annealing", {{"Seed", 1}}, {{"Cooling Factor", 0.7}}, 0.03},
    Recovery{"Random Search", {{"Number of Iterations", 3000}, {"Seed", 1}}, {}, 0.05, "0.1", "1"}),
  [](const ::testing::TestParamInfo<Recovery>& info) {
    // Test names keep only letters and digits, so 'Levenberg - Marquardt' becomes
    // LevenbergMarquardt and 'Evolution Strategy (SRES)' becomes EvolutionStrategySRES; every
    // case's name stays distinct.
    std::string name = info.param.method;
    std::string out;
    for (char ch : name)
      if (isalnum(static_cast<unsigned char>(ch))) out += ch;
    return out;
  });

TEST(FitObjective, CurrentSolutionStatisticsEvaluatesTheStartPointOnceWithTheWeightedSum)
{
  FitRun fit(modelA("Current Solution Statistics"));
  ASSERT_TRUE(fit.run());
  // Exactly one evaluation: this method scores the start point and nothing else.
  EXPECT_EQ(fit.problem->getFunctionEvaluations(), 1u);

  // By hand: with k1 = k2 = 0.1, x = e^(-t/10) and y = t/10 e^(-t/10); each
  // column weighs 1 / sqrt(mean of its squared data).
  std::ifstream in(dataFile("modelA.txt"));
  std::string line;
  // Skips the header line, so the loop reads only numbers.
  std::getline(in, line);
  std::vector<double> t, xd, yd;
  double a, b, c;
  // Reading stops at the first line without three numbers; the data file must give exactly 21
  // rows.
  while (in >> a >> b >> c)
  {
    t.push_back(a);
    xd.push_back(b);
    yd.push_back(c);
  }
  ASSERT_EQ(t.size(), 21u);
  double sx = 0, sy = 0;
  for (size_t i = 0; i < t.size(); ++i)
  {
    sx += xd[i] * xd[i];
    sy += yd[i] * yd[i];
  }
  // These are squared weights, n over the sum of squares, that is one over the mean square: a
  // column whose mean square is 0.25 gets a squared weight of 4.
  const double wx2 = t.size() / sx, wy2 = t.size() / sy;
  double expected = 0;
  for (size_t i = 0; i < t.size(); ++i)
  {
    // This is the model at k1 = k2 = 0.1, where y takes its equal-rate form.
    const double x = std::exp(-0.1 * t[i]), y = 0.1 * t[i] * std::exp(-0.1 * t[i]);
    expected += wx2 * (x - xd[i]) * (x - xd[i]) + wy2 * (y - yd[i]) * (y - yd[i]);
  }
  // Matched to a relative 1e-6 of the hand-computed value.
  EXPECT_NEAR(fit.problem->getSolutionValue(), expected, 1e-6 * expected);
  // The start values come back unchanged as the solution.
  EXPECT_EQ(fit.problem->getSolutionVariables(), (std::vector<double>{0.1, 0.1}));
}

TEST(FitObjective, ReactionModelInAVolumeRecoversTheSameRates)
{
  // Same rates and method, but with another model and data whose columns go by other names.
  FitSetup setup = modelA("Nelder - Mead");
  setup.sbml = dataFile("modelB.xml");
  setup.data = dataFile("modelB.txt");
  setup.dependents = {"Aobs", "Bobs"};
  setup.uintSettings = {{"Iteration Limit", 2000}};
  setup.doubleSettings = {{"Tolerance", 1e-8}};
  FitRun fit(setup);
  ASSERT_TRUE(fit.run());
  expectRatesWithin(fit.problem->getSolutionVariables(), 1e-4);
}

TEST(FitObjective, UnmappedNamesShiftColumnsAndTrailingColumnsAreIgnored)
{
  // The data file holds t, x, y and an extra column; "nosuch" maps no column.
  std::ifstream in(dataFile("modelA.txt"));
  std::stringstream out;
  std::string line;
  bool header = true;
  while (std::getline(in, line))
  {
    // Appends a fourth column, 'extra' on the header and 123 on every data row, so the file has
    // one column past the ones mapped.
    out << line << "\t" << (header ? "extra" : "123") << "\n";
    header = false;
  }
  FitSetup setup = modelA("Levenberg - Marquardt");
  setup.data = writeTempFile("extra.txt", out.str());
  // The rates can only be recovered if y still reads the data's y column and the 123 column takes
  // no part in the fit.
  setup.dependents = {"x", "nosuch", "y"};
  FitRun fit(setup);
  ASSERT_TRUE(fit.run());
  expectRatesWithin(fit.problem->getSolutionVariables(), 1e-4);
}

TEST(FitObjective, NoisyDataAreFittedWithinTheNoise)
{
  FitSetup setup = modelA("Levenberg - Marquardt");
  setup.data = dataFile("modelA_noisy.txt");
  FitRun fit(setup);
  ASSERT_TRUE(fit.run());
  // Rates are held to 5%, and the objective stays above 0, since noise cannot be fitted exactly.
  expectRatesWithin(fit.problem->getSolutionVariables(), 0.05);
  EXPECT_GT(fit.problem->getSolutionValue(), 0.0);
}

TEST(FitInitialize, ProblemsThatCannotRunFailAndProcessThrowsTheReason)
{
  struct Case
  {
    const char* label;
    std::function<void(FitSetup&)> change;
    std::string expected;
  };
  const Case cases[] = {
    {"bound text", [](FitSetup& s) { s.parameters[0].low = "abc"; }, "lower bound 'abc' is not a number"},
    {"crossed bounds", [](FitSetup& s) { s.parameters[1].low = "5"; s.parameters[1].high = "1"; },
     "exceeds the upper bound"},
    {"missing data file", [](FitSetup& s) { s.data = "/nonexistent/korvel/data.txt"; }, "cannot be opened"},
    {"non-numeric time", [](FitSetup& s) { s.data = writeTempFile("t.txt", "t\tx\ty\n0\t1\t0\nlater\t1\t1\n"); },
     "row 3, column 1: 'later' is not a number"},
    {"no mapped column", [](FitSetup& s) { s.dependents = {"nosuch"}; }, "has no column mapped"},
    {"assigned parameter",
     [](FitSetup& s) {
       s.sbml = dataFile("modelC.xml");
       s.dependents = {"qS"};
       s.parameters = {{"q", "0", "10", 1}};
     },
     "'q' is set by an assignment"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    // Each case changes one thing in a setup that otherwise initializes.
    FitSetup setup = modelA("Levenberg - Marquardt");
    c.change(setup);
    FitRun fit(setup);
    // Only initialize is called, so the failure comes from its checks before any evaluation.
    EXPECT_FALSE(fit.task->initialize(CCopasiTask::NO_OUTPUT, fit.dataModel, nullptr));
    EXPECT_NE(CCopasiMessage::getAllMessageText(true).find(c.expected), std::string::npos);
    // After a failed initialize, process must refuse with that same reason.
    expectProcessRefuses(fit, c.expected);
  }
}

TEST(FitInitialize, StartValuesOutsideTheBoundsAreMovedInside)
{
  FitSetup setup = modelA("Current Solution Statistics");
  setup.parameters[0].init = 50;
  setup.parameters[1].init = -1;
  FitRun fit(setup);
  EXPECT_TRUE(fit.run());
  // 50 is moved to the upper bound 10 and -1 to the lower bound 0.001. This method evaluates only
  // the start point, so the moved point is the reported solution.
  EXPECT_EQ(fit.problem->getSolutionVariables(), (std::vector<double>{10, 0.001}));
  EXPECT_NE(CCopasiMessage::getAllMessageText(true).find("outside the bounds"), std::string::npos);
}

TEST(FitProgress, ItemsAreAnnouncedBeforeUseAndFinishedAtTheEnd)
{
  struct Case
  {
    const char* method;
    const char* item;
    CCopasiParameter::Type type;
    bool hasEnd;
    unsigned end;
  };
  const Case cases[] = {
    {"Genetic Algorithm", "Current Generation", CCopasiParameter::UINT, true, 5},
    {"Levenberg - Marquardt", "Current Iteration", CCopasiParameter::UINT, true, 5},
    {"Simulated Annealing", "Current Temperature", CCopasiParameter::DOUBLE, false, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.method);
    RecordingReport report;
    FitSetup setup = modelA(c.method);
    // One list serves all three methods; each reads the names it uses and ignores the rest.
    setup.uintSettings = {{"Number of Generations", 5}, {"Iteration Limit", 5}, {"Population Size", 6}, {"Seed", 3}};
    setup.doubleSettings = {{"Cooling Factor", 0.2}, {"Tolerance", 1e-2}};
    FitRun fit(setup, &report);
    ASSERT_TRUE(fit.run());
    ASSERT_EQ(report.names.size(), 3u);
    EXPECT_EQ(report.names[0], "Best Value");
    EXPECT_EQ(report.types[0], CCopasiParameter::DOUBLE);
    EXPECT_EQ(report.names[1], "Function Evaluations");
    EXPECT_EQ(report.types[1], CCopasiParameter::UINT);
    EXPECT_FALSE(report.hasEnd[0]);
    EXPECT_FALSE(report.hasEnd[1]);
    EXPECT_EQ(report.names[2], c.item);
    EXPECT_EQ(report.types[2], c.type);
    EXPECT_EQ(report.hasEnd[2], c.hasEnd);
    EXPECT_EQ(report.endValues[2], c.end);
    // The method's item is added before the first evaluation is reported.
    size_t added = 0, firstProgress = report.events.size();
    for (size_t i = 0; i < report.events.size(); ++i)
    {
      if (report.events[i].kind == "add" && report.events[i].name == c.item) added = i;
      if (report.events[i].kind == "progress" && firstProgress == report.events.size()) firstProgress = i;
    }
    EXPECT_LT(added, firstProgress);
    // Every item is finished exactly once, the method's item first.
    std::vector<std::string> finished;
    for (const auto& e : report.events)
      if (e.kind == "finish") finished.push_back(e.name);
    // The expected order is the method's item, then Best Value, then Function Evaluations, each
    // finished once.
    EXPECT_EQ(finished, (std::vector<std::string>{c.item, "Best Value", "Function Evaluations"}));
  }
}

TEST(FitProgress, AStopAnswerEndsTheRunWithTheBestPointSoFar)
{
  const char* methods[] = {"Genetic Algorithm", "Levenberg - Marquardt", "Nelder - Mead", "Praxis",
                           "Truncated Newton", "Particle Swarm", "Simulated Annealing", "Random Search",
                           "Hooke & Jeeves", "Steepest Descent", "Evolutionary Programming",
                           "Evolution Strategy (SRES)", "Genetic Algorithm SR", "Current Solution Statistics"};
  for (const char* method : methods)
  {
    // Stopping at call 1 and at call 7 covers a stop at the first evaluation and one partway
    // through a run.
    for (long stopAt : {1L, 7L})
    {
      SCOPED_TRACE(std::string(method) + " stop at call " + std::to_string(stopAt));
      RecordingReport report;
      report.stopAfter = stopAt;
      FitRun fit(modelA(method), &report);
      ASSERT_TRUE(fit.run());
      // Evaluations may not exceed the call at which the report answers stop; the solution must
      // still be finite and hold both rates.
      EXPECT_LE(fit.problem->getFunctionEvaluations(), static_cast<unsigned>(stopAt));
      EXPECT_GE(fit.problem->getFunctionEvaluations(), 1u);
      EXPECT_TRUE(std::isfinite(fit.problem->getSolutionValue()));
      EXPECT_EQ(fit.problem->getSolutionVariables().size(), 2u);
      // After the stop nothing is reported except the finishing of the items.
      size_t last = 0;
      for (size_t i = 0; i < report.events.size(); ++i)
        if (report.events[i].kind == "progress") last = i;
      // Every event after the last progress report must be a finish.
      for (size_t i = last + 1; i < report.events.size(); ++i) EXPECT_EQ(report.events[i].kind, "finish");
    }
  }
}

TEST(FitProgress, EveryMethodEndsWhenNoPointHasAFiniteObjective)
{
  // x and y are ln(-k1) and ln(-k2): not a number for every k inside the bounds,
  // so every evaluation gives an infinite objective. Each method must still end
  // by its own limits; the report asks for a stop only after far more calls than
  // the small settings below allow, and a method that needs it never ends alone.
  const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
  const std::string sbml = writeTempFile(
    "nan.xml",
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" level=\"3\" version=\"1\"><model id=\"m\">"
    "<listOfParameters><parameter id=\"k1\" value=\"0.1\" constant=\"true\"/>"
    "<parameter id=\"k2\" value=\"0.1\" constant=\"true\"/><parameter id=\"x\" value=\"0\" constant=\"false\"/>"
    "<parameter id=\"y\" value=\"0\" constant=\"false\"/><parameter id=\"z\" value=\"1\" constant=\"false\"/>"
    "</listOfParameters><listOfRules>"
    "<assignmentRule variable=\"x\">" + math + "<apply><ln/><apply><minus/><ci>k1</ci></apply></apply></math>"
    "</assignmentRule><assignmentRule variable=\"y\">" + math +
    "<apply><ln/><apply><minus/><ci>k2</ci></apply></apply></math></assignmentRule>"
    "<rateRule variable=\"z\">" + math + "<apply><minus/><ci>z</ci></apply></math></rateRule>"
    "</listOfRules></model></sbml>\n");
  const std::vector<std::pair<std::string, double>> small = {
    {"Number of Generations", 10}, {"Population Size", 10}, {"Iteration Limit", 20}, {"Swarm Size", 10},
    {"Number of Iterations", 200}, {"Seed", 5}};
  // Far more calls than the small settings need: reaching it means the method did not stop on its
  // own limits.
  const long allowed = 20000;
  // Walks the method name table from index 1 up to the null entry that ends it.
  for (int type = 1; CCopasiMethod::SubTypeName[type] != nullptr; ++type)
  {
    const char* method = CCopasiMethod::SubTypeName[type];
    SCOPED_TRACE(method);
    FitSetup setup = modelA(method);
    setup.sbml = sbml;
    setup.uintSettings = small;
    RecordingReport report;
    report.stopAfter = allowed;
    FitRun fit(setup, &report);
    ASSERT_TRUE(fit.run()) << CCopasiMessage::getAllMessageText(true);
    // Fewer progress calls than allowed shows that the method ended itself, not on the report's
    // stop.
    EXPECT_LT(report.progressCalls, allowed);
    // With no finite point anywhere, the best value stays infinite.
    EXPECT_TRUE(std::isinf(fit.problem->getSolutionValue()));
  }
}

TEST(FitRuns, AFixedSeedRepeatsARunExactly)
{
  FitSetup setup = modelA("Genetic Algorithm");
  setup.uintSettings = {{"Number of Generations", 10}, {"Population Size", 10}, {"Seed", 42}};
  FitRun fit(setup);
  ASSERT_TRUE(fit.run());
  const std::vector<double> first = fit.problem->getSolutionVariables();
  const double firstValue = fit.problem->getSolutionValue();
  // Running the same FitRun again with seed 42 must reproduce the point and value bit for bit.
  ASSERT_TRUE(fit.run());
  EXPECT_EQ(fit.problem->getSolutionVariables(), first);
  EXPECT_EQ(fit.problem->getSolutionValue(), firstValue);
}

TEST(FitInitialize, MethodSettingsOfTheWrongKindOrRangeAreRefusedByName)
{
  struct Case
  {
    const char* method;
    std::vector<std::pair<std::string, double>> uintSettings;
    std::vector<std::pair<std::string, double>> doubleSettings;
    std::string expected;   // empty: accepted
  };
  // The cap is 10000000 values in all; with 2 optimised values per member, that allows 5000000
  // members, so 100000000 is refused.
  const Case cases[] = {
    {"Genetic Algorithm", {{"Population Size", 100000000}}, {},
     "Method 'Genetic Algorithm': the setting 'Population Size' is 100000000; with 2 optimised values it must be at "
     "most 5000000 (10000000 values in all)."},
    {"Genetic Algorithm", {}, {{"Population Size", 9.2e18}}, "the setting 'Population Size' is 9.2e+18"},
    {"Particle Swarm", {{"Swarm Size", 4294967295u}}, {}, "the setting 'Swarm Size' is 4294967295"},
    {"Levenberg - Marquardt", {}, {{"Iteration Limit", -5}}, "the setting 'Iteration Limit' is -5"},
    {"Levenberg - Marquardt", {}, {{"Iteration Limit", 4294967296.0}}, "must be a whole number from 0 to 4294967295"},
    {"Levenberg - Marquardt", {}, {{"Tolerance", std::nan("")}}, "the setting 'Tolerance' is nan"},
    {"Nelder - Mead", {}, {{"Tolerance", -1e-6}}, "must be a finite number from 0"},
    {"Nelder - Mead", {}, {{"Scale", 0}}, "'Scale' is 0; it must be a finite number above 0"},
    {"Hooke & Jeeves", {}, {{"Rho", 1}}, "'Rho' is 1; it must be a finite number in (0, 1)"},
    {"Simulated Annealing", {}, {{"Cooling Factor", 1.5}}, "'Cooling Factor' is 1.5"},
    {"Simulated Annealing", {}, {{"Start Temperature", -1}}, "'Start Temperature' is -1"},
    {"Evolution Strategy (SRES)", {}, {{"Pf", std::numeric_limits<double>::infinity()}}, "'Pf' is inf"},
    {"Random Search", {}, {{"Seed", 1e10}}, "'Seed' is 10000000000"},
    // Accepted: the limits themselves (iteration and generation limits take
    // the whole unsigned range; the loops stop before their counters wrap), a
    // population beyond 100000 that fits the values' bound, a count given as
    // a double (its fraction dropped) and names the kit does not know.
    {"Levenberg - Marquardt", {{"Iteration Limit", 4294967295u}}, {}, ""},
    {"Evolutionary Programming", {{"Number of Generations", 4000000000u}}, {}, ""},
    {"Genetic Algorithm", {{"Population Size", 1000000}}, {}, ""},
    {"Current Solution Statistics",
     {{"Population Size", 100000}, {"Iteration Limit", 4294967295u}, {"Seed", 4294967295u}},
     {{"Number of Generations", 2.9}, {"Tolerance", 0}, {"Pf", 1}, {"Unknown", -1e300}}, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.method) + ": " + c.expected);
    FitSetup setup = modelA(c.method);
    setup.uintSettings = c.uintSettings;
    setup.doubleSettings = c.doubleSettings;
    FitRun fit(setup);
    // Only initialize is called, and the messages are read at once, before anything else can add
    // to them.
    const bool initialized = fit.task->initialize(CCopasiTask::NO_OUTPUT, fit.dataModel, nullptr);
    const std::string messages = CCopasiMessage::getAllMessageText(true);
    // An empty expected text marks a case that must initialize.
    if (c.expected.empty())
    {
      EXPECT_TRUE(initialized) << messages;
      continue;
    }
    EXPECT_FALSE(initialized);
    EXPECT_NE(messages.find(c.expected), std::string::npos) << messages;
    expectProcessRefuses(fit, c.expected);
  }
}

TEST(FitInitialize, APopulationIsBoundedTogetherWithTheDimension)
{
  // 2 parameters: 100000 members hold 200000 values, within the 10 million.
  // 200 parameters would need 20 million: refused before anything is allocated.
  FitSetup setup = modelA("Genetic Algorithm");
  setup.uintSettings = {{"Population Size", 100000}};
  {
    FitRun fit(setup);
    EXPECT_TRUE(fit.task->initialize(CCopasiTask::NO_OUTPUT, fit.dataModel, nullptr));
    // Clears the message queue, so the second setup's search sees only its own messages.
    CCopasiMessage::clearDeque();
  }
  // A model of 200 parameters beside x and y.
  std::string sbml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" "
                     "level=\"3\" version=\"1\"><model id=\"m\"><listOfParameters>"
                     "<parameter id=\"x\" value=\"1\" constant=\"true\"/><parameter id=\"y\" value=\"0\" constant=\"true\"/>";
  // Drops k1 and k2, so the 200 new parameters are the only optimised values.
  setup.parameters.clear();
  for (int i = 0; i < 200; ++i)
  {
    const std::string id = "p" + std::to_string(i);
    sbml += "<parameter id=\"" + id + "\" value=\"1\" constant=\"true\"/>";
    setup.parameters.push_back({id, "0", "10", 1});
  }
  sbml += "</listOfParameters></model></sbml>\n";
  setup.sbml = writeTempFile("wide.xml", sbml);
  // 60000 × 200 = 12 million values, over the 10 million; the most allowed is 10000000 / 200 =
  // 50000.
  setup.uintSettings = {{"Population Size", 60000}};
  FitRun fit(setup);
  EXPECT_FALSE(fit.task->initialize(CCopasiTask::NO_OUTPUT, fit.dataModel, nullptr));
  const std::string messages = CCopasiMessage::getAllMessageText(true);
  EXPECT_NE(messages.find("the setting 'Population Size' is 60000; with 200 optimised values it must be at most "
                          "50000 (10000000 values in all)."),
            std::string::npos)
    << messages;
}

TEST(FitInitialize, AQuantityIsFittedOnceAndMeasuredByOneColumn)
{
  struct Case
  {
    const char* label;
    std::function<void(FitSetup&)> change;
    std::string expected;
  };
  // Pushing a copy of k1 makes it item 3, after items 1 and 2, which is why the message names
  // items 3 and 1.
  const Case cases[] = {
    {"item twice", [](FitSetup& s) { s.parameters.push_back(s.parameters[0]); },
     "Optimization item 3: 'k1' is already optimization item 1"},
    {"column not in the file",
     [](FitSetup& s) {
       // A file with t and x only, while modelA maps y to column 3.
       s.data = writeTempFile("short.txt", "t\tx\n0\t1\n1\t0.6065306597\n");
     },
     "column 3 is mapped to a model quantity, but the header row (row 1) has only 2 column(s)"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    FitSetup setup = modelA("Levenberg - Marquardt");
    c.change(setup);
    FitRun fit(setup);
    EXPECT_FALSE(fit.task->initialize(CCopasiTask::NO_OUTPUT, fit.dataModel, nullptr));
    const std::string messages = CCopasiMessage::getAllMessageText(true);
    EXPECT_NE(messages.find(c.expected), std::string::npos) << messages;
  }
}

namespace
{
/// modelA's SBML with one piece of its text replaced, in a temporary file.
std::string modelAWith(const std::string& from, const std::string& to)
{
  std::string text = fileText(dataFile("modelA.xml"));
  const size_t at = text.find(from);
  // Only the first match is replaced. With none, the test is marked failed and the unchanged
  // model's path is returned, so the caller still runs.
  if (at == std::string::npos)
  {
    ADD_FAILURE() << "modelA.xml has no '" << from << "'";
    return dataFile("modelA.xml");
  }
  text.replace(at, from.size(), to);
  return writeTempFile("modelA_changed.xml", text);
}

/// A number as SBML and the data file carry it: every digit of the double.
std::string exact(double v)
{
  std::ostringstream out;
  // 17 significant digits are enough for any double to read back as the same value.
  out.precision(17);
  out << v;
  return out.str();
}

/// modelA with x starting at scale and y at yStart times scale.
std::string scaledModelA(double scale, double yStart)
{
  // These must match modelA.xml's text exactly; a mismatch is reported, and that start is left as
  // it is.
  const std::string x0 = "<parameter id=\"x\" name=\"x\" value=\"1\" constant=\"false\"/>";
  const std::string y0 = "<parameter id=\"y\" name=\"y\" value=\"0\" constant=\"false\"/>";
  std::string text = fileText(dataFile("modelA.xml"));
  // x's start becomes scale and y's becomes yStart × scale: scale 1e300 with yStart 0.5 gives x at
  // 1e300 and y at 5e299.
  for (const auto& change : {std::make_pair(x0, exact(scale)), std::make_pair(y0, exact(yStart * scale))})
  {
    const size_t at = text.find(change.first);
    if (at == std::string::npos)
    {
      ADD_FAILURE() << "modelA.xml has no '" << change.first << "'";
      continue;
    }
    std::string start = change.first;
    // Replaces everything from value=" up to the quote before constant, keeping that closing
    // quote, so value="1" becomes value=" followed by exact(scale) and the quote.
    start.replace(start.find("value=\""), start.find("\" constant") - start.find("value=\""),
                  "value=\"" + change.second);
    text.replace(at, change.first.size(), start);
  }
  return writeTempFile("modelA_scaled.xml", text);
}

/// modelA's solution for rates k1, k2 from x = 1, y = yStart at t = 0, 0.5, ... 10.
void modelASolution(double k1, double k2, double yStart, std::vector<double>& t, std::vector<double>& x,
                    std::vector<double>& y)
{
  t.clear();
  x.clear();
  y.clear();
  // 21 times from 0 to 10 in steps of 0.5, as many as modelA.txt's data rows.
  for (int i = 0; i <= 20; ++i)
  {
    const double time = 0.5 * i;
    t.push_back(time);
    x.push_back(std::exp(-k1 * time));
    // k1 = k2: the limit t e^(-k t) of the difference quotient.
    const double rise = k1 == k2 ? k1 * time * std::exp(-k1 * time)
                                 : k1 / (k2 - k1) * (std::exp(-k1 * time) - std::exp(-k2 * time));
    // The start of y decays on its own at rate k2 and is added to the rise. With k1 = 0.5 and k2 =
    // 0.2, the factor k1 / (k2 - k1) is -5/3, which gives the fixtures' 5/3 (e^(-t/5) - e^(-t/2)).
    y.push_back(rise + yStart * std::exp(-k2 * time));
  }
}

/// The data of modelA's solution for K1, K2 from x = 1 and y = yStart, times scale.
std::string scaledModelAData(double scale, double yStart)
{
  std::vector<double> t, x, y;
  modelASolution(K1, K2, yStart, t, x, y);
  std::string text = "t\tx\ty\n";
  for (size_t i = 0; i < t.size(); ++i)
  {
    // Only x and y are scaled; time is written as it is.
    text += exact(t[i]) + "\t" + exact(x[i] * scale) + "\t" + exact(y[i] * scale) + "\n";
  }
  return writeTempFile("modelA_scaled.txt", text);
}

struct ScaledFit
{
  double scale;
  double yStart;
  Recovery recovery;
};

void PrintTo(const ScaledFit& c, std::ostream* os)
{
  *os << c.recovery.method << " at " << c.scale << ", y from " << c.yStart;
}

class ScaledDataFit : public ::testing::TestWithParam<ScaledFit>
{
};
}

// Data whose squares (1e160) or whose products with the rates' changes
// (1e300) are beyond a double, with the model scaled alike: every column keeps
// its weight, and the rates behind the unscaled data are found. (With an
// absolute tolerance of 1e-10, a state starting at 0 beside states near
// 1e300 is beyond what the time course resolves: y starts at half the scale.)
TEST_P(ScaledDataFit, FindsTheRatesOfTheUnscaledData)
{
  const ScaledFit& c = GetParam();
  FitSetup setup = modelA(c.recovery.method);
  setup.sbml = scaledModelA(c.scale, c.yStart);
  setup.data = scaledModelAData(c.scale, c.yStart);
  setup.uintSettings = c.recovery.uintSettings;
  setup.doubleSettings = c.recovery.doubleSettings;
  FitRun fit(setup);
  ASSERT_TRUE(fit.run()) << CCopasiMessage::getAllMessageText(true);
  // An empty last failure means no evaluation failed along the way.
  EXPECT_TRUE(fit.problem->getLastFailure().empty()) << fit.problem->getLastFailure();
  expectRatesWithin(fit.problem->getSolutionVariables(), c.recovery.relTol);
  // At the found rates, the objective must be as small as for unscaled data, since the weights
  // take the scale out.
  EXPECT_LT(fit.problem->getSolutionValue(), c.recovery.relTol);
}

INSTANTIATE_TEST_SUITE_P(
  Magnitudes, ScaledDataFit,
  ::testing::Values(
    ScaledFit{1e160, 0.0, Recovery{"Levenberg - Marquardt", {{"Iteration Limit", 200}}, {}, 1e-4}},
    ScaledFit{1e200, 0.0, Recovery{"Nelder - Mead", {{"Iteration Limit", 2000}}, {{"Tolerance", 1e-8}}, 1e-4}},
    ScaledFit{1e160, 0.0, Recovery{"Particle Swarm", {{"Iteration Limit", 200}, {"Swarm Size", 20}, {"Seed", 1}}, {}, 0.02}},
    ScaledFit{1e300, 0.5, Recovery{"Levenberg - Marquardt", {{"Iteration Limit", 200}}, {}, 1e-4}},
    ScaledFit{1e300, 0.5, Recovery{"Praxis", {}, {{"Tolerance", 1e-8}}, 1e-4}},
    ScaledFit{1e300, 0.5, Recovery{"Truncated Newton", {{"Iteration Limit", 500}}, {{"Tolerance", 1e-10}}, 1e-4}},
    ScaledFit{1e300, 0.5,
              Recovery{"Genetic Algorithm", {{"Number of Generations", 200}, {"Population Size", 20}, {"Seed", 1}}, {}, 0.02}},
    ScaledFit{1.5e308, 0.5, Recovery{"Levenberg - Marquardt", {{"Iteration Limit", 200}}, {}, 1e-4}}),
  [](const ::testing::TestParamInfo<ScaledFit>& info) {
    std::string out;
    // The name carries the scale's exponent, truncated, so 1.5e308 gives 1e308, and
    // non-alphanumerics are then dropped: LevenbergMarquardt1e308.
    for (char ch : std::string(info.param.recovery.method) + "_1e" + std::to_string(int(std::log10(info.param.scale))))
      if (isalnum(static_cast<unsigned char>(ch))) out += ch;
    return out;
  });

TEST(FitObjective, DataOfAnyMagnitudeHaveTheObjectiveOfTheUnscaledData)
{
  // With k1 = k2 = 0.1 the scaled model's values are its unscaled ones times
  // the scale, and so are the data: each weight is 1 / (the scale times the
  // unscaled root mean square), and every weighted difference, and the
  // objective, is that of the unscaled problem, worked out here by hand.
  struct Case
  {
    double scale;
    double yStart;
  };
  for (const Case c : {Case{1.0, 0.0}, Case{1e160, 0.0}, Case{1e200, 0.0}, Case{1.0, 0.5}, Case{1e300, 0.5},
                       Case{1.5e308, 0.5}})
  {
    SCOPED_TRACE(exact(c.scale) + ", y from " + exact(c.yStart));
    std::vector<double> t, xd, yd, x, y;
    modelASolution(K1, K2, c.yStart, t, xd, yd);
    // Both solutions are computed unscaled; the scale cancels in every weighted difference, so the
    // expected value is the unscaled objective.
    modelASolution(0.1, 0.1, c.yStart, t, x, y);
    double sx = 0, sy = 0;
    for (size_t i = 0; i < t.size(); ++i)
    {
      sx += xd[i] * xd[i];
      sy += yd[i] * yd[i];
    }
    double expected = 0;
    for (size_t i = 0; i < t.size(); ++i)
    {
      // Each squared weight is the number of rows over the column's sum of squares, as in the
      // start-point test.
      expected += t.size() / sx * (x[i] - xd[i]) * (x[i] - xd[i]) + t.size() / sy * (y[i] - yd[i]) * (y[i] - yd[i]);
    }
    FitSetup setup = modelA("Current Solution Statistics");
    setup.sbml = scaledModelA(c.scale, c.yStart);
    setup.data = scaledModelAData(c.scale, c.yStart);
    FitRun fit(setup);
    ASSERT_TRUE(fit.run()) << CCopasiMessage::getAllMessageText(true);
    EXPECT_NEAR(fit.problem->getSolutionValue(), expected, 1e-6 * expected);
  }
}

TEST(FitObjective, ALargeColumnAmongNormalOnesCounts)
{
  // x = e^(-k1 t) from 1 and z = 1e300 e^(-k2 t) from 1e300: only z tells k2,
  // so a column that lost its weight would leave k2 at its start value.
  const std::string math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
  FitSetup setup = modelA("Levenberg - Marquardt");
  setup.sbml = writeTempFile(
    "xz.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" level=\"3\" version=\"1\"><model id=\"xz\">"
              "<listOfParameters><parameter id=\"k1\" value=\"0.1\" constant=\"true\"/>"
              "<parameter id=\"k2\" value=\"0.1\" constant=\"true\"/><parameter id=\"x\" value=\"1\" constant=\"false\"/>"
              "<parameter id=\"z\" value=\"1e300\" constant=\"false\"/></listOfParameters><listOfRules>"
              "<rateRule variable=\"x\">" + math + "<apply><minus/><apply><times/><ci>k1</ci><ci>x</ci></apply></apply></math>"
              "</rateRule><rateRule variable=\"z\">" + math +
              "<apply><minus/><apply><times/><ci>k2</ci><ci>z</ci></apply></apply></math></rateRule>"
              "</listOfRules></model></sbml>\n");
  std::ostringstream data;
  data.precision(17);
  data << "t\tx\tz\n";
  for (int i = 0; i <= 20; ++i)
  {
    const double time = 0.5 * i;
    // Written at 17 digits, so the data read back as the doubles computed here.
    data << time << "\t" << std::exp(-K1 * time) << "\t" << 1e300 * std::exp(-K2 * time) << "\n";
  }
  setup.data = writeTempFile("xz.txt", data.str());
  // Only x and z are mapped: x fixes k1 and z alone fixes k2.
  setup.dependents = {"x", "z"};
  setup.uintSettings = {{"Iteration Limit", 200}};
  FitRun fit(setup);
  ASSERT_TRUE(fit.run()) << CCopasiMessage::getAllMessageText(true);
  expectRatesWithin(fit.problem->getSolutionVariables(), 1e-4);
}

TEST(FitProgress, AnObjectiveBeyondTheLargestDoubleIsNoValueUnderEveryMethod)
{
  // y starts at -1e300 while its data lie below 1: every weighted difference
  // is finite, the sum of their squares is not, whatever the rates.
  const std::string y0 = "<parameter id=\"y\" name=\"y\" value=\"0\" constant=\"false\"/>";
  // The data lie below 1, so the weights are of order 1. A residual near 1e300 stays finite, but
  // its square overflows.
  const std::string sbml = modelAWith(y0, "<parameter id=\"y\" name=\"y\" value=\"-1e300\" constant=\"false\"/>");
  const std::vector<std::pair<std::string, double>> small = {
    {"Number of Generations", 5}, {"Population Size", 5}, {"Iteration Limit", 10}, {"Swarm Size", 5},
    {"Number of Iterations", 50}, {"Seed", 5}};
  for (int type = 1; CCopasiMethod::SubTypeName[type] != nullptr; ++type)
  {
    const char* method = CCopasiMethod::SubTypeName[type];
    SCOPED_TRACE(method);
    FitSetup setup = modelA(method);
    setup.sbml = sbml;
    setup.uintSettings = small;
    FitRun fit(setup);
    ASSERT_TRUE(fit.run()) << CCopasiMessage::getAllMessageText(true);
    EXPECT_GE(fit.problem->getFunctionEvaluations(), 1u);
    // The overflowing sum is reported as infinite, and the task records the cause in its last
    // failure text.
    EXPECT_TRUE(std::isinf(fit.problem->getSolutionValue()));
    const std::string failure = fit.problem->getLastFailure();
    EXPECT_NE(failure.find("the objective, the sum of the squared weighted differences between the simulation and the "
                           "data, is about "),
              std::string::npos)
      << failure;
    EXPECT_NE(failure.find("beyond the largest finite number"), std::string::npos) << failure;
  }
}
