#include <cmath>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "OptXMLParser.h"

namespace
{
struct Parsed
{
  OptInfo info;
  std::string out;
};

Parsed parse(const std::string& document)
{
  testing::internal::CaptureStdout();
  OptXMLParser parser;
  std::istringstream in(document);
  parser.parse(in);
  Parsed result{parser.getOptInfo(), testing::internal::GetCapturedStdout()};
  return result;
}
}

TEST(OptXMLParser, ReadsTheEstimationFieldsOfAFullDocument)
{
  Parsed p = parse(
    "<optProblemDescription>\n"
    "<parameterDescription>\n"
    "<parameter name=\"k1\" low=\"0.001\" high=\"Infinity\" init=\"0.1\" scale=\"1\"/>\n"
    "<parameter name=\"k2\" low=\"-Infinity\" high=\"10\" init=\"2.5e-1\" scale=\"2\"/>\n"
    "</parameterDescription>\n"
    "<SimpleReferenceData>\n"
    "<variable name=\"t\" type=\"independent\"/>\n"
    "<variable name=\"x\" type=\"dependent\"/>\n"
    "<variable name=\"y\" type=\"dependent\"/>\n"
    "</SimpleReferenceData>\n"
    "<MathModelSbmlFile>/data/model.xml</MathModelSbmlFile>\n"
    "<ExperimentalDataFile LastRow=\"22\">/data/exp.txt</ExperimentalDataFile>\n"
    "<NumberOfOptimizationRuns>3</NumberOfOptimizationRuns>\n"
    "<CopasiOptimizationMethod name=\"Levenberg - Marquardt\">\n"
    "<CopasiOptimizationParameter name=\"Iteration Limit\" value=\"2.9\" dataType=\"int\"/>\n"
    "<CopasiOptimizationParameter name=\"Tolerance\" value=\"1e-6\" dataType=\"float\"/>\n"
    "</CopasiOptimizationMethod>\n"
    "</optProblemDescription>\n");
  EXPECT_EQ(p.info.sbmlFile, "/data/model.xml");
  EXPECT_EQ(p.info.dataFile, "/data/exp.txt");
  EXPECT_EQ(p.info.lastRow, 22);
  EXPECT_EQ(p.info.numRuns, 3);
  EXPECT_EQ(p.info.independentVariable, "t");
  EXPECT_EQ(p.info.dependentVariables, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(p.info.methodName, "Levenberg - Marquardt");
  ASSERT_EQ(p.info.methodParameters.size(), 2u);
  EXPECT_EQ(p.info.methodParameters[0].name, "Iteration Limit");
  EXPECT_DOUBLE_EQ(p.info.methodParameters[0].value, 2.9);
  EXPECT_EQ(p.info.methodParameters[0].dataType, "int");
  EXPECT_EQ(p.info.methodParameters[1].dataType, "float");
  ASSERT_EQ(p.info.parameters.size(), 2u);
  EXPECT_EQ(p.info.parameters[0].name, "k1");
  EXPECT_EQ(p.info.parameters[0].low, "0.001");
  EXPECT_EQ(p.info.parameters[0].high, "Infinity");
  EXPECT_DOUBLE_EQ(p.info.parameters[0].init, 0.1);
  EXPECT_EQ(p.info.parameters[1].low, "-Infinity");
  EXPECT_DOUBLE_EQ(p.info.parameters[1].init, 0.25);
  EXPECT_EQ(p.info.parameters[1].scale, "2");
  EXPECT_EQ(p.out, "name=t,type=0\nname=x,type=1\nname=y,type=1\n");
}

TEST(OptXMLParser, VariablesWithoutDependentTypeReplaceTheIndependentName)
{
  Parsed p = parse("<a>\n<variable name=\"t\" type=\"independent\"/>\n<variable name=\"u\"/>\n"
                   "<variable name=\"v\" type=\"Dependent\"/>\n<variable type=\"dependent\"/>\n</a>\n");
  EXPECT_EQ(p.info.independentVariable, "v");
  EXPECT_EQ(p.info.dependentVariables, (std::vector<std::string>{""}));
  EXPECT_EQ(p.out, "name=t,type=0\nname=u,type=0\nname=v,type=0\nname=,type=1\n");
}

TEST(OptXMLParser, TextIsTheLastPieceExpatDelivers)
{
  struct Case
  {
    const char* label;
    std::string document;
    std::string expected;
  };
  const Case cases[] = {
    {"one line", "<a>\n<MathModelSbmlFile>/p/m.xml</MathModelSbmlFile>\n</a>\n", "/p/m.xml"},
    {"path on its own line", "<a>\n<MathModelSbmlFile>\n   /p/m.xml\n</MathModelSbmlFile>\n</a>\n", "   /p/m.xml"},
    {"indented end tag", "<a>\n<MathModelSbmlFile>\n   /p/m.xml\n  </MathModelSbmlFile>\n</a>\n", "  "},
    {"entity reference", "<a>\n<MathModelSbmlFile>/p/a&amp;b.xml</MathModelSbmlFile>\n</a>\n", "b.xml"},
    {"blanks kept", "<a><MathModelSbmlFile> /p/m.xml </MathModelSbmlFile></a>\n", " /p/m.xml "},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(parse(c.document).info.sbmlFile, c.expected) << c.label;
  }
}

TEST(OptXMLParser, NumbersKeepTheirDefaultsWhenMissingOrUnreadable)
{
  Parsed p = parse("<a>\n<parameter name=\"k\"/>\n<ExperimentalDataFile>/d.txt</ExperimentalDataFile>\n"
                   "<NumberOfOptimizationRuns>many</NumberOfOptimizationRuns>\n"
                   "<CopasiOptimizationParameter name=\"Seed\"/>\n</a>\n");
  EXPECT_EQ(p.info.numRuns, 1);
  EXPECT_EQ(p.info.lastRow, INT32_MAX);
  EXPECT_DOUBLE_EQ(p.info.parameters.at(0).init, 0.0);
  EXPECT_DOUBLE_EQ(p.info.methodParameters.at(0).value, 0.0);
  EXPECT_EQ(p.info.methodName, "");

  Parsed prefix = parse("<a><ExperimentalDataFile LastRow=\" 12rows\">f</ExperimentalDataFile>"
                        "<NumberOfOptimizationRuns>4.7</NumberOfOptimizationRuns></a>\n");
  EXPECT_EQ(prefix.info.lastRow, 12);
  EXPECT_EQ(prefix.info.numRuns, 4);
}

TEST(OptXMLParser, ParametersCountAnywhereAndACutOffDocumentIsAccepted)
{
  Parsed p = parse("<optProblemDescription>\n<other><parameter name=\"deep\" init=\"1\"/></other>\n"
                   "<parameter name=\"top\" init=\"2\"/>\n<CopasiOptimizationMethod name=\"Praxis\"/>\n"
                   "<CopasiOptimizationMethod name=\"Nelder - Mead\"/>\n");
  ASSERT_EQ(p.info.parameters.size(), 2u);
  EXPECT_EQ(p.info.parameters[0].name, "deep");
  EXPECT_EQ(p.info.parameters[1].name, "top");
  EXPECT_EQ(p.info.methodName, "Nelder - Mead");
}

TEST(OptXMLParser, MalformedXmlPrintsTheLineAndThrowsTheSameText)
{
  struct Case
  {
    std::string document;
    std::string message;
  };
  const Case cases[] = {
    {"<a>\n\n<b></c>\n</a>\n", "Parse error at line 3:\nmismatched tag"},
    {"<a x=\"1>\n</a>\n", "Parse error at line 2:\nnot well-formed (invalid token)"},
    {"<a></a>\n<b/>\n", "Parse error at line 2:\njunk after document element"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.document);
    OptXMLParser parser;
    std::istringstream in(c.document);
    testing::internal::CaptureStderr();
    std::string thrown;
    try
    {
      parser.parse(in);
    }
    catch (const std::runtime_error& e)
    {
      thrown = e.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message + "\n");
    EXPECT_EQ(thrown, c.message);
  }
}

TEST(OptXMLParser, StartValuesMustBeWholeFiniteNumbers)
{
  struct Case
  {
    std::string init;
    std::string refusal;   // empty: accepted
    double value;
  };
  const Case cases[] = {
    {"0.25", "", 0.25},
    {" 2e-3 ", "", 2e-3},
    {"abc", "Parameter 'k1': init=\"abc\" is not a number.", 0},
    {"", "Parameter 'k1': init=\"\" is not a number.", 0},
    {"0.1abc", "Parameter 'k1': init=\"0.1abc\" is not a number.", 0},
    {"NaN", "Parameter 'k1': init=\"NaN\" is not a number.", 0},
    {"1e999", "Parameter 'k1': init=\"1e999\" is not a number.", 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("init=" + c.init);
    const std::string document = "<optProblemDescription>\n<parameter name=\"k1\" low=\"0\" high=\"1\" init=\"" +
                                 c.init + "\"/>\n<parameter name=\"k2\" init=\"1\"/>\n</optProblemDescription>\n";
    OptXMLParser parser;
    std::istringstream in(document);
    testing::internal::CaptureStderr();
    std::string thrown;
    try
    {
      parser.parse(in);
    }
    catch (const std::runtime_error& e)
    {
      thrown = e.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(thrown, c.refusal);
    if (c.refusal.empty())
    {
      ASSERT_EQ(parser.getOptInfo().parameters.size(), 2u);
      EXPECT_DOUBLE_EQ(parser.getOptInfo().parameters[0].init, c.value);
    }
  }
}
