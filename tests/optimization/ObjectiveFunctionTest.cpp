// The three objective functions against hand-computed values.

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Expression.h>

#include "ElementWeights.h"
#include "ExplicitFitObjectiveFunction.h"
#include "ExplicitObjectiveFunction.h"
#include "OdeObjectiveFunction.h"
#include "OdeResultSetOpt.h"
#include "SimpleParameterDescription.h"
#include "StoppedByUserException.h"
#include "OptimizationTestSupport.h"
#include "TimeWeights.h"
#include "VariableWeights.h"

namespace {

// Exact arithmetic cases: the expressions and weights are evaluated directly, so only rounding
// separates the result from the hand value.
constexpr double TOLERANCE = 1e-12;
// Model fits compare with solutions of integrators run at tight tolerances.
constexpr double MODEL_TOLERANCE = 1e-6;

// Every parameter gets bounds -100 to 100 and initial value 1; only the per-parameter scales vary,
// and they decide how the optimiser's x maps to user units in the tests below.
SimpleParameterDescription* makeParameters(std::vector<std::string> names, std::vector<double> scales) {
  int n = static_cast<int>(names.size());
  std::vector<double> low(n, -100), high(n, 100), init(n, 1);
  return new SimpleParameterDescription(n, names, newArray(low), newArray(high), newArray(init), newArray(scales));
}

// A reference table with the given columns and rows.
OdeResultSetOpt* makeTable(std::vector<std::string> columns, std::vector<std::vector<double>> rows,
                           Weights* weights) {
  // Columns are added before any row, since each row is handed over as a bare pointer whose width
  // comes from the column count.
  OdeResultSetOpt* table = new OdeResultSetOpt();
  for (const std::string& c : columns) {
    table->addColumn(c);
  }
  for (std::vector<double>& row : rows) {
    table->addRow(row.data());
  }
  table->setWeights(weights);
  return table;
}

// File-scope counter, so each test that uses it resets it first; its value otherwise carries over
// from earlier tests.
int stopChecks = 0;
void countingStopCheck(double, long) {
  stopChecks++;
}

}  // namespace

TEST(ExplicitObjectiveFunction, EvaluatesInUserUnitsAndKeepsTheBest) {
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"a", "b"}, {2, 1}));
  ExplicitObjectiveFunction objective(new Korvel::Expression("a*a + b"), parameters.get(),
                                      parameters->getSymbolTable(), nullptr);
  // With no evaluation yet, the best value is DBL_MAX, so the first finite result always becomes
  // the best.
  EXPECT_EQ(objective.getBestObjectiveFunctionValue(), DBL_MAX);
  double x[] = {1.5, 1};
  double f = 0;
  // x is in scaled units: a = 1.5 * scale 2 = 3, b = 1 * 1 = 1, so f = 3*3 + 1 = 10 and the best
  // values are stored as 3 and 1.
  objective.objective(2, x, &f);
  EXPECT_NEAR(f, 10, TOLERANCE);
  EXPECT_EQ(objective.getNumObjFuncEvals(), 1);
  EXPECT_NEAR(objective.getBestParameterValues()[0], 3, TOLERANCE);
  EXPECT_NEAR(objective.getBestParameterValues()[1], 1, TOLERANCE);

  // A worse point counts but leaves the best.
  double worse[] = {2, 5};
  // a = 2 * 2 = 4, b = 5, f = 16 + 5 = 21; the evaluation count rises to 2 but 21 > 10 keeps the
  // earlier best.
  objective.objective(2, worse, &f);
  EXPECT_NEAR(f, 21, TOLERANCE);
  EXPECT_EQ(objective.getNumObjFuncEvals(), 2);
  EXPECT_NEAR(objective.getBestObjectiveFunctionValue(), 10, TOLERANCE);
  EXPECT_NEAR(objective.getBestParameterValues()[0], 3, TOLERANCE);
}

TEST(ExplicitObjectiveFunction, CallsTheStopCheckBeforeEveryEvaluation) {
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"a"}, {1}));
  ExplicitObjectiveFunction objective(new Korvel::Expression("a"), parameters.get(), parameters->getSymbolTable(),
                                      nullptr);
  objective.setCheckStopRequested(countingStopCheck);
  // Reset here because the counter is shared with any test that ran before.
  stopChecks = 0;
  double x = 1, f;
  objective.objective(1, &x, &f);
  objective.objective(1, &x, &f);
  // One stop check per objective call, made before the expression is evaluated.
  EXPECT_EQ(stopChecks, 2);
}

TEST(ExplicitObjectiveFunction, EvaluationErrorPassesThroughUncounted) {
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"a"}, {1}));
  ExplicitObjectiveFunction objective(new Korvel::Expression("1/a"), parameters.get(), parameters->getSymbolTable(),
                                      nullptr);
  double x = 0, f;
  // 1/a at a = 0 throws out of objective, and the count stays 0: the explicit objective counts
  // only evaluations that completed.
  EXPECT_THROW(objective.objective(1, &x, &f), Korvel::Exception);
  EXPECT_EQ(objective.getNumObjFuncEvals(), 0);
}

// weightType selects element (0), time (1) or variable (2) weights; expected is the weighted sum
// of squared residuals worked out in the case comments.
struct FitCase {
  const char* name;
  int weightType;
  std::vector<double> weights;
  double expected;
};

// gtest prints a parameter with this overload, so failure messages show the case name instead of
// raw bytes.
void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.name;
}

class ExplicitFitWeights : public ::testing::TestWithParam<FitCase> {};

// Columns t, x, y; rows (0, 1, 5), (1, 3, 4); fits p*t to x and p + t to y at
// p = 2: residuals x: (0-1), (2-3) = -1, -1; y: (2-5), (3-4) = -3, -1.
TEST_P(ExplicitFitWeights, WeightedSumOfSquaresMatchesHandComputation) {
  const FitCase& c = GetParam();
  Weights* weights = nullptr;
  // ElementWeights take rows by dependent columns (2 x 2), TimeWeights one value per row,
  // VariableWeights one value per dependent column.
  switch (c.weightType) {
    case 0:
      weights = new ElementWeights(newArray(c.weights), 2, 2);
      break;
    case 1:
      weights = new TimeWeights(newArray(c.weights), 2);
      break;
    default:
      weights = new VariableWeights(newArray(c.weights), 2);
      break;
  }
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"p"}, {1}));
  std::vector<Korvel::Expression*> expressions = {new Korvel::Expression("p*t"), new Korvel::Expression("p + t")};
  // The int array maps expression i to a reference column: p*t compares with column 1 (x), p + t
  // with column 2 (y).
  ExplicitFitObjectiveFunction objective(expressions, new int[2]{1, 2}, parameters.get(),
                                         makeTable({"t", "x", "y"}, {{0, 1, 5}, {1, 3, 4}}, weights), nullptr);
  double p = 2, f = 0;
  objective.objective(1, &p, &f);
  EXPECT_NEAR(f, c.expected, TOLERANCE);
  // The first evaluation also becomes the best, so both report the same weighted sum.
  EXPECT_NEAR(objective.getBestObjectiveFunctionValue(), c.expected, TOLERANCE);
}

// Test names come from each case's name field, giving AllKinds/ExplicitFitWeights/...element and
// so on.
INSTANTIATE_TEST_SUITE_P(
    AllKinds, ExplicitFitWeights,
    ::testing::Values(
        // element weights row-major over (row, dependent column): 1*1 + 2*9 + 3*1 + 4*1
        FitCase{"element", 0, {1, 2, 3, 4}, 1 + 18 + 3 + 4},
        // time weights 1 and 2: rows 0 and 1
        FitCase{"time", 1, {1, 2}, 1 * (1 + 9) + 2 * (1 + 1)},
        // variable weights: x gets 0.5, y gets 3
        FitCase{"variable", 2, {0.5, 3}, 0.5 * (1 + 1) + 3 * (9 + 1)}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// A reference with only the time column has no values to fit, so construction itself throws a
// std::string.
TEST(ExplicitFitObjectiveFunction, SingleColumnReferenceIsRejected) {
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"p"}, {1}));
  std::vector<Korvel::Expression*> expressions = {new Korvel::Expression("p")};
  try {
    ExplicitFitObjectiveFunction objective(expressions, new int[1]{1}, parameters.get(),
                                           makeTable({"t"}, {{0}}, new TimeWeights(newArray({1}), 1)), nullptr);
    FAIL() << "no exception";
  } catch (std::string& text) {
    EXPECT_EQ(text, "reference data has 1 columns, expected >= 2");
  }
}

// Unlike the explicit objective, the fit objective catches the expression error: it prints a line,
// reports 1000, counts the evaluation, and leaves the best at DBL_MAX.
TEST(ExplicitFitObjectiveFunction, ExpressionErrorPrintsAndGives1000) {
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"p"}, {1}));
  std::vector<Korvel::Expression*> expressions = {new Korvel::Expression("1/p")};
  ExplicitFitObjectiveFunction objective(expressions, new int[1]{1}, parameters.get(),
                                         makeTable({"t", "x"}, {{0, 1}}, new TimeWeights(newArray({1}), 1)),
                                         nullptr);
  double p = 0, f = 0;
  ::testing::internal::CaptureStdout();
  objective.objective(1, &p, &f);
  std::string out = ::testing::internal::GetCapturedStdout();
  // rfind with start 0 only matches at position 0, so this checks that the output begins with the
  // prefix.
  EXPECT_EQ(out.rfind("ExplicitFitObjectiveFunction::objective ", 0), 0u) << out;
  EXPECT_EQ(f, 1000);
  EXPECT_EQ(objective.getNumObjFuncEvals(), 1);
  EXPECT_EQ(objective.getBestObjectiveFunctionValue(), DBL_MAX);
}

namespace {

// x' = -k x, x(0) = 1, solved with output every 0.5 up to 2.
std::string decayModel(const char* extraEquation = "") {
  // Output every 0.5 from 0 to 2 gives rows at 0, 0.5, 1, 1.5 and 2; extraEquation is appended
  // after the rate line and is empty unless a test passes one.
  return std::string("SOLVER CVODE\n"
                     "STARTING_TIME 0\n"
                     "ENDING_TIME 2\n"
                     "RELATIVE_TOLERANCE 1e-10\n"
                     "ABSOLUTE_TOLERANCE 1e-12\n"
                     "MAX_TIME_STEP 0.1\n"
                     "KEEP_EVERY 1\n"
                     "OUTPUT_TIME_STEP 0.5\n"
                     "NUM_PARAMETERS 1\n"
                     "k\n"
                     "NUM_EQUATIONS 1\n"
                     "ODE x INIT 1.0;\n"
                     "    RATE -k*x;\n") +
      extraEquation;
}

}  // namespace

TEST(OdeObjectiveFunction, ZeroAtTheTrueParameterAndInterpolatesBetweenRows) {
  // Reference at t = 0.25 and 1.0 from x = exp(-t) (k = 1). The solution is
  // stored every 0.5, so t = 0.25 is compared with the chord value
  // (1 + exp(-0.5)) / 2.
  double chord = (1 + std::exp(-0.5)) / 2;
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"k"}, {1}));
  std::vector<std::string> mappings;
  std::string model = decayModel();
  // With no mappings, each reference column is matched by name to a model variable, here x.
  OdeObjectiveFunction objective(
      parameters.get(),
      makeTable({"t", "x"}, {{0.25, chord}, {1.0, std::exp(-1.0)}}, new TimeWeights(newArray({1, 1}), 2)), mappings,
      model.c_str(), nullptr);
  double k = 1, f = -1;
  objective.objective(1, &k, &f);
  // At k = 1 the reference equals the interpolated solution, so the sum of squares is 0 up to the
  // integrator's error.
  EXPECT_NEAR(f, 0, MODEL_TOLERANCE);

  // k = 2: residuals against the chord of exp(-2t) and exp(-2).
  double chord2 = (1 + std::exp(-1.0)) / 2;
  // chord = 0.803265, chord2 = 0.683940, giving 0.119326^2 = 0.014239; at t = 1, 0.367879 -
  // 0.135335 = 0.232544, squared 0.054077; expected is about 0.068316.
  double expected = std::pow(chord2 - chord, 2) + std::pow(std::exp(-2.0) - std::exp(-1.0), 2);
  k = 2;
  objective.objective(1, &k, &f);
  EXPECT_NEAR(f, expected, MODEL_TOLERANCE);
  EXPECT_EQ(objective.getNumObjFuncEvals(), 2);
  // The first evaluation at k = 1 scored 0, so the worse second one at k = 2 leaves the best
  // parameter at 1.
  EXPECT_NEAR(objective.getBestParameterValues()[0], 1, TOLERANCE);
}

TEST(OdeObjectiveFunction, ReferenceRowsInAnyTimeOrderAreComparedInTheirOwnInterval) {
  // The rows of the test above reversed: t = 0.25 after t = 1 still lies in
  // the solution's first interval, so k = 1 fits exactly.
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"k"}, {1}));
  std::vector<std::string> mappings;
  std::string model = decayModel();
  // One table in falling order and one in mixed order; each reference time must be matched to the
  // solution interval that contains it, whatever its position in the table.
  for (const std::vector<std::vector<double>>& rows :
       {std::vector<std::vector<double>>{{1.0, std::exp(-1.0)}, {0.25, (1 + std::exp(-0.5)) / 2}},
        std::vector<std::vector<double>>{{2.0, std::exp(-2.0)}, {0.5, std::exp(-0.5)}, {1.0, std::exp(-1.0)}}}) {
    int n = static_cast<int>(rows.size());
    OdeObjectiveFunction objective(parameters.get(),
                                   makeTable({"t", "x"}, rows, new TimeWeights(newArray(std::vector<double>(n, 1.0)), n)),
                                   mappings, model.c_str(), nullptr);
    double k = 1, f = -1;
    objective.objective(1, &k, &f);
    EXPECT_NEAR(f, 0, MODEL_TOLERANCE) << rows.front()[0];
  }
}

TEST(OdeObjectiveFunction, ExtrapolatesFromTheLastInterval) {
  // Rows at 1.5 and 2.0 give the line through exp(-1.5), exp(-2); t = 3 lies on it.
  double slope = (std::exp(-2.0) - std::exp(-1.5)) / 0.5;
  // slope = (0.135335 - 0.223130) / 0.5 = -0.175590, so atThree = 0.135335 - 0.175590 = -0.040255.
  double atThree = std::exp(-2.0) + slope * 1.0;
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"k"}, {1}));
  std::vector<std::string> mappings;
  std::string model = decayModel();
  OdeObjectiveFunction objective(parameters.get(),
                                 makeTable({"t", "x"}, {{3.0, atThree + 0.5}}, new TimeWeights(newArray({2}), 1)),
                                 mappings, model.c_str(), nullptr);
  double k = 1, f = -1;
  objective.objective(1, &k, &f);
  // The reference sits 0.5 above that line, with time weight 2, so f = 2 * 0.5^2 = 0.5.
  EXPECT_NEAR(f, 2 * 0.25, MODEL_TOLERANCE);
}

TEST(OdeObjectiveFunction, MappingComputesAColumnTheModelLacks) {
  // Column "y" is no model variable: its mapping 2*x + k is computed per row.
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"k"}, {1}));
  // One entry per dependent column: the empty entry leaves x to the model variable, and y is
  // computed from the expression.
  std::vector<std::string> mappings = {"", "2*x + k"};
  std::string model = decayModel();
  OdeObjectiveFunction objective(
      parameters.get(),
      makeTable({"t", "x", "y"}, {{1.0, std::exp(-1.0), 2 * std::exp(-1.0) + 1 + 0.1}},
                new VariableWeights(newArray({1, 10}), 2)),
      mappings, model.c_str(), nullptr);
  double k = 1, f = -1;
  objective.objective(1, &k, &f);
  // x matches exactly; y = 2*exp(-1) + 1 at k = 1 misses the reference by 0.1, and y's variable
  // weight 10 gives 10 * 0.01.
  EXPECT_NEAR(f, 10 * 0.01, MODEL_TOLERANCE);
}

TEST(OdeObjectiveFunction, ElementWeightsWeighEachReferenceValue) {
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"k"}, {1}));
  std::vector<std::string> mappings;
  std::string model = decayModel();
  // Reference values off by 0.1 and 0.2 with weights 3 and 5.
  OdeObjectiveFunction objective(
      parameters.get(),
      makeTable({"t", "x"}, {{0.5, std::exp(-0.5) + 0.1}, {1.0, std::exp(-1.0) - 0.2}},
                new ElementWeights(newArray({3, 5}), 2, 1)),
      mappings, model.c_str(), nullptr);
  double k = 1, f = -1;
  objective.objective(1, &k, &f);
  // 3 * 0.1^2 + 5 * 0.2^2 = 0.03 + 0.2 = 0.23.
  EXPECT_NEAR(f, 3 * 0.01 + 5 * 0.04, MODEL_TOLERANCE);
}

TEST(OdeObjectiveFunction, ReferenceWithoutTimeColumnGives1000) {
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"k"}, {1}));
  std::vector<std::string> mappings;
  std::string model = decayModel();
  // A reference whose first column is named "time" instead of "t" still constructs, but evaluation
  // reports 1000, counts the call, and keeps DBL_MAX as the best.
  OdeObjectiveFunction objective(parameters.get(),
                                 makeTable({"time", "x"}, {{1.0, 0.3}}, new TimeWeights(newArray({1}), 1)), mappings,
                                 model.c_str(), nullptr);
  double k = 1, f = -1;
  objective.objective(1, &k, &f);
  EXPECT_EQ(f, 1000);
  EXPECT_EQ(objective.getNumObjFuncEvals(), 1);
  EXPECT_EQ(objective.getBestObjectiveFunctionValue(), DBL_MAX);
}

TEST(OdeObjectiveFunction, ColumnWithoutModelVariableOrMappingIsRejected) {
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"k"}, {1}));
  std::vector<std::string> mappings;
  std::string model = decayModel();
  // "z" is neither a model variable nor given a mapping, so the constructor throws a std::string.
  EXPECT_THROW(OdeObjectiveFunction(parameters.get(),
                                    makeTable({"t", "z"}, {{1.0, 0.3}}, new TimeWeights(newArray({1}), 1)), mappings,
                                    model.c_str(), nullptr),
               std::string);
}

TEST(OdeObjectiveFunction, TextContainingAlgebraicAnywhereUsesTheDaeDriver) {
  // The CVODE text with a parameter named "ALGEBRAICk" goes to the IDA
  // driver, whose reader rejects the CVODE solver name.
  std::string model = decayModel();
  std::string renamed = model;
  // "ALGEBRAICk" is 10 characters, so resuming the search 10 past the replacement skips the k just
  // inserted; only lowercase k occurs in the parameter name and rate, since the keywords are
  // uppercase.
  for (size_t at = renamed.find("k"); at != std::string::npos; at = renamed.find("k", at + 10)) {
    renamed.replace(at, 1, "ALGEBRAICk");
  }
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"ALGEBRAICk"}, {1}));
  std::vector<std::string> mappings;
  try {
    // The IDA driver is chosen when "ALGEBRAIC" appears anywhere in the text, even inside a name;
    // its reader then fails on "SOLVER CVODE".
    OdeObjectiveFunction objective(parameters.get(),
                                   makeTable({"t", "x"}, {{1.0, 0.3}}, new TimeWeights(newArray({1}), 1)), mappings,
                                   renamed.c_str(), nullptr);
    FAIL() << "the CVODE text was read by the CVODE driver";
  } catch (Korvel::Exception& e) {
    EXPECT_NE(e.getMessage().find("Wrong solver"), std::string::npos) << e.getMessage();
  } catch (const char* text) {
    EXPECT_NE(std::string(text).find("Wrong solver"), std::string::npos) << text;
  } catch (std::string& text) {
    EXPECT_NE(text.find("Wrong solver"), std::string::npos) << text;
  }
}

TEST(OdeObjectiveFunction, ModelWithOtherParameterCountIsRejected) {
  // The model receives the estimated parameters by position, so the counts must agree.
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"k", "extra"}, {1, 1}));
  std::vector<std::string> mappings;
  std::string model = decayModel();
  try {
    OdeObjectiveFunction objective(parameters.get(),
                                   makeTable({"t", "x"}, {{1.0, 0.3}}, new TimeWeights(newArray({1}), 1)), mappings,
                                   model.c_str(), nullptr);
    FAIL() << "no exception";
  } catch (std::string& text) {
    EXPECT_EQ(text, "the model has 1 parameters but the problem estimates 2");
  }
}

namespace {

int modelStopCalls = 0;
// Lets the objective's own first question pass and stops from then on, so
// the first stop arrives inside the model solve.
void stopFromSecondQuestion(double, long) {
  // The first call is the objective's own check before solving; the second and later calls come
  // from inside the model solve and throw.
  if (++modelStopCalls >= 2) {
    throw StoppedByUserException("halt");
  }
}

}  // namespace

TEST(OdeObjectiveFunction, StopInsideTheSolveGives1000AndTheNextEvaluationStops) {
  std::unique_ptr<SimpleParameterDescription> parameters(makeParameters({"k"}, {1}));
  std::vector<std::string> mappings;
  std::string model = decayModel();
  OdeObjectiveFunction objective(parameters.get(),
                                 makeTable({"t", "x"}, {{1.0, std::exp(-1.0)}}, new TimeWeights(newArray({1}), 1)),
                                 mappings, model.c_str(), nullptr);
  objective.setCheckStopRequested(stopFromSecondQuestion);
  modelStopCalls = 0;
  double k = 1, f = -1;
  // The stop thrown inside the solve is caught by the objective: f is 1000, the evaluation counts,
  // and the best stays DBL_MAX.
  objective.objective(1, &k, &f);
  EXPECT_EQ(f, 1000);
  EXPECT_EQ(objective.getNumObjFuncEvals(), 1);
  EXPECT_EQ(objective.getBestObjectiveFunctionValue(), DBL_MAX);
  // The next call's own check (the third call) throws out of objective before anything is counted,
  // so the count stays 1.
  EXPECT_THROW(objective.objective(1, &k, &f), StoppedByUserException);
  EXPECT_EQ(objective.getNumObjFuncEvals(), 1);
}
