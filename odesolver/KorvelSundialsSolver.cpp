#include "KorvelSundialsSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>
#include <unordered_map>

#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "Exception.h"
#include "Expression.h"
#include "OdeInputImpl.h"
#include "OdeResultSet.h"
#include "SimpleSymbolTable.h"

using odeinput::formatNumber;
using odeinput::readItemCount;
using odeinput::readNumber;
using odeinput::readToken;
using odeinput::stepTime;

namespace {
/// Added to every stop time and used as the tolerance for event due times.
constexpr double TIME_EPSILON = 1e-15;
/// Bytes per stored value assumed by the output limit.
constexpr int64_t BYTES_PER_VALUE = 25;
/// Largest table (in the bytes above) filled without output times.
constexpr int64_t MAX_OUTPUT_BYTES = 1000000000;
/// Integrator calls in a row that leave t where it was before the run is
/// given up: the integrators' own limit of internal steps per call.
constexpr long MAX_CALLS_WITHOUT_PROGRESS = 500;
/// Largest discontinuity count whose 2^n probe bound is used as is.
constexpr int MAX_PROBE_EXPONENT = 30;
}  // namespace

namespace odeinput {
namespace {
/// The largest k in [low, high] for which holds(k), where holds(low) and
/// holds is true up to some k and false after it.
template <class Holds>
int64_t lastHolding(int64_t low, int64_t high, Holds&& holds)
{
    while (low < high) {
        const int64_t middle = low + (high - low + 1) / 2;
        if (holds(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

/// The binade of a finite value, ordered as the values are: 0 for 0, then by
/// sign and exponent. The subnormal numbers share the smallest binade, whose
/// spacing they have.
int binadeOf(double value)
{
    if (value == 0) {
        return 0;
    }
    const int index = std::max(std::ilogb(value), std::numeric_limits<double>::min_exponent - 1) + 1024;
    return value < 0 ? -index : index;
}

/// The spacing of the doubles in the binade of a nonzero finite value.
double binadeSpacing(double value)
{
    const int exponent = std::max(std::ilogb(value), std::numeric_limits<double>::min_exponent - 1);
    return std::ldexp(1.0, exponent - (std::numeric_limits<double>::digits - 1));
}

/// Times start + k*step (k = k1..k2) that lie in one binade of spacing h:
/// the first k whose time equals the one before it, or 0 when none does.
int64_t firstRepeatInBinade(double start, double step, int64_t k1, int64_t k2, double h)
{
    auto time = [&](int64_t k) { return stepTime(start, step, k); };
    // k*step is rounded by at most 2^-53 of itself, and k stays below 2^31:
    // consecutive products lie step*(1 -+ 2^-21) apart, and so do the exact
    // sums start + k*step before they are rounded to the spacing h.
    constexpr double PRODUCT_ROUNDING = 0x1p-20;
    if (step * (1 - PRODUCT_ROUNDING) > h) {
        // Sums more than h apart never round to one double of the binade.
        return 0;
    }
    if (step * (1 + PRODUCT_ROUNDING) < h) {
        // Sums less than h apart round to the same double or to neighbours:
        // the times k1..k are distinct exactly when they span k - k1 spacings
        // (a difference within a binade and a multiple of h are exact).
        const double first = time(k1);
        const int64_t distinct = lastHolding(k1, k2, [&](int64_t k) {
            return time(k) - first == static_cast<double>(k - k1) * h;
        });
        return distinct < k2 ? distinct + 1 : 0;
    }
    // The step is the spacing itself, within the rounding of its products.
    for (int64_t k = k1 + 1; k <= std::min(k2, k1 + 2); ++k) {
        if (time(k) == time(k - 1)) {
            return k;
        }
    }
    if (step == h && std::fabs(std::fmod(start, h)) != h / 2) {
        // start + k*h, all exact sums but for the offset of start from the
        // spacing, which every time rounds alike. (Halfway between two
        // spacings the sums would round to even ones, two by two: the first
        // pairs above show it.)
        return 0;
    }
    // Left undecided: a step within 2^-20 of the spacing of its times that
    // is not the spacing itself. forEachOutputTime gives such times once.
    return 0;
}
}  // namespace

int64_t firstRepeatedStepTime(double start, double step, int64_t count)
{
    auto time = [&](int64_t k) { return stepTime(start, step, k); };
    // The times do not decrease with k, so each binade holds one range of k
    // (found by bisection), and times of two binades differ.
    for (int64_t k1 = 1; k1 < count;) {
        const double first = time(k1);
        const int binade = binadeOf(first);
        const int64_t k2 = lastHolding(k1, count, [&](int64_t k) { return binadeOf(time(k)) == binade; });
        if (k2 > k1) {
            const int64_t repeated =
                binade == 0 ? k1 + 1 : firstRepeatInBinade(start, step, k1, k2, binadeSpacing(first));
            if (repeated > 0) {
                return repeated;
            }
        }
        k1 = k2 + 1;
    }
    return 0;
}
}  // namespace odeinput

void trimString(std::string& str)
{
    const char* blanks = " \r\n";
    const size_t first = str.find_first_not_of(blanks);
    if (first == std::string::npos) {
        str.clear();
        return;
    }
    const size_t last = str.find_last_not_of(blanks);
    str = str.substr(first, last - first + 1);
}

KorvelSundialsSolver::KorvelSundialsSolver() : resultTable(new OdeResultSet()) {}

KorvelSundialsSolver::~KorvelSundialsSolver()
{
    // The derived driver has freed the integrator memory that used these.
    if (linearSolver != nullptr) {
        SUNLinSolFree(linearSolver);
    }
    if (denseMatrix != nullptr) {
        SUNMatDestroy(denseMatrix);
    }
    if (y != nullptr) {
        N_VDestroy_Serial(y);
    }
    // The expressions are bound to the tables: release them before the tables.
    initialValueExpressions.clear();
    discontinuityRecords.clear();
    pendingExecutions.clear();
    events.clear();
    conditionTable.reset();
    modelTable.reset();
    parameterTable.reset();
    resultTable.reset();
    if (sunContext != nullptr) {
        SUNContext_Free(&sunContext);
    }
}

void KorvelSundialsSolver::readInput(std::istream& in)
{
    try {
        if (integratorMemory != nullptr) {
            throw "readInput should only be called once";
        }
        readKeywords(in);
        initialize();
    } catch (Korvel::Exception& ex) {
        throw Korvel::Exception("KorvelSundialsSolver::readInput() : " + ex.getMessage());
    } catch (const char* text) {
        throw Korvel::Exception(std::string("KorvelSundialsSolver::readInput() : ") + text);
    } catch (...) {
        throw "KorvelSundialsSolver::readInput() : caught unknown exception";
    }
}

void KorvelSundialsSolver::readKeywords(std::istream& in)
{
    std::string token;
    while (in >> token) {
        if (token.empty()) {
            continue;
        }
        if (token == "SOLVER") {
            if (readToken(in, "the solver name") != getSolverName()) {
                throw "Wrong solver";
            }
        } else if (token == "STARTING_TIME") {
            startingTime = readNumber<double>(in, token);
        } else if (token == "ENDING_TIME") {
            endingTime = readNumber<double>(in, token);
        } else if (token == "RELATIVE_TOLERANCE") {
            relativeTolerance = readNumber<double>(in, token);
        } else if (token == "ABSOLUTE_TOLERANCE") {
            absoluteTolerance = readNumber<double>(in, token);
        } else if (token == "MAX_TIME_STEP") {
            maxTimeStep = readNumber<double>(in, token);
        } else if (token == "KEEP_EVERY") {
            keepEvery = readNumber<int64_t>(in, token);
        } else if (token == "OUTPUT_TIME_STEP") {
            readOutputTimeStep(in);
        } else if (token == "OUTPUT_TIMES") {
            readOutputTimes(in);
        } else if (token == "DISCONTINUITIES") {
            readDiscontinuities(in);
        } else if (token == "NUM_PARAMETERS") {
            NPARAM = readItemCount(in, token);
            parameterNames.clear();
            for (int i = 0; i < NPARAM; ++i) {
                parameterNames.push_back(readToken(in, "a parameter name"));
            }
        } else if (token == "NUM_EQUATIONS") {
            // The count is believed as far as the rest of the text can hold
            // it; the equations' names and expressions grow as they are read.
            const int count = readItemCount(in, token);
            if (count < 1) {
                throw Korvel::Exception("NUM_EQUATIONS must be at least 1");
            }
            NEQ = count;
            variableNames.clear();
            initialValueExpressions.clear();
            readEquations(in);
        } else if (token == "EVENTS") {
            readEvents(in);
        } else {
            throw Korvel::Exception("Unexpected token \"" + token + "\" in the input file!");
        }
    }
}

void KorvelSundialsSolver::readOutputTimeStep(std::istream& in)
{
    const double step = readNumber<double>(in, "OUTPUT_TIME_STEP");
    if (!(step > 0)) {
        throw Korvel::Exception("OUTPUT_TIME_STEP " + formatNumber(step) + " must be positive");
    }
    // The times start + k*step below end + end*1e-12, counted without listing
    // them: a short text may ask for many. Each is a row of the solution
    // table, whose rows an int counts (the row at the start besides);
    // initialize() lists them once the table is known to fit the memory.
    const double limit = endingTime + endingTime * 1e-12;
    const double given = static_cast<double>(outputTimeCount());
    const double maxTimes = static_cast<double>(std::numeric_limits<int>::max()) - 1;
    const double steps = std::floor((limit - startingTime) / step);
    if (!(steps <= maxTimes - given + 1)) {
        throw Korvel::Exception("OUTPUT_TIME_STEP " + formatNumber(step) + " from " + formatNumber(startingTime) +
                                " to " + formatNumber(endingTime) + " gives " + formatNumber(steps) +
                                " output times" +
                                (given > 0 ? " after the " + formatNumber(given) + " given before" : std::string()) +
                                ", more rows than a solution table holds (" +
                                std::to_string(std::numeric_limits<int>::max()) + ")");
    }
    // The division rounds: settle the count on the times as they are computed,
    // the largest whose last time lies before the limit (the times do not
    // decrease with k, so a bisection finds it).
    const int64_t estimate = steps > 0 ? static_cast<int64_t>(steps) : 0;
    auto beforeLimit = [&](int64_t k) { return k == 0 || stepTime(startingTime, step, k) < limit; };
    int64_t count = 0;
    if (beforeLimit(estimate)) {
        // More times, as long as the table holds them.
        const int64_t room = static_cast<int64_t>(std::max(0.0, maxTimes - given));
        count = odeinput::lastHolding(estimate, std::max(estimate, room), beforeLimit);
    } else {
        count = odeinput::lastHolding(0, estimate, beforeLimit);
    }
    if (count > 0) {
        outputTimeRuns.push_back(OutputTimeRun{outputTimes.size(), startingTime, step, count});
        endingTime = startingTime + static_cast<double>(count) * step;
    }
}

int64_t KorvelSundialsSolver::outputTimeCount() const
{
    int64_t count = static_cast<int64_t>(outputTimes.size());
    for (const OutputTimeRun& run : outputTimeRuns) {
        count += run.count;
    }
    return count;
}

std::vector<double> KorvelSundialsSolver::getOutputTimes() const
{
    std::vector<double> times;
    forEachOutputTime([&](double time) {
        times.push_back(time);
        return true;
    });
    return times;
}

void KorvelSundialsSolver::checkOutputTimes() const
{
    const int64_t count = outputTimeCount();
    if (count + 1 > std::numeric_limits<int>::max()) {
        throw Korvel::Exception(std::to_string(count) + " output times are more rows than a solution table holds (" +
                                std::to_string(std::numeric_limits<int>::max()) + ")");
    }
    // The table of their rows (t and the variables) must fit the memory; it
    // grows as the rows are stored.
    const double bytes = static_cast<double>(count + 1) * (static_cast<double>(NEQ) + 1) * sizeof(double);
    if (bytes > odeinput::memoryLimitBytes()) {
        throw "Out of Memory";
    }
    // The loop advances only while the next time lies after the current one.
    // Listed times are checked one by one (the text holds each of them); the
    // times of a fixed step are checked from the step, without listing them.
    bool bFirst = true;
    double previous = 0;
    auto checkTime = [&](double time) {
        if (!bFirst && !(time > previous)) {
            throw Korvel::Exception("output times must increase: " + formatNumber(time) + " follows " +
                                    formatNumber(previous));
        }
        // Output times are fixed from the times read before them; a later
        // STARTING_TIME or ENDING_TIME would leave them outside the run.
        if (!(time > startingTime && time <= endingTime)) {
            throw Korvel::Exception("output time " + formatNumber(time) + " lies outside the run from " +
                                    formatNumber(startingTime) + " to " + formatNumber(endingTime) +
                                    ": STARTING_TIME and ENDING_TIME must come before OUTPUT_TIME_STEP and "
                                    "OUTPUT_TIMES");
        }
        bFirst = false;
        previous = time;
    };
    size_t next = 0;
    for (const OutputTimeRun& run : outputTimeRuns) {
        for (; next < run.position; ++next) {
            checkTime(outputTimes[next]);
        }
        checkTime(stepTime(run.start, run.step, 1));
        if (run.count < 2) {
            continue;
        }
        // The times of a step do not decrease and the first lies in the run:
        // what can fail is a time equal to the one before it (the step below
        // the resolution of the times) or a time after the ending time. The
        // first of them fails, as it would one time after the other.
        const int64_t repeated = odeinput::firstRepeatedStepTime(run.start, run.step, run.count);
        const int64_t lastInRun = odeinput::lastHolding(int64_t(1), run.count, [&](int64_t k) {
            return stepTime(run.start, run.step, k) <= endingTime;
        });
        const int64_t afterRun = lastInRun < run.count ? lastInRun + 1 : 0;
        const int64_t failing = (repeated > 0 && (afterRun == 0 || repeated <= afterRun)) ? repeated : afterRun;
        if (failing > 0) {
            previous = stepTime(run.start, run.step, failing - 1);
            checkTime(stepTime(run.start, run.step, failing));
        }
        previous = stepTime(run.start, run.step, run.count);
    }
    for (; next < outputTimes.size(); ++next) {
        checkTime(outputTimes[next]);
    }
}

void KorvelSundialsSolver::readOutputTimes(std::istream& in)
{
    const int count = readItemCount(in, "OUTPUT_TIMES");
    bool bKept = false;
    double lastKept = 0;
    for (int i = 0; i < count; ++i) {
        const double time = readNumber<double>(in, "OUTPUT_TIMES");
        if (startingTime < time && time <= endingTime) {
            outputTimes.push_back(time);
            lastKept = time;
            bKept = true;
        }
    }
    if (!bKept || endingTime > lastKept) {
        outputTimes.push_back(endingTime);
    }
}

void KorvelSundialsSolver::readDiscontinuities(std::istream& in)
{
    discontinuityCount = readItemCount(in, "DISCONTINUITIES");
    discontinuityRecords.clear();
    // Records grow as they are read: a stream that cannot tell its length
    // bounds the count only by what it holds.
    for (int i = 0; i < discontinuityCount; ++i) {
        discontinuityRecords.emplace_back();
        OdeDiscontinuity& record = discontinuityRecords.back();
        record.discontinuityLabel = readToken(in, "a discontinuity name");
        std::string rest;
        std::getline(in, rest);
        const size_t separator = rest.find(';');
        if (separator == std::string::npos) {
            throw Korvel::Exception("discontinuity expression  is not terminated by ';'");
        }
        std::string condition = rest.substr(0, separator + 1);
        std::string root = rest.substr(separator + 1);
        trimString(condition);
        trimString(root);
        if (root.empty() || root.back() != ';') {
            throw Korvel::Exception("discontinuity root expression  is not terminated by ';'");
        }
        record.conditionFormula.reset(new Korvel::Expression(condition));
        record.rootFormula.reset(new Korvel::Expression(root));
    }
}

void KorvelSundialsSolver::readEvents(std::istream& in)
{
    eventCount = readItemCount(in, "EVENTS");
    events.clear();
    for (int i = 0; i < eventCount; ++i) {
        events.push_back(readEvent(in, i));
    }
}

std::unique_ptr<Event> KorvelSundialsSolver::readEvent(std::istream& in, int eventIndex)
{
    std::unique_ptr<Event> event(new Event());
    const std::string what = "the next clause of event " + std::to_string(eventIndex + 1);
    while (true) {
        const std::string token = readToken(in, what);
        if (token == "EVENT") {
            event->name = readToken(in, "an event name");
        } else if (token == "TRIGGER") {
            try {
                event->triggerFormula.reset(readExpression(in));
            } catch (Korvel::Exception& ex) {
                throw Korvel::Exception("trigger expression " + ex.getMessage());
            }
        } else if (token == "DELAY") {
            // "true" sets the flag; any other word clears it.
            event->bValuesAtTrigger = readToken(in, "the DELAY flag") == "true";
            try {
                event->delayFormula.reset(readExpression(in));
            } catch (Korvel::Exception& ex) {
                throw Korvel::Exception("delay duration expression " + ex.getMessage());
            }
        } else if (token == "EVENTASSIGNMENTS") {
            const int count = readItemCount(in, "EVENTASSIGNMENTS");
            event->assignmentList.clear();
            for (int k = 0; k < count; ++k) {
                event->assignmentList.emplace_back();
                ValueAssignment& assignment = event->assignmentList.back();
                assignment.targetIndex = readNumber<int>(in, "an event assignment index");
                try {
                    assignment.expression.reset(readExpression(in));
                } catch (Korvel::Exception& ex) {
                    throw Korvel::Exception("event assignment expression " + ex.getMessage());
                }
            }
            break;
        } else {
            throw Korvel::Exception("Unexpected token \"" + token + "\" in the input file!");
        }
    }
    if (!event->triggerFormula) {
        throw Korvel::Exception("event " + event->name + " has no TRIGGER");
    }
    return event;
}

Korvel::Expression* KorvelSundialsSolver::readExpression(std::istream& in)
{
    std::string text;
    std::getline(in, text);
    trimString(text);
    if (text.empty() || text.back() != ';') {
        throw Korvel::Exception(" is not terminated by ';'");
    }
    return new Korvel::Expression(text);
}

void KorvelSundialsSolver::initialize()
{
    if (NEQ < 1) {
        throw Korvel::Exception("the input defines no equations (NUM_EQUATIONS)");
    }
    checkOutputTimes();

    // 1. symbols: t, variables, parameters, discontinuities
    // Each discontinuity gives two root functions to the integrator (an int count).
    const int64_t symbols = int64_t(1) + NEQ + NPARAM + discontinuityCount;
    if (symbols > std::numeric_limits<int>::max() ||
        2 * int64_t(discontinuityCount) > std::numeric_limits<int>::max()) {
        throw Korvel::Exception(std::to_string(symbols) + " symbols (t, " + std::to_string(NEQ) + " variables, " +
                                std::to_string(NPARAM) + " parameters and " + std::to_string(discontinuityCount) +
                                " discontinuities) are more than a model may have (" +
                                std::to_string(std::numeric_limits<int>::max()) + ")");
    }
    symbolCount = static_cast<int>(symbols);
    symbolNames.clear();
    symbolNames.reserve(static_cast<size_t>(symbolCount));
    symbolNames.push_back("t");
    symbolNames.insert(symbolNames.end(), variableNames.begin(), variableNames.end());
    symbolNames.insert(symbolNames.end(), parameterNames.begin(), parameterNames.end());
    for (const OdeDiscontinuity& record : discontinuityRecords) {
        symbolNames.push_back(record.discontinuityLabel);
    }
    checkSymbolNamesUnique();

    // 2. columns
    resultTable->addColumn("t");
    for (const std::string& name : variableNames) {
        resultTable->addColumn(name);
    }

    // 3. tables
    modelTable.reset(new SimpleSymbolTable(symbolNames.data(), symbolCount, nullptr));
    parameterTable.reset(new SimpleSymbolTable(symbolNames.data() + 1 + NEQ, NPARAM, nullptr));

    // 4. initial conditions may name parameters only
    for (auto& expression : initialValueExpressions) {
        expression->bindExpression(parameterTable.get());
    }

    // 5. discontinuities see t, the variables and the parameters
    if (discontinuityCount > 0) {
        rootFlags.assign(2 * static_cast<size_t>(discontinuityCount), 0);
        conditionValues.assign(static_cast<size_t>(discontinuityCount), 0.0);
        conditionTable.reset(new SimpleSymbolTable(symbolNames.data(), 1 + NEQ + NPARAM, nullptr));
        for (OdeDiscontinuity& record : discontinuityRecords) {
            record.conditionFormula->bindExpression(conditionTable.get());
            record.rootFormula->bindExpression(conditionTable.get());
        }
    }

    // 6. events see everything
    for (auto& event : events) {
        event->triggerFormula->bindExpression(modelTable.get());
        if (event->delayFormula) {
            event->delayFormula->bindExpression(modelTable.get());
        }
        for (ValueAssignment& assignment : event->assignmentList) {
            if (assignment.targetIndex < 0 || assignment.targetIndex >= NEQ) {
                throw Korvel::Exception("event " + event->name + " assigns component " +
                                        std::to_string(assignment.targetIndex) + ", outside 0 to " +
                                        std::to_string(NEQ - 1));
            }
            assignment.expression->bindExpression(modelTable.get());
        }
    }

    // 7. work arrays and the state vector
    values.assign(static_cast<size_t>(symbolCount), 0.0);
    tempRowData.assign(1 + static_cast<size_t>(NEQ), 0.0);
    if (sunContext == nullptr && SUNContext_Create(nullptr, &sunContext) != 0) {
        sunContext = nullptr;
        throw "Out of Memory";
    }
    y = N_VNew_Serial(NEQ, sunContext);
    if (y == nullptr) {
        throw "Out of Memory";
    }
    createDenseLinearSolver();
}

void KorvelSundialsSolver::checkSymbolNamesUnique() const
{
    // Expressions name the symbols: a name given twice would bind to the first
    // one it names, and a solution column would stand for two variables.
    auto kindOf = [this](size_t k) -> std::string {
        if (k == 0) {
            return "the time";
        }
        if (k <= static_cast<size_t>(NEQ)) {
            return "a variable";
        }
        if (k <= static_cast<size_t>(NEQ) + static_cast<size_t>(NPARAM)) {
            return "a parameter";
        }
        return "a discontinuity";
    };
    std::unordered_map<std::string, size_t> firstIndex;
    firstIndex.reserve(symbolNames.size());
    for (size_t k = 0; k < symbolNames.size(); ++k) {
        const auto inserted = firstIndex.emplace(symbolNames[k], k);
        if (!inserted.second) {
            throw Korvel::Exception("the name \"" + symbolNames[k] + "\" is given to " + kindOf(inserted.first->second) +
                                    " and to " + kindOf(k) + ": the names of the time (t), the variables, the "
                                    "parameters and the discontinuities must differ");
        }
    }
}

void KorvelSundialsSolver::updateTempRowData(double t)
{
    tempRowData[0] = t;
    for (int i = 0; i < NEQ; ++i) {
        tempRowData[1 + i] = NV_Ith_S(y, i);
    }
}

void KorvelSundialsSolver::writeData(double t, FILE* out)
{
    updateTempRowData(t);
    resultTable->addRow(tempRowData.data());
    if (out != nullptr) {
        for (size_t i = 0; i < tempRowData.size(); ++i) {
            std::fprintf(out, i == 0 ? "%.15g" : "\t%.15g", tempRowData[i]);
        }
        std::fprintf(out, "\n");
    }
}

void KorvelSundialsSolver::prepareSolve(double* params, CheckStopRequestedFunc checkStop)
{
    if (checkStop != nullptr) {
        checkStop(startingTime, 0);
    }
    resultTable->clearData();
    if (!(maxTimeStep > 0)) {
        throw Korvel::Exception("MAX_TIME_STEP " + formatNumber(maxTimeStep) + " must be positive");
    }
    if (outputTimeCount() == 0 && keepEvery < 1) {
        throw Korvel::Exception("KEEP_EVERY " + std::to_string(keepEvery) + " must be at least 1");
    }
    if (NPARAM > 0 && params == nullptr) {
        throw Korvel::Exception("no values given for the " + std::to_string(NPARAM) + " parameters");
    }
    std::fill(values.begin(), values.end(), 0.0);
    std::copy(params, params + NPARAM, values.begin() + 1 + NEQ);
    // Every solve starts with untriggered events and nothing pending, also
    // after a solve that ended early: a repeated solve (as a model fit makes)
    // must give the same rows for the same parameters.
    for (auto& event : events) {
        event->lastTriggerState = false;
    }
    pendingExecutions.clear();
}

void KorvelSundialsSolver::evaluateInitialValues(double* x0)
{
    double* parameterValues = values.data() + 1 + NEQ;
    for (int i = 0; i < NEQ; ++i) {
        x0[i] = initialValueExpressions[static_cast<size_t>(i)]->evaluateVector(parameterValues);
    }
}

void KorvelSundialsSolver::runIntegrationLoop(bool printProgress, FILE* out, CheckStopRequestedFunc checkStop)
{
    (void)printProgress;
    if (checkStop != nullptr) {
        checkStop(startingTime, 0);
    }
    double t = startingTime;
    long steps = 0;
    writeData(t, out);

    auto stopTimeFor = [&](double tout) {
        const double bound = (2 * maxTimeStep + t) + TIME_EPSILON;
        return std::min(std::min(bound, tout), getNextEventTime());
    };

    if (outputTimeCount() > 0) {
        forEachOutputTime([&](double tau) {
            if (!(t < endingTime)) {
                return false;
            }
            if (checkStop != nullptr) {
                checkStop(t, steps);
            }
            while (tau > t) {
                if (checkStop != nullptr) {
                    checkStop(t, steps);
                }
                advance(tau, stopTimeFor(tau), false, t);
                ++steps;
            }
            writeData(t, out);
            return true;
        });
        return;
    }

    int64_t rowCount = 1;
    // One step per call: the integrator's limit of steps per call never
    // applies, so the loop itself ends a run whose steps no longer move t.
    long callsWithoutProgress = 0;
    while (t < endingTime) {
        bool bRoot = false;
        do {
            if (checkStop != nullptr) {
                checkStop(t, steps);
            }
            const double before = t;
            bRoot = advance(endingTime, stopTimeFor(endingTime), true, t);
            ++steps;
            callsWithoutProgress = t - before > timeResolution(t, before) ? 0 : callsWithoutProgress + 1;
            if (callsWithoutProgress >= MAX_CALLS_WITHOUT_PROGRESS) {
                throwNoProgress();
            }
        } while (!bRoot && steps % keepEvery != 0 && t < endingTime);
        if (BYTES_PER_VALUE * (NEQ + 1) * rowCount > MAX_OUTPUT_BYTES) {
            throwOutputLimitExceeded();
        }
        writeData(t, out);
        ++rowCount;
    }
}

double KorvelSundialsSolver::getNextEventTime() const
{
    if (pendingExecutions.empty()) {
        return std::numeric_limits<double>::max();
    }
    return pendingExecutions.front().dueTime;
}

void KorvelSundialsSolver::copyConditionValues()
{
    std::copy(conditionValues.begin(), conditionValues.end(), values.begin() + 1 + NEQ + NPARAM);
}

void KorvelSundialsSolver::initDiscontinuities()
{
    if (discontinuityCount == 0) {
        return;
    }
    updateTandVariableValues(startingTime, y);
    for (int i = 0; i < discontinuityCount; ++i) {
        conditionValues[static_cast<size_t>(i)] =
            discontinuityRecords[static_cast<size_t>(i)].conditionFormula->evaluateVector(values.data());
    }
    copyConditionValues();
}

int KorvelSundialsSolver::RootFn(double t, N_Vector v, double* g)
{
    updateTandVariableValues(t, v);
    for (int i = 0; i < discontinuityCount; ++i) {
        const double r = discontinuityRecords[static_cast<size_t>(i)].rootFormula->evaluateVector(values.data());
        if (r == 0) {
            g[2 * i] = 1e-200;
            g[2 * i + 1] = -1e-200;
        } else {
            g[2 * i] = r;
            g[2 * i + 1] = r;
        }
    }
    return 0;
}

int KorvelSundialsSolver::rootFnForIntegrator(double t, N_Vector v, double* g)
{
    try {
        return RootFn(t, v, g);
    } catch (...) {
        return keepCallbackError();
    }
}

bool KorvelSundialsSolver::updateDiscontinuities(double t, bool bAfterRoot)
{
    if (discontinuityCount == 0) {
        return false;
    }
    updateTandVariableValues(t, y);
    bool bChanged = false;
    for (int i = 0; i < discontinuityCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        OdeDiscontinuity& record = discontinuityRecords[k];
        const double oldValue = conditionValues[k];
        std::cout << record.discontinuityLabel << " " << record.conditionFormula->infix() << " " << oldValue;
        if (bAfterRoot) {
            const bool bFirst = rootFlags[2 * k] != 0;
            const bool bSecond = rootFlags[2 * k + 1] != 0;
            if (bFirst && bSecond) {
                std::cout << " inverted ";
                conditionValues[k] = (oldValue == 0) ? 1 : 0;
                bChanged = true;
            } else if (bFirst || bSecond) {
                std::cout << " evaluated ";
                conditionValues[k] = record.conditionFormula->evaluateVector(values.data());
                bChanged = bChanged || conditionValues[k] != oldValue;
            } else {
                std::cout << " nonroot ";
            }
        } else {
            std::cout << " evaluated after event execution ";
            conditionValues[k] = record.conditionFormula->evaluateVector(values.data());
            bChanged = bChanged || conditionValues[k] != oldValue;
        }
        std::cout << conditionValues[k] << std::endl;
    }
    std::cout << std::endl;
    if (bChanged) {
        copyConditionValues();
    }
    return bChanged;
}

void KorvelSundialsSolver::checkDiscontinuityConsistency()
{
    for (int i = 0; i < discontinuityCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        const double value = discontinuityRecords[k].conditionFormula->evaluateVector(values.data());
        if (value != conditionValues[k]) {
            std::ostringstream text;
            text << "at time " << values[0] << ", discontinuity " << discontinuityRecords[k].conditionFormula->infix()
                 << " evaluated to " << (value != 0 ? "TRUE" : "FALSE") << ", solver assumed "
                 << (conditionValues[k] != 0 ? "TRUE" : "FALSE") << std::endl;
            throw text.str();
        }
    }
}

void KorvelSundialsSolver::solveInitialDiscontinuities(double t)
{
    std::cout << "------------------solveInitialDiscontinuities--at-time-" << t << "--------------------------"
              << std::endl;
    updateTandVariableValues(t, y);
    std::string rootList;
    for (const OdeDiscontinuity& record : discontinuityRecords) {
        if (std::fabs(record.rootFormula->evaluateVector(values.data())) < absoluteTolerance) {
            rootList += record.conditionFormula->infix() + "; ";
        }
    }
    if (!rootList.empty()) {
        std::cout << "solveInitialDiscontinuities() : roots found at time " << t << "; " << rootList << std::endl;
        const int64_t maxProbes = int64_t(1) << std::min(discontinuityCount, MAX_PROBE_EXPONENT);
        bool bChanged = true;
        for (int64_t probe = 0; probe < maxProbes && bChanged; ++probe) {
            try {
                bChanged = fixInitialDiscontinuities(t);
            } catch (const char* text) {
                std::ostringstream message;
                message << "found discontinuities at time " << t << " but unable to initialize : " << text
                        << "\nDiscontinuities at time 0 are : " << rootList;
                throw message.str();
            }
        }
        if (bChanged) {
            throw "found discontinuities at time 0 but unable to initialize due to max iterations.\n"
                  "Discontinuities at time 0 are : " +
                rootList;
        }
    }
    std::cout << "------------------------------------------------" << std::endl;
}

void KorvelSundialsSolver::testEventTriggers(double t)
{
    if (events.empty()) {
        return;
    }
    updateTandVariableValues(t, y);
    for (auto& event : events) {
        const double v = event->triggerFormula->evaluateVector(values.data());
        const bool bWasTrue = event->lastTriggerState;
        event->lastTriggerState = (v != 0);  // NaN counts as true
        if (bWasTrue || !(v != 0)) {
            continue;
        }
        PendingExecution execution;
        execution.event = event.get();
        execution.dueTime = t;
        if (event->delayFormula) {
            execution.dueTime = t + event->delayFormula->evaluateVector(values.data());
        }
        if (event->bValuesAtTrigger) {
            for (ValueAssignment& assignment : event->assignmentList) {
                execution.assignedValues.push_back(assignment.expression->evaluateVector(values.data()));
            }
        }
        auto position = std::find_if(pendingExecutions.begin(), pendingExecutions.end(),
                                     [&](const PendingExecution& e) { return e.dueTime > execution.dueTime; });
        pendingExecutions.insert(position, std::move(execution));
    }
}

bool KorvelSundialsSolver::executeEvents(double t)
{
    if (events.empty()) {
        return false;
    }
    testEventTriggers(t);
    bool bExecuted = false;
    while (!pendingExecutions.empty()) {
        PendingExecution& execution = pendingExecutions.front();
        if (execution.dueTime >= t + TIME_EPSILON) {
            return bExecuted;
        }
        if (std::fabs(execution.dueTime - t) < TIME_EPSILON) {
            updateTandVariableValues(t, y);
            Event* event = execution.event;
            for (size_t j = 0; j < event->assignmentList.size(); ++j) {
                const ValueAssignment& assignment = event->assignmentList[j];
                const double value = event->bValuesAtTrigger
                                         ? execution.assignedValues[j]
                                         : assignment.expression->evaluateVector(values.data());
                NV_Ith_S(y, assignment.targetIndex) = value;
            }
            std::cout << std::endl << "Executed event " << event->name << " at time " << t << std::endl;
            pendingExecutions.pop_front();
            bExecuted = true;
            testEventTriggers(t);
            if (pendingExecutions.empty()) {
                return true;
            }
        } else {
            std::ostringstream text;
            text << "missed Event '" << execution.event->name << "' with trigger "
                 << execution.event->triggerFormula->infix() << ", scheduled time = " << execution.dueTime
                 << ", current time = " << t << std::endl;
            throw text.str();
        }
    }
    return bExecuted;
}

bool KorvelSundialsSolver::adoptProbedConditions(double t, const char* linePrefix)
{
    bool bChanged = false;
    for (int i = 0; i < discontinuityCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        const double newValue = discontinuityRecords[k].conditionFormula->evaluateVector(values.data());
        if (newValue != conditionValues[k]) {  // a NaN always differs
            std::cout << linePrefix << "update discontinuities at time " << t << " : "
                      << discontinuityRecords[k].conditionFormula->infix() << " " << conditionValues[k] << " "
                      << newValue << std::endl;
            conditionValues[k] = newValue;
            bChanged = true;
        }
    }
    if (bChanged) {
        copyConditionValues();
    }
    return bChanged;
}

void KorvelSundialsSolver::createDenseLinearSolver()
{
    const double bytes = static_cast<double>(denseMatrixCopies()) * NEQ * static_cast<double>(NEQ) * sizeof(double);
    if (bytes > odeinput::memoryLimitBytes()) {
        throw "Out of Memory";
    }
    denseMatrix = SUNDenseMatrix(NEQ, NEQ, sunContext);
    linearSolver = denseMatrix != nullptr ? SUNLinSol_Dense(y, denseMatrix, sunContext) : nullptr;
    if (linearSolver == nullptr) {
        throw "Out of Memory";
    }
}

void KorvelSundialsSolver::throwFlagName(char* name)
{
    // The text must outlive the throw: keep it in one place per process.
    static std::string flagName;
    flagName = name != nullptr ? name : "NONE";
    std::free(name);
    throw flagName.c_str();
}

int KorvelSundialsSolver::recoverFromEvaluationError(const std::string& message, double t)
{
    std::cout << "failed to evaluate residual: " << message << std::endl;
    std::cout.flush();
    lastEvaluationError = message;
    long steps = 0;
    double reached = 0;
    getIntegratorProgress(steps, reached);
    if (steps > 0 && std::fabs(t - reached) <= timeResolution(t, reached)) {
        bEvaluationCannotRecover = true;
        return -1;
    }
    return 1;
}

bool KorvelSundialsSolver::evaluationFailsAhead(double t)
{
    // The representable times after t, one after the other: a stalled
    // integrator stands a few of them before the time where the rates fail.
    // The number probed is bounded by the work of the evaluations.
    constexpr int64_t MAX_PROBES = 4096;
    constexpr int64_t MIN_PROBES = 64;
    constexpr int64_t MAX_EVALUATIONS = 4000000;
    const int64_t probes =
        std::max(MIN_PROBES, std::min(MAX_PROBES, MAX_EVALUATIONS / std::max<int64_t>(1, NEQ)));
    double probe = t;
    bool bFails = false;
    for (int64_t k = 0; k < probes && !bFails; ++k) {
        bFails = !evaluatesAt(probe);
        probe = std::nextafter(probe, std::numeric_limits<double>::infinity());
    }
    bEvaluationCannotRecover = false;
    return bFails;
}

bool KorvelSundialsSolver::evaluatesAt(double t)
{
    N_Vector out = N_VClone(y);
    if (out == nullptr) {
        throw "Out of Memory";
    }
    const int result = evaluateModel(t, out);
    N_VDestroy(out);
    rethrowCallbackError();
    return result == 0;
}

bool KorvelSundialsSolver::stalledBeforeFailingEvaluation()
{
    long steps = 0;
    double reached = 0;
    getIntegratorProgress(steps, reached);
    return evaluationFailsAhead(reached);
}

double KorvelSundialsSolver::timeResolution(double a, double b)
{
    constexpr double ULPS = 4;
    return ULPS * std::numeric_limits<double>::epsilon() * std::max(std::fabs(a), std::fabs(b));
}

int KorvelSundialsSolver::keepCallbackError()
{
    if (!callbackError) {
        callbackError = std::current_exception();
    }
    return -1;
}

void KorvelSundialsSolver::rethrowCallbackError()
{
    if (callbackError) {
        std::exception_ptr error = callbackError;
        callbackError = nullptr;
        std::rethrow_exception(error);
    }
}
