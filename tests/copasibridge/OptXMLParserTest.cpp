/*
 * Checks how OptXMLParser turns a problem document into an OptInfo: which elements and attributes
 * it reads, how it collects character data, which numbers it accepts and with what message it
 * refuses the rest. parse() runs the parser with standard output captured, since the parser prints
 * one line per variable. refusalOf() runs it with both streams captured and returns the
 * runtime_error text. The parameterised suite feeds one element at a time and checks either the
 * refusal text or, through a per-case extractor, the field that was read.
 */
#include <cmath>
#include <functional>
#include <sstream>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "OptXMLParser.h"

namespace
{
// Pairs what the parser read with what it printed, so one call gives a test both.
struct Parsed
{
  OptInfo info;
  std::string out;
};

// Any exception from parse passes through to the calling test and fails it; tests that expect
// refusals use refusalOf instead.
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
  // An int setting keeps its fraction here, because the value is stored as a double.
  EXPECT_DOUBLE_EQ(p.info.methodParameters[0].value, 2.9);
  EXPECT_EQ(p.info.methodParameters[0].dataType, "int");
  EXPECT_EQ(p.info.methodParameters[1].dataType, "float");
  ASSERT_EQ(p.info.parameters.size(), 2u);
  EXPECT_EQ(p.info.parameters[0].name, "k1");
  // Bounds stay as text, so 'Infinity' and '-Infinity' pass through unconverted. init is parsed,
  // so '2.5e-1' becomes 0.25.
  EXPECT_EQ(p.info.parameters[0].low, "0.001");
  EXPECT_EQ(p.info.parameters[0].high, "Infinity");
  EXPECT_DOUBLE_EQ(p.info.parameters[0].init, 0.1);
  EXPECT_EQ(p.info.parameters[1].low, "-Infinity");
  EXPECT_DOUBLE_EQ(p.info.parameters[1].init, 0.25);
  EXPECT_EQ(p.info.parameters[1].scale, "2");
  // Type 0 marks the independent variable and 1 a dependent one, with one line per variable
  // element in document order.
  EXPECT_EQ(p.out, "name=t,type=0\nname=x,type=1\nname=y,type=1\n");
}

TEST(OptXMLParser, VariablesWithoutDependentTypeReplaceTheIndependentName)
{
  // Only the exact type 'dependent' appends a name. A missing type or 'Dependent' counts as
  // independent and overwrites the name, so 'v', the last of them, wins. A dependent variable
  // without a name still appends an empty string.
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
  // Expat may hand text over in several pieces, and the field keeps one of them. A trailing
  // newline does not replace the path, but indentation before the end tag does. The entity
  // reference splits the text so only 'b.xml' is left, and blanks are never trimmed.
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

TEST(OptXMLParser, NumbersKeepTheirDefaultsWhenMissing)
{
  Parsed p = parse("<a>\n<parameter name=\"k\"/>\n<ExperimentalDataFile>/d.txt</ExperimentalDataFile>\n"
                   "<NumberOfOptimizationRuns></NumberOfOptimizationRuns>\n"
                   "<CopasiOptimizationParameter name=\"Seed\"/>\n</a>\n");
  // An empty run count leaves numRuns at 1 rather than being refused. A missing LastRow leaves
  // INT32_MAX, and missing init, value and method name leave 0, 0 and an empty name.
  EXPECT_EQ(p.info.numRuns, 1);
  EXPECT_EQ(p.info.lastRow, INT32_MAX);
  EXPECT_DOUBLE_EQ(p.info.parameters.at(0).init, 0.0);
  EXPECT_DOUBLE_EQ(p.info.methodParameters.at(0).value, 0.0);
  EXPECT_EQ(p.info.methodName, "");
}

namespace
{
/// The refusal parse throws for document ("" when it reads), and the problem read. What the
/// parser prints on standard error must be `printed`: nothing, unless the XML itself is malformed.
std::string refusalOf(const std::string& document, OptInfo* info = nullptr, const std::string& printed = "")
{
  OptXMLParser parser;
  std::istringstream in(document);
  // Both streams are captured: standard output only to keep it quiet, standard error to compare
  // against printed.
  testing::internal::CaptureStdout();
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
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), printed);
  // info is copied even after a refusal, holding whatever was read before it.
  if (info != nullptr)
  {
    *info = parser.getOptInfo();
  }
  return thrown;
}

// One case of the parameterised suite: field pulls the number out of OptInfo, and value is
// compared only when refusal is empty.
struct NumberCase
{
  const char* label;
  std::string element;   // one element of the document
  std::string refusal;   // empty: read
  std::function<double(const OptInfo&)> field;
  double value;
};

// Lets gtest show a failing case by its label instead of a byte dump of the struct.
void PrintTo(const NumberCase& c, std::ostream* os)
{
  *os << c.label;
}

class EveryNumberOfTheDocument : public ::testing::TestWithParam<NumberCase>
{
};

// Each extractor widens its field to double, so one comparison serves int and double fields.
// setting uses at(0), which throws when no setting was read, but it is called only for accepted
// cases.
double runs(const OptInfo& i) { return i.numRuns; }
double lastRow(const OptInfo& i) { return i.lastRow; }
double setting(const OptInfo& i) { return i.methodParameters.at(0).value; }

std::string runsText(const std::string& text)
{
  return "<NumberOfOptimizationRuns>" + text + "</NumberOfOptimizationRuns>";
}

// LastRow is an attribute, so its refusal names both the element and the attribute, as in
// 'ExperimentalDataFile: LastRow="-5"'.
std::string lastRowOf(const std::string& text)
{
  return "<ExperimentalDataFile LastRow=\"" + text + "\">d.txt</ExperimentalDataFile>";
}

std::string settingOf(const std::string& name, const std::string& value, const std::string& type)
{
  return "<CopasiOptimizationParameter name=\"" + name + "\" value=\"" + value + "\" dataType=\"" + type + "\"/>";
}
}

TEST_P(EveryNumberOfTheDocument, IsWholeFiniteAndOfItsKindOrNamedInTheRefusal)
{
  const NumberCase& c = GetParam();
  OptInfo info;
  // The element is wrapped in a root element so the document is well formed.
  const std::string thrown = refusalOf("<optProblemDescription>\n" + c.element + "\n</optProblemDescription>\n", &info);
  EXPECT_EQ(thrown, c.refusal);
  if (c.refusal.empty())
  {
    EXPECT_EQ(c.field(info), c.value);
  }
}

// Runs and LastRow take whole numbers from 0 to 2147483647, with surrounding blanks allowed and '
// 3.0 ' read as 3; trailing text, hex and fractions are refused. Int settings take 0 to 4294967295
// and keep fractions; other settings take any finite decimal. NaN and Infinity are 'not a number',
// and 1e999 is 'not a finite number'. The final lambda names each test after its label, so labels
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
  Fields, EveryNumberOfTheDocument,
  ::testing::Values(
    // The run count: a whole number from 0 to 2147483647.
    NumberCase{"runs_3", runsText("3"), "", runs, 3},
    NumberCase{"runs_3_point_0", runsText(" 3.0 "), "", runs, 3},
    NumberCase{"runs_0", runsText("0"), "", runs, 0},
    NumberCase{"runs_many", runsText("many"), "NumberOfOptimizationRuns: \"many\" is not a number.", runs, 0},
    NumberCase{"runs_fraction", runsText("4.7"), "NumberOfOptimizationRuns: \"4.7\" is not a whole number.", runs, 0},
    NumberCase{"runs_negative", runsText("-1"),
               "NumberOfOptimizationRuns: \"-1\" is out of range (0 to 2147483647).", runs, 0},
    NumberCase{"runs_past_int", runsText("2147483648"),
               "NumberOfOptimizationRuns: \"2147483648\" is out of range (0 to 2147483647).", runs, 0},
    NumberCase{"runs_prefix", runsText("12rows"), "NumberOfOptimizationRuns: \"12rows\" is not a number.", runs, 0},
    // LastRow: the same kind.
    NumberCase{"last_row_22", lastRowOf("22"), "", lastRow, 22},
    NumberCase{"last_row_prefix", lastRowOf(" 12rows"),
               "ExperimentalDataFile: LastRow=\" 12rows\" is not a number.", lastRow, 0},
    NumberCase{"last_row_negative", lastRowOf("-5"),
               "ExperimentalDataFile: LastRow=\"-5\" is out of range (0 to 2147483647).", lastRow, 0},
    NumberCase{"last_row_hex", lastRowOf("0x10"), "ExperimentalDataFile: LastRow=\"0x10\" is not a number.",
               lastRow, 0},
    // "int" settings: 0 to 4294967295, the fraction dropped later by the driver.
    NumberCase{"int_200", settingOf("Iteration Limit", "200", "int"), "", setting, 200},
    NumberCase{"int_2_9", settingOf("Iteration Limit", "2.9", "int"), "", setting, 2.9},
    NumberCase{"int_largest", settingOf("Seed", "4294967295", "int"), "", setting, 4294967295.0},
    NumberCase{"int_abc", settingOf("Iteration Limit", "abc", "int"),
               "Method setting 'Iteration Limit': value=\"abc\" is not a number.", setting, 0},
    NumberCase{"int_negative", settingOf("Iteration Limit", "-5", "int"),
               "Method setting 'Iteration Limit': value=\"-5\" is out of range (0 to 4294967295).", setting, 0},
    NumberCase{"int_decimal_comma", settingOf("Iteration Limit", "1,5", "int"),
               "Method setting 'Iteration Limit': value=\"1,5\" is not a number.", setting, 0},
    NumberCase{"int_trailing_text", settingOf("Iteration Limit", "2.5e3x", "int"),
               "Method setting 'Iteration Limit': value=\"2.5e3x\" is not a number.", setting, 0},
    NumberCase{"int_past_32_bits", settingOf("Population Size", "9223372036854775808", "int"),
               "Method setting 'Population Size': value=\"9223372036854775808\" is out of range (0 to 4294967295).",
               setting, 0},
    NumberCase{"int_2_pow_32", settingOf("Seed", "4294967296", "int"),
               "Method setting 'Seed': value=\"4294967296\" is out of range (0 to 4294967295).", setting, 0},
    NumberCase{"int_empty", settingOf("Seed", "", "int"), "Method setting 'Seed': value=\"\" is not a number.",
               setting, 0},
    // Other settings: any finite number.
    NumberCase{"float_exponent", settingOf("Tolerance", "1e-6", "float"), "", setting, 1e-6},
    NumberCase{"float_negative", settingOf("Tolerance", "-2.5", "float"), "", setting, -2.5},
    NumberCase{"float_true", settingOf("Tolerance", "true", "float"),
               "Method setting 'Tolerance': value=\"true\" is not a number.", setting, 0},
    NumberCase{"float_nan", settingOf("Tolerance", "NaN", "float"),
               "Method setting 'Tolerance': value=\"NaN\" is not a number.", setting, 0},
    NumberCase{"float_infinity", settingOf("Tolerance", "Infinity", "float"),
               "Method setting 'Tolerance': value=\"Infinity\" is not a number.", setting, 0},
    NumberCase{"float_overflow", settingOf("Tolerance", "1e999", "float"),
               "Method setting 'Tolerance': value=\"1e999\" is not a finite number.", setting, 0},
    NumberCase{"float_hex", settingOf("Scale", "0x1p3", "float"),
               "Method setting 'Scale': value=\"0x1p3\" is not a number.", setting, 0}),
  [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.label); });

TEST(OptXMLParser, NamesThatMustBeUniqueAre)
{
  // Parameter names must be unique, and the refusal names the repeated one.
  EXPECT_EQ(refusalOf("<a>\n<parameter name=\"b\" init=\"1\"/>\n<parameter name=\"b\" init=\"2\"/>\n</a>\n"),
            "Parameter 'b' is given twice.");
  // A dependent name given again maps another column to the same quantity.
  EXPECT_EQ(refusalOf("<a>\n<variable name=\"x\" type=\"dependent\"/>\n<variable name=\"x\" type=\"dependent\"/>\n"
                      "</a>\n"),
            "");
  // The independent name may be given again (the last one counts), and a
  // setting again (the driver replaces the earlier one).
  OptInfo info;
  EXPECT_EQ(refusalOf("<a>\n<variable name=\"t\"/>\n<variable name=\"t\"/>\n" + settingOf("Seed", "1", "int") +
                        settingOf("Seed", "2", "int") + "\n</a>\n",
                      &info),
            "");
  // Both Seed settings stay in the list in document order; the parser does not merge them.
  EXPECT_EQ(info.methodParameters.size(), 2u);
}

// The reader streams: elements it passes over may nest as deeply as the
// document makes them, and what it reacts to counts wherever it stands.
TEST(OptXMLParser, NestingIsReadAsDeepAsTheDocumentGoes)
{
  // Builds levels opening <e> tags followed by as many closing ones.
  auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<e>";
    for (int i = 0; i < levels; ++i) text += "</e>";
    return text + "\n";
  };
  EXPECT_EQ(refusalOf(nested(1000)), "");
  // A depth of 100000 must still read without a refusal or a crash.
  EXPECT_EQ(refusalOf(nested(100000)), "");
  OptInfo info;
  // Each '<e>' is 3 characters, so the first 15000 characters of nested(5000) are exactly its 5000
  // opening tags. The parameter therefore lands at depth 5002 inside <a>, after 50000 leading
  // blanks, which XML allows before the root, and it must still be read.
  EXPECT_EQ(refusalOf(std::string(50000, ' ') + "<a>" + nested(5000).substr(0, 15000) +
                        "<parameter name=\"deep\" init=\"1\"/>" + nested(5000).substr(15000) + "</a>\n",
                      &info),
            "");
  ASSERT_EQ(info.parameters.size(), 1u);
  EXPECT_EQ(info.parameters[0].name, "deep");
}

TEST(OptXMLParser, ParametersCountAnywhereAndACutOffDocumentIsAccepted)
{
  // The parameter inside <other> counts like the one at the top. The document never closes its
  // root, yet parse does not throw. Of the two method elements, the later name is kept.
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
    EXPECT_EQ(refusalOf(c.document, nullptr, c.message + "\n"), c.message);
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
  // The whole init text must be a decimal number. Surrounding blanks are allowed; trailing text,
  // commas, hex, NaN and an empty value are not. Overflow is 'not a finite number', and '-.5e+1'
  // reads as -5.
  const Case cases[] = {
    {"0.25", "", 0.25},
    {" 2e-3 ", "", 2e-3},
    {"abc", "Parameter 'k1': init=\"abc\" is not a number.", 0},
    {"", "Parameter 'k1': init=\"\" is not a number.", 0},
    {"0.1abc", "Parameter 'k1': init=\"0.1abc\" is not a number.", 0},
    {"NaN", "Parameter 'k1': init=\"NaN\" is not a number.", 0},
    {"1e999", "Parameter 'k1': init=\"1e999\" is not a finite number.", 0},
    {"1,5", "Parameter 'k1': init=\"1,5\" is not a number.", 0},
    {"0x10", "Parameter 'k1': init=\"0x10\" is not a number.", 0},
    {"-.5e+1", "", -5},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE("init=" + c.init);
    // The second parameter follows so that the size check shows reading went on past an accepted
    // k1.
    const std::string document = "<optProblemDescription>\n<parameter name=\"k1\" low=\"0\" high=\"1\" init=\"" +
                                 c.init + "\"/>\n<parameter name=\"k2\" init=\"1\"/>\n</optProblemDescription>\n";
    OptInfo info;
    EXPECT_EQ(refusalOf(document, &info), c.refusal);
    if (c.refusal.empty())
    {
      ASSERT_EQ(info.parameters.size(), 2u);
      EXPECT_DOUBLE_EQ(info.parameters[0].init, c.value);
    }
  }
}
