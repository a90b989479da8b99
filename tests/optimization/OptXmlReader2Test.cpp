// Reading optProblemDescription documents.

#include <cmath>
#include <cfloat>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <Exception.h>

#include "ConstraintDescription.h"
#include "ExplicitObjectiveFunction.h"
#include "ObjectiveFunction.h"
#include "OptProblemDescription.h"
#include "OptXmlReader2.h"
#include "OptimizationTestSupport.h"
#include "ParameterDescription.h"

namespace {

// Parses the text into a Problem; any reader failure propagates to the caller.
Problem read(const std::string& text) {
  return Problem(OptXmlReader2::parseOptProblemDescription(text.c_str()));
}

// The text of whatever the reader throws.
std::string failureOf(const std::string& text) {
  // The reader reports failures as a Korvel::Exception, a C string or a std::string. Each is
  // turned into its text, and any other thrown type propagates out of the test.
  try {
    read(text);
  } catch (Korvel::Exception& e) {
    return e.getMessage();
  } catch (const char* s) {
    return s;
  } catch (std::string& s) {
    return s;
  }
  // A document that reads returns this marker, so an expected failure shows up as a mismatched
  // message.
  return "(no failure)";
}

// rootAttributes is appended right after the root's name and must begin with a space. constraints
// is spliced in verbatim between the parameters and the objective, whose default expression is
// a*a.
std::string explicitProblem(const std::string& parameters, const std::string& rootAttributes = "",
                            const std::string& constraints = "", const char* expression = "a*a") {
  return "<optProblemDescription" + rootAttributes + "><parameterDescription>" + parameters +
      "</parameterDescription>" + constraints + "<objectiveFunction type=\"explicit\"><expression>" + expression +
      "</expression></objectiveFunction></optProblemDescription>";
}

// The problem has one parameter p in -10 to 10 and one fit expression p*t against the reference
// column given by column, counted among the dependent variables from 1. weights is raw markup
// placed after the data rows inside SimpleReferenceData.
std::string fitProblem(const std::string& variables, const std::string& rows, const std::string& weights,
                       const char* column = "1") {
  return "<optProblemDescription><parameterDescription>" + parameter("p", "-10", "10") +
      "</parameterDescription><objectiveFunction type=\"explicitFit\"><expressionList>"
      "<expression referenceDataColIndex=\"" +
      column + "\">p*t</expression></expressionList><SimpleReferenceData>" + variables + "<dataRows>" + rows +
      "</dataRows>" + weights + "</SimpleReferenceData></objectiveFunction></optProblemDescription>";
}

// A problem document with `depth` elements nested inside its root, opened on the third line.
std::string nested(int depth, const std::string& open, const std::string& close) {
  std::string text = "<?xml version=\"1.0\"?>\n<optProblemDescription>\n";
  // All opening tags come first and then all closing ones, so the nesting reaches depth levels
  // below the root.
  for (int i = 0; i < depth; i++) {
    text += open;
  }
  for (int i = 0; i < depth; i++) {
    text += close;
  }
  // The root is closed after the nested elements.
  return text + "</optProblemDescription>";
}

// A model fit of x' = -k x to reference data; `problemParameter` is the estimated parameter's name.
std::string odeProblem(const std::string& variables, const std::string& mappings = "",
                       const char* problemParameter = "k", const std::string& rows = "<row>1 0.4 0.4</row>") {
  // The model is x' = -k x with x(0) = 1, so x(t) = e^-kt. The default reference row is t = 1 with
  // two dependent values of 0.4, and a single time-weight row of 1 follows the objective.
  return "<optProblemDescription><parameterDescription>" + parameter(problemParameter, "0.1", "10") +
      "</parameterDescription><objectiveFunction type=\"ode\"><model modelType=\"cvode\">SOLVER CVODE\n"
      "STARTING_TIME 0\nENDING_TIME 2\nRELATIVE_TOLERANCE 1e-9\nABSOLUTE_TOLERANCE 1e-12\nMAX_TIME_STEP 0.1\n"
      "KEEP_EVERY 1\nOUTPUT_TIME_STEP 0.5\nNUM_PARAMETERS 1\nk\nNUM_EQUATIONS 1\nODE x INIT 1;\n RATE -k*x;\n"
      "</model><SimpleReferenceData>" + variables + "<dataRows>" + rows + "</dataRows></SimpleReferenceData>" +
      mappings + "</objectiveFunction><weightRows weightType=\"timeWeights\"><row>1</row></weightRows>"
      "</optProblemDescription>";
}

// Time t and two dependent columns x and y, each of dimension 1.
const std::string TXY_VARIABLES =
    "<variable name=\"t\" type=\"independent\" dim=\"1\"/><variable name=\"x\" type=\"dependent\" dim=\"1\"/>"
    "<variable name=\"y\" type=\"dependent\" dim=\"1\"/>";

// Time t and one dependent column x.
const std::string TX_VARIABLES =
    "<variable name=\"t\" type=\"independent\" dim=\"1\"/><variable name=\"x\" type=\"dependent\" dim=\"1\"/>";
// The rows are (t = 0, x = 1) and (t = 1, x = 3).
const std::string TWO_ROWS = "<row>0 1</row><row>1 3</row>";
// Time weights 1 and 2, one per row of TWO_ROWS.
const std::string TIME_WEIGHTS = "<weightRows weightType=\"timeWeights\"><row>1</row><row>2</row></weightRows>";

}  // namespace

TEST(OptXmlReader2, ExplicitProblemWithoutConstraintsReadsParametersInDocumentOrder) {
  // The arguments of parameter are name, low, high, init and scale, as the checks below bear out;
  // a has scale 0.5.
  Problem problem = read(explicitProblem(parameter("a", "-1", "4", "2", "0.5") + parameter("b", "0", "1", "0.5")));
  ParameterDescription* parameters = problem->getParameterDescription();
  ASSERT_EQ(parameters->getNumParameters(), 2);
  EXPECT_STREQ(parameters->getParameterName(0), "a");
  EXPECT_STREQ(parameters->getParameterName(1), "b");
  double low[2], high[2], init[2], scales[2];
  // getUnscaledLimits fills one low and one high bound per parameter, in document order.
  parameters->getUnscaledLimits(low, high);
  parameters->getUnscaledInitialGuess(init);
  parameters->getScales(scales);
  EXPECT_EQ(low[0], -1);
  EXPECT_EQ(high[0], 4);
  EXPECT_EQ(init[0], 2);
  EXPECT_EQ(scales[0], 0.5);
  ConstraintDescription* constraints = problem->getConstraintDescription();
  // When the constraint element is absent, no constraint of any kind is read.
  EXPECT_EQ(constraints->getNumNonlinearInequality() + constraints->getNumLinearInequality() +
                constraints->getNumNonlinearEquality() + constraints->getNumLinearEquality(),
            0);
  // Profiles are off when the root carries no ComputeProfileDistributions attribute.
  EXPECT_FALSE(problem->getComputeProfileDistributions());
  // type="explicit" yields an ExplicitObjectiveFunction.
  EXPECT_NE(dynamic_cast<ExplicitObjectiveFunction*>(problem->getObjectiveFunction()), nullptr);
}

TEST(OptXmlReader2, InfinityBoundsBecomeTheLargestFiniteDoubles) {
  // -Infinity is accepted as a low bound and Infinity as a high bound when profiles are off.
  // Infinity as a low bound is refused, as the InfiniteLow case shows.
  Problem problem = read(explicitProblem(parameter("a", "-Infinity", "Infinity")));
  double low, high;
  problem->getParameterDescription()->getUnscaledLimits(&low, &high);
  EXPECT_EQ(low, -DBL_MAX);
  EXPECT_EQ(high, DBL_MAX);
}

// Holds the root attribute text, leading space included, and whether profiles should be on.
struct ProfileFlagCase {
  const char* attributes;
  bool bExpected;
};

// Prints the attribute text, so a failing case names its document.
void PrintTo(const ProfileFlagCase& c, std::ostream* os) {
  *os << "attributes '" << c.attributes << "'";
}

class OptXmlReader2ProfileFlag : public ::testing::TestWithParam<ProfileFlagCase> {};

TEST_P(OptXmlReader2ProfileFlag, OnlyTheExactTextTrueSwitchesProfilesOn) {
  // Bounds of 1 to 4 are positive and finite, so switching profiles on cannot fail the read.
  Problem problem = read(explicitProblem(parameter("a", "1", "4"), GetParam().attributes));
  EXPECT_EQ(problem->getComputeProfileDistributions(), GetParam().bExpected);
}

// Only the exact lowercase "true" turns profiles on; "True", "yes" and an absent attribute leave
// them off.
INSTANTIATE_TEST_SUITE_P(Values, OptXmlReader2ProfileFlag,
                         ::testing::Values(ProfileFlagCase{" ComputeProfileDistributions=\"true\"", true},
                                           ProfileFlagCase{" ComputeProfileDistributions=\"True\"", false},
                                           ProfileFlagCase{" ComputeProfileDistributions=\"yes\"", false},
                                           ProfileFlagCase{"", false}),
                         ([](const ::testing::TestParamInfo<ProfileFlagCase>& info) {
                           // Names are looked up by index, so they must follow the order of the
                           // Values above.
                           static const char* const names[] = {"True", "CapitalTrue", "Yes", "Absent"};
                           return std::string(names[info.index]);
                         }));

TEST(OptXmlReader2, ConstraintsAreOrderedByKind) {
  // The reader takes constraintType linearInquality as a linear inequality and refuses
  // linearInequality, as the UnknownConstraintType case shows.
  std::string constraints =
      "<constraintDescription>"
      "<constraint constraintType=\"linearEquality\">a + b - 1</constraint>"
      "<constraint constraintType=\"nonlinearInequality\">a*a - 2</constraint>"
      "<constraint constraintType=\"linearInquality\">a - b</constraint>"
      "</constraintDescription>";
  // An empty rootAttributes keeps profiles off.
  Problem problem = read(explicitProblem(parameter("a", "-5", "5") + parameter("b", "-5", "5"), "", constraints));
  ConstraintDescription* c = problem->getConstraintDescription();
  EXPECT_EQ(c->getNumNonlinearInequality(), 1);
  EXPECT_EQ(c->getNumLinearInequality(), 1);
  EXPECT_EQ(c->getNumNonlinearEquality(), 0);
  EXPECT_EQ(c->getNumLinearEquality(), 1);
  // At x = (3, 1): a*a - 2 = 7, a - b = 2 and a + b - 1 = 3.
  double x[] = {3, 1}, g;
  // Constraint indices start at 1 and follow the kind, not the document order. Nonlinear
  // inequalities come first, then linear inequalities, then equalities, so index 1 is the
  // nonlinear one although it was written second.
  c->constraints(2, 1, x, &g);
  EXPECT_EQ(g, 7);
  c->constraints(2, 2, x, &g);
  EXPECT_EQ(g, 2);
  c->constraints(2, 3, x, &g);
  EXPECT_EQ(g, 3);
}

TEST(OptXmlReader2, VariableWeightsKeepTheLastRow) {
  std::string variables = TX_VARIABLES + "<variable name=\"y\" type=\"dependent\" dim=\"1\"/>";
  // Of the three variable-weight rows, only the last one, 5 7, applies.
  std::string weights =
      "<weightRows weightType=\"variableWeights\"><row>1 1</row><row>2 2</row><row>5 7</row></weightRows>";
  // Fit p*t to column 2 (y): rows (0, 1, 1) and (1, 3, 4) at p = 2 give
  // residuals -1 and -2; the variable weight of y is 7.
  Problem problem = read(fitProblem(variables, "<row>0 1 1</row><row>1 3 4</row>", weights, "2"));
  double p = 2, f;
  problem->getObjectiveFunction()->objective(1, &p, &f);
  // 7 * (1 + 4) = 35: the weight 7 of y multiplies both squared residuals, and the earlier rows'
  // weights have no effect.
  EXPECT_NEAR(f, 7 * (1 + 4), 1e-12);
}

TEST(OptXmlReader2, TimeWeightsWeighReferenceRows) {
  Problem problem = read(fitProblem(TX_VARIABLES, TWO_ROWS, TIME_WEIGHTS));
  double p = 2, f;
  problem->getObjectiveFunction()->objective(1, &p, &f);
  // p*t at p = 2 gives 0 and 2 against x = 1 and 3, so the residuals are -1 and -1. Weighed 1 and
  // 2, they give 1 + 2 = 3.
  EXPECT_NEAR(f, 3, 1e-12);
}

// A row carries the numbers it is read for (one per reference variable, one
// time weight, one weight per dependent variable); what follows them is not
// read. Each document below gives the objective of its clean form.
struct RowCase {
  // The case name, also used as the gtest test name.
  const char* name;
  // Text appended inside each reference row after its three numbers.
  std::string referenceRowEnd;
  // The weightType attribute: timeWeights, variableWeights or elementWeights.
  std::string weightType;
  // Text appended inside each weight row after the numbers it needs.
  std::string weightRowEnd;
};

void PrintTo(const RowCase& c, std::ostream* os) {
  *os << c.name;
}

class OptXmlReader2Rows : public ::testing::TestWithParam<RowCase> {};

// Fits p*t to column y of rows (0, 1, 1) and (1, 3, 4) with weights 2 (x) and
// 7 (y) on every row; at p = 2 the residuals are -1 and -2.
std::string weighedFit(const RowCase& c) {
  const std::string end = c.referenceRowEnd;
  // Each row is t, x and y, followed by the case's extra text.
  const std::string rows = "<row>0 1 1" + end + "</row><row>1 3 4" + end + "</row>";
  std::string weightRows;
  if (c.weightType == "timeWeights") {
    // Two time-weight rows of 7, one per reference row.
    weightRows = "<row>7" + c.weightRowEnd + "</row><row>7" + c.weightRowEnd + "</row>";
  } else if (c.weightType == "variableWeights") {
    // Variable weights take a single row, with 2 for x and 7 for y.
    weightRows = "<row>2 7" + c.weightRowEnd + "</row>";
  } else {
    // Element weights take one row per reference row, with one weight per dependent variable.
    weightRows = "<row>2 7" + c.weightRowEnd + "</row><row>2 7" + c.weightRowEnd + "</row>";
  }
  // Only column y is fitted, so in every form the weight that counts is 7, giving 7 * (1 + 4) =
  // 35.
  return fitProblem(TXY_VARIABLES, rows,
                    "<weightRows weightType=\"" + c.weightType + "\">" + weightRows + "</weightRows>", "2");
}

TEST_P(OptXmlReader2Rows, ReadTheNumbersTheyCarryAndLeaveTheRest) {
  Problem problem = read(weighedFit(GetParam()));
  double p = 2, f;
  problem->getObjectiveFunction()->objective(1, &p, &f);
  // Whatever follows the needed numbers, whether more numbers, words, NaN or Infinity, leaves the
  // objective at 35.
  EXPECT_NEAR(f, 7 * (1 + 4), 1e-12);
}

// Clean documents of each weight type come first as the baseline, then rows with extra numbers or
// text after the ones that are read.
INSTANTIATE_TEST_SUITE_P(
    Documents, OptXmlReader2Rows,
    ::testing::Values(RowCase{"CleanTimeWeights", "", "timeWeights", ""},
                      RowCase{"CleanVariableWeights", "", "variableWeights", ""},
                      RowCase{"CleanElementWeights", "", "elementWeights", ""},
                      RowCase{"ReferenceRowsWithOneMoreNumber", " 7", "timeWeights", ""},
                      RowCase{"ReferenceRowsWithSeveralMoreNumbers", " 7 -1e300 0.5", "variableWeights", ""},
                      RowCase{"ReferenceRowsWithTextAfterTheirNumbers", " measured twice, see notes", "elementWeights",
                              ""},
                      RowCase{"ReferenceRowsWithNonFiniteWordsAfterTheirNumbers", " NaN Infinity", "timeWeights", ""},
                      RowCase{"TimeWeightRowsWithMoreNumbers", "", "timeWeights", " 1 2"},
                      RowCase{"TimeWeightRowsWithText", "", "timeWeights", " (per row)"},
                      RowCase{"VariableWeightRowWithMoreNumbers", "", "variableWeights", " 100"},
                      RowCase{"VariableWeightRowWithText", "", "variableWeights", " abc"},
                      RowCase{"ElementWeightRowsWithMoreNumbers", "", "elementWeights", " 9 9 9"},
                      RowCase{"ElementWeightRowsWithText", "", "elementWeights", " x"},
                      RowCase{"EveryRowWithMore", " 7 words", "elementWeights", " 3 words"}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// The case name, the document text and the exact message the reader must give.
struct FailureCase {
  const char* name;
  std::string document;
  std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class OptXmlReader2Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OptXmlReader2Failures, ReportsTheRule) {
  // failureOf returns the whole message, so any wording change in the reader breaks these cases.
  EXPECT_EQ(failureOf(GetParam().document), GetParam().message);
}

// The cases cover bounds, including equal, reversed, and non-finite or non-positive ones under
// profiles. They cover the number rule (whole text, decimal, finite), so 0x1p3, 1e999 and 1..2 are
// refused. dim and referenceDataColIndex must be whole; 4294967297 (2^32 + 1) is refused. pde is
// refused by name and PDE is unknown, so the type is case sensitive. Further cases cover nesting,
// data variable order and dimension, row and weight counts, missing elements and attributes,
// duplicate names, the time column t, and parameters matching the model's by position.
INSTANTIATE_TEST_SUITE_P(
    Documents, OptXmlReader2Failures,
    ::testing::Values(
        FailureCase{"LowEqualsHigh", explicitProblem(parameter("a", "2", "2")),
                    "Upper bound for a is less than its lower bound."},
        FailureCase{"LowAboveHigh", explicitProblem(parameter("a", "3", "-3")),
                    "Upper bound for a is less than its lower bound."},
        FailureCase{"ProfileNegativeInfinity",
                    explicitProblem(parameter("a", "-Infinity", "2"), " ComputeProfileDistributions=\"true\""),
                    "Lower bound for a is -Infinity. Infinity is not allowed."},
        FailureCase{"ProfileInfinity",
                    explicitProblem(parameter("a", "1", "Infinity"), " ComputeProfileDistributions=\"true\""),
                    "Upper bound for a is Infinity. Infinity is not allowed."},
        FailureCase{"ProfileNegativeLow",
                    explicitProblem(parameter("a", "-1", "2"), " ComputeProfileDistributions=\"true\""),
                    "Lower bound for a is 0, all lower bounds must be positive."},
        FailureCase{"ProfileZeroHigh",
                    explicitProblem(parameter("a", "0.5", "0"), " ComputeProfileDistributions=\"true\""),
                    "Upper bound for a is 0, all upper bounds must be positive."},
        // A bound or initial guess that is no number would pass every later test.
        FailureCase{"NaNLow", explicitProblem(parameter("a", "NaN", "2")),
                    "Lower bound for a is 'NaN', which is not a finite number."},
        FailureCase{"EmptyLow", explicitProblem(parameter("a", "", "2")),
                    "Lower bound for a is '', which is not a finite number."},
        FailureCase{"WordHigh", explicitProblem(parameter("a", "0", "ten")),
                    "Upper bound for a is 'ten', which is not a finite number."},
        FailureCase{"NumberWithTrailingWordHigh", explicitProblem(parameter("a", "0", "2x")),
                    "Upper bound for a is '2x', which is not a finite number."},
        FailureCase{"InfiniteLow", explicitProblem(parameter("a", "Infinity", "2")),
                    "Lower bound for a is 'Infinity', which is not a finite number."},
        FailureCase{"NaNInit", explicitProblem(parameter("a", "0", "2", "NaN")),
                    "Initial value for a is 'NaN', which is not a finite number."},
        FailureCase{"EmptyInit", explicitProblem(parameter("a", "0", "2", "")),
                    "Initial value for a is '', which is not a finite number."},
        FailureCase{"NestedTooDeep", nested(100, "<a>", "</a>"),
                    "optProblemDescription: elements are nested more than 100 deep (line 3)"},
        FailureCase{"ZeroScale", explicitProblem(parameter("a", "-2", "2", "1", "0")),
                    "Scale for a is 0, scales must be positive and finite."},
        FailureCase{"Pde",
                    "<optProblemDescription><parameterDescription/><objectiveFunction type=\"pde\"/>"
                    "</optProblemDescription>",
                    "Pde Optimization not supported."},
        FailureCase{"PdeInCapitals",
                    "<optProblemDescription><parameterDescription/><objectiveFunction type=\"PDE\"/>"
                    "</optProblemDescription>",
                    "unknown objective function"},
        FailureCase{"ModelType",
                    "<optProblemDescription><parameterDescription/><objectiveFunction type=\"ode\">"
                    "<model modelType=\"euler\">x</model></objectiveFunction></optProblemDescription>",
                    "unexpected model type, expected ida or cvode"},
        FailureCase{"Dimension",
                    fitProblem("<variable name=\"t\" type=\"independent\" dim=\"2\"/>", TWO_ROWS, TIME_WEIGHTS),
                    "unexpected ode data variable dimension != 1"},
        FailureCase{"FirstDependent",
                    fitProblem("<variable name=\"t\" type=\"dependent\" dim=\"1\"/>", TWO_ROWS, TIME_WEIGHTS),
                    "expected first data variable to be independent"},
        FailureCase{"SecondIndependent",
                    fitProblem("<variable name=\"t\" type=\"independent\" dim=\"1\"/>"
                               "<variable name=\"x\" type=\"independent\" dim=\"1\"/>",
                               TWO_ROWS, TIME_WEIGHTS),
                    "expected remaining data variables to be dependent"},
        FailureCase{"RowTooShort", fitProblem(TX_VARIABLES, "<row>0 1</row><row>1</row>", TIME_WEIGHTS),
                    "optProblemDescription: reference data row 2 holds 1 numbers, expected 2"},
        FailureCase{"RowWordWhereANumberIsNeeded", fitProblem(TX_VARIABLES, "<row>0 one 1</row><row>1 3</row>",
                                                              TIME_WEIGHTS),
                    "optProblemDescription: reference data row 1 holds 'one', which is not a finite number"},
        FailureCase{"TimeWeightRowEmpty",
                    fitProblem(TX_VARIABLES, TWO_ROWS,
                               "<weightRows weightType=\"timeWeights\"><row>1</row><row> </row></weightRows>"),
                    "optProblemDescription: weight row 2 holds 0 numbers, expected 1"},
        FailureCase{"VariableWeightRowTooShort",
                    fitProblem(TXY_VARIABLES, "<row>0 1 1</row><row>1 3 4</row>",
                               "<weightRows weightType=\"variableWeights\"><row>1</row></weightRows>"),
                    "optProblemDescription: weight row 1 holds 1 numbers, expected 2"},
        FailureCase{"ElementWeightRowWordWhereANumberIsNeeded",
                    fitProblem(TXY_VARIABLES, "<row>0 1 1</row><row>1 3 4</row>",
                               "<weightRows weightType=\"elementWeights\"><row>1 1</row><row>1 x 1</row>"
                               "</weightRows>"),
                    "optProblemDescription: weight row 2 holds 'x', which is not a finite number"},
        FailureCase{"TimeWeightRows",
                    fitProblem(TX_VARIABLES, TWO_ROWS,
                               "<weightRows weightType=\"timeWeights\"><row>1</row></weightRows>"),
                    "optProblemDescription: timeWeights has 1 rows, expected one per reference row (2)"},
        FailureCase{"MissingWeights", fitProblem(TX_VARIABLES, TWO_ROWS, ""),
                    "optProblemDescription: element <weightRows> is missing in <SimpleReferenceData>"},
        FailureCase{"FitColumnZero", fitProblem(TX_VARIABLES, TWO_ROWS, TIME_WEIGHTS, "0"),
                    "referenceDataColIndex 0 of fit expression 1 is outside the dependent reference columns 1 to 1"},
        FailureCase{"NotXml", "this is not xml",
                    "optProblemDescription is not a well-formed XML document: Error document empty."},
        FailureCase{"UnclosedElement", "<optProblemDescription><parameterDescription></optProblemDescription>",
                    "optProblemDescription is not a well-formed XML document: Error reading end tag. (line 1, "
                    "column 46)"},
        FailureCase{"WrongRoot", "<problem/>", "optProblemDescription: the root element must be <optProblemDescription>"},
        FailureCase{"MissingParameters",
                    "<optProblemDescription><objectiveFunction type=\"explicit\"/></optProblemDescription>",
                    "optProblemDescription: element <parameterDescription> is missing in <optProblemDescription>"},
        FailureCase{"MissingAttribute",
                    explicitProblem("<parameter name=\"a\" low=\"0\" high=\"1\" init=\"0\"/>"),
                    "optProblemDescription: attribute 'scale' is missing in <parameter>"},
        FailureCase{"UnknownConstraintType",
                    explicitProblem(parameter("a", "0", "1"), "",
                                    "<constraintDescription><constraint constraintType=\"linearInequality\">a"
                                    "</constraint></constraintDescription>"),
                    "optProblemDescription: unknown constraintType 'linearInequality'"},
        // One number rule for every number of the document: the whole text, decimal, finite.
        FailureCase{"ScaleWithTrailingWord", explicitProblem(parameter("a", "-2", "2", "1", "2abc")),
                    "Scale for a is '2abc', which is not a finite number."},
        FailureCase{"ScaleWithComma", explicitProblem(parameter("a", "-2", "2", "1", "1,5")),
                    "Scale for a is '1,5', which is not a finite number."},
        FailureCase{"ScaleWord", explicitProblem(parameter("a", "-2", "2", "1", "true")),
                    "Scale for a is 'true', which is not a finite number."},
        FailureCase{"HexadecimalLow", explicitProblem(parameter("a", "0x1p3", "20")),
                    "Lower bound for a is '0x1p3', which is not a finite number."},
        FailureCase{"OverflowingHigh", explicitProblem(parameter("a", "0", "1e999")),
                    "Upper bound for a is '1e999', which is not a finite number."},
        FailureCase{"TwoPointsInit", explicitProblem(parameter("a", "0", "2", "1..2")),
                    "Initial value for a is '1..2', which is not a finite number."},
        FailureCase{"DimensionWithTrailingWord",
                    fitProblem("<variable name=\"t\" type=\"independent\" dim=\"1x\"/>", TWO_ROWS, TIME_WEIGHTS),
                    "optProblemDescription: attribute 'dim' of <variable> is '1x', which is not a whole number"},
        FailureCase{"FractionalDimension",
                    fitProblem("<variable name=\"t\" type=\"independent\" dim=\"1.5\"/>", TWO_ROWS, TIME_WEIGHTS),
                    "optProblemDescription: attribute 'dim' of <variable> is '1.5', which is not a whole number"},
        FailureCase{"FractionalFitColumn", fitProblem(TX_VARIABLES, TWO_ROWS, TIME_WEIGHTS, "1.5"),
                    "optProblemDescription: attribute 'referenceDataColIndex' of <expression> is '1.5', which is "
                    "not a whole number"},
        FailureCase{"FitColumnWord", fitProblem(TX_VARIABLES, TWO_ROWS, TIME_WEIGHTS, "abc"),
                    "optProblemDescription: attribute 'referenceDataColIndex' of <expression> is 'abc', which is not "
                    "a whole number"},
        FailureCase{"FitColumnBeyondAnInt", fitProblem(TX_VARIABLES, TWO_ROWS, TIME_WEIGHTS, "4294967297"),
                    "optProblemDescription: attribute 'referenceDataColIndex' of <expression> is '4294967297', which "
                    "is not a whole number"},
        FailureCase{"RowNumberWithTrailingWord", fitProblem(TX_VARIABLES, "<row>0 1</row><row>1 2.5e3x</row>", TIME_WEIGHTS),
                    "optProblemDescription: reference data row 2 holds '2.5e3x', which is not a finite number"},
        FailureCase{"RowNaN", fitProblem(TX_VARIABLES, "<row>nan 1</row><row>1 3</row>", TIME_WEIGHTS),
                    "optProblemDescription: reference data row 1 holds 'nan', which is not a finite number"},
        FailureCase{"WeightWord",
                    fitProblem(TX_VARIABLES, TWO_ROWS,
                               "<weightRows weightType=\"timeWeights\"><row>1</row><row>inf</row></weightRows>"),
                    "optProblemDescription: weight row 2 holds 'inf', which is not a finite number"},
        // Names that must be unique are.
        FailureCase{"ParameterTwice", explicitProblem(parameter("a", "0", "1") + parameter("b", "0", "1") +
                                                      parameter("b", "0", "1")),
                    "optProblemDescription: parameter 'b' is given twice"},
        FailureCase{"VariableTwiceInAModelFit",
                    odeProblem(TXY_VARIABLES + "<variable name=\"x\" type=\"dependent\" dim=\"1\"/>",
                               "<modelMapping dataColumn=\"y\">2*x</modelMapping>", "k", "<row>1 0.4 0.4 0.4</row>"),
                    "optProblemDescription: reference data variable 'x' is given twice"},
        // Names that must refer to something do: the model's parameters, the time column, data columns.
        FailureCase{"OdeFitWithoutTime",
                    odeProblem("<variable name=\"time\" type=\"independent\" dim=\"1\"/>"
                               "<variable name=\"x\" type=\"dependent\" dim=\"1\"/>"
                               "<variable name=\"y\" type=\"dependent\" dim=\"1\"/>",
                               "<modelMapping dataColumn=\"y\">x</modelMapping>"),
                    "optProblemDescription: the reference data of a model fit has no variable 't', the time of its "
                    "rows"},
        FailureCase{"OdeFitWithTimeAlone", odeProblem("<variable name=\"t\" type=\"independent\" dim=\"1\"/>", "", "k", "<row>1</row>"),
                    "optProblemDescription: the reference data of a model fit has no dependent variable to fit"},
        FailureCase{"MappingOfNoColumn",
                    odeProblem(TXY_VARIABLES, "<modelMapping dataColumn=\"z\">2*x</modelMapping>"),
                    "optProblemDescription: modelMapping for dataColumn 'z' names no column of the reference data"},
        FailureCase{"ParameterNotTheModels",
                    odeProblem(TXY_VARIABLES, "<modelMapping dataColumn=\"y\">2*x</modelMapping>", "kappa"),
                    "the problem's parameter 1 'kappa' is not the model's parameter 1 'k'"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Both dependent columns have a mapping, and the x mapping names the model variable itself.
TEST(OptXmlReader2, ModelFitWithItsMappingIsRead) {
  // Mappings belong to the dependent columns by position; a model variable's column uses the variable.
  Problem problem = read(odeProblem(TXY_VARIABLES, "<modelMapping dataColumn=\"x\">x</modelMapping>"
                                                   "<modelMapping dataColumn=\"y\">2*x</modelMapping>"));
  // At k = 1 and t = 1: x = e^-1, y = 2 e^-1 against 0.4 and 0.4.
  double k = 1, f = -1;
  // At k = 1 the model gives x(1) = e^-1, about 0.3679, and y = 2x, about 0.7358. Against 0.4
  // each, f is about 0.00103 + 0.11277 = 0.1138.
  problem->getObjectiveFunction()->objective(1, &k, &f);
  const double x = std::exp(-1.0);
  EXPECT_NEAR(f, (x - 0.4) * (x - 0.4) + (2 * x - 0.4) * (2 * x - 0.4), 1e-6);
}

TEST(OptXmlReader2, MappingsBelongToColumnsByOrderWhateverColumnTheyName) {
  // Both mappings name y; the first belongs to x (which the model has, so it is unused), the second to y.
  Problem problem = read(odeProblem(TXY_VARIABLES, "<modelMapping dataColumn=\"y\">x</modelMapping>"
                                                   "<modelMapping dataColumn=\"y\">2*x</modelMapping>"));
  // f starts at -1, so a call that left f unset could not pass.
  double k = 1, f = -1;
  problem->getObjectiveFunction()->objective(1, &k, &f);
  const double x = std::exp(-1.0);
  // The value matches the test above, so the name y in the first mapping did not pick its column.
  EXPECT_NEAR(f, (x - 0.4) * (x - 0.4) + (2 * x - 0.4) * (2 * x - 0.4), 1e-6);
}

TEST(OptXmlReader2, AnExplicitFitMayNameTwoColumnsAlike) {
  // Expressions name their columns by index: two columns of one name are two columns.
  Problem problem = read(fitProblem(TX_VARIABLES + "<variable name=\"x\" type=\"dependent\" dim=\"1\"/>",
                                    "<row>0 1 0</row><row>1 3 2</row>", TIME_WEIGHTS, "2"));
  double p = 2, f = -1;
  // p*t at p = 2 gives 0 and 2, matching column 2 exactly, so f = 0; the first x column (1, 3)
  // would have given 3.
  problem->getObjectiveFunction()->objective(1, &p, &f);
  // p*t against column 2 (0, 2) at t = 0, 1, with time weights 1 and 2: 1*0 + 2*0 = 0.
  EXPECT_NEAR(f, 0, 1e-12);
}

TEST(OptXmlReader2, WholeNumbersMayBeWrittenAsWholeReals) {
  // dim values 1.0 and 1e0 and column 1.0 are whole values written as reals, and all are accepted.
  Problem problem = read(fitProblem("<variable name=\"t\" type=\"independent\" dim=\"1.0\"/>"
                                    "<variable name=\"x\" type=\"dependent\" dim=\"1e0\"/>",
                                    TWO_ROWS, TIME_WEIGHTS, "1.0"));
  // Reaching this check means the read succeeded.
  EXPECT_EQ(problem->getParameterDescription()->getNumParameters(), 1);
}

TEST(OptXmlReader2, ParameterAndConstraintCountsAreBoundedByTheDocumentOnly) {
  // More than the 1000 parameters and 10000 constraints the reader once took.
  std::string parameters;
  // The parameters are named p0 to p1499, all with bounds 0 to 1.
  for (int i = 0; i < 1500; i++) {
    parameters += parameter(("p" + std::to_string(i)).c_str(), "0", "1");
  }
  // The objective names the first and the last parameter, so both must be bound.
  EXPECT_EQ(read(explicitProblem(parameters, "", "", "p0*p1499"))->getParameterDescription()->getNumParameters(), 1500);
  std::string constraints = "<constraintDescription>";
  // 12000 linear inequalities, each a - 2.
  for (int i = 0; i < 12000; i++) {
    constraints += "<constraint constraintType=\"linearInquality\">a - 2</constraint>";
  }
  Problem problem = read(explicitProblem(parameter("a", "0", "1"), "", constraints + "</constraintDescription>"));
  EXPECT_EQ(problem->getConstraintDescription()->getNumLinearInequality(), 12000);
}

TEST(OptXmlReader2, NumbersMayHaveBlanksAroundThemAndAnyDecimalForm) {
  // Blanks and newlines around a number, an explicit plus sign, a leading or trailing point and an
  // upper-case exponent are all accepted.
  Problem problem = read(explicitProblem(parameter("a", " -1.5e0 ", "+4.", " .5", "\n2E-1\n")));
  double low, high, init, scale;
  problem->getParameterDescription()->getUnscaledLimits(&low, &high);
  problem->getParameterDescription()->getUnscaledInitialGuess(&init);
  problem->getParameterDescription()->getScales(&scale);
  // Exact equality holds because each text parses to the same double as the literal it is compared
  // with.
  EXPECT_EQ(low, -1.5);
  EXPECT_EQ(high, 4.0);
  EXPECT_EQ(init, 0.5);
  EXPECT_EQ(scale, 0.2);
}

TEST(OptXmlReader2, ParameterAndConstraintCountsAtTheirLimitsAreRead) {
  std::string parameters;
  // Exactly 1000 parameters and 10000 constraints are built here.
  for (int i = 0; i < 1000; i++) {
    parameters += parameter(("p" + std::to_string(i)).c_str(), "0", "1");
  }
  std::string constraints = "<constraintDescription>";
  for (int i = 0; i < 10000; i++) {
    constraints += "<constraint constraintType=\"linearInquality\">p1 - 2</constraint>";
  }
  // The objective names p0 and every constraint names p1, so both must be bound.
  Problem problem = read(explicitProblem(parameters, "", constraints + "</constraintDescription>", "p0"));
  EXPECT_EQ(problem->getParameterDescription()->getNumParameters(), 1000);
  EXPECT_EQ(problem->getConstraintDescription()->getNumLinearInequality(), 10000);
}

TEST(OptXmlReader2, UnknownParameterInTheObjectiveFailsToBind) {
  // zeta is no parameter, and the failure message must name it.
  std::string message = failureOf(explicitProblem(parameter("a", "0", "1"), "", "", "a*zeta"));
  EXPECT_NE(message.find("zeta"), std::string::npos) << message;
}

TEST(OptXmlReader2, UnknownParameterInAConstraintFailsToBind) {
  // The same holds for an unknown name in a constraint, here omega.
  std::string message = failureOf(explicitProblem(
      parameter("a", "0", "1"), "",
      "<constraintDescription><constraint constraintType=\"nonlinearInequality\">a*omega</constraint>"
      "</constraintDescription>"));
  EXPECT_NE(message.find("omega"), std::string::npos) << message;
}

TEST(OptXmlReader2, NestingIsCountedAsTheParserSeesIt) {
  // The root and 99 levels inside it are read by the parser (and fail later for a missing element).
  const std::string missing = "optProblemDescription: element <parameterDescription> is missing in <optProblemDescription>";
  // 99 levels plus the root make 100, which is allowed. The read goes on and fails only because
  // parameterDescription is missing.
  EXPECT_EQ(failureOf(nested(99, "<a>", "</a>")), missing);
  // Empty elements, comments, CDATA, declarations and quoted '>' open nothing.
  EXPECT_EQ(failureOf(nested(500, "<a x='>' y=\"/>\"/>", "")), missing);
  // A '<' inside a comment, a CDATA section or a processing instruction opens no element.
  EXPECT_EQ(failureOf(nested(500, "<!-- <a> --><![CDATA[<b>]]><?pi <c>?>", "")), missing);
  // 5000 levels are refused before the parser recurses into them.
  EXPECT_EQ(failureOf(nested(5000, "<a>", "</a>")),
            "optProblemDescription: elements are nested more than 100 deep (line 3)");
  EXPECT_EQ(failureOf(nested(5000, "<a>\n", "</a>")),
            "optProblemDescription: elements are nested more than 100 deep (line 102)");
}
