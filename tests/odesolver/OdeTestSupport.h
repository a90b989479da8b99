#pragma once

// Helpers shared by the driver tests: read a model text, solve it, look at rows.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Exception.h"
#include "KorvelCVodeSolver.h"
#include "KorvelIDASolver.h"
#include "OdeResultSet.h"

template <class Driver>
std::unique_ptr<Driver> readModel(const std::string& text)
{
    std::unique_ptr<Driver> driver(new Driver());
    std::istringstream in(text);
    driver->readInput(in);
    return driver;
}

/// The message of whatever `action` throws (empty if nothing); plain texts and
/// standard strings are marked so that tests tell them from Korvel exceptions.
template <class Action>
std::string errorOf(Action&& action)
{
    try {
        action();
    } catch (Korvel::Exception& ex) {
        return ex.getMessage();
    } catch (const char* message) {
        return std::string("plain: ") + message;
    } catch (std::string& message) {
        return "string: " + message;
    }
    return "";
}

/// The message of whatever reading `text` with Driver throws (empty if nothing).
template <class Driver>
std::string readError(const std::string& text)
{
    return errorOf([&]() { readModel<Driver>(text); });
}

/// The message of whatever solving throws (empty if nothing).
inline std::string solveError(KorvelSundialsSolver& driver, double* params = nullptr,
                              CheckStopRequestedFunc checkStop = nullptr)
{
    return errorOf([&]() { driver.solve(params, false, nullptr, checkStop); });
}

/// Runs `action` with standard output captured and returns what it printed;
/// an exception from `action` passes through once the capture has ended.
template <class Action>
std::string printedBy(Action&& action)
{
    testing::internal::CaptureStdout();
    try {
        action();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

/// Solves without parameters and returns what the driver printed.
inline std::string solvePrinting(KorvelSundialsSolver& driver)
{
    return printedBy([&]() { driver.solve(nullptr, false, nullptr, nullptr); });
}

/// Row times that rise, each at most `maxGap` after the one before, up to `endingTime`.
inline void expectTimesRiseByAtMost(const std::vector<double>& times, double maxGap, double endingTime)
{
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GT(times[i], times[i - 1]);
        EXPECT_LE(times[i] - times[i - 1], maxGap + 1e-12);
    }
    EXPECT_DOUBLE_EQ(times.back(), endingTime);
}

/// Column `column` of every row.
inline std::vector<double> columnOf(KorvelSundialsSolver& driver, int column)
{
    OdeResultSet& table = *driver.getResultSet();
    std::vector<double> values;
    for (int r = 0; r < table.getNumRows(); ++r) {
        values.push_back(table.getRowData(r)[column]);
    }
    return values;
}

/// Settings lines common to the test models.
inline std::string settings(const std::string& solver, double start, double end, double rtol, double atol,
                            double maxStep, const std::string& output)
{
    std::ostringstream text;
    text.precision(17);
    text << "SOLVER " << solver << "\nSTARTING_TIME " << start << "\nENDING_TIME " << end
         << "\nRELATIVE_TOLERANCE " << rtol << "\nABSOLUTE_TOLERANCE " << atol << "\nMAX_TIME_STEP " << maxStep
         << "\n"
         << output << "\n";
    return text.str();
}

/// Robertson's kinetics y1' = -0.04 y1 + 1e4 y2 y3, y2' = 0.04 y1 - 1e4 y2 y3 - 3e7 y2^2,
/// y3' = 3e7 y2^2 from (1, 0, 0): reference values published for this stiff test problem.
struct RobertsonReference {
    double t, y1, y2, y3;
};
const RobertsonReference ROBERTSON[] = {
    {0.4, 9.8517e-01, 3.3864e-05, 1.4794e-02},
    {4.0, 9.0552e-01, 2.2405e-05, 9.4464e-02},
    {40.0, 7.1583e-01, 9.1855e-06, 2.8416e-01},
    {400.0, 4.5052e-01, 3.2229e-06, 5.4947e-01},
};
/// The references carry five significant digits.
constexpr double ROBERTSON_RELATIVE_TOL = 2e-4;

/// Rows 1 to 4 of the driver's table against the references (output times 0.4, 4, 40, 400).
inline void expectRobertsonRows(KorvelSundialsSolver& driver)
{
    OdeResultSet& table = *driver.getResultSet();
    ASSERT_EQ(table.getNumRows(), 5);
    for (int r = 1; r < 5; ++r) {
        const double* row = table.getRowData(r);
        const RobertsonReference& ref = ROBERTSON[r - 1];
        EXPECT_DOUBLE_EQ(row[0], ref.t);
        EXPECT_NEAR(row[1], ref.y1, ROBERTSON_RELATIVE_TOL * ref.y1) << ref.t;
        EXPECT_NEAR(row[2], ref.y2, ROBERTSON_RELATIVE_TOL * ref.y2) << ref.t;
        EXPECT_NEAR(row[3], ref.y3, ROBERTSON_RELATIVE_TOL * ref.y3) << ref.t;
    }
}
