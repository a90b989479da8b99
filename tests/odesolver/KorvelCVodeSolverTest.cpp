// The CVODE driver against closed-form solutions, the Robertson reference,
// discontinuities, events, output modes, stop requests and failures.

#include "FunctionDomainException.h"
#include "OdeTestSupport.h"

namespace {

// RTOL and ATOL are tight enough that SOLUTION_TOL holds at every row.
constexpr double RTOL = 1e-9;
constexpr double ATOL = 1e-12;
/// Agreement asked of a solution computed with RTOL/ATOL.
constexpr double SOLUTION_TOL = 1e-6;

// Model text of a chain: two parameters k1 and k2, with A decaying into B at rate k1 and B into C
// at rate k2.
const std::string CHAIN_EQUATIONS =
    "NUM_PARAMETERS 2\nk1 k2\n"
    "NUM_EQUATIONS 3\n"
    "ODE A INIT 1.0;\n RATE -k1*A;\n"
    "ODE B INIT 0.0;\n RATE k1*A - k2*B;\n"
    "ODE C INIT 0.0;\n RATE k2*B;\n";

/// A -> B -> C with A(0) = 1, B(0) = C(0) = 0 (k1 != k2).
void chainSolution(double t, double k1, double k2, double out[3])
{
    // k1 must differ from k2, since k2 - k1 is a divisor. C follows from A + B + C = 1. At t = 0
    // with k1 = 0.7 and k2 = 0.2: A = 1, B = 0.7 / -0.5 * (1 - 1) = 0, C = 0.
    out[0] = std::exp(-k1 * t);
    out[1] = k1 / (k2 - k1) * (std::exp(-k1 * t) - std::exp(-k2 * t));
    out[2] = 1 - out[0] - out[1];
}

void expectChainRows(KorvelSundialsSolver& driver, double k1, double k2)
{
    // Column 0 of a row is the time and columns 1 to 3 are A, B and C; the first mismatch stops
    // the test through ASSERT.
    OdeResultSet& table = *driver.getResultSet();
    ASSERT_GT(table.getNumRows(), 1);
    for (int r = 0; r < table.getNumRows(); ++r) {
        const double* row = table.getRowData(r);
        double exact[3];
        chainSolution(row[0], k1, k2, exact);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NEAR(row[1 + i], exact[i], SOLUTION_TOL) << "t = " << row[0] << ", column " << i + 1;
        }
    }
}

// Params of an output-mode case: the output setting line, and the row times expected after the
// start row.
struct OutputModeCase {
    const char* name;
    std::string output;
    std::vector<double> times;  // the expected row times; empty: not fixed in advance
};

// googletest uses this to print a case by its name instead of its raw bytes.
void PrintTo(const OutputModeCase& c, std::ostream* os)
{
    *os << c.name;
}


class CVodeOutputModes : public ::testing::TestWithParam<OutputModeCase> {};

TEST_P(CVodeOutputModes, DecayChainMatchesClosedFormAtEveryRow)
{
    const OutputModeCase& c = GetParam();
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 10, RTOL, ATOL, 0.5, c.output) + CHAIN_EQUATIONS);
    double params[2] = {0.7, 0.2};
    driver->solve(params, false, nullptr, nullptr);
    expectChainRows(*driver, params[0], params[1]);
    const std::vector<double> times = columnOf(*driver, 0);
    // Every mode must give a row at the start and one at the end time 10. For the fixed modes the
    // rows are the start plus the listed times: OUTPUT_TIME_STEP 2.5 gives 0, 2.5, 5, 7.5, 10.
    EXPECT_DOUBLE_EQ(times.front(), 0.0);
    EXPECT_DOUBLE_EQ(times.back(), 10.0);
    if (!c.times.empty()) {
        ASSERT_EQ(times.size(), c.times.size() + 1);
        for (size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_DOUBLE_EQ(times[i + 1], c.times[i]);
        }
    }
}

// In "OUTPUT_TIMES 3 0.1 4 9.5" the 3 is the count of times that follow; the end time 10 still
// adds a row, so the expected times are 0.1, 4, 9.5, 10.
INSTANTIATE_TEST_SUITE_P(
    CVodeSolver, CVodeOutputModes,
    ::testing::Values(OutputModeCase{"everyStep", "KEEP_EVERY 1", {}},
                      OutputModeCase{"everyFourthStep", "KEEP_EVERY 4", {}},
                      OutputModeCase{"fixedInterval", "OUTPUT_TIME_STEP 2.5", {2.5, 5, 7.5, 10}},
                      OutputModeCase{"listedTimes", "OUTPUT_TIMES 3 0.1 4 9.5", {0.1, 4, 9.5, 10}}),
    [](const ::testing::TestParamInfo<OutputModeCase>& info) { return std::string(info.param.name); });

TEST(CVodeSolver, KeepEveryStoresEveryNthStepPlusTheEnd)
{
    const std::string model = CHAIN_EQUATIONS;
    auto every = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 10, 1e-6, 1e-9, 0.5, "KEEP_EVERY 1") + model);
    auto third = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 10, 1e-6, 1e-9, 0.5, "KEEP_EVERY 3") + model);
    double params[2] = {0.7, 0.2};
    every->solve(params, false, nullptr, nullptr);
    third->solve(params, false, nullptr, nullptr);
    const std::vector<double> all = columnOf(*every, 0);
    const std::vector<double> kept = columnOf(*third, 0);
    ASSERT_GT(all.size(), 7u);
    std::vector<double> expected;
    // Both solves use the same tolerances, so they take the same steps. Rows 0, 3, 6, ... are
    // kept, and the last row is added if it is not already one of them: with 10 rows, row 9 is
    // already included.
    for (size_t i = 0; i < all.size(); i += 3) {
        expected.push_back(all[i]);
    }
    if (expected.back() != all.back()) {
        expected.push_back(all.back());
    }
    EXPECT_EQ(kept, expected);
}

TEST(CVodeSolver, MaxTimeStepBoundsEveryCall)
{
    // With a rate of 0 the solution never limits the step, so the maximum step setting of 0.1 is
    // what bounds each advance.
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 1, 1e-4, 1e-6, 0.1, "KEEP_EVERY 1") +
                                               "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE 0;\n");
    driver->solve(nullptr, false, nullptr, nullptr);
    const std::vector<double> times = columnOf(*driver, 0);
    ASSERT_GE(times.size(), 6u);
    expectTimesRiseByAtMost(times, 0.2, 1.0);
}

TEST(CVodeSolver, RobertsonMatchesPublishedReference)
{
    // y2 stays many orders below y1 and y3, so its absolute tolerance of 1e-14 has to lie far
    // below it; rows are taken at 0.4, 4, 40 and 400.
    auto driver = readModel<KorvelCVodeSolver>(
        settings("CVODE", 0, 400, 1e-8, 1e-14, 100, "OUTPUT_TIMES 4 0.4 4 40 400") +
        "NUM_EQUATIONS 3\nODE y1 INIT 1;\n RATE -0.04*y1 + 1e4*y2*y3;\n"
        "ODE y2 INIT 0;\n RATE 0.04*y1 - 1e4*y2*y3 - 3e7*y2^2;\n"
        "ODE y3 INIT 0;\n RATE 3e7*y2^2;\n");
    driver->solve(nullptr, false, nullptr, nullptr);
    expectRobertsonRows(*driver);
}

// D1 is the condition t > 5, and t - 5 is the root function whose zero marks where D1 changes; the
// rate is 1 before that and 1 - 3 = -2 after.
const std::string PIECEWISE = "DISCONTINUITIES 1\nD1 t > 5;   t - 5;\n"
                              "NUM_EQUATIONS 1\nODE x INIT 0;\n RATE 1 - 3*D1;\n";

double piecewiseSolution(double t)
{
    // At t = 10 this is 5 - 2 * 5 = -5.
    return t <= 5 ? t : 5 - 2 * (t - 5);
}

TEST(CVodeSolver, PiecewiseRateSwitchesExactlyAtTheRoot)
{
    // KEEP_EVERY 1000 is never reached in so short a run, so only the start, the root and the end
    // give rows.
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 10, RTOL, ATOL, 1, "KEEP_EVERY 1000") + PIECEWISE);
    const std::string printed = solvePrinting(*driver);
    EXPECT_NE(printed.find("\ncvodeSolve() : roots found at time 5\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("D1 (t > 5) 0 "), std::string::npos) << printed;
    // rows: the start, the root return(s) at 5 (the integrator may stop once on
    // the root itself and once just past it), the end; keep-every is never reached
    const std::vector<double> times = columnOf(*driver, 0);
    ASSERT_GE(times.size(), 3u);
    ASSERT_LE(times.size(), 4u);
    for (size_t i = 1; i + 1 < times.size(); ++i) {
        EXPECT_NEAR(times[i], 5.0, 1e-9);
    }
    EXPECT_DOUBLE_EQ(times.back(), 10.0);
    const std::vector<double> x = columnOf(*driver, 1);
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(x[i], piecewiseSolution(times[i]), SOLUTION_TOL) << times[i];
    }
}

TEST(CVodeSolver, PiecewiseRateAtOutputTimes)
{
    // 0 to 10 in steps of 0.5 is 10 / 0.5 + 1 = 21 rows, with the switch at 5 landing on a row.
    auto driver =
        readModel<KorvelCVodeSolver>(settings("CVODE", 0, 10, RTOL, ATOL, 1, "OUTPUT_TIME_STEP 0.5") + PIECEWISE);
    solvePrinting(*driver);
    const std::vector<double> times = columnOf(*driver, 0);
    const std::vector<double> x = columnOf(*driver, 1);
    ASSERT_EQ(times.size(), 21u);
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_NEAR(times[i], 0.5 * i, 1e-12);
        EXPECT_NEAR(x[i], piecewiseSolution(times[i]), SOLUTION_TOL) << times[i];
    }
}

TEST(CVodeSolver, DiscontinuityOnItsRootAtTheStartIsSettledByProbing)
{
    // D1 = (t >= 0) holds at the start with its root exactly there.
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 2, RTOL, ATOL, 1, "OUTPUT_TIMES 1 2") +
                                               "DISCONTINUITIES 1\nD1 t > 0; t;\n"
                                               "NUM_EQUATIONS 1\nODE x INIT 0;\n RATE D1;\n");
    // The start of the solve is probed because D1's root is exactly at t = 0.
    const std::string printed = solvePrinting(*driver);
    EXPECT_NE(printed.find("solveInitialDiscontinuities() : roots found at time 0; "), std::string::npos) << printed;
    EXPECT_NE(printed.find("fixInitialDiscontinuities() : update discontinuities at time 0 : "), std::string::npos);
    // With D1 taken as true from the start, x rises at rate 1 and reaches 2 at t = 2.
    EXPECT_NEAR(columnOf(*driver, 1).back(), 2.0, SOLUTION_TOL);
}

TEST(CVodeSolver, ConditionChangingAwayFromItsRootIsReported)
{
    // the root function (t - 7) does not hold the change of t > 5
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 10, 1e-6, 1e-9, 1, "OUTPUT_TIME_STEP 1") +
                                               "DISCONTINUITIES 1\nD1 t > 5; t - 7;\n"
                                               "NUM_EQUATIONS 1\nODE x INIT 0;\n RATE D1;\n");
    std::string message;
    printedBy([&]() { message = solveError(*driver); });
    // The change of D1 at 5 goes unseen by the root function, so the mismatch is reported at a
    // check after 5 and no later than the row at 6.
    const std::string head = "string: at time ";
    EXPECT_EQ(message.substr(0, head.size()), head) << message;
    const std::string tail = ", discontinuity (t > 5) evaluated to TRUE, solver assumed FALSE\n";
    ASSERT_GT(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << message;
    const double when = std::stod(message.substr(head.size()));
    EXPECT_GT(when, 5.0);
    EXPECT_LE(when, 6.0 + 1e-9);
}

/// Decay x' = -x with one event; rows every 0.5 up to 5.
std::unique_ptr<KorvelCVodeSolver> decayWithEvents(const std::string& events)
{
    return readModel<KorvelCVodeSolver>(settings("CVODE", 0, 5, RTOL, ATOL, 0.25, "OUTPUT_TIME_STEP 0.5") +
                                        "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\n" + events);
}

// valueAfterEvent is what x must be right after the event runs at t = 3.
struct DelayedEventCase {
    const char* name;
    std::string events;
    double valueAfterEvent;  // x just after the execution at t = 3
};

void PrintTo(const DelayedEventCase& c, std::ostream* os)
{
    *os << c.name;
}


class CVodeDelayedEvents : public ::testing::TestWithParam<DelayedEventCase> {};

TEST_P(CVodeDelayedEvents, ExecuteExactlyWhenDue)
{
    const DelayedEventCase& c = GetParam();
    auto driver = decayWithEvents(c.events);
    const std::string printed = solvePrinting(*driver);
    // Triggered at 2 with a delay of 1, the event runs at 3; after that, x decays from
    // valueAfterEvent.
    EXPECT_NE(printed.find("\nExecuted event e1 at time 3\n"), std::string::npos) << printed;
    const std::vector<double> times = columnOf(*driver, 0);
    const std::vector<double> x = columnOf(*driver, 1);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = times[i];
        const double exact = t < 3 ? std::exp(-t) : c.valueAfterEvent * std::exp(-(t - 3));
        EXPECT_NEAR(x[i], exact, SOLUTION_TOL) << t;
    }
}

// With DELAY true, x is taken at the trigger: 2 * exp(-2). With false, "FALSE", "TRUE" or "0" it
// is taken at execution: 2 * exp(-3). A delay of 0.5 + 0.5 still gives 1. Two events due at 3 run
// in input order: x = 5, then 5 + 1 = 6. e1 setting x to 10 at 3 makes x > 5 true, so e2 halves x
// to 5 at once.
INSTANTIATE_TEST_SUITE_P(
    CVodeSolver, CVodeDelayedEvents,
    ::testing::Values(
        DelayedEventCase{"valuesAtTrigger",
                         "EVENTS 1\nEVENT e1\nTRIGGER t >= 2;\nDELAY true 1;\nEVENTASSIGNMENTS 1\n0 2*x;\n",
                         2 * std::exp(-2.0)},
        DelayedEventCase{"valuesAtExecution",
                         "EVENTS 1\nEVENT e1\nTRIGGER t >= 2;\nDELAY false 1;\nEVENTASSIGNMENTS 1\n0 2*x;\n",
                         2 * std::exp(-3.0)},
        // Any word but "true" clears the flag, as "false" does.
        DelayedEventCase{"valuesAtExecutionForFALSE",
                         "EVENTS 1\nEVENT e1\nTRIGGER t >= 2;\nDELAY FALSE 1;\nEVENTASSIGNMENTS 1\n0 2*x;\n",
                         2 * std::exp(-3.0)},
        DelayedEventCase{"valuesAtExecutionForTRUE",
                         "EVENTS 1\nEVENT e1\nTRIGGER t >= 2;\nDELAY TRUE 1;\nEVENTASSIGNMENTS 1\n0 2*x;\n",
                         2 * std::exp(-3.0)},
        DelayedEventCase{"valuesAtExecutionForAnyWord",
                         "EVENTS 1\nEVENT e1\nTRIGGER t >= 2;\nDELAY 0 1;\nEVENTASSIGNMENTS 1\n0 2*x;\n",
                         2 * std::exp(-3.0)},
        DelayedEventCase{"clausesInAnyOrder",
                         "EVENTS 1\nDELAY false 0.5 + 0.5;\nTRIGGER t >= 2;\nEVENT e1\nEVENTASSIGNMENTS 1\n0 x + 1;\n",
                         std::exp(-3.0) + 1},
        DelayedEventCase{"sameTimeInInputOrder",
                         "EVENTS 2\nEVENT e1\nTRIGGER t >= 2;\nDELAY false 1;\nEVENTASSIGNMENTS 1\n0 5;\n"
                         "EVENT e2\nTRIGGER t >= 2;\nDELAY false 1;\nEVENTASSIGNMENTS 1\n0 x + 1;\n",
                         6.0},
        DelayedEventCase{"oneEventTriggersAnother",
                         "EVENTS 2\nEVENT e1\nTRIGGER t >= 3;\nEVENTASSIGNMENTS 1\n0 10;\n"
                         "EVENT e2\nTRIGGER x > 5;\nEVENTASSIGNMENTS 1\n0 x / 2;\n",
                         5.0}),
    [](const ::testing::TestParamInfo<DelayedEventCase>& info) { return std::string(info.param.name); });

TEST(CVodeSolver, ThresholdEventWithRootResetsTheStateEachTime)
{
    // x falls at rate 1 from 1; whenever it drops below 0.5 it is set back to 2.
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 4, RTOL, ATOL, 0.25, "OUTPUT_TIME_STEP 0.25") +
                                               "DISCONTINUITIES 1\nLOW x < 0.5; x - 0.5;\n"
                                               "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -1;\n"
                                               "EVENTS 1\nEVENT reset\nTRIGGER x < 0.5;\nEVENTASSIGNMENTS 1\n0 2;\n");
    const std::string printed = solvePrinting(*driver);
    // x falls from 1 to 0.5 by t = 0.5 and is set to 2; falling 1.5 at rate 1 takes it to 0.5
    // again at 2 and at 3.5.
    for (const char* time : {"0.5", "2", "3.5"}) {
        EXPECT_NE(printed.find(std::string("Executed event reset at time ") + time + "\n"), std::string::npos)
            << time << "\n"
            << printed;
    }
    const std::vector<double> times = columnOf(*driver, 0);
    const std::vector<double> x = columnOf(*driver, 1);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = times[i];
        double exact = 1 - t;
        if (t >= 0.5) {
            // After the first reset, x repeats with period 1.5: at t = 1.25 it is 2 - 0.75 = 1.25.
            const double sincePeriod = std::fmod(t - 0.5, 1.5);
            exact = 2 - sincePeriod;
        }
        if (std::fabs(std::fmod(t - 0.5, 1.5)) < 1e-9) {
            continue;  // on a reset: either side is a valid row value
        }
        EXPECT_NEAR(x[i], exact, 1e-5) << t;
    }
}

/// Solves a decayWithEvents model whose event e0 sets x to 3 at the start and
/// checks every row; `jump` is added to x at t = 3 (0: nothing happens there).
void expectDecayFromThree(KorvelSundialsSolver& driver, double jump)
{
    // Rows at 0, 0.5, ... 5 make 11. Before 3, x is 3 * exp(-t); after 3 it decays from 3 *
    // exp(-3) + jump.
    const std::string printed = solvePrinting(driver);
    EXPECT_NE(printed.find("\nExecuted event e0 at time 0\n"), std::string::npos) << printed;
    const std::vector<double> times = columnOf(driver, 0);
    const std::vector<double> x = columnOf(driver, 1);
    ASSERT_EQ(x.size(), 11u);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = times[i];
        const double exact = t < 3 ? 3 * std::exp(-t) : (3 * std::exp(-3.0) + jump) * std::exp(-(t - 3));
        EXPECT_NEAR(x[i], exact, SOLUTION_TOL) << t;
    }
}

TEST(CVodeSolver, EventTrueAtTheStartChangesTheIntegratedState)
{
    // the assignment at t = 0 must be what CVODE integrates from, not only the first row
    auto driver = decayWithEvents("EVENTS 1\nEVENT e0\nTRIGGER t >= 0;\nEVENTASSIGNMENTS 1\n0 3;\n");
    expectDecayFromThree(*driver, 0);
}

TEST(CVodeSolver, NoPendingEventMeansLargestDouble)
{
    auto driver = decayWithEvents("");
    // 1.7976931348623157e308 is the largest finite double; it must match exactly.
    EXPECT_EQ(driver->getNextEventTime(), 1.7976931348623157e308);
}

TEST(CVodeSolver, FirstRightHandSideFailureNamesTheExpressionError)
{
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 1, 1e-6, 1e-8, 0.1, "KEEP_EVERY 1") +
                                               "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE sqrt(x - 2);\n");
    std::string message;
    const std::string printed = printedBy([&]() { message = solveError(*driver); });
    const std::string head = "string: CV_FIRST_RHSFUNC_ERR: The right-hand side routine failed at the first call : ";
    EXPECT_EQ(message.substr(0, head.size()), head) << message;
    // The solver's message must carry the name of the expression error, and the printed output
    // must report the failed evaluation.
    EXPECT_NE(message.find("FunctionDomainException"), std::string::npos) << message;
    EXPECT_NE(printed.find("failed to evaluate residual: FunctionDomainException"), std::string::npos);
}

TEST(CVodeSolver, RightHandSideFailingLaterStopsTheSolveWithAnIntegratorError)
{
    // log(x) with x reaching 0 at t = 1: the rate cannot be evaluated past that.
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 2, 1e-6, 1e-8, 0.1, "OUTPUT_TIME_STEP 0.5") +
                                               "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -1 + 0*log(x);\n");
    std::string message;
    printedBy([&]() { message = solveError(*driver); });
    EXPECT_FALSE(message.empty());
    // Every row kept before the failure is finite and not meaningfully below 0.
    for (const double x : columnOf(*driver, 1)) {
        EXPECT_TRUE(std::isfinite(x));
        EXPECT_GT(x, -1e-6);
    }
}

TEST(CVodeSolver, RootFunctionErrorLeavesTheSolveAsItself)
{
    // the root expression cannot be evaluated after t = 1; the error must not
    // unwind through the integrator but reach the caller unchanged
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 2, 1e-6, 1e-9, 0.1, "KEEP_EVERY 1") +
                                               "DISCONTINUITIES 1\nD1 t > 3; sqrt(1 - t);\n"
                                               "NUM_EQUATIONS 1\nODE x INIT 0;\n RATE 1;\n");
    std::string message;
    printedBy([&]() {
        try {
            driver->solve(nullptr, false, nullptr, nullptr);
        } catch (FunctionDomainException& ex) {
            message = ex.getMessage();
        }
    });
    EXPECT_EQ(message.rfind("FunctionDomainException : ", 0), 0u) << message;
    // The last row lies at or before t = 1, where sqrt(1 - t) stops having a value.
    EXPECT_LE(columnOf(*driver, 0).back(), 1.0 + 1e-12);
}

// The stop callback is a plain function, so its count and limit live in these globals; both are
// reset before each use.
long stopAfter = 0;
long stopChecks = 0;
void countingStop(double t, long steps)
{
    // Throws once the number of checks exceeds stopAfter, so stopAfter = 0 throws at the first
    // check.
    if (++stopChecks > stopAfter) {
        throw Korvel::Exception("stop at " + std::to_string(t) + " after " + std::to_string(steps));
    }
}

TEST(CVodeSolver, StopRequestLeavesSolveAndKeepsRowsSoFar)
{
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 10, 1e-6, 1e-9, 0.5, "KEEP_EVERY 1") +
                                               CHAIN_EQUATIONS);
    double params[2] = {0.7, 0.2};
    driver->solve(params, false, nullptr, nullptr);
    const int fullRows = driver->getResultSet()->getNumRows();

    stopChecks = 0;
    stopAfter = 0;  // the very first check
    // Stopped at the first check, at t = 0 after 0 steps, the result set still holds the previous
    // solve's rows.
    EXPECT_EQ(solveError(*driver, params, countingStop), "Exception : stop at 0.000000 after 0");
    EXPECT_EQ(driver->getResultSet()->getNumRows(), fullRows);

    stopChecks = 0;
    stopAfter = 6;
    // Stopped at the seventh check, the solve keeps some rows, but fewer than a full solve.
    EXPECT_NE(solveError(*driver, params, countingStop).find("Exception : stop at "), std::string::npos);
    EXPECT_GT(driver->getResultSet()->getNumRows(), 0);
    EXPECT_LT(driver->getResultSet()->getNumRows(), fullRows);
}

TEST(CVodeSolver, SecondSolveStartsAfreshWithNewParameters)
{
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 10, RTOL, ATOL, 0.5, "OUTPUT_TIME_STEP 1") +
                                               CHAIN_EQUATIONS);
    double first[2] = {0.7, 0.2};
    driver->solve(first, false, nullptr, nullptr);
    double second[2] = {0.3, 1.1};
    driver->solve(second, false, nullptr, nullptr);
    // Rows at 0, 1, ... 10 make 11, and they must match the second parameters only.
    EXPECT_EQ(driver->getResultSet()->getNumRows(), 11);
    expectChainRows(*driver, second[0], second[1]);
}

/// Stops a solve at its first check after t = 2.5.
void stopAfterTwoAndAHalf(double t, long)
{
    // Throws at the first check past 2.5, after e1 has triggered at 2 but before it runs at 3.
    if (t > 2.5) {
        throw Korvel::Exception("stopped");
    }
}

TEST(CVodeSolver, SolveAfterAnInterruptedOneStartsWithFreshEvents)
{
    // the first solve stops with e1 triggered but not yet executed and with e0's
    // trigger still true; the next solve must neither miss e0 at the start nor
    // execute e1 twice at t = 3
    auto driver = decayWithEvents("EVENTS 2\nEVENT e0\nTRIGGER t >= 0;\nEVENTASSIGNMENTS 1\n0 3;\n"
                                  "EVENT e1\nTRIGGER t >= 2;\nDELAY false 1;\nEVENTASSIGNMENTS 1\n0 x + 1;\n");
    std::string message;
    printedBy([&]() { message = solveError(*driver, nullptr, stopAfterTwoAndAHalf); });
    ASSERT_EQ(message, "Exception : stopped");
    // jump is 1: e1 adds 1 at t = 3 exactly once, and e0 again sets x to 3 at the start.
    expectDecayFromThree(*driver, 1);
}

// Params of a setting check: the output lines, the maximum step and a text the error message must
// contain.
struct RunSettingCase {
    const char* name;
    std::string output;
    double maxStep;
    std::string expected;
};

void PrintTo(const RunSettingCase& c, std::ostream* os)
{
    *os << c.name;
}


class CVodeRunSettings : public ::testing::TestWithParam<RunSettingCase> {};

TEST_P(CVodeRunSettings, AreCheckedBeforeSolving)
{
    const RunSettingCase& c = GetParam();
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 1, 1e-6, 1e-8, c.maxStep, c.output) +
                                               "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\n");
    // The setting must be rejected with the expected text when the solve is started.
    EXPECT_NE(solveError(*driver).find(c.expected), std::string::npos);
}

// A maximum step of 0 and a missing KEEP_EVERY are caught with named messages; the negative
// relative tolerance is reported by CVODE itself as CV_ILL_INPUT.
INSTANTIATE_TEST_SUITE_P(
    CVodeSolver, CVodeRunSettings,
    ::testing::Values(RunSettingCase{"missingMaxStep", "KEEP_EVERY 1", 0, "MAX_TIME_STEP 0 must be positive"},
                      RunSettingCase{"missingKeepEvery", "", 0.1, "KEEP_EVERY 0 must be at least 1"},
                      RunSettingCase{"negativeTolerance", "KEEP_EVERY 1\nRELATIVE_TOLERANCE -1", 0.1,
                                     "plain: CV_ILL_INPUT: one of the inputs to CVode is illegal"}),
    [](const ::testing::TestParamInfo<RunSettingCase>& info) { return std::string(info.param.name); });

TEST(CVodeSolver, ParametersAreRequiredWhenDeclared)
{
    auto driver = readModel<KorvelCVodeSolver>(settings("CVODE", 0, 1, 1e-6, 1e-8, 0.1, "KEEP_EVERY 1") +
                                               CHAIN_EQUATIONS);
    // CHAIN_EQUATIONS declares 2 parameters, and solveError is called here without any values for
    // them.
    EXPECT_NE(solveError(*driver).find("no values given for the 2 parameters"), std::string::npos);
}

}  // namespace
