// The IDA driver: Robertson in DAE form, coordinate transforms, consistent
// initial conditions, discontinuities in algebraic equations, and its errors.

#include "OdeTestSupport.h"

namespace {

// Text of a 3x3 identity matrix, used as both TRANSFORM and INVERSETRANSFORM so the solver's
// coordinates are the model variables themselves.
const std::string IDENTITY3 = "1 0 0\n0 1 0\n0 0 1\n";

// Builds Robertson's problem with the two rate equations as differential and the conservation law
// y1 + y2 + y3 = 1 as the one algebraic equation; initialY3 is pasted unchanged into the INIT
// expression, so it must be valid expression text.
std::string robertsonDae(const std::string& initialY3)
{
    return "NUM_EQUATIONS 3\nVAR y1 INIT 1;\nVAR y2 INIT 0;\nVAR y3 INIT " + initialY3 +
        ";\n"
        "TRANSFORM\n" +
        IDENTITY3 + "INVERSETRANSFORM\n" + IDENTITY3 +
        "RHS DIFFERENTIAL 2 ALGEBRAIC 1\n"
        "-0.04*y1 + 1e4*y2*y3;\n"
        "0.04*y1 - 1e4*y2*y3 - 3e7*y2^2;\n"
        "y1 + y2 + y3 - 1;\n";
}


// Parameterised on the INIT text of y3; only "0" agrees with y1 = 1, y2 = 0, so the other values
// exercise the correction to consistent initial values.
class IDARobertson : public ::testing::TestWithParam<const char*> {};

TEST_P(IDARobertson, MatchesPublishedReferenceFromAnyInitialY3)
{
    // OUTPUT_TIMES gives a count of 4 followed by four times; with the starting row that makes the
    // five rows asserted below.
    auto driver = readModel<KorvelIDASolver>(settings("IDA", 0, 400, 1e-8, 1e-14, 100, "OUTPUT_TIMES 4 0.4 4 40 400") +
                                             robertsonDae(GetParam()));
    // The model declares no parameters, so no parameter array is passed.
    driver->solve(nullptr, false, nullptr, nullptr);
    OdeResultSet& table = *driver->getResultSet();
    ASSERT_EQ(table.getNumRows(), 5);
    // the first row already holds the consistent values: y3 = 1 - y1 - y2 = 0
    EXPECT_NEAR(table.getRowData(0)[1], 1.0, 1e-12);
    EXPECT_NEAR(table.getRowData(0)[3], 0.0, 1e-10);
    // Shared check of the solved rows against the Robertson reference values.
    expectRobertsonRows(*driver);
    // Rows 1 to 4 must keep the algebraic constraint: the three variable columns sum to 1 within
    // 1e-10, whatever y3 started at.
    for (int r = 1; r < 5; ++r) {
        const double* row = table.getRowData(r);
        EXPECT_NEAR(row[1] + row[2] + row[3], 1.0, 1e-10);
    }
}

// The value strings and the names array are matched by info.index, so both lists must stay in the
// same order and have the same length.
INSTANTIATE_TEST_SUITE_P(IDASolver, IDARobertson, ::testing::Values("0", "0.5", "-3"),
                         ([](const ::testing::TestParamInfo<const char*>& info) {
                             static const char* const names[] = {"Y3Zero", "Y3Half", "Y3MinusThree"};
                             return std::string(names[info.index]);
                         }));

/// x' = -k x, y' = k x - y written in the coordinates u = y, v = x (a permutation).
std::string permutedChain(const std::string& output)
{
    // TRANSFORM and INVERSETRANSFORM both swap the two coordinates, so the first RHS line is the
    // derivative of y (k*x - y) and the second that of x (-k*x); the single parameter k is
    // supplied by solve.
    return settings("IDA", 0, 4, 1e-9, 1e-12, 0.5, output) +
        "NUM_PARAMETERS 1\nk\n"
        "NUM_EQUATIONS 2\nVAR x INIT 1;\nVAR y INIT 0;\n"
        "TRANSFORM 9 9 9\n0 1\n1 0\n"
        "INVERSETRANSFORM\n0 1\n1 0\n"
        "RHS DIFFERENTIAL 2 ALGEBRAIC 0\n"
        "k*x - y;\n"
        "-k*x;\n";
}

// The transform permutes the solver's coordinates, but the result columns must stay time, x, y in
// declaration order.
TEST(IDASolver, RowsListVariablesInTheirOwnOrderWhateverTheTransform)
{
    auto driver = readModel<KorvelIDASolver>(permutedChain("OUTPUT_TIME_STEP 0.5"));
    OdeResultSet& table = *driver->getResultSet();
    ASSERT_EQ(table.getNumColumns(), 3);
    EXPECT_EQ(table.getColumnName(1), "x");
    EXPECT_EQ(table.getColumnName(2), "y");
    // The closed form for y divides by 1 - k, so k must not be 1; with k = 0.5 the factor k / (1 -
    // k) is 1 and y = e^(-t/2) - e^(-t), e.g. about 0.2325 at t = 2.
    double k = 0.5;
    driver->solve(&k, false, nullptr, nullptr);
    // A step of 0.5 from 0 to 4 gives the nine times 0, 0.5, ..., 4.
    ASSERT_EQ(table.getNumRows(), 9);
    for (int r = 0; r < table.getNumRows(); ++r) {
        const double* row = table.getRowData(r);
        const double t = row[0];
        EXPECT_NEAR(t, 0.5 * r, 1e-12);
        EXPECT_NEAR(row[1], std::exp(-k * t), 1e-6) << t;
        EXPECT_NEAR(row[2], k / (1 - k) * (std::exp(-k * t) - std::exp(-t)), 1e-6) << t;
    }
}

TEST(IDASolver, EveryStepModeEndsAtTheEndingTime)
{
    // KEEP_EVERY 1 records each solver step rather than fixed output times.
    auto driver = readModel<KorvelIDASolver>(permutedChain("KEEP_EVERY 1"));
    double k = 0.5;
    driver->solve(&k, false, nullptr, nullptr);
    const std::vector<double> times = columnOf(*driver, 0);
    // More than eight rows means at least as many as the 0.5 output grid would give.
    ASSERT_GT(times.size(), 8u);
    // Times must increase by at most 1.0 per row and finish at the ending time 4.0.
    expectTimesRiseByAtMost(times, 1.0, 4.0);
}

TEST(IDASolver, AlgebraicVariableFollowsADiscontinuityFromTheRootOn)
{
    // z = 1 before t = 1 and 3 after; x integrates z.
    auto driver = readModel<KorvelIDASolver>(settings("IDA", 0, 2, 1e-9, 1e-12, 0.1, "KEEP_EVERY 1000") +
                                             "DISCONTINUITIES 1\nD1 t > 1; t - 1;\n"
                                             "NUM_EQUATIONS 2\nVAR x INIT 0;\nVAR z INIT 0;\n"
                                             "TRANSFORM\n1 0\n0 1\nINVERSETRANSFORM\n1 0\n0 1\n"
                                             "RHS DIFFERENTIAL 1 ALGEBRAIC 1\n"
                                             "z;\n"
                                             "1 + 2*D1 - z;\n");
    // Runs the solve and returns what it printed, so the root report can be matched.
    const std::string printed = solvePrinting(*driver);
    EXPECT_NE(printed.find("\nidaSolve() : roots found at time 1\n"), std::string::npos) << printed;
    // rows: the start, the root return(s) at 1, the end
    OdeResultSet& table = *driver->getResultSet();
    // With KEEP_EVERY 1000 hardly any steps are kept, leaving the start, one or two rows at the
    // root, and the end.
    ASSERT_GE(table.getNumRows(), 3);
    ASSERT_LE(table.getNumRows(), 4);
    for (int r = 0; r < table.getNumRows(); ++r) {
        const double* row = table.getRowData(r);
        const double t = row[0];
        // At t = 1 both branches give x = 1, so the comparison holds whichever side of the root a
        // row is placed on.
        EXPECT_NEAR(row[1], t <= 1 ? t : 1 + 3 * (t - 1), 1e-6) << t;
        // Only the first and last rows are away from the root; the rows between sit on t = 1.
        if (r > 0 && r + 1 < table.getNumRows()) {
            // on the root: the probe after it may already have settled the new value
            EXPECT_NEAR(t, 1.0, 1e-8);
            EXPECT_TRUE(std::fabs(row[2] - 1.0) < 1e-9 || std::fabs(row[2] - 3.0) < 1e-9) << row[2];
        } else {
            // The first row (t = 0) must show z = 1 and the last (t = 2) z = 3.
            EXPECT_NEAR(row[2], t <= 1 ? 1.0 : 3.0, 1e-9) << t;
        }
    }
    EXPECT_DOUBLE_EQ(table.getRowData(table.getNumRows() - 1)[0], 2.0);
}

TEST(IDASolver, DiscontinuityOnItsRootAtTheStartIsSettledByProbing)
{
    // The root function t is exactly zero at the start time, so D1's starting value has to be
    // decided by probing past t = 0; OUTPUT_TIMES 1 2 asks only for t = 2.
    auto driver = readModel<KorvelIDASolver>(settings("IDA", 0, 2, 1e-9, 1e-12, 0.5, "OUTPUT_TIMES 1 2") +
                                             "DISCONTINUITIES 1\nD1 t > 0; t;\n"
                                             "NUM_EQUATIONS 1\nVAR x INIT 0;\nTRANSFORM\n1\nINVERSETRANSFORM\n1\n"
                                             "RHS DIFFERENTIAL 1 ALGEBRAIC 0\nD1;\n");
    const std::string printed = solvePrinting(*driver);
    EXPECT_NE(printed.find("solveInitialDiscontinuities() : roots found at time 0; "), std::string::npos) << printed;
    EXPECT_NE(printed.find("\nupdate discontinuities at time 0 : "), std::string::npos) << printed;
    // x' = D1 integrating to 2 by t = 2 shows D1 was 1 over the whole interval.
    EXPECT_NEAR(columnOf(*driver, 1).back(), 2.0, 1e-6);
}

TEST(IDASolver, DelayedEventExecutesWhenDue)
{
    // The trigger becomes true at t = 2 and the delay of 1 makes the assignment to variable 0 run
    // at t = 3.
    auto driver = readModel<KorvelIDASolver>(settings("IDA", 0, 5, 1e-9, 1e-12, 0.25, "OUTPUT_TIME_STEP 0.5") +
                                             "NUM_EQUATIONS 1\nVAR x INIT 1;\nTRANSFORM\n1\nINVERSETRANSFORM\n1\n"
                                             "RHS DIFFERENTIAL 1 ALGEBRAIC 0\n-x;\n"
                                             "EVENTS 1\nEVENT e1\nTRIGGER t >= 2;\nDELAY true 1;\n"
                                             "EVENTASSIGNMENTS 1\n0 2*x;\n");
    const std::string printed = solvePrinting(*driver);
    EXPECT_NE(printed.find("\nExecuted event e1 at time 3\n"), std::string::npos) << printed;
    const std::vector<double> times = columnOf(*driver, 0);
    const std::vector<double> x = columnOf(*driver, 1);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = times[i];
        // The expected jump is to 2*e^(-2), about 0.2707, twice x at the trigger time 2 rather
        // than at the execution time 3; the row at t = 3 is expected after the assignment.
        const double exact = t < 3 ? std::exp(-t) : 2 * std::exp(-2.0) * std::exp(-(t - 3));
        EXPECT_NEAR(x[i], exact, 1e-6) << t;
    }
}

TEST(IDASolver, EventTrueAtTheStartRestartsFromConsistentValues)
{
    // x' = -x with z = 2x; the assignment at t = 0 is what IDA integrates from,
    // and the algebraic z follows it from the first row on
    auto driver = readModel<KorvelIDASolver>(settings("IDA", 0, 3, 1e-9, 1e-12, 0.25, "OUTPUT_TIME_STEP 0.5") +
                                             "NUM_EQUATIONS 2\nVAR x INIT 1;\nVAR z INIT 0;\n"
                                             "TRANSFORM\n1 0\n0 1\nINVERSETRANSFORM\n1 0\n0 1\n"
                                             "RHS DIFFERENTIAL 1 ALGEBRAIC 1\n-x;\nz - 2*x;\n"
                                             "EVENTS 1\nEVENT e0\nTRIGGER t >= 0;\nEVENTASSIGNMENTS 1\n0 3;\n");
    const std::string printed = solvePrinting(*driver);
    EXPECT_NE(printed.find("\nExecuted event e0 at time 0\n"), std::string::npos) << printed;
    const std::vector<double> times = columnOf(*driver, 0);
    const std::vector<double> x = columnOf(*driver, 1);
    const std::vector<double> z = columnOf(*driver, 2);
    // Output step 0.5 over 0 to 3 gives seven rows, the first already carrying the assigned
    // values.
    ASSERT_EQ(x.size(), 7u);
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(x[i], 3 * std::exp(-times[i]), 1e-6) << times[i];
        // z is compared with a looser tolerance than x.
        EXPECT_NEAR(z[i], 6 * std::exp(-times[i]), 2e-6) << times[i];
    }
}

TEST(IDASolver, EventAtTheEndingTimeRestartsFromConsistentValues)
{
    // the event is due exactly at the end: IDA restarts there before the last row
    auto driver = readModel<KorvelIDASolver>(settings("IDA", 0, 3, 1e-9, 1e-12, 0.25, "OUTPUT_TIME_STEP 0.5") +
                                             "NUM_EQUATIONS 2\nVAR x INIT 1;\nVAR z INIT 0;\n"
                                             "TRANSFORM\n1 0\n0 1\nINVERSETRANSFORM\n1 0\n0 1\n"
                                             "RHS DIFFERENTIAL 1 ALGEBRAIC 1\n-x;\nz - 2*x;\n"
                                             "EVENTS 1\nEVENT e1\nTRIGGER t >= 2;\nDELAY false 1;\n"
                                             "EVENTASSIGNMENTS 1\n0 5;\n");
    std::string message;
    // printedBy captures the output while solveError runs; an empty message means the solve raised
    // no error.
    const std::string printed = printedBy([&]() { message = solveError(*driver); });
    ASSERT_EQ(message, "");
    EXPECT_NE(printed.find("\nExecuted event e1 at time 3\n"), std::string::npos) << printed;
    OdeResultSet& table = *driver->getResultSet();
    const double* last = table.getRowData(table.getNumRows() - 1);
    EXPECT_DOUBLE_EQ(last[0], 3.0);
    // The last row must hold the assigned x = 5 and the algebraic z = 2 * 5 = 10 recomputed from
    // it.
    EXPECT_NEAR(last[1], 5.0, 1e-9);
    EXPECT_NEAR(last[2], 10.0, 1e-8);
}

TEST(IDASolver, FirstResidualFailureNamesTheExpressionError)
{
    // With x starting at 1, sqrt(x - 2) has a negative argument on the very first residual
    // evaluation.
    auto driver = readModel<KorvelIDASolver>(settings("IDA", 0, 1, 1e-6, 1e-8, 0.1, "KEEP_EVERY 1") +
                                             "NUM_EQUATIONS 1\nVAR x INIT 1;\nTRANSFORM\n1\nINVERSETRANSFORM\n1\n"
                                             "RHS DIFFERENTIAL 1 ALGEBRAIC 0\nsqrt(x - 2);\n");
    std::string message;
    printedBy([&]() { message = solveError(*driver); });
    const std::string head = "string: IDA_FIRST_RES_FAIL: The user's residual function returned a recoverable error "
                             "flag on the first call, but IDA was unable to recover. ";
    // The message must begin with exactly this IDA flag text, and the expression's domain error
    // must appear after it.
    EXPECT_EQ(message.substr(0, head.size()), head) << message;
    EXPECT_NE(message.find("FunctionDomainException"), std::string::npos) << message;
}

// name labels the generated test and its printout, section follows the common header, and expected
// is what follows the two readInput prefixes.
struct IDAReadErrorCase {
    const char* name;
    std::string section;
    std::string expected;
};

// Makes failure output show only the case name instead of the raw struct bytes.
void PrintTo(const IDAReadErrorCase& c, std::ostream* os)
{
    *os << c.name;
}


class IDAReadErrors : public ::testing::TestWithParam<IDAReadErrorCase> {};

TEST_P(IDAReadErrors, NameTheSectionAndTheRule)
{
    const IDAReadErrorCase& c = GetParam();
    // Every section starts right after the declaration of two equations, so it must supply the VAR
    // lines itself.
    const std::string message = readError<KorvelIDASolver>("SOLVER IDA\nNUM_EQUATIONS 2\n" + c.section);
    // The error comes wrapped twice: once by the Sundials-level reader and once by the IDA reader.
    EXPECT_EQ(message, "Exception : KorvelSundialsSolver::readInput() : Exception : KorvelIDASolver::readInput() : " +
                           c.expected);
}

const std::string TWO_VARS = "VAR a INIT 1;\nVAR b INIT 2;\n";
// Valid declarations and 2x2 identity matrices, reused so each case fails only in the section it
// is testing.
const std::string MATRICES = "TRANSFORM\n1 0\n0 1\nINVERSETRANSFORM\n1 0\n0 1\n";

// The overflow cases pin down how the counts are checked: 2 + 2147483647 and 2147483647 +
// 2147483647 would wrap in an int yet are reported as a sum that differs from NEQ, -2147483648
// with -1 is refused as negative, and 4294967296 (2^32) is refused when read because it lies
// outside int range.
INSTANTIATE_TEST_SUITE_P(
    IDASolver, IDAReadErrors,
    ::testing::Values(
        IDAReadErrorCase{"noVar", "VARIABLE a INIT 1;\n", "expecting VAR"},
        IDAReadErrorCase{"noTransform", TWO_VARS + "MATRIX\n", "expecting TRANSFORM"},
        IDAReadErrorCase{"noInverse", TWO_VARS + "TRANSFORM\n1 0\n0 1\nINVERSE\n", "expecting INVERSETRANSFORM"},
        IDAReadErrorCase{"noRhs", TWO_VARS + MATRICES + "EQUATIONS\n", "expecting RHS"},
        IDAReadErrorCase{"noDifferential", TWO_VARS + MATRICES + "RHS ODE 2\n", "expecting DIFFERENTIAL"},
        IDAReadErrorCase{"noAlgebraic", TWO_VARS + MATRICES + "RHS DIFFERENTIAL 2 ALG 0\n", "expecting ALGEBRAIC"},
        IDAReadErrorCase{"countsDoNotAddUp", TWO_VARS + MATRICES + "RHS DIFFERENTIAL 2 ALGEBRAIC 1\n",
                         "numDifferential + numAlgebraic != NEQ"},
        IDAReadErrorCase{"negativeCount", TWO_VARS + MATRICES + "RHS DIFFERENTIAL 3 ALGEBRAIC -1\n",
                         "numDifferential and numAlgebraic must not be negative"},
        // Counts that would overflow an int when added are refused by their sum, not wrapped.
        IDAReadErrorCase{"countsOverflowWhenAdded", TWO_VARS + MATRICES + "RHS DIFFERENTIAL 2 ALGEBRAIC 2147483647\n",
                         "numDifferential + numAlgebraic != NEQ"},
        IDAReadErrorCase{"bothCountsAtTheirLargest",
                         TWO_VARS + MATRICES + "RHS DIFFERENTIAL 2147483647 ALGEBRAIC 2147483647\n",
                         "numDifferential + numAlgebraic != NEQ"},
        IDAReadErrorCase{"negativeCountThatWouldOverflow",
                         TWO_VARS + MATRICES + "RHS DIFFERENTIAL -2147483648 ALGEBRAIC -1\n",
                         "numDifferential and numAlgebraic must not be negative"},
        IDAReadErrorCase{"countBeyondAnInt", TWO_VARS + MATRICES + "RHS DIFFERENTIAL 2 ALGEBRAIC 4294967296\n",
                         "Exception : could not read a number for ALGEBRAIC: '4294967296' lies outside the whole "
                         "numbers this field takes (-2147483648 to 2147483647)"},
        IDAReadErrorCase{"transformWord", TWO_VARS + "TRANSFORM\n1 0\n0 one\n",
                         "Exception : could not read a number for TRANSFORM: 'one' is not a finite number"},
        IDAReadErrorCase{"rhsWithoutSemicolon", TWO_VARS + MATRICES + "RHS DIFFERENTIAL 2 ALGEBRAIC 0\n-a;\n-b\n",
                         "Exception : RHS[1] Exception :  is not terminated by ';'"},
        IDAReadErrorCase{"initialWithoutSemicolon", "VAR a INIT 1\n",
                         "Exception : Initial condition expression for [a] Exception :  is not terminated by ';'"}),
    [](const ::testing::TestParamInfo<IDAReadErrorCase>& info) { return std::string(info.param.name); });

// 3000 equations need 3000 * 3000 = 9,000,000 transform numbers while only one follows, so the
// size check must fail before storage is reserved.
TEST(IDASolver, TransformLargerThanTheInputIsRefusedBeforeItIsAllocated)
{
    // 3000 variables fit the text as a count, but not their 9,000,000 transform numbers.
    std::string text = "SOLVER IDA\nNUM_EQUATIONS 3000\nVAR x0 INIT 1;\n";
    // Declares x1 to x2999 after x0, so all 3000 VAR lines are valid.
    for (int i = 1; i < 3000; ++i) {
        text += "VAR x" + std::to_string(i) + " INIT 1;\n";
    }
    text += "TRANSFORM\n1\n";
    EXPECT_NE(readError<KorvelIDASolver>(text).find(
                  "NUM_EQUATIONS 3000, TRANSFORM numbers 9000000: more than the rest of the input holds"),
              std::string::npos);
}

TEST(IDASolver, LaterVariableKeywordsAreNotChecked)
{
    // Only the first declaration's keyword is checked, so ANYTHING in the second is accepted and
    // reading ends with no error.
    EXPECT_EQ(readError<KorvelIDASolver>("SOLVER IDA\nNUM_EQUATIONS 2\nVAR a INIT 1;\nANYTHING b INIT 2;\n" + MATRICES +
                                         "RHS DIFFERENTIAL 2 ALGEBRAIC 0\n-a;\n-b;\n"),
              "");
}

TEST(IDASolver, CvodeTextIsTheWrongSolver)
{
    // The shared reader refuses a CVODE header before any IDA-specific parsing, so only its own
    // prefix appears.
    EXPECT_EQ(readError<KorvelIDASolver>("SOLVER CVODE\n"),
              "Exception : KorvelSundialsSolver::readInput() : Wrong solver");
}

}  // namespace
