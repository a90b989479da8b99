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

/// The message of whatever reading `text` with Driver throws (empty if nothing).
template <class Driver>
std::string readError(const std::string& text)
{
    try {
        readModel<Driver>(text);
    } catch (Korvel::Exception& ex) {
        return ex.getMessage();
    } catch (const char* message) {
        return std::string("plain: ") + message;
    } catch (std::string& message) {
        return "string: " + message;
    }
    return "";
}

/// The message of whatever solving throws (empty if nothing).
inline std::string solveError(KorvelSundialsSolver& driver, double* params = nullptr,
                              CheckStopRequestedFunc checkStop = nullptr)
{
    try {
        driver.solve(params, false, nullptr, checkStop);
    } catch (Korvel::Exception& ex) {
        return ex.getMessage();
    } catch (const char* message) {
        return std::string("plain: ") + message;
    } catch (std::string& message) {
        return "string: " + message;
    }
    return "";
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
