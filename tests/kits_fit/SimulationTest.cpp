/*
 * Checks the SBML import and the time-course simulator together, and the limits the importer
 * enforces. A model is read with SbmlImporter::importFile into a CModel, its OdeModel supplies
 * start values, applyInitialAssignments completes them, and TimeCourseSimulator::run integrates
 * over a list of times, calling back with each time's index and the state vector and returning
 * false with a message in its error string when it cannot go on. Models come from fixtures found
 * through dataFile or from SBML text built with sbmlWith and written with writeTempFile. Results
 * are compared with analytic solutions, with the values of long operand chains right after the
 * initial assignments, or with the text each unsupported, broken or singular model must produce.
 */
#include <cmath>
#include <cstdio>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CCopasiMessage.h"
#include "CModel.h"
#include "FitTestSupport.h"
#include "SbmlImporter.h"
#include "TimeCourseSimulator.h"

namespace
{
// Relative tolerance of the comparisons; checkAgainst floors the scale at 1e-3, so an expected
// value of 0 allows an absolute gap of 1e-9.
constexpr double REL_TOL = 1e-6;

/// Simulates the model of file and compares the named quantities with the
/// analytic curves at t = 0, 0.25, ..., 5.
void checkAgainst(const std::string& file,
                  const std::vector<std::pair<std::string, std::function<double(double)>>>& curves)
{
  CModel model("m", nullptr);
  SbmlImporter::importFile(file, model);
  const OdeModel& ode = model.getOdeModel();
  std::vector<double> values = ode.initialValues();
  // Initial assignments are applied to the start values before the run, so quantities they set,
  // such as q in the function test, are in place at t = 0.
  ode.applyInitialAssignments(values);
  std::vector<double> times;
  // 21 times from 0 to 5; the callback must be called once for each, as the count of outputs below
  // checks.
  for (int i = 0; i <= 20; ++i) times.push_back(0.25 * i);
  TimeCourseSimulator simulator(ode);
  std::string error;
  int outputs = 0;
  bool ok = simulator.run(values, times,
                          [&](size_t k, const std::vector<double>& v) {
                            ++outputs;
                            for (const auto& curve : curves)
                            {
                              int index = ode.findSymbol(curve.first);
                              ASSERT_GE(index, 0) << curve.first;
                              double expected = curve.second(times[k]);
                              EXPECT_NEAR(v[index], expected, REL_TOL * std::max(std::fabs(expected), 1e-3))
                                << curve.first << " at t = " << times[k];
                            }
                          },
                          error);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(outputs, 21);
}

// Wraps a model body with id m in an SBML document; the defaults give Level 3 Version 1 core, and
// callers may pass other level attributes and namespace.
std::string sbmlWith(const std::string& body, const std::string& level = "level=\"3\" version=\"1\"",
                     const std::string& ns = "http://www.sbml.org/sbml/level3/version1/core")
{
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"" + ns + "\" " + level +
         "><model id=\"m\">" + body + "</model></sbml>\n";
}

// The MathML namespace attribute each math element of the built models needs.
const std::string MATH = "xmlns=\"http://www.w3.org/1998/Math/MathML\"";
}

TEST(SbmlSimulation, RateRulesOnParametersFollowTheAnalyticSolution)
{
  // dx/dt = -k1 x, dy/dt = k1 x - k2 y with k1 = k2 = 0.1: x = e^(-t/10), y = t/10 e^(-t/10).
  checkAgainst(dataFile("modelA.xml"), {{"x", [](double t) { return std::exp(-0.1 * t); }},
                                        {"y", [](double t) { return 0.1 * t * std::exp(-0.1 * t); }}});
}

// Amount 2 in volume 2 is a concentration of 1, so A follows the same e^(-t/10) as its observable
// Aobs.
TEST(SbmlSimulation, ReactionsChangeConcentrationsByRateOverVolume)
{
  // A -> B -> 0 in V = 2 with laws k A V and k B V (k = 0.1), A(0) given as amount 2.
  checkAgainst(dataFile("modelB.xml"), {{"Aobs", [](double t) { return std::exp(-0.1 * t); }},
                                        {"Bobs", [](double t) { return 0.1 * t * std::exp(-0.1 * t); }},
                                        {"A", [](double t) { return std::exp(-0.1 * t); }}});
}

// qS starts at 3 times 2 = 6, and N, starting at 1, reaches 3.5 at t = 5.
TEST(SbmlSimulation, FunctionsPiecewiseLocalParametersAndInitialAssignments)
{
  // S' = -0.3 S (local k shadows the global 100), qS = q S with q = 2 k0 = 3,
  // p' = 1 before t = 2 and 0 after, N in substance units grows by 0.5 per time.
  checkAgainst(dataFile("modelC.xml"), {{"S", [](double t) { return 2.0 * std::exp(-0.3 * t); }},
                                        {"qS", [](double t) { return 6.0 * std::exp(-0.3 * t); }},
                                        {"q", [](double) { return 3.0; }},
                                        {"p", [](double t) { return std::min(t, 2.0); }},
                                        {"Nobs", [](double t) { return 1.0 + 0.5 * t; }}});
}

TEST(SbmlSimulation, SpeciesRulesUseConcentrationsAndTheirOwnStartValues)
{
  // S: amount 3 in size 2 (concentration 1.5) with dS/dt = -S; T = 2 S by
  // an assignment rule, whatever its own start amount says.
  const std::string file = writeTempFile("species_rules.xml", sbmlWith(
    "<listOfCompartments><compartment id=\"c\" size=\"2\" constant=\"true\"/></listOfCompartments>"
    "<listOfSpecies><species id=\"S\" compartment=\"c\" initialAmount=\"3\" hasOnlySubstanceUnits=\"false\" "
    "boundaryCondition=\"false\" constant=\"false\"/><species id=\"T\" compartment=\"c\" initialAmount=\"100\" "
    "hasOnlySubstanceUnits=\"false\" boundaryCondition=\"false\" constant=\"false\"/></listOfSpecies>"
    "<listOfRules><rateRule variable=\"S\"><math " + MATH + "><apply><minus/><ci>S</ci></apply></math></rateRule>"
    "<assignmentRule variable=\"T\"><math " + MATH + "><apply><times/><cn>2</cn><ci>S</ci></apply></math>"
    "</assignmentRule></listOfRules>"));
  // S starts at 3 / 2 = 1.5 and decays as e^-t; T is twice that, 3 e^-t, from the start, so its
  // initial amount of 100 never shows.
  checkAgainst(file, {{"S", [](double t) { return 1.5 * std::exp(-t); }},
                      {"T", [](double t) { return 3.0 * std::exp(-t); }}});
}

TEST(SbmlSimulation, RootAndLogTakeTheirImplicitDegreeAndBase)
{
  // x' = sqrt(4) + log10(100) + cbrt(27) + log2(8) = 10 from x(0) = 0.
  const std::string file = writeTempFile("root_log.xml", sbmlWith(
    "<listOfParameters><parameter id=\"x\" value=\"0\" constant=\"false\"/></listOfParameters>"
    "<listOfRules><rateRule variable=\"x\"><math " + MATH + "><apply><plus/>"
    "<apply><root/><cn>4</cn></apply>"
    "<apply><log/><cn>100</cn></apply>"
    "<apply><root/><degree><cn>3</cn></degree><cn>27</cn></apply>"
    "<apply><log/><logbase><cn>2</cn></logbase><cn>8</cn></apply>"
    "</apply></math></rateRule></listOfRules>"));
  // A root without a degree is a square root and a log without a base is base 10, so the four
  // terms are 2 + 2 + 3 + 3 = 10.
  checkAgainst(file, {{"x", [](double t) { return 10.0 * t; }}});
}

TEST(SbmlImport, ObjectNamesPreferTheSbmlName)
{
  const std::string file = writeTempFile("names.xml", sbmlWith(
    "<listOfParameters><parameter id=\"p1\" name=\"rate\" value=\"1\" constant=\"true\"/>"
    "<parameter id=\"p2\" value=\"2\" constant=\"true\"/>"
    "<parameter id=\"p3\" name=\"rate\" value=\"3\" constant=\"true\"/></listOfParameters>"));
  CModel model("m", nullptr);
  SbmlImporter::importFile(file, model);
  // p1 and p3 share the name "rate": the first keeps it, the second gets "_1" appended; p2 has no
  // name and keeps its id.
  ASSERT_EQ(model.getModelValues().size(), 3u);
  EXPECT_EQ(model.getModelValues()[0]->getObjectName(), "rate");
  EXPECT_EQ(model.getModelValues()[1]->getObjectName(), "p2");
  EXPECT_EQ(model.getModelValues()[2]->getObjectName(), "rate_1");
  EXPECT_EQ(model.getObjectName(), "m");
}

namespace
{
// Concatenates count copies of piece; a count of 0 or less gives an empty string.
std::string repeated(const std::string& piece, int count)
{
  std::string text;
  for (int i = 0; i < count; ++i)
  {
    text += piece;
  }
  return text;
}

/// Function definitions f0(a) = a + a and fk(a) = f(k-1)(f(k-1)(a)) for k up to last.
std::string doublingFunctions(int last)
{
  const std::string math = "xmlns=\"http://www.w3.org/1998/Math/MathML\"";
  std::string text = "<functionDefinition id=\"f0\"><math " + math +
                     "><lambda><bvar><ci>a</ci></bvar><apply><plus/><ci>a</ci><ci>a</ci></apply></lambda></math>"
                     "</functionDefinition>";
  // Each fk passes its argument through f(k-1) twice, so every level at least doubles the expanded
  // formula; the import test below calls f8 and expects the limit to be reported at f5.
  for (int k = 1; k <= last; ++k)
  {
    const std::string inner = "f" + std::to_string(k - 1);
    text += "<functionDefinition id=\"f" + std::to_string(k) + "\"><math " + math +
            "><lambda><bvar><ci>a</ci></bvar><apply><ci>" + inner + "</ci><apply><ci>" + inner +
            "</ci><ci>a</ci></apply></apply></lambda></math></functionDefinition>";
  }
  return text;
}

/// A formula of depth levels: x times (x times (... x)).
std::string nestedTimes(int depth)
{
  // Builds x^depth as depth - 1 nested products around a final x: depth 3 gives x times (x times
  // x), depth 1 just x.
  return repeated("<apply><times/><ci>x</ci>", depth - 1) + "<ci>x</ci>" + repeated("</apply>", depth - 1);
}
}

TEST(SbmlImport, FormulasUpToTheDepthLimitAndLongRuleChainsAreSimulated)
{
  // dx/dt = -x^247 / x^246 = -x (249 levels deep): x = e^-t.
  const std::string math = "<math " + MATH + "><apply><minus/><apply><divide/>" + nestedTimes(247) +
                           nestedTimes(246) + "</apply></apply></math>";
  // A chain of 5000 assignment rules a1 = x, a2 = a1, ...: ordered without
  // following the chain on the call stack.
  std::string params = "<parameter id=\"x\" value=\"1\" constant=\"false\"/>";
  std::string rules = "<rateRule variable=\"x\">" + math + "</rateRule>";
  const int chain = 5000;
  // Rules are written from a5000 down to a1, the reverse of their dependency order, so the
  // importer has to order them itself; the parameters a1..a5000 carry no value of their own.
  for (int i = chain; i >= 1; --i)
  {
    params += "<parameter id=\"a" + std::to_string(i) + "\" constant=\"false\"/>";
    rules += "<assignmentRule variable=\"a" + std::to_string(i) + "\"><math " + MATH + "><ci>" +
             (i == 1 ? std::string("x") : "a" + std::to_string(i - 1)) + "</ci></math></assignmentRule>";
  }
  CModel model("m", nullptr);
  SbmlImporter::importFile(
    writeTempFile("deep.xml", sbmlWith("<listOfParameters>" + params + "</listOfParameters><listOfRules>" + rules +
                                       "</listOfRules>")),
    model);
  const OdeModel& ode = model.getOdeModel();
  TimeCourseSimulator simulator(ode);
  std::vector<double> values = ode.initialValues();
  ode.applyInitialAssignments(values);
  // Through the chain a5000 equals x, so it must follow e^-t: 1 at t = 0 and about 0.3679 at t =
  // 1.
  const int last = ode.findSymbol("a" + std::to_string(chain));
  std::vector<double> seen;
  std::string error;
  // Only the times 0 and 1 are asked for; the callback records the slot of a5000 at each.
  ASSERT_TRUE(simulator.run(values, {0.0, 1.0}, [&](size_t, const std::vector<double>& v) { seen.push_back(v[last]); },
                            error))
    << error;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NEAR(seen[0], 1.0, 1e-12);
  EXPECT_NEAR(seen[1], std::exp(-1.0), 1e-6);
}

TEST(SbmlImport, UnsupportedOrBrokenModelsThrowNamingTheCause)
{
  struct Case
  {
    std::string xml;
    std::string expected;
  };
  const std::string param = "<listOfParameters><parameter id=\"x\" value=\"1\" constant=\"false\"/></listOfParameters>";
  // Each case pairs an SBML text with a fragment the exception message must contain. Among the
  // nesting cases, 251 products exceed the math limit of 250; 10000 nested operators hit the XML
  // limit of 300 first, as does an annotation of 400 nested elements that holds no math at all;
  // 260 sums nested through their last operand count as real depth, not as one chain.
  const Case cases[] = {
    {sbmlWith(param + "<listOfEvents><event useValuesFromTriggerTime=\"true\"><trigger initialValue=\"true\" "
                      "persistent=\"true\"><math " + MATH + "><true/></math></trigger><listOfEventAssignments>"
                      "<eventAssignment variable=\"x\"><math " + MATH + "><cn>1</cn></math></eventAssignment>"
                      "</listOfEventAssignments></event></listOfEvents>"),
     "events are not supported"},
    {sbmlWith(param + "<listOfRules><algebraicRule><math " + MATH + "><ci>x</ci></math></algebraicRule></listOfRules>"),
     "algebraic rules are not supported"},
    {sbmlWith(param + "<listOfRules><rateRule variable=\"x\"><math " + MATH + "><apply><csymbol encoding=\"text\" "
                      "definitionURL=\"http://www.sbml.org/sbml/symbols/delay\">delay</csymbol><ci>x</ci><cn>1</cn>"
                      "</apply></math></rateRule></listOfRules>"),
     "delays are not supported"},
    {sbmlWith(param + "<listOfRules><rateRule variable=\"x\"><math " + MATH + "><ci>nosuch</ci></math></rateRule>"
                      "</listOfRules>"),
     "unknown symbol 'nosuch'"},
    {sbmlWith("<listOfCompartments><compartment id=\"c\" size=\"1\" constant=\"false\"/></listOfCompartments>"
              "<listOfRules><rateRule variable=\"c\"><math " + MATH + "><cn>1</cn></math></rateRule></listOfRules>"),
     "rules on compartments are not supported"},
    {sbmlWith("<listOfCompartments><compartment id=\"c\" size=\"1\" constant=\"true\"/></listOfCompartments>"
              "<listOfSpecies><species id=\"s\" compartment=\"c\" initialAmount=\"1\" hasOnlySubstanceUnits=\"false\" "
              "boundaryCondition=\"false\" constant=\"false\"/></listOfSpecies><listOfReactions>"
              "<reaction id=\"r\" reversible=\"false\" fast=\"true\"><listOfReactants><speciesReference species=\"s\" "
              "stoichiometry=\"1\" constant=\"true\"/></listOfReactants><kineticLaw><math " + MATH +
              "><ci>s</ci></math></kineticLaw></reaction></listOfReactions>"),
     "fast reactions are not supported"},
    {sbmlWith(param + "<listOfRules><assignmentRule variable=\"x\"><math " + MATH +
              "><apply><plus/><ci>x</ci><cn>1</cn></apply></math></assignmentRule></listOfRules>"),
     "depends on itself"},
    // Nesting: formulas and XML elements beyond their depth limits, the
    // handed-over 10000 nested operators among them.
    {sbmlWith(param + "<listOfRules><rateRule variable=\"x\"><math " + MATH + ">" + nestedTimes(251) +
              "</math></rateRule></listOfRules>"),
     "the math of the rule for 'x' nests deeper than 250 levels"},
    {sbmlWith(param + "<listOfRules><rateRule variable=\"x\"><math " + MATH + "><apply><minus/>" +
              repeated("<apply><times/>", 10000) + "<ci>x</ci>" +
              repeated("</apply>", 10000) + "</apply></math></rateRule></listOfRules>"),
     "its XML elements nest deeper than 300 levels"},
    {sbmlWith(param + "<annotation>" + repeated("<a>", 400) + repeated("</a>", 400) + "</annotation>"),
     "its XML elements nest deeper than 300 levels"},
    // Real nesting through the last operand of a sum is not a chain of operands.
    {sbmlWith(param + "<listOfRules><rateRule variable=\"x\"><math " + MATH + ">" +
              repeated("<apply><plus/><ci>x</ci>", 260) + "<ci>x</ci>" + repeated("</apply>", 260) +
              "</math></rateRule></listOfRules>"),
     "the math of the rule for 'x' nests deeper than 250 levels"},
    // Function definitions: calls nested in calls square the size at every
    // level, and a definition that calls itself never ends.
    {sbmlWith("<listOfFunctionDefinitions>" + doublingFunctions(8) + "</listOfFunctionDefinitions>" + param +
              "<listOfRules><rateRule variable=\"x\"><math " + MATH + "><apply><ci>f8</ci><ci>x</ci></apply></math>"
              "</rateRule></listOfRules>"),
     "the function definition 'f5' expands to more than 1000000 nodes"},
    {sbmlWith("<listOfFunctionDefinitions><functionDefinition id=\"g\"><math " + MATH + "><lambda><bvar><ci>a</ci>"
              "</bvar><apply><ci>g</ci><ci>a</ci></apply></lambda></math></functionDefinition>"
              "</listOfFunctionDefinitions>" + param + "<listOfRules><rateRule variable=\"x\"><math " + MATH +
              "><apply><ci>g</ci><ci>x</ci></apply></math></rateRule></listOfRules>"),
     "the function definition 'g' calls itself"},
    {"<notsbml/>", "SBML import failed"},
    {"this is not xml", "SBML import failed"},
  };
  // ADD_FAILURE rather than FAIL, so a case that imports without an exception lets the loop go on
  // to the others.
  for (const Case& c : cases)
  {
    CModel model("m", nullptr);
    try
    {
      SbmlImporter::importFile(writeTempFile("bad.xml", c.xml), model);
      ADD_FAILURE() << "no exception for " << c.expected;
    }
    catch (const CCopasiException& e)
    {
      EXPECT_NE(e.getMessage().getText().find(c.expected), std::string::npos) << e.getMessage().getText();
    }
  }
  CModel model("m", nullptr);
  try
  {
    // A file that cannot be read must throw too, with its path in the message.
    SbmlImporter::importFile("/nonexistent/korvel/model.xml", model);
    ADD_FAILURE() << "a missing file imported";
  }
  catch (const CCopasiException& e)
  {
    EXPECT_NE(e.getMessage().getText().find("/nonexistent/korvel/model.xml"), std::string::npos);
  }
  // Clears the messages the failed imports may have queued, so later tests start with an empty
  // queue.
  CCopasiMessage::clearDeque();
}

namespace
{
/// A formula over many operands and the value it must have.
struct ChainCase
{
  std::string name;
  std::string model;   ///< the SBML text; the formula is the rule for 'tot'
  double expected;
};

void PrintTo(const ChainCase& c, std::ostream* os)
{
  *os << c.name;
}

/// p0..p(n-1) with p_i = value(i), and tot set by an assignment rule of math.
std::string chainModel(int n, const std::function<double(int)>& value, const std::string& math)
{
  std::string parameters = "<listOfParameters>";
  for (int i = 0; i < n; ++i)
  {
    char v[40];
    // %.17g prints enough digits for the value to read back as the same double.
    std::snprintf(v, sizeof v, "%.17g", value(i));
    parameters += "<parameter id=\"p" + std::to_string(i) + "\" value=\"" + v + "\" constant=\"true\"/>";
  }
  parameters += "<parameter id=\"tot\" constant=\"false\"/></listOfParameters>";
  return sbmlWith(parameters + "<listOfRules><assignmentRule variable=\"tot\"><math " + MATH + ">" + math +
                  "</math></assignmentRule></listOfRules>");
}

/// The same as a Level 1 model whose rule for tot is the infix formula.
std::string chainModelLevel1(int n, const std::function<double(int)>& value, const std::string& formula)
{
  // Level 1 names parameters by a name attribute and gives the rule for tot as an infix formula in
  // a parameterRule.
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level1\" "
                     "level=\"1\" version=\"2\"><model name=\"m\"><listOfCompartments><compartment name=\"c\"/>"
                     "</listOfCompartments><listOfParameters>";
  for (int i = 0; i < n; ++i)
  {
    char v[40];
    std::snprintf(v, sizeof v, "%.17g", value(i));
    text += "<parameter name=\"p" + std::to_string(i) + "\" value=\"" + v + "\"/>";
  }
  return text + "<parameter name=\"tot\" value=\"0\"/></listOfParameters><listOfRules><parameterRule name=\"tot\" "
                "formula=\"" + formula + "\"/></listOfRules></model></sbml>\n";
}

/// "<ci>p0</ci><ci>p1</ci>..." or "p0 op p1 op ..." for n operands.
std::string operands(int n, const std::string& infix = std::string())
{
  std::string text;
  for (int i = 0; i < n; ++i)
  {
    if (infix.empty())
    {
      text += "<ci>p" + std::to_string(i) + "</ci>";
    }
    else
    {
      // The infix operator goes between operands only, so "p0 - p1 - ..." has n - 1 operators.
      text += (i > 0 ? infix : std::string()) + "p" + std::to_string(i);
    }
  }
  return text;
}

std::vector<ChainCase> chainCases()
{
  // nearOne alternates 1 + 1e-4 and 1 - 1e-4; oneZero makes only p4321 false for the and; lastOne
  // makes only the last operand true for the or; oneOdd gives three true operands, an odd count,
  // so the xor is 1.
  const auto id = [](int i) { return static_cast<double>(i); };
  const auto nearOne = [](int i) { return 1.0 + (i % 2 == 0 ? 1e-4 : -1e-4); };
  const auto allOne = [](int) { return 1.0; };
  const auto oneZero = [](int i) { return i == 4321 ? 0.0 : 1.0; };
  const auto lastOne = [](int i) { return i == 4999 ? 1.0 : 0.0; };
  const auto oneOdd = [](int i) { return i < 3 ? 1.0 : 0.0; };
  // Sums of whole numbers are exact; the product of 2500 pairs (1 + e)(1 - e) is (1 - e^2)^2500.
  const double product = std::pow(1.0 - 1e-8, 2500);
  // Sums of 0..4999 give 4999 * 5000 / 2 = 12497500, and the Level 1 differences subtract every
  // term after p0, giving its negative. The 120000 case repeats the operands 0..99, worth 4950,
  // 1200 times. In the sum of products the last operand has no "* 2", so the value is 2 * (0 + ...
  // + 4998) + 4999 = 4999 * 4999, written as 4999 * 5000 - 4999.
  return {
    {"MathMLSumOf5000", chainModel(5000, id, "<apply><plus/>" + operands(5000) + "</apply>"), 4999.0 * 5000 / 2},
    // More operands than the 100000 elements a math element was once limited to.
    {"MathMLSumOf120000", chainModel(100, id, "<apply><plus/>" + repeated(operands(100), 1200) + "</apply>"),
     1200 * 4950.0},
    {"MathMLProductOf5000", chainModel(5000, nearOne, "<apply><times/>" + operands(5000) + "</apply>"), product},
    {"MathMLAndOf5000", chainModel(5000, allOne, "<apply><and/>" + operands(5000) + "</apply>"), 1.0},
    {"MathMLAndOf5000OneFalse", chainModel(5000, oneZero, "<apply><and/>" + operands(5000) + "</apply>"), 0.0},
    {"MathMLOrOf5000LastTrue", chainModel(5000, lastOne, "<apply><or/>" + operands(5000) + "</apply>"), 1.0},
    {"MathMLXorOf5000", chainModel(5000, oneOdd, "<apply><xor/>" + operands(5000) + "</apply>"), 1.0},
    {"Level1SumOf5000", chainModelLevel1(5000, id, operands(5000, " + ")), 4999.0 * 5000 / 2},
    {"Level1DifferencesOf5000", chainModelLevel1(5000, id, operands(5000, " - ")), -(4999.0 * 5000 / 2)},
    {"Level1ProductOf5000", chainModelLevel1(5000, nearOne, operands(5000, " * ")), product},
    {"Level1SumOfProducts", chainModelLevel1(5000, id, operands(5000, " * 2 + ")), 4999.0 * 5000 - 4999.0},
  };
}
}

class ChainOfOperands : public ::testing::TestWithParam<ChainCase>
{
};

// libSBML reads the operands of one operator as a chain of nested nodes; a
// chain is one operation, whatever the number of its operands, and its value
// is the value of the formula.
TEST_P(ChainOfOperands, ImportsAndHasTheFormulasValue)
{
  // tot is read right after applyInitialAssignments, with no time course, so the assignment rule
  // must already be evaluated there.
  const ChainCase& c = GetParam();
  CModel model("m", nullptr);
  SbmlImporter::importFile(writeTempFile("chain.xml", c.model), model);
  const OdeModel& ode = model.getOdeModel();
  std::vector<double> values = ode.initialValues();
  ode.applyInitialAssignments(values);
  const int tot = ode.findSymbol("tot");
  ASSERT_GE(tot, 0);
  // Relative tolerance 1e-12, floored at an absolute 1e-12 for values below 1.
  EXPECT_NEAR(values[tot], c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)));
  CCopasiMessage::clearDeque();
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainOfOperands, ::testing::ValuesIn(chainCases()),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

namespace
{
/// A model whose rate of x cannot be integrated over 0..10, and what the failure must name.
struct SingularCase
{
  std::string name;
  std::string rate;      ///< the MathML of dx/dt
  double startX;
  std::string failure;   ///< a part of the simulator's error
};

void PrintTo(const SingularCase& c, std::ostream* os)
{
  *os << c.name;
}

// The SBML csymbol for time, used in the rates that depend on t.
const std::string TIME_SYMBOL =
  "<csymbol encoding=\"text\" definitionURL=\"http://www.sbml.org/sbml/symbols/time\">t</csymbol>";
// The error text expected where the integration cannot make progress.
const std::string STALLED = "the step size fell below the precision of the time (the model is singular there)";
}

class SingularModel : public ::testing::TestWithParam<SingularCase>
{
};

// A time course that reaches a singularity stops there with a reason, after
// few steps, instead of shrinking its step for 100000 steps; the failure
// names where it stopped.
TEST_P(SingularModel, StopsAtTheSingularityNamingIt)
{
  const SingularCase& c = GetParam();
  char start[32];
  // %.17g writes the start value so that it reads back exactly.
  std::snprintf(start, sizeof start, "%.17g", c.startX);
  const std::string xml =
    sbmlWith(std::string("<listOfParameters><parameter id=\"x\" value=\"") + start +
             "\" constant=\"false\"/></listOfParameters><listOfRules><rateRule variable=\"x\"><math " + MATH + ">" +
             c.rate + "</math></rateRule></listOfRules>");
  CModel model("m", nullptr);
  SbmlImporter::importFile(writeTempFile("singular.xml", xml), model);
  const OdeModel& ode = model.getOdeModel();
  std::vector<double> values = ode.initialValues();
  ode.applyInitialAssignments(values);
  std::vector<double> times;
  // 21 times from 0 to 10 in steps of 0.5; each singularity below lies inside this span.
  for (int i = 0; i <= 20; ++i) times.push_back(0.5 * i);
  TimeCourseSimulator simulator(ode);
  std::string error;
  size_t outputs = 0;
  // The run must fail, name the expected cause and stop before emitting all 21 outputs.
  EXPECT_FALSE(simulator.run(values, times, [&](size_t, const std::vector<double>&) { ++outputs; }, error));
  EXPECT_NE(error.find(c.failure), std::string::npos) << error;
  EXPECT_LT(outputs, times.size());
  // The simulator is used again for the next time course of an estimation.
  std::vector<double> again = ode.initialValues();
  ode.applyInitialAssignments(again);
  std::string secondError;
  EXPECT_FALSE(simulator.run(again, times, [](size_t, const std::vector<double>&) {}, secondError));
  EXPECT_EQ(secondError, error);
  CCopasiMessage::clearDeque();
}

// Where each case fails: 1/(t - 1) just before t = 1; tan t at pi/2; x' = x^2 from 1 has the
// solution 1/(1 - t), which blows up at t = 1; sqrt(1 - t) is undefined past 1; exp(1000 t) passes
// the largest double near t = 0.71; the last three give a non-finite derivative already at t = 0.
INSTANTIATE_TEST_SUITE_P(
  Singularities, SingularModel,
  ::testing::Values(
    SingularCase{"OneOverTMinusOne",
                 "<apply><divide/><cn>1</cn><apply><minus/>" + TIME_SYMBOL + "<cn>1</cn></apply></apply>", 1,
                 "the time course failed at t = 0.99999"},
    SingularCase{"TanOfT", "<apply><tan/>" + TIME_SYMBOL + "</apply>", 0, STALLED},
    SingularCase{"XSquaredBlowsUp", "<apply><times/><ci>x</ci><ci>x</ci></apply>", 1, STALLED},
    SingularCase{"SqrtUndefinedPastOne", "<apply><root/><apply><minus/><cn>1</cn>" + TIME_SYMBOL + "</apply></apply>",
                 0, STALLED},
    SingularCase{"Exp1000T", "<apply><exp/><apply><times/><cn>1000</cn>" + TIME_SYMBOL + "</apply></apply>", 0,
                 "t = 0.7"},
    SingularCase{"DivisionByZero", "<apply><divide/><ci>x</ci><cn>0</cn></apply>", 1,
                 "the derivative of 'x' is not finite at t = 0"},
    SingularCase{"NotANumber", "<notanumber/>", 1, "the derivative of 'x' is not finite at t = 0"},
    SingularCase{"Overflow", "<apply><times/><cn>1e300</cn><cn>1e300</cn></apply>", 1,
                 "the derivative of 'x' is not finite at t = 0"}),
  [](const ::testing::TestParamInfo<SingularCase>& info) { return info.param.name; });

// The mirror of the blow-up: x' = -x^2 (x(0) = 1, x = 1/(1 + t)) has no
// singularity for t >= 0 and keeps its solution.
TEST(RegularModel, DecayOfTheBlowUpsShapeKeepsItsSolution)
{
  // The solution 1/(1 + t) stays finite over 0..5, so the same integrator that stops at the
  // blow-up must follow it within the usual tolerance.
  checkAgainst(writeTempFile("decay.xml", sbmlWith("<listOfParameters><parameter id=\"x\" value=\"1\" "
                                                   "constant=\"false\"/></listOfParameters><listOfRules><rateRule "
                                                   "variable=\"x\"><math " + MATH +
                                                   "><apply><minus/><apply><times/><ci>x</ci><ci>x</ci></apply>"
                                                   "</apply></math></rateRule></listOfRules>")),
               {{"x", [](double t) { return 1.0 / (1.0 + t); }}});
}
