// Reading OdeSolverInput texts: settings, output times, sections and their errors.

#include "OdeTestSupport.h"

namespace {

const std::string DECAY_EQUATIONS = "NUM_EQUATIONS 1\nODE x INIT 1.0;\n RATE -x;\n";

// Wraps the times keywords between fixed settings and a one-variable decay, x' = -x, that runs
// from 0 to 1, so each case varies only the output times.
std::string decayModel(const std::string& times)
{
    return "SOLVER CVODE\nSTARTING_TIME 0\nENDING_TIME 1\nRELATIVE_TOLERANCE 1e-6\nABSOLUTE_TOLERANCE 1e-8\n"
           "MAX_TIME_STEP 0.1\nKEEP_EVERY 1\n" +
        times + "\n" + DECAY_EQUATIONS;
}

// The table holds time first, then one column per ODE block in the order the text gives them.
TEST(OdeSolverInput, ColumnsAreTimeThenVariables)
{
    auto driver = readModel<KorvelCVodeSolver>(
        "SOLVER CVODE\nSTARTING_TIME 0\nENDING_TIME 1\nRELATIVE_TOLERANCE 1e-6\nABSOLUTE_TOLERANCE 1e-8\n"
        "NUM_EQUATIONS 2\nODE a INIT 1;\n RATE -a;\nODE b INIT 0;\n RATE a;\n");
    OdeResultSet& table = *driver->getResultSet();
    ASSERT_EQ(table.getNumColumns(), 3);
    EXPECT_EQ(table.getColumnName(0), "t");
    EXPECT_EQ(table.getColumnName(1), "a");
    EXPECT_EQ(table.getColumnName(2), "b");
}

// One case: its gtest name, the keywords put into decayModel, and the output times and ending time
// the reader is expected to derive.
struct OutputTimesCase {
    const char* name;
    std::string keywords;
    std::vector<double> times;
    double endingTime;
};

// Gives gtest the case name to print, in place of a dump of the struct's bytes.
void PrintTo(const OutputTimesCase& c, std::ostream* os)
{
    *os << c.name;
}


class OutputTimes : public ::testing::TestWithParam<OutputTimesCase> {};

// The ending time is checked too, because a step that misses the end moves it: with step 0.3 over
// 0 to 1 the times are 0.3, 0.6 and 0.9, and the ending time becomes 0.9.
TEST_P(OutputTimes, AreDerivedFromTheKeywords)
{
    const OutputTimesCase& c = GetParam();
    auto driver = readModel<KorvelCVodeSolver>(decayModel(c.keywords));
    const std::vector<double>& times = driver->getOutputTimes();
    ASSERT_EQ(times.size(), c.times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i], c.times[i], 1e-14) << i;
    }
    EXPECT_NEAR(driver->getEndingTime(), c.endingTime, 1e-14);
}

INSTANTIATE_TEST_SUITE_P(
    OdeSolverInput, OutputTimes,
    ::testing::Values(
        OutputTimesCase{"stepEndsOnLastWholeStep", "OUTPUT_TIME_STEP 0.3", {0.3, 0.6, 0.9}, 0.9},
        OutputTimesCase{"stepHittingTheEnd", "OUTPUT_TIME_STEP 0.25", {0.25, 0.5, 0.75, 1.0}, 1.0},
        OutputTimesCase{"stepLongerThanRun", "OUTPUT_TIME_STEP 2", {}, 1.0},
        OutputTimesCase{"listDropsOutsideAndAppendsEnd", "OUTPUT_TIMES 4 0 0.5 2 0.7", {0.5, 0.7, 1.0}, 1.0},
        OutputTimesCase{"listReachingTheEnd", "OUTPUT_TIMES 2 0.5 1", {0.5, 1.0}, 1.0},
        OutputTimesCase{"emptyListGivesTheEnd", "OUTPUT_TIMES 0", {1.0}, 1.0}),
    [](const ::testing::TestParamInfo<OutputTimesCase>& info) { return std::string(info.param.name); });

// One read-error case: the model text and the message expected from readError.
struct ReadErrorCase {
    const char* name;
    std::string text;
    std::string expected;  // the exact message, or a part of it when bExact is false
    bool bExact;
};

void PrintTo(const ReadErrorCase& c, std::ostream* os)
{
    *os << c.name;
}


class ReadErrors : public ::testing::TestWithParam<ReadErrorCase> {};

// bExact picks between full equality with the message and a substring search. The substring form
// is used where only the tail of a nested message matters.
TEST_P(ReadErrors, ReportTheirMessage)
{
    const ReadErrorCase& c = GetParam();
    const std::string message = readError<KorvelCVodeSolver>(c.text);
    if (c.bExact) {
        EXPECT_EQ(message, c.expected);
    } else {
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// Messages nest: the outer readInput prefix wraps any inner one, such as the CVODE reader's own
// prefix for equation blocks.
const std::string PREFIX = "Exception : KorvelSundialsSolver::readInput() : ";
const std::string CVODE_PREFIX = PREFIX + "Exception : KorvelCVodeSolver::readInput() : ";

INSTANTIATE_TEST_SUITE_P(
    OdeSolverInput, ReadErrors,
    ::testing::Values(
        ReadErrorCase{"unknownKeyword", decayModel("OUTPUT_TIMESTEP 0.1"),
                      PREFIX + "Exception : Unexpected token \"OUTPUT_TIMESTEP\" in the input file!", true},
        ReadErrorCase{"wrongSolver", "SOLVER IDA\n" + DECAY_EQUATIONS, PREFIX + "Wrong solver", true},
        ReadErrorCase{"rateWithoutSemicolon", "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x\n",
                      CVODE_PREFIX + "Exception : Rate expression for [x] Exception :  is not terminated by ';'",
                      true},
        ReadErrorCase{"initialWithoutSemicolon", "NUM_EQUATIONS 1\nODE x INIT 1\n RATE -x;\n",
                      CVODE_PREFIX +
                          "Exception : Initial condition expression for [x] Exception :  is not terminated by ';'",
                      true},
        ReadErrorCase{"semicolonThenTabIsNotTrimmed", "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\t\n",
                      "Rate expression for [x] Exception :  is not terminated by ';'", false},
        ReadErrorCase{"initialNumberWithASecondPoint", "NUM_EQUATIONS 1\nODE x INIT 1..2;\n RATE -x;\n",
                      "Initial condition expression for [x] ParserException : Parse Error while parsing expression "
                      "ParseException:  : Encountered \".2\" at line 1, column 3.",
                      false},
        ReadErrorCase{"undefinedSymbolInRate", "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -k*x;\n",
                      PREFIX + "ExpressionBindingException : ", false},
        ReadErrorCase{"initialNamesTime", "NUM_EQUATIONS 1\nODE x INIT t;\n RATE -x;\n",
                      PREFIX + "ExpressionBindingException : ", false},
        ReadErrorCase{"initialNamesVariable", "NUM_EQUATIONS 2\nODE x INIT y;\n RATE -x;\nODE y INIT 1;\n RATE 0;\n",
                      PREFIX + "ExpressionBindingException : ", false},
        ReadErrorCase{"conditionNamesDiscontinuity",
                      "DISCONTINUITIES 2\nD1 t > 1; t - 1;\nD2 D1 > 0; t - 2;\n" + DECAY_EQUATIONS,
                      PREFIX + "ExpressionBindingException : ", false},
        ReadErrorCase{"discontinuityWithoutSemicolon", "DISCONTINUITIES 1\nD1 t > 1\n" + DECAY_EQUATIONS,
                      PREFIX + "Exception : discontinuity expression  is not terminated by ';'", true},
        ReadErrorCase{"discontinuityRootWithoutSemicolon", "DISCONTINUITIES 1\nD1 t > 1; t - 1\n" + DECAY_EQUATIONS,
                      PREFIX + "Exception : discontinuity root expression  is not terminated by ';'", true},
        ReadErrorCase{"unterminatedTrigger",
                      DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nTRIGGER t > 1\nEVENTASSIGNMENTS 1\n0 1;\n",
                      PREFIX + "Exception : trigger expression Exception :  is not terminated by ';'", true},
        ReadErrorCase{"unterminatedDelay",
                      DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nTRIGGER t > 1;\nDELAY false 1\nEVENTASSIGNMENTS 0\n",
                      PREFIX + "Exception : delay duration expression Exception :  is not terminated by ';'", true},
        ReadErrorCase{"unterminatedAssignment",
                      DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nTRIGGER t > 1;\nEVENTASSIGNMENTS 1\n0 1\n",
                      PREFIX + "Exception : event assignment expression Exception :  is not terminated by ';'",
                      true},
        ReadErrorCase{"unknownEventClause", DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nWHEN t > 1;\n",
                      PREFIX + "Exception : Unexpected token \"WHEN\" in the input file!", true},
        ReadErrorCase{"eventWithoutTrigger", DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nEVENTASSIGNMENTS 0\n",
                      "has no TRIGGER", false},
        ReadErrorCase{"inputEndsInsideEvent", DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nTRIGGER t > 1;\n",
                      "the input ended", false},
        ReadErrorCase{"assignmentOutsideTheState",
                      DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nTRIGGER t > 1;\nEVENTASSIGNMENTS 1\n1 0;\n",
                      "assigns component 1, outside 0 to 0", false},
        ReadErrorCase{"negativeCount", "NUM_EQUATIONS -1\n", "must not be negative", false},
        ReadErrorCase{"noEquations", "NUM_EQUATIONS 0\n", "NUM_EQUATIONS must be at least 1", false},
        ReadErrorCase{"missingEquations", "STARTING_TIME 0\n", "no equations", false},
        ReadErrorCase{"tooFewEquationBlocks", "NUM_EQUATIONS 2\nODE x INIT 1;\n RATE -x;\n", "the input ended", false},
        ReadErrorCase{"malformedNumber", "STARTING_TIME zero\n" + DECAY_EQUATIONS,
                      "could not read a number for STARTING_TIME", false},
        ReadErrorCase{"nonPositiveOutputStep", "OUTPUT_TIME_STEP 0\n" + DECAY_EQUATIONS, "must be positive", false},
        ReadErrorCase{"outputTimesNotIncreasing", "ENDING_TIME 1\nOUTPUT_TIMES 2 0.5 0.25\n" + DECAY_EQUATIONS,
                      "output times must increase", false},
        ReadErrorCase{"outputTimesBeforeTheEndingTime", "OUTPUT_TIMES 2 0.5 1\nENDING_TIME 1\n" + DECAY_EQUATIONS,
                      "output time 0 lies outside the run from 0 to 1", false},
        // Counts are checked against the rest of the text before anything is allocated for them.
        ReadErrorCase{"equationCountBeyondTheInput", "NUM_EQUATIONS 2147483647\nODE x INIT 1;\n RATE -x;\n",
                      PREFIX + "Exception : NUM_EQUATIONS 2147483647: more than the rest of the input holds", false},
        ReadErrorCase{"assignmentCountBeyondTheInput",
                      DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nTRIGGER t > 1;\nEVENTASSIGNMENTS 2147483647\n0 1;\n",
                      "EVENTASSIGNMENTS 2147483647: more than the rest of the input holds", false},
        ReadErrorCase{"eventCountBeyondTheInput", DECAY_EQUATIONS + "EVENTS 1000000\n",
                      "EVENTS 1000000: more than the rest of the input holds", false},
        ReadErrorCase{"discontinuityCountBeyondTheInput", "DISCONTINUITIES 2000000000\nD1 t > 1; t - 1;\n",
                      "DISCONTINUITIES 2000000000: more than the rest of the input holds", false},
        ReadErrorCase{"parameterCountBeyondTheInput", "NUM_PARAMETERS 2147483647 k\n" + DECAY_EQUATIONS,
                      "NUM_PARAMETERS 2147483647: more than the rest of the input holds", false},
        ReadErrorCase{"outputTimeCountBeyondTheInput", "ENDING_TIME 1\nOUTPUT_TIMES 2147483647 0.5\n",
                      "OUTPUT_TIMES 2147483647: more than the rest of the input holds", false},
        // Output times at a fixed step are rows of the solution table, whose rows an int counts.
        ReadErrorCase{"outputStepOverAHugeRun",
                      "ENDING_TIME 1e308\nOUTPUT_TIME_STEP 0.5\n" + DECAY_EQUATIONS,
                      "OUTPUT_TIME_STEP 0.5 from 0 to 1e+308 gives inf output times, more rows than a solution "
                      "table holds (2147483647)",
                      false},
        ReadErrorCase{"outputStepOverALongRun", "ENDING_TIME 99999999999999999999999\nOUTPUT_TIME_STEP 0.5\n" + DECAY_EQUATIONS,
                      "OUTPUT_TIME_STEP 0.5 from 0 to 1e+23 gives 2e+23 output times, more rows than a solution "
                      "table holds (2147483647)",
                      false},
        ReadErrorCase{"outputStepBeyondTheRowCount", "ENDING_TIME 3e9\nOUTPUT_TIME_STEP 1\n" + DECAY_EQUATIONS,
                      "OUTPUT_TIME_STEP 1 from 0 to 3e+09 gives 3e+09 output times, more rows than a solution "
                      "table holds (2147483647)",
                      false},
        // Within the row count, a table the memory cannot hold is refused before it is allocated.
        ReadErrorCase{"outputStepTableBeyondTheMemory", "ENDING_TIME 2e9\nOUTPUT_TIME_STEP 1\n" + [] {
                          // 1000 equations give 1001 columns, time included. Over 2e9 steps of 1
                          // that is about 2e9 × 1001 × 8 bytes, roughly 16 TB. This is within the
                          // int row count, so the case reaches the memory refusal rather than the
                          // row-count one.
                          std::string text = "NUM_EQUATIONS 1000\n";
                          for (int i = 0; i < 1000; ++i) {
                              text += "ODE x" + std::to_string(i) + " INIT 1;\n RATE 0;\n";
                          }
                          return text;
                      }(),
                      PREFIX + "Out of Memory", true},
        // One number rule for every number of the text: the whole token, of the field's kind.
        ReadErrorCase{"numberWithTrailingWord", "STARTING_TIME 1.5x\n" + DECAY_EQUATIONS,
                      PREFIX + "Exception : could not read a number for STARTING_TIME: '1.5x' is not a finite number",
                      true},
        ReadErrorCase{"numberWithTwoPoints", "ENDING_TIME 1..2\n" + DECAY_EQUATIONS,
                      "could not read a number for ENDING_TIME: '1..2' is not a finite number", false},
        ReadErrorCase{"notANumber", "RELATIVE_TOLERANCE nan\n" + DECAY_EQUATIONS,
                      "could not read a number for RELATIVE_TOLERANCE: 'nan' is not a finite number", false},
        ReadErrorCase{"infinity", "ABSOLUTE_TOLERANCE inf\n" + DECAY_EQUATIONS,
                      "could not read a number for ABSOLUTE_TOLERANCE: 'inf' is not a finite number", false},
        ReadErrorCase{"overflowingNumber", "MAX_TIME_STEP 1e999\n" + DECAY_EQUATIONS,
                      "could not read a number for MAX_TIME_STEP: '1e999' is not a finite number", false},
        ReadErrorCase{"hexadecimalNumber", "MAX_TIME_STEP 0x10\n" + DECAY_EQUATIONS,
                      "could not read a number for MAX_TIME_STEP: '0x10' is not a finite number", false},
        ReadErrorCase{"outputTimeWord", "ENDING_TIME 1\nOUTPUT_TIMES 2 0.5 one\n" + DECAY_EQUATIONS,
                      "could not read a number for OUTPUT_TIMES: 'one' is not a finite number", false},
        ReadErrorCase{"fractionalCount", "NUM_EQUATIONS 1.5\nODE x INIT 1;\n RATE -x;\n",
                      "could not read a number for NUM_EQUATIONS: '1.5' is not a whole number", false},
        ReadErrorCase{"countBeyondAnInt", "NUM_PARAMETERS 4294967297 k\n" + DECAY_EQUATIONS,
                      "could not read a number for NUM_PARAMETERS: '4294967297' lies outside the whole numbers this "
                      "field takes (-2147483648 to 2147483647)",
                      false},
        ReadErrorCase{"keepEveryBeyondItsType", "KEEP_EVERY 99999999999999999999\n" + DECAY_EQUATIONS,
                      "could not read a number for KEEP_EVERY: '99999999999999999999' lies outside", false},
        ReadErrorCase{"assignmentIndexWithSuffix",
                      DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nTRIGGER t > 1;\nEVENTASSIGNMENTS 1\n0; 1;\n",
                      "could not read a number for an event assignment index: '0;' is not a whole number", false},
        ReadErrorCase{"numberMissingAtTheEnd", DECAY_EQUATIONS + "STARTING_TIME",
                      "could not read a number for STARTING_TIME: the input ended", false},
        // Symbols are named once: t, the variables, the parameters and the discontinuities.
        ReadErrorCase{"parameterTwice", "NUM_PARAMETERS 2 k k\n" + DECAY_EQUATIONS,
                      PREFIX + "Exception : the name \"k\" is given to a parameter and to a parameter: the names of "
                               "the time (t), the variables, the parameters and the discontinuities must differ",
                      true},
        ReadErrorCase{"parameterNamedLikeAVariable", "NUM_PARAMETERS 1 x\n" + DECAY_EQUATIONS,
                      "the name \"x\" is given to a variable and to a parameter", false},
        ReadErrorCase{"variableNamedT", "NUM_EQUATIONS 1\nODE t INIT 1;\n RATE -t;\n",
                      "the name \"t\" is given to the time and to a variable", false},
        ReadErrorCase{"variableTwice", "NUM_EQUATIONS 2\nODE x INIT 1;\n RATE -x;\nODE x INIT 1;\n RATE 0;\n",
                      "the name \"x\" is given to a variable and to a variable", false},
        ReadErrorCase{"discontinuityNamedLikeAParameter",
                      "NUM_PARAMETERS 1 k\nDISCONTINUITIES 1\nk t > 1; t - 1;\n" + DECAY_EQUATIONS,
                      "the name \"k\" is given to a parameter and to a discontinuity", false},
        // Both steps list times from the start: the second list goes back in time.
        ReadErrorCase{"outputStepRepeated",
                      [] {
                          // With 100 equations, a step of 4e-6 over 0 to 1 gives 250,000 times.
                          // The second step starts again at 0, so its first time, 4e-06, follows
                          // the first step's last time, 1.
                          std::string text = "NUM_EQUATIONS 100\n";
                          for (int i = 0; i < 100; ++i) {
                              text += "ODE x" + std::to_string(i) + " INIT 1;\n RATE 0;\n";
                          }
                          return text + "ENDING_TIME 1\nOUTPUT_TIME_STEP 0.000004\nOUTPUT_TIME_STEP 0.000004\n";
                      }(),
                      "output times must increase: 4e-06 follows 1", false},
        ReadErrorCase{"endingTimeMovedBeforeTheOutputTimes",
                      "ENDING_TIME 2\nOUTPUT_TIME_STEP 0.5\nENDING_TIME 1\n" + DECAY_EQUATIONS,
                      "output time 1.5 lies outside the run from 0 to 1", false},
        // The times of a fixed step are checked from the step: a step below
        // the spacing of its times repeats one of them (1e15 + 0.3 rounds to
        // 1e15 + 0.25, the second time), however far into the step.
        ReadErrorCase{"outputStepBelowTheSpacingOfItsTimes",
                      "STARTING_TIME 1e15\nENDING_TIME 1000000000000001\nOUTPUT_TIME_STEP 0.1\n" + DECAY_EQUATIONS,
                      PREFIX + "Exception : output times must increase: 1e+15 follows 1e+15", true},
        // 2^52 - 3.75e8 in steps of 0.75: half a billion distinct times up to
        // 2^52, where the doubles are 1 apart and the next times repeat.
        ReadErrorCase{"outputStepRepeatingAfterHalfABillionTimes",
                      "STARTING_TIME 4503599252370496\nENDING_TIME 4503599627370506\nOUTPUT_TIME_STEP 0.75\n" +
                          DECAY_EQUATIONS,
                      PREFIX + "Exception : output times must increase: 4.5036e+15 follows 4.5036e+15", true},
        ReadErrorCase{"endingTimeMovedInsideABillionOutputTimes",
                      "ENDING_TIME 1e9\nOUTPUT_TIME_STEP 1\nENDING_TIME 5e8\n" + DECAY_EQUATIONS,
                      "output time 5e+08 lies outside the run from 0 to 5e+08", false},
        ReadErrorCase{"outputStepAfterListedTimesBeyondTheRowCount",
                      "ENDING_TIME 2147483646\nOUTPUT_TIMES 2 0.5 0.75\nOUTPUT_TIME_STEP 1\n" + DECAY_EQUATIONS,
                      "OUTPUT_TIME_STEP 1 from 0 to 2.14748e+09 gives 2.14748e+09 output times after the 3 given "
                      "before, more rows than a solution table holds (2147483647)",
                      false}),
    [](const ::testing::TestParamInfo<ReadErrorCase>& info) { return std::string(info.param.name); });

// Builds n equations named x0 to x(n-1), all with the same rate text. A rate such as "-x0" makes
// each one refer to the first variable.
std::string manyEquations(int n, const char* rate)
{
    std::string text = "NUM_EQUATIONS " + std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) {
        text += "ODE x" + std::to_string(i) + " INIT 1;\n RATE " + rate + ";\n";
    }
    return text;
}

// A step of 1 from 0 to 1,000,000 gives times k for k = 1 to 1,000,000, so index 499999 holds
// 500000.
TEST(OdeSolverInput, OutputTimesHaveNoRowLimit)
{
    // 100 variables and a million output times: beyond the limit of a table filled without output times.
    const std::string head = "STARTING_TIME 0\nMAX_TIME_STEP 1\nENDING_TIME 1000000\n";
    auto driver = readModel<KorvelCVodeSolver>(head + "OUTPUT_TIME_STEP 1\n" + manyEquations(100, "0"));
    const std::vector<double>& times = driver->getOutputTimes();
    ASSERT_EQ(times.size(), 1000000u);
    EXPECT_EQ(times.front(), 1.0);
    EXPECT_EQ(times[499999], 500000.0);
    EXPECT_EQ(times.back(), 1000000.0);
    // Listed times before and after a fixed step keep their places.
    driver = readModel<KorvelCVodeSolver>("STARTING_TIME 0\nENDING_TIME 1\nOUTPUT_TIMES 1 0.25\nENDING_TIME 3\n"
                                          "STARTING_TIME 1\nOUTPUT_TIME_STEP 0.5\nENDING_TIME 4\nOUTPUT_TIMES 1 3.5\n"
                                          "STARTING_TIME 0\n" +
                                          DECAY_EQUATIONS);
    // Reading the expected list in order: 0.25, then the ending time 1 at that point; the step's
    // 1.5 to 3 from start 1 to end 3; then 3.5 and the ending time 4. The final STARTING_TIME 0
    // does not reorder them.
    EXPECT_EQ(driver->getOutputTimes(), (std::vector<double>{0.25, 1, 1.5, 2, 2.5, 3, 3.5, 4}));
}

// The times of a fixed step are start + k*step, k = 1, 2, ..., while they lie
// below end + end*1e-12; the ending time becomes the last of them.
struct FixedStepCase {
    // Start, end and step are written to the text at 17 significant digits, so the reader sees the
    // same doubles the expectation uses.
    const char* name;
    double start;
    double end;
    double step;
};

void PrintTo(const FixedStepCase& c, std::ostream* os)
{
    *os << c.name;
}

class FixedSteps : public ::testing::TestWithParam<FixedStepCase> {};

// The expectation is rebuilt here by the same rule the driver must keep, so large or tiny values
// need no hand-written lists.
TEST_P(FixedSteps, GiveTheTimesStartPlusKSteps)
{
    const FixedStepCase& c = GetParam();
    std::ostringstream text;
    text.precision(17);
    text << "STARTING_TIME " << c.start << "\nENDING_TIME " << c.end << "\nOUTPUT_TIME_STEP " << c.step << "\n"
         << DECAY_EQUATIONS;
    std::vector<double> expected;
    // Worked example, step 0.3 from 0 to 1: k = 1 to 3 give 0.3, 0.6 and 0.9, and 1.2 fails the
    // bound of 1 + 1e-12. For 1/3, k = 3 gives exactly 1.0, which passes. For a negative end the
    // slack end*1e-12 is negative, so the bound lies just below the end.
    for (int k = 1; c.start + k * c.step < c.end + c.end * 1e-12; ++k) {
        expected.push_back(c.start + k * c.step);
    }
    auto driver = readModel<KorvelCVodeSolver>(text.str());
    EXPECT_EQ(driver->getOutputTimes(), expected);
    // When the step is longer than the run, no time is listed and the ending time stays as given.
    EXPECT_EQ(driver->getEndingTime(), expected.empty() ? c.end : expected.back());
}

// The cases cover runs across zero and wholly negative, and a hundred thousand times. They also
// cover steps at one and two spacings of doubles near 1e15, and times near 1e-300 where the
// relative slack still applies.
INSTANTIATE_TEST_SUITE_P(
    OdeSolverInput, FixedSteps,
    ::testing::Values(FixedStepCase{"tenths", 0, 1, 0.1}, FixedStepCase{"thirds", 0, 1, 1.0 / 3},
                      FixedStepCase{"thousandths", 0, 1, 0.001},
                      FixedStepCase{"shortOfTheEnd", 0, 1, 0.3},
                      FixedStepCase{"fromALaterStart", 2.5, 7.25, 0.05},
                      FixedStepCase{"acrossZero", -1, 1, 0.1},
                      FixedStepCase{"negativeRun", -7, -2, 0.7},
                      FixedStepCase{"aHundredThousandTimes", 0, 10000, 0.1},
                      FixedStepCase{"stepOfTheSpacingOfLargeTimes", 1e15, 1e15 + 100, 0.125},
                      FixedStepCase{"stepOfTwiceTheSpacingOfLargeTimes", 1e15, 1e15 + 100, 0.3},
                      FixedStepCase{"stepTheSizeOfTheRun", 0, 1, 1},
                      FixedStepCase{"stepLongerThanTheRun", 0, 1, 2},
                      FixedStepCase{"tinyTimes", 0, 1e-300, 1e-303}),
    [](const ::testing::TestParamInfo<FixedStepCase>& info) { return std::string(info.param.name); });

// Stops a solve once the model time reaches 3.
void stopAtThree(double t, long)
{
    // Throwing from the stop callback ends the solve with this message, which solveError returns.
    if (t >= 3) {
        throw Korvel::Exception("stopped at t = 3");
    }
}

// Decay x' = -x from x(0) = 1, so each stored row should hold exp(-t). The 1e9 output times are
// not all listed before the run starts, yet each is visited in order.
TEST(OdeSolverInput, ABillionFixedStepsAreReadWithoutListingThem)
{
    auto driver = readModel<KorvelCVodeSolver>(
        "STARTING_TIME 0\nENDING_TIME 1e9\nRELATIVE_TOLERANCE 1e-9\nABSOLUTE_TOLERANCE 1e-12\nMAX_TIME_STEP 0.5\n"
        "OUTPUT_TIME_STEP 1\n" +
        DECAY_EQUATIONS);
    EXPECT_EQ(driver->getEndingTime(), 1e9);
    // The run visits the times in order, as a stop request allows.
    EXPECT_EQ(solveError(*driver, nullptr, stopAtThree), "Exception : stopped at t = 3");
    OdeResultSet& table = *driver->getResultSet();
    // Rows for t = 0, 1, 2 and 3: the start row, then each output time. The test expects the row
    // at 3 to be stored before the callback stops the run.
    ASSERT_EQ(table.getNumRows(), 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(table.getRowData(r)[0], r);
        EXPECT_NEAR(table.getRowData(r)[1], std::exp(-r), 1e-7);
    }
}

TEST(OdeSolverInput, EquationCountsAreBoundedByTheTextOnly)
{
    // More equations than any fixed bound the drivers once had (8192); the
    // dense matrices of 10,000 are 0.8 GB each.
    auto driver = readModel<KorvelCVodeSolver>(manyEquations(10000, "-x0"));
    // The last variable name confirms that all 10,000 blocks were read, not only the count.
    EXPECT_EQ(driver->getNumEquations(), 10000);
    EXPECT_EQ(driver->getVariableNames().back(), "x9999");
}

// The message is compared in full: a dense matrix too large for memory must end the read with this
// error, not a crash.
TEST(OdeSolverInput, ADenseMatrixTheMemoryCannotHoldIsOutOfMemory)
{
    // 150,000 equations: 180 GB for each dense matrix.
    EXPECT_EQ(readError<KorvelCVodeSolver>(manyEquations(150000, "0")), PREFIX + "Out of Memory");
}

// readError returns an empty string when the read succeeds. Here each count matches exactly the
// items that follow it.
TEST(OdeSolverInput, CountsThatFitTheInputAreRead)
{
    // Each item at its smallest: one-letter names and numbers.
    EXPECT_EQ(readError<KorvelCVodeSolver>("NUM_PARAMETERS 3 a b c\nENDING_TIME 1\nOUTPUT_TIMES 1 1\n" + DECAY_EQUATIONS),
              "");
}

// Spaces and a carriage return after ';' are accepted; the tab case in ReadErrors shows a tab is
// not.
TEST(OdeSolverInput, BlanksAndCarriageReturnAfterSemicolonAreTrimmed)
{
    EXPECT_EQ(readError<KorvelCVodeSolver>("NUM_EQUATIONS 1\nODE x INIT 1;  \r\n RATE -x;   \r\n"), "");
}

TEST(OdeSolverInput, ParametersMayAppearInInitialConditionsAndDiscontinuitiesInRates)
{
    // Parameters may appear in an initial condition and discontinuities in a rate. The error cases
    // refuse time or variables in an initial condition, and discontinuities in a condition.
    EXPECT_EQ(readError<KorvelCVodeSolver>("NUM_PARAMETERS 1 x0\nDISCONTINUITIES 1\nD1 t > 5;   t - 5;\n"
                                           "NUM_EQUATIONS 1\nODE x INIT 2*x0;\n RATE -x*D1;\n"),
              "");
}

TEST(OdeSolverInput, ReadingAfterASolveIsRefused)
{
    auto driver = readModel<KorvelCVodeSolver>(decayModel("OUTPUT_TIMES 1 1"));
    // Solving with null parameters, no output and no stop callback is enough to mark the driver as
    // used.
    driver->solve(nullptr, false, nullptr, nullptr);
    std::istringstream again(decayModel("OUTPUT_TIMES 1 1"));
    try {
        driver->readInput(again);
        FAIL();
    } catch (Korvel::Exception& ex) {
        // The second read is refused with only the outer prefix, before any of the new text is
        // parsed.
        EXPECT_EQ(ex.getMessage(), PREFIX + "readInput should only be called once");
    }
}

}  // namespace

TEST(OdeSolverInput, EquationCountAtTheDenseJacobianLimitIsRead)
{
    // Exactly 8192 equations, each with rate 0, must read without error.
    std::string text = "NUM_EQUATIONS 8192\n";
    for (int i = 0; i < 8192; ++i) {
        text += "ODE x" + std::to_string(i) + " INIT 1;\n RATE 0;\n";
    }
    EXPECT_EQ(readError<KorvelCVodeSolver>(text), "");
}

namespace {

/// A stream buffer over a text that cannot seek, as a pipe: the reader cannot
/// tell how much input is left.
class PipeBuffer : public std::streambuf {
public:
    // Only the get area is set. Seeking keeps the std::streambuf defaults, which fail, so the
    // reader cannot learn how much input remains.
    explicit PipeBuffer(const std::string& text) : data(text)
    {
        setg(&data[0], &data[0], &data[0] + data.size());
    }

private:
    // The buffer owns its copy of the text, so the get pointers stay valid for as long as the
    // buffer lives.
    std::string data;
};

std::string pipeReadError(const std::string& text)
{
    // The buffer, stream and driver all live inside the lambda, so each call reads with a fresh
    // driver. An empty result marks a read without error.
    return errorOf([&]() {
        PipeBuffer buffer(text);
        std::istream in(&buffer);
        KorvelCVodeSolver driver;
        driver.readInput(in);
    });
}

}  // namespace

// With a string stream, the same counts are refused up front as more than the rest of the input
// holds. Here no length is known, so the reader must run out of text instead. The last line shows
// that normal input still reads from such a stream.
TEST(OdeSolverInput, HugeCountsFromAStreamOfUnknownLengthAllocateOnlyWhatIsRead)
{
    // Without the length of the input the counts are bounded by what is read:
    // the text ends long before the counts, and nothing was made for the rest.
    EXPECT_NE(pipeReadError("DISCONTINUITIES 2000000000\nD1 t > 1; t - 1;\n").find("the input ended"),
              std::string::npos);
    EXPECT_NE(pipeReadError(DECAY_EQUATIONS + "EVENTS 1\nEVENT e1\nTRIGGER t > 1;\nEVENTASSIGNMENTS 2147483647\n0 1;\n")
                  .find("the input ended"),
              std::string::npos);
    EXPECT_NE(pipeReadError("NUM_PARAMETERS 2147483647 k\n").find("the input ended"), std::string::npos);
    EXPECT_EQ(pipeReadError("ENDING_TIME 1\nOUTPUT_TIMES 1 1\n" + DECAY_EQUATIONS), "");
}
