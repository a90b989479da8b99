/*
 * Checks how an optimisation result is written to XML by OptXmlWriter2::getXML and to standard
 * output by OptResultSet::show. Each test builds an OptResultSet by hand: a list of parameter
 * names, a best run, and optionally profiles, each holding a list of runs. The XML tests inspect
 * the returned element tree directly or print it with TinyXML's default printer and compare text,
 * and they cover six-significant-digit numbers, the text for each status value, and how profile
 * elements nest. The show test captures standard output and compares it line by line.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "OptResultSet.h"
#include "OptXmlWriter2.h"

namespace {

// TiXmlPrinter's default settings indent by four spaces and end each element with a newline, which
// the expected text below relies on.
std::string printTree(TiXmlElement* element) {
  TiXmlPrinter printer;
  element->Accept(&printer);
  return printer.CStr();
}

OptRunResultSet makeRun(OptSolverStatus status, std::vector<double> values, double objective, int evals,
                        std::string message = "") {
  OptRunResultSet run;
  run.status = status;
  run.runValues = std::move(values);
  run.objectiveFunctionValue = objective;
  run.numObjFuncEvals = evals;
  run.statusMessage = std::move(message);
  return run;
}

// Only direct children with that element name are counted; deeper descendants are not.
int countChildren(TiXmlElement* parent, const char* name) {
  int n = 0;
  for (TiXmlElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement(name)) {
    n++;
  }
  return n;
}

}  // namespace

TEST(OptXmlWriter2, TwoParameterResultPrintsAsOneElementPerLine) {
  OptResultSet result;
  result.parameterNameList = {"k1", "k2"};
  result.bestRun = makeRun(OptSolverStatus::normalTermination, {0.5, 12.5}, 0.000123456789, 42);
  // getXML returns a new element; the unique_ptr deletes it when the test ends.
  std::unique_ptr<TiXmlElement> root(OptXmlWriter2::getXML(&result));
  // Parameter names are listed first, then the best run with its attributes in the order shown;
  // 0.000123456789 is written with six significant digits as 0.000123457.
  const std::string expected =
      "<optSolverResultSet>\n"
      "    <parameter name=\"k1\" />\n"
      "    <parameter name=\"k2\" />\n"
      "    <bestOptRunResultSet bestObjectiveFunction=\"0.000123457\" numObjectiveFunctionEvaluations=\"42\" "
      "status=\"normalTermination\">\n"
      "        <parameter name=\"k1\" bestValue=\"0.5\" />\n"
      "        <parameter name=\"k2\" bestValue=\"12.5\" />\n"
      "    </bestOptRunResultSet>\n"
      "</optSolverResultSet>\n";
  EXPECT_EQ(printTree(root.get()), expected);
}

struct NumberCase {
  double value;
  const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.text;
}

class OptXmlWriter2Numbers : public ::testing::TestWithParam<NumberCase> {};

// The same number serves as both objective and parameter value, so both attributes must format it
// the same way.
TEST_P(OptXmlWriter2Numbers, ObjectiveAndValuesUseSixSignificantDigits) {
  OptResultSet result;
  result.parameterNameList = {"p"};
  result.bestRun = makeRun(OptSolverStatus::normalTermination, {GetParam().value}, GetParam().value, 1);
  std::unique_ptr<TiXmlElement> root(OptXmlWriter2::getXML(&result));
  TiXmlElement* best = root->FirstChildElement("bestOptRunResultSet");
  ASSERT_NE(best, nullptr);
  EXPECT_STREQ(best->Attribute("bestObjectiveFunction"), GetParam().text);
  EXPECT_STREQ(best->FirstChildElement("parameter")->Attribute("bestValue"), GetParam().text);
}

// DBL_MAX and 1234567 switch to exponent form, while 0.5 and -3 carry no trailing zeros.
INSTANTIATE_TEST_SUITE_P(Formats, OptXmlWriter2Numbers,
                         ::testing::Values(NumberCase{1.7976931348623157e308, "1.79769e+308"},
                                           NumberCase{1234567.0, "1.23457e+06"}, NumberCase{0.5, "0.5"},
                                           NumberCase{-3.0, "-3"}, NumberCase{1e-5, "1e-05"},
                                           NumberCase{0.000123456789, "0.000123457"}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) {
                           std::string name = "As_";
                           // gtest names allow only letters, digits and underscores: '-' becomes
                           // 'm' and '.' or '+' becomes '_', so "1.79769e+308" gives
                           // As_1_79769e_308.
                           for (char c : std::string(info.param.text)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : (c == '-' ? 'm' : '_');
                           }
                           return name;
                         });

struct StatusCase {
  int value;
  const char* text;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.value << " " << c.text;
}

class OptXmlWriter2Status : public ::testing::TestWithParam<StatusCase> {};

TEST_P(OptXmlWriter2Status, StatusIsWrittenAsItsDocumentText) {
  OptResultSet result;
  // The status is cast from a plain int, so values outside the named cases reach the writer too.
  result.bestRun = makeRun(static_cast<OptSolverStatus>(GetParam().value), {}, 1.0, 0);
  std::unique_ptr<TiXmlElement> root(OptXmlWriter2::getXML(&result));
  EXPECT_STREQ(root->FirstChildElement("bestOptRunResultSet")->Attribute("status"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    AllValues, OptXmlWriter2Status,
    ::testing::Values(StatusCase{-1, "unknown"}, StatusCase{0, "normalTermination"}, StatusCase{1, "nonfeasibleLinear"},
                      StatusCase{2, "nonfeasibleNonlinear"}, StatusCase{3, "noSolutionIterations"},
                      StatusCase{4, "unknown"}, StatusCase{5, "failedConstructingD0"},
                      StatusCase{6, "failedConstructingD1"}, StatusCase{7, "failedInconsistentInput"},
                      StatusCase{8, "failedIteratesStalled"}, StatusCase{9, "failedPenaltyTooLarge"},
                      StatusCase{10, "failed"}, StatusCase{11, "stoppedByUser"}, StatusCase{12, "unknown"},
                      StatusCase{-7, "unknown"}),
    [](const ::testing::TestParamInfo<StatusCase>& info) {
      const int value = info.param.value;
      // A '-' is not allowed in a test name, so -7 becomes Minus7_unknown.
      return (value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value)) + "_" + info.param.text;
    });

TEST(OptXmlWriter2, ResultWithoutProfilesHasNoProfileList) {
  OptResultSet result;
  result.parameterNameList = {"a"};
  result.bestRun = makeRun(OptSolverStatus::stoppedByUser, {2.0}, 3.0, 7);
  std::unique_ptr<TiXmlElement> root(OptXmlWriter2::getXML(&result));
  // With an empty profile list, no profile list element is written at all.
  EXPECT_EQ(root->FirstChildElement("ProfileDistibutionList"), nullptr);
  TiXmlElement* best = root->FirstChildElement("bestOptRunResultSet");
  EXPECT_STREQ(best->Attribute("status"), "stoppedByUser");
  EXPECT_STREQ(best->FirstChildElement("parameter")->Attribute("bestValue"), "2");
}

TEST(OptXmlWriter2, ProfilesNestOneRunElementPerPointAndNameEveryParameter) {
  OptResultSet result;
  result.parameterNameList = {"alpha", "beta"};
  result.bestRun = makeRun(OptSolverStatus::normalTermination, {1.0, 2.0}, 0.25, 10);
  for (int i = 0; i < 2; i++) {
    ProfileDistribution profile;
    profile.fixedIndex = i;
    profile.fixedParameterName = result.parameterNameList[i];
    // 51 points per profile; the objective and evaluation count both equal k, so element order can
    // be checked below.
    for (int k = 0; k < 51; k++) {
      profile.runList.push_back(makeRun(OptSolverStatus::normalTermination, {1.0 + k, 2.0 + k}, k, k));
    }
    result.profileList.push_back(profile);
  }
  std::unique_ptr<TiXmlElement> root(OptXmlWriter2::getXML(&result));

  EXPECT_EQ(countChildren(root.get(), "ProfileDistibutionList"), 1);
  TiXmlElement* list = root->FirstChildElement("ProfileDistibutionList");
  ASSERT_NE(list, nullptr);
  // The list follows the best run.
  EXPECT_EQ(list->PreviousSibling(), root->FirstChildElement("bestOptRunResultSet"));
  EXPECT_EQ(countChildren(list, "ProfileDistibution"), 2);

  const char* names[] = {"alpha", "beta"};
  auto expectNamedParameters = [&](TiXmlElement* parent) {
    int k = 0;
    for (TiXmlElement* p = parent->FirstChildElement("parameter"); p; p = p->NextSiblingElement("parameter")) {
      ASSERT_LT(k, 2);
      EXPECT_STREQ(p->Attribute("name"), names[k]);
      k++;
    }
    EXPECT_EQ(k, 2);
  };
  expectNamedParameters(root.get());
  expectNamedParameters(root->FirstChildElement("bestOptRunResultSet"));

  int i = 0;
  // NextSiblingElement is called without a name, which counts on the list holding only
  // ProfileDistibution elements.
  for (TiXmlElement* d = list->FirstChildElement("ProfileDistibution"); d; d = d->NextSiblingElement()) {
    EXPECT_STREQ(d->Attribute("fixedParameter"), names[i]);
    EXPECT_EQ(countChildren(d, "OptRunResultSet"), 51);
    int k = 0;
    for (TiXmlElement* run = d->FirstChildElement("OptRunResultSet"); run; run = run->NextSiblingElement()) {
      expectNamedParameters(run);
      // The evaluation counts rise 0 to 50 in element order, so the runs are written in the order
      // of runList.
      EXPECT_STREQ(run->Attribute("numObjectiveFunctionEvaluations"), std::to_string(k).c_str());
      k++;
    }
    i++;
  }
}

TEST(OptResultSet, ShowListsBestRunThenEachProfile) {
  OptResultSet result;
  result.parameterNameList = {"a", "b"};
  result.bestRun = makeRun(OptSolverStatus::normalTermination, {1.5, 1234567.0}, 0.5, 9, "done");
  ProfileDistribution profile;
  profile.fixedIndex = 1;
  profile.fixedParameterName = "b";
  profile.runList.push_back(makeRun(OptSolverStatus::failed, {2.0, 3.0}, 4.0, 5, "p"));
  result.profileList.push_back(profile);

  ::testing::internal::CaptureStdout();
  result.show();
  std::string out = ::testing::internal::GetCapturedStdout();
  // The best run's values print first, one "name = value" line each, using the same six-digit
  // format (1234567 gives 1.23457e+06); a dashed line follows, then each profile's index and name
  // and its runs in the same layout; the status is not printed, only the message.
  EXPECT_EQ(out,
            "a = 1.5\n"
            "b = 1.23457e+06\n"
            "objective function value = 0.5\n"
            "num of objective function evaluations = 9\n"
            "status message: done\n"
            "-----------------------------------------\n"
            "fixedIndex = 1\n"
            "fixedParameterName = b\n"
            "a = 2\n"
            "b = 3\n"
            "objective function value = 4\n"
            "num of objective function evaluations = 5\n"
            "status message: p\n");
}

// A default-constructed result has empty names, run values, message and profiles; the writer tests
// above build on this start state.
TEST(OptResultSet, NewResultHasEmptyListsAndMessage) {
  OptResultSet result;
  EXPECT_TRUE(result.parameterNameList.empty());
  EXPECT_TRUE(result.bestRun.runValues.empty());
  EXPECT_TRUE(result.bestRun.statusMessage.empty());
  EXPECT_TRUE(result.profileList.empty());
}
