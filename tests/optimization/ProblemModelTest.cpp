// Parameters, constraints, weights and the estimation tables.

#include <cfloat>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Exception.h>
#include <OdeResultSet.h>
#include <SimpleSymbolTable.h>

#include "Constraint.h"
#include "ElementWeights.h"
#include "ExplicitConstraintDescription.h"
#include "OdeResultSetOpt.h"
#include "OptimizationTestSupport.h"
#include "SimpleParameterDescription.h"
#include "TimeWeights.h"
#include "VariableWeights.h"

namespace {

// Absolute tolerance for EXPECT_NEAR on computed doubles; plain copies such as unscaled limits are
// compared exactly instead.
constexpr double TOLERANCE = 1e-12;

// Each bound list is copied by newArray into a new[] array handed to the description, in the order
// low, high, init, scale; the parameter count is taken from the number of names.
SimpleParameterDescription makeParameters(std::vector<std::string> names, std::initializer_list<double> low,
                                          std::initializer_list<double> high, std::initializer_list<double> init,
                                          std::initializer_list<double> scales) {
  return SimpleParameterDescription(static_cast<int>(names.size()), names, newArray(low), newArray(high),
                                    newArray(init), newArray(scales));
}

}  // namespace

TEST(ExplicitConstraintDescription, OrdersNonlinearInequalitiesFirstThenLinearThenEqualities) {
  SimpleParameterDescription parameters = makeParameters({"a", "b"}, {0, 0}, {1, 1}, {0, 0}, {1, 1});
  // Kinds are given out of order on purpose, so that the counts and the evaluation order below
  // show how the description regroups them.
  std::vector<Constraint*> given = {new Constraint(EQUALITY_LINEAR, "a + b - 1"),
                                    new Constraint(INEQUALITY_NONLINEAR, "a*a + b*b - 4"),
                                    new Constraint(INEQUALITY_LINEAR, "a - b"),
                                    new Constraint(EQUALITY_NONLINEAR, "a*b - 0.25"),
                                    new Constraint(INEQUALITY_NONLINEAR, "a*b*b - 2")};
  ExplicitConstraintDescription constraints(given, parameters.getSymbolTable());
  EXPECT_EQ(constraints.getNumNonlinearInequality(), 2);
  EXPECT_EQ(constraints.getNumLinearInequality(), 1);
  EXPECT_EQ(constraints.getNumNonlinearEquality(), 1);
  EXPECT_EQ(constraints.getNumLinearEquality(), 1);

  // At a = 2, b = 3 the five constraints are told apart by their values.
  double x[] = {2, 3};
  // At a = 2, b = 3: 4+9-4 = 9, 2*9-2 = 16, 2-3 = -1, 6-0.25 = 5.75, 2+3-1 = 4, so the expected
  // order is the nonlinear inequalities in given order, then the linear inequality, then the
  // nonlinear equality, then the linear equality.
  const double expected[] = {9, 16, -1, 5.75, 4};  // a*a+b*b-4, a*b*b-2, a-b, a*b-0.25, a+b-1
  // Constraint indices passed to constraints() start at 1, hence expected[j - 1].
  for (int j = 1; j <= 5; j++) {
    double g = 0;
    constraints.constraints(2, j, x, &g);
    EXPECT_NEAR(g, expected[j - 1], TOLERANCE) << "constraint " << j;
  }
  // Five direct calls to constraints() still leave the evaluation counter at zero.
  EXPECT_EQ(constraints.getNumConstraintEvals(), 0);
}

TEST(ExplicitConstraintDescription, EmptyListHasNoConstraints) {
  SimpleParameterDescription parameters = makeParameters({"a"}, {0}, {1}, {0}, {1});
  // An empty list is accepted, and all four counts and the stored list are empty.
  ExplicitConstraintDescription constraints({}, parameters.getSymbolTable());
  EXPECT_EQ(constraints.getNumNonlinearInequality() + constraints.getNumLinearInequality() +
                constraints.getNumNonlinearEquality() + constraints.getNumLinearEquality(),
            0);
  EXPECT_TRUE(constraints.getConstraints().empty());
}

// The symbol table holds only "a", so binding "a*zz" must fail even though the first constraint is
// valid.
TEST(ExplicitConstraintDescription, ConstraintNamingAnUnknownSymbolFailsToBind) {
  SimpleParameterDescription parameters = makeParameters({"a"}, {0}, {1}, {0}, {1});
  std::vector<Constraint*> given = {new Constraint(INEQUALITY_LINEAR, "a - 1"),
                                    new Constraint(INEQUALITY_NONLINEAR, "a*zz")};
  // The throw comes from the constructor itself, during binding, not from a later evaluation.
  EXPECT_THROW(ExplicitConstraintDescription(given, parameters.getSymbolTable()), Korvel::Exception);
}

TEST(Constraint, NullTextIsRejected) {
  try {
    Constraint constraint(INEQUALITY_LINEAR, nullptr);
    FAIL() << "no exception";
  } catch (Korvel::Exception& e) {
    // The message carries the "Exception : " prefix ahead of the text.
    EXPECT_EQ(e.getMessage(), "Exception : expression cannot be NULL");
  }
}

// Scaling divides by scale: p = 1/2 = 0.5, q = 1/0.5 = 2; limits scale the same way, so -4/2 = -2,
// 8/2 = 4, 1/0.5 = 2, 3/0.5 = 6.
TEST(SimpleParameterDescription, ScalingDividesByScaleAndUnscalingRestores) {
  SimpleParameterDescription parameters = makeParameters({"p", "q"}, {-4, 1}, {8, 3}, {1, 1}, {2, 0.5});
  double x[] = {1, 1};
  double scaled[2], back[2];
  parameters.scaleX(x, scaled);
  EXPECT_NEAR(scaled[0], 0.5, TOLERANCE);
  EXPECT_NEAR(scaled[1], 2, TOLERANCE);
  parameters.unscaleX(scaled, back);
  EXPECT_NEAR(back[0], 1, TOLERANCE);
  EXPECT_NEAR(back[1], 1, TOLERANCE);

  double low[2], high[2], init[2];
  parameters.getScaledLimits(low, high);
  EXPECT_NEAR(low[0], -2, TOLERANCE);
  EXPECT_NEAR(high[0], 4, TOLERANCE);
  EXPECT_NEAR(low[1], 2, TOLERANCE);
  EXPECT_NEAR(high[1], 6, TOLERANCE);
  parameters.getScaledInitialGuess(init);
  EXPECT_NEAR(init[0], 0.5, TOLERANCE);
  EXPECT_NEAR(init[1], 2, TOLERANCE);
  // Unscaled limits return the stored bounds unchanged, so exact equality holds.
  parameters.getUnscaledLimits(low, high);
  EXPECT_EQ(low[0], -4);
  EXPECT_EQ(high[1], 3);
  // Parameter names are indexed from 0, so index 1 is the second name.
  EXPECT_STREQ(parameters.getParameterName(1), "q");
}

TEST(SimpleParameterDescription, InfiniteBoundsScaleLikeAnyOther) {
  // DBL_MAX bounds get no special handling: -DBL_MAX / 10 and DBL_MAX / 10 come back as ordinary
  // finite values.
  SimpleParameterDescription parameters = makeParameters({"p"}, {-DBL_MAX}, {DBL_MAX}, {0}, {10});
  double low, high;
  parameters.getScaledLimits(&low, &high);
  EXPECT_DOUBLE_EQ(low, -1.7976931348623158e307);
  EXPECT_DOUBLE_EQ(high, 1.7976931348623158e307);
}

// Evaluating the constraint "beta" at x = {7, 11} gives 11, which shows that the second name is
// bound to x[1].
TEST(SimpleParameterDescription, SymbolTableHoldsParameterIByIndexI) {
  SimpleParameterDescription parameters = makeParameters({"alpha", "beta"}, {0, 0}, {1, 1}, {0, 0}, {1, 1});
  std::vector<Constraint*> given = {new Constraint(INEQUALITY_LINEAR, "beta")};
  ExplicitConstraintDescription constraints(given, parameters.getSymbolTable());
  double x[] = {7, 11};
  double g = 0;
  constraints.constraints(2, 1, x, &g);
  EXPECT_EQ(g, 11);
}

TEST(Weights, EachKindReportsItsTypeCountAndValues) {
  // The six weights are read row by row over 3 rows and 2 columns, so index 3 = 1*2 + 1 is row 1,
  // column 1, holding 4.
  ElementWeights element(newArray({1, 2, 3, 4, 5, 6}), 3, 2);
  // The types are numbered 0 for element, 1 for time and 2 for variable weights.
  EXPECT_EQ(element.getWeightType(), 0);
  EXPECT_EQ(element.getNumWeights(), 6);
  EXPECT_EQ(element.getWeight(3), 4);  // row 1, column 1
  EXPECT_EQ(element.getNumWeightRows(), 3);
  EXPECT_EQ(element.getNumWeightColumns(), 2);

  TimeWeights time(newArray({0.5, 2}), 2);
  EXPECT_EQ(time.getWeightType(), 1);
  EXPECT_EQ(time.getNumWeights(), 2);
  EXPECT_EQ(time.getWeightByTimeIdx(1), 2);

  VariableWeights variable(newArray({3, 7, 9}), 3);
  EXPECT_EQ(variable.getWeightType(), 2);
  EXPECT_EQ(variable.getNumWeights(), 3);
  EXPECT_EQ(variable.getWeightByVarIdx(2), 9);
}

class OdeResultSetOptTable : public ::testing::Test {
protected:
  // The table gets data columns t and x with two rows, then a function column xk = x*k whose names
  // are bound against a table of t, x and k.
  void SetUp() override {
    table.addColumn("t");
    table.addColumn("x");
    double rows[][2] = {{0, 1}, {1, 2}};
    table.addRow(rows[0]);
    table.addRow(rows[1]);
    table.addFunctionColumn("xk", "x*k");
    std::string names[] = {"t", "x", "k"};
    // The symbol table is held by the fixture so it stays alive as long as the table that was
    // bound to it.
    symbols.reset(new SimpleSymbolTable(names, 3, nullptr));
    table.bindFunctionExpression(symbols.get());
  }
  OdeResultSetOpt table;
  std::unique_ptr<SimpleSymbolTable> symbols;
};

TEST_F(OdeResultSetOptTable, FunctionColumnIsComputedFromEachRowAndTheParameters) {
  double k = 3;
  double out[2];
  // Column 2 is xk, evaluated per row with one parameter k = 3: 1*3 = 3 and 2*3 = 6.
  table.getColumnData(2, 1, &k, out);
  EXPECT_NEAR(out[0], 3, TOLERANCE);
  EXPECT_NEAR(out[1], 6, TOLERANCE);
  // A data column returns its stored values and ignores the parameter passed with it.
  table.getColumnData(1, 1, &k, out);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
}

TEST_F(OdeResultSetOptTable, AddingADataColumnAfterRowsFailsEvenAfterClearing) {
  // clearData leaves the row count at 0, yet addColumn still throws.
  table.clearData();
  EXPECT_EQ(table.getNumRows(), 0);
  try {
    table.addColumn("y");
    FAIL() << "no exception";
  } catch (Korvel::Exception& e) {
    EXPECT_EQ(e.getMessage(), "Exception : Can't add column when rowData is not empty");
  }
  // Function columns stay allowed; the count of 4 is t, x, xk and x2.
  EXPECT_NO_THROW(table.addFunctionColumn("x2", "x*x"));
  EXPECT_EQ(table.getNumColumns(), 4);
}

// Out-of-range indices throw a plain const char*, not Korvel::Exception, so the catches name that
// type.
TEST_F(OdeResultSetOptTable, IndexOutOfRangeRaisesThePlainTexts) {
  try {
    // Only indices 0 to 2 exist (t, x, xk).
    table.getColumnName(3);
    FAIL() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "OdeResultSetOpt::getColumnName(int index), column index is out of bounds");
  }
  double out[2];
  try {
    table.getColumnData(-1, 0, nullptr, out);
    FAIL() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "OdeResultSetOpt::getColumnData(int columnIndex), columnIndex out of bounds");
  }
}

TEST(OdeResultSetOpt, FindColumnGivesTheFirstMatchOrMinusOne) {
  OdeResultSetOpt table;
  table.addColumn("t");
  table.addColumn("x");
  // Duplicate names are kept; the lookup is case sensitive and returns the first index, or -1 when
  // nothing matches.
  table.addColumn("x");
  EXPECT_EQ(table.findColumn("x"), 1);
  EXPECT_EQ(table.findColumn("X"), -1);
}

TEST(OdeResultSetOpt, RowsGrowPastTheFirstBlockKeepingEarlierRows) {
  OdeResultSetOpt table;
  table.addColumn("t");
  table.addColumn("x");
  // addRow returns the new row count, so the r-th call returns r + 1.
  for (int r = 0; r < 1201; r++) {
    double row[] = {static_cast<double>(r), 2.0 * r};
    EXPECT_EQ(table.addRow(row), r + 1);
  }
  std::vector<double> x(1201);
  table.getColumnData(1, 0, nullptr, x.data());
  for (int r = 0; r < 1201; r++) {
    // ASSERT stops at the first wrong row instead of reporting up to 1201 failures.
    ASSERT_EQ(x[r], 2.0 * r) << "row " << r;
  }
}

TEST(OdeResultSetOpt, CopyOfADriverTableHasItsColumnsAndRows) {
  OdeResultSet source;
  source.addColumn("t");
  source.addColumn("a");
  source.addColumn("b");
  for (int r = 0; r < 3; r++) {
    double row[] = {0.5 * r, 10.0 + r, -1.0 * r};
    source.addRow(row);
  }
  // Built from the result-set pointer, the copy takes over its column names and every row.
  OdeResultSetOpt copy(&source);
  ASSERT_EQ(copy.getNumColumns(), 3);
  EXPECT_EQ(copy.getColumnName(2), "b");
  ASSERT_EQ(copy.getNumRows(), 3);
  double a[3];
  copy.getColumnData(1, 0, nullptr, a);
  // Column a holds 10 + r, so row 2 is 12.
  EXPECT_EQ(a[2], 12.0);
  // A function column can still be added to a copy that already has rows, and the row count stays
  // at 3.
  copy.addFunctionColumn("sum", "a + b");
  EXPECT_EQ(copy.getNumColumns(), 4);
  EXPECT_EQ(copy.getNumRows(), 3);
}
