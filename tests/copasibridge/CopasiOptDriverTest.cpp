/*
 * Drives CopasiOptDriver::run end to end on generated problem documents. It checks the result
 * text, what the run prints and the message of each refusal, then exercises the driver's lookup
 * helpers and the KorvelCallback handle rules directly. document() builds the problem XML around
 * the modelA fixtures. runDriver() runs that XML with standard output captured, so each test sees
 * both the returned result and the printed text. When the driver throws, runDriver tears down the
 * COPASI root container before rethrowing.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "CCopasiMessage.h"
#include "CCopasiRootContainer.h"
#include "CModel.h"
#include "CopasiOptDriver.h"
#include "KorvelCallback.h"

namespace
{
// Joins a fixture name onto FIT_DATA_DIR, a folder path defined at build time.
std::string fixture(const std::string& name)
{
  return std::string(FIT_DATA_DIR) + "/" + name;
}

// By default it fits k1 and k2, each bounded to 0.001..10 and starting at 0.1, against modelA.
// LastRow is always 22. The settings text is inserted verbatim, so it must already be complete
// CopasiOptimizationParameter elements, each ending in a newline.
std::string document(const std::string& method, const std::string& settings, int runs,
                     const std::string& sbml = fixture("modelA.xml"), const std::string& data = fixture("modelA.txt"),
                     const std::string& parameters =
                       "<parameter name=\"k1\" low=\"0.001\" high=\"10\" init=\"0.1\" scale=\"1\"/>\n"
                       "<parameter name=\"k2\" low=\"0.001\" high=\"10\" init=\"0.1\" scale=\"1\"/>\n")
{
  return "<optProblemDescription>\n<parameterDescription>\n" + parameters +
         "</parameterDescription>\n<SimpleReferenceData>\n<variable name=\"t\" type=\"independent\"/>\n"
         "<variable name=\"x\" type=\"dependent\"/>\n<variable name=\"y\" type=\"dependent\"/>\n"
         "</SimpleReferenceData>\n<MathModelSbmlFile>" + sbml + "</MathModelSbmlFile>\n"
         "<ExperimentalDataFile LastRow=\"22\">" + data + "</ExperimentalDataFile>\n"
         "<NumberOfOptimizationRuns>" + std::to_string(runs) + "</NumberOfOptimizationRuns>\n"
         "<CopasiOptimizationMethod name=\"" + method + "\">\n" + settings +
         "</CopasiOptimizationMethod>\n</optProblemDescription>\n";
}

std::string runDriver(const std::string& problem, std::string& printed)
{
  std::string result;
  // The parser prints one line per reference variable; capturing keeps that out of the log and
  // lets tests compare it.
  testing::internal::CaptureStdout();
  try
  {
    CopasiOptDriver::run(problem, result, nullptr);
  }
  catch (...)
  {
    // The capture must be ended before rethrowing, because gtest allows only one stdout capturer
    // at a time and the next test's capture would abort. Destroying the root container lets the
    // next run start from a fresh one.
    printed = testing::internal::GetCapturedStdout();
    CCopasiRootContainer::destroy();
    throw;
  }
  printed = testing::internal::GetCapturedStdout();
  return result;
}
}

TEST(CopasiOptDriver, ResultDocumentHasTheWriterLayoutAndTheFittedValues)
{
  std::string printed;
  std::string result = runDriver(
    document("Levenberg - Marquardt",
             "<CopasiOptimizationParameter name=\"Iteration Limit\" value=\"200\" dataType=\"int\"/>\n", 1),
    printed);
  // The whole result must match. The parameter names come first, listed bare, then the best run
  // with captures for the objective, the evaluation count and the fitted k1 and k2, in that order.
  std::regex layout(
    "<optSolverResultSet>\n"
    "    <parameter name=\"k1\" />\n"
    "    <parameter name=\"k2\" />\n"
    "    <bestOptRunResultSet bestObjectiveFunction=\"([^\"]+)\" numObjectiveFunctionEvaluations=\"([0-9]+)\" "
    "status=\"unknown\">\n"
    "        <parameter name=\"k1\" bestValue=\"([^\"]+)\" />\n"
    "        <parameter name=\"k2\" bestValue=\"([^\"]+)\" />\n"
    "    </bestOptRunResultSet>\n"
    "</optSolverResultSet>\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(result, m, layout)) << result;
  // m[1] to m[4] follow the capture groups in order: objective, evaluations, k1, k2.
  EXPECT_LT(std::stod(m[1]), 1e-10);
  EXPECT_GT(std::stoi(m[2]), 2);
  EXPECT_NEAR(std::stod(m[3]), 0.5, 1e-5);
  EXPECT_NEAR(std::stod(m[4]), 0.2, 1e-5);
  // Standard output holds the parser's variable lines (type 0 for the independent variable, 1 for
  // dependent ones), then the result document and one more newline.
  EXPECT_EQ(printed, "name=t,type=0\nname=x,type=1\nname=y,type=1\n" + result + "\n");
}

TEST(CopasiOptDriver, ConversionFactorsScaleWhatAReactionChanges)
{
  // The data follow the closed form in the model's comment, with k1 = 0.5.
  const std::string folder = COPASIBRIDGE_DATA_DIR;
  std::string printed;
  std::string result = runDriver(
    document("Levenberg - Marquardt",
             "<CopasiOptimizationParameter name=\"Iteration Limit\" value=\"200\" dataType=\"int\"/>\n", 1,
             folder + "/conversion_factors.xml", folder + "/conversion_factors.txt",
             "<parameter name=\"k1\" low=\"0.001\" high=\"10\" init=\"0.1\" scale=\"1\"/>\n"),
    printed);
  std::smatch m;
  // In ECMAScript regexes [^] matches any character, newlines included, so the search spans from
  // the objective attribute to the k1 line wherever it stands.
  ASSERT_TRUE(std::regex_search(result, m, std::regex("bestObjectiveFunction=\"([^\"]+)\"[^]*"
                                                      "<parameter name=\"k1\" bestValue=\"([^\"]+)\"")))
    << result;
  EXPECT_LT(std::stod(m[1]), 1e-10);
  EXPECT_NEAR(std::stod(m[2]), 0.5, 1e-5);
}

TEST(CopasiOptDriver, NoRunGivesAnEmptyBestRun)
{
  std::string printed;
  // With zero runs the header lists no parameters, and the best run is a self-closing element
  // reporting zeros.
  std::string result = runDriver(document("Praxis", "", 0), printed);
  EXPECT_EQ(result,
            "<optSolverResultSet>\n"
            "    <bestOptRunResultSet bestObjectiveFunction=\"0\" numObjectiveFunctionEvaluations=\"0\" "
            "status=\"unknown\" />\n"
            "</optSolverResultSet>\n");
}

TEST(CopasiOptDriver, CurrentSolutionStatisticsReportsTheStartPoint)
{
  std::string printed;
  // Two runs are asked for, yet one evaluation is reported and k1 keeps its start value 0.1, as
  // the test's name says.
  std::string result = runDriver(document("Current Solution Statistics", "", 2), printed);
  EXPECT_NE(result.find("numObjectiveFunctionEvaluations=\"1\""), std::string::npos) << result;
  EXPECT_NE(result.find("<parameter name=\"k1\" bestValue=\"0.1\" />"), std::string::npos) << result;
}

TEST(CopasiOptDriver, FailuresNameTheirCause)
{
  struct Case
  {
    const char* label;
    std::string problem;
    std::string expected;
  };
  const std::string noSuchParameter =
    "<parameter name=\"k9\" low=\"0\" high=\"1\" init=\"0.5\" scale=\"1\"/>\n";
  // The process id keeps file names apart when several test processes share /tmp.
  std::string badTime = std::string("/tmp/copasibridge_badtime_") + std::to_string(::getpid()) + ".txt";
  // The header counts as row 1, so the 'soon' time cell is row 3, column 1, as the expected
  // message says.
  std::ofstream(badTime) << "t\tx\ty\n0\t1\t0\nsoon\t1\t1\n";
  std::string badCell = std::string("/tmp/copasibridge_badcell_") + std::to_string(::getpid()) + ".txt";
  // '0.37abc' begins like a number; the case demands that the whole cell be refused, naming row 4,
  // column 2.
  std::ofstream(badCell) << "t\tx\ty\n0\t1\t0\n1\t0.6\t0.35\n2\t0.37abc\t0.5\n";
  const std::string badStart = "<parameter name=\"k1\" low=\"0\" high=\"1\" init=\"abc\" scale=\"1\"/>\n";
  const Case cases[] = {
    {"missing model", document("Praxis", "", 1, "/nonexistent/korvel/m.xml"), "/nonexistent/korvel/m.xml"},
    {"missing data", document("Praxis", "", 1, fixture("modelA.xml"), "/nonexistent/korvel/d.txt"),
     "cannot be opened"},
    {"unknown parameter",
     document("Praxis", "", 1, fixture("modelA.xml"), fixture("modelA.txt"), noSuchParameter),
     "Parameter 'k9' is not a global quantity"},
    {"non-numeric time", document("Praxis", "", 1, fixture("modelA.xml"), badTime),
     "row 3, column 1: 'soon' is not a number"},
    {"a value cell that begins with a number", document("Praxis", "", 1, fixture("modelA.xml"), badCell),
     "row 4, column 2: '0.37abc' is not a number"},
    {"start value that is no number", document("Praxis", "", 1, fixture("modelA.xml"), fixture("modelA.txt"), badStart),
     "Parameter 'k1': init=\"abc\" is not a number."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    std::string printed;
    std::string text;
    // Each case must throw. The driver may raise a COPASI exception, whose text comes from its
    // message, or a standard exception.
    try
    {
      runDriver(c.problem, printed);
      ADD_FAILURE() << "no failure";
    }
    catch (const CCopasiException& e)
    {
      text = e.getMessage().getText();
    }
    catch (const std::exception& e)
    {
      text = e.what();
    }
    // A case that did not throw leaves text empty, so this check fails as well.
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
  std::remove(badTime.c_str());
  std::remove(badCell.c_str());
}

TEST(CopasiOptDriver, NameToTypeEnumFindsExactNamesOnly)
{
  // The list is null-terminated; its indexes 0 to 2 are the values the lookup returns.
  const char* names[] = {"zero", "one", "two", nullptr};
  struct Case
  {
    std::string name;
    int expected;
  };
  // 7 is the fallback value. Matching is exact, so a different case, a trailing blank, an empty
  // name or an unlisted name all return it.
  const Case cases[] = {{"one", 1}, {"two", 2}, {"zero", 0}, {"One", 7}, {"", 7}, {"three", 7}, {"one ", 7}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(CopasiOptDriver::nameToTypeEnum(c.name, names, 7), c.expected) << c.name;
  }
}

TEST(CopasiOptDriver, LookupsFindQuantitiesSpeciesAndLocalParameters)
{
  // These lookups need a root container and model of their own, set up here and destroyed at the
  // end.
  CCopasiRootContainer::init(0, nullptr, false);
  CCopasiDataModel* dataModel = CCopasiRootContainer::addDatamodel();
  dataModel->importSBML(fixture("modelC.xml"), nullptr, true);
  CModel* model = dataModel->getModel();
  EXPECT_EQ(CopasiOptDriver::getModelValue(model, "k0")->getObjectName(), "k0");
  EXPECT_EQ(CopasiOptDriver::getModelValue(model, "nosuch"), nullptr);
  // The reaction and species lookups print names as they search; the exact text expected below
  // pins that output down.
  testing::internal::CaptureStdout();
  const CCopasiObject* local = CopasiOptDriver::getReactionParameter(model, "loss", "k");
  CMetab* species = CopasiOptDriver::getModelMetabolite(model, "S");
  CMetab* none = CopasiOptDriver::getModelMetabolite(model, "Z");
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->getObjectName(), "k");
  ASSERT_NE(species, nullptr);
  EXPECT_EQ(species->getObjectName(), "S");
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(printed, "loss\ninflow\nS\nS\nN\n");
  CCopasiRootContainer::destroy();
}

TEST(KorvelCallback, WithoutCallbacksItNeverStopsAndRejectsBadHandles)
{
  // With no callback object, progress on a live handle reports true. Unknown handles and finished
  // ones report false, and finishing twice fails.
  KorvelCallback callback(nullptr);
  double best = 1.0;
  unsigned count = 0, end = 9;
  size_t hBest = callback.addItem("Best Value", best);
  size_t hGen = callback.addItem("Current Generation", count, &end);
  EXPECT_TRUE(callback.progressItem(hBest));
  EXPECT_TRUE(callback.progressItem(hGen));
  EXPECT_FALSE(callback.progressItem(5));
  EXPECT_TRUE(callback.finishItem(hBest));
  EXPECT_FALSE(callback.progressItem(hBest));   // a finished item is gone
  EXPECT_FALSE(callback.finishItem(hBest));
  EXPECT_TRUE(callback.finishItem(hGen));
}
