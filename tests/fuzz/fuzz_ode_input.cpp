// The OdeSolverInput reader and the drivers on arbitrary text: the text is
// read by both drivers, CVODE's and IDA's, as libodeopt does, and a text that
// reads as a small model (a few equations, discontinuities and events) is
// then set up and solved with a small budget of integrator calls and time, so
// that singular and extreme models reach the integration. Every text must
// read and solve, or be refused or stopped with a text (an expression
// exception, a character string or a standard string); anything else is a
// finding.
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Exception.h"
#include "FuzzSupport.h"
#include "KorvelCVodeSolver.h"
#include "KorvelIDASolver.h"

namespace {
// The models solved: small enough that one solve stays short.
constexpr int MAX_EQUATIONS = 8;
constexpr int MAX_PARAMETERS = 32;
// Each discontinuity at a root at the start may cost the set-up 2^n probes.
constexpr int MAX_DISCONTINUITIES = 6;
constexpr int MAX_EVENTS = 16;
// The budget of one solve: integrator calls (each up to 5000 internal steps) and time.
constexpr long MAX_CALLS = 400;
constexpr double MAX_SECONDS = 1.0;

std::chrono::steady_clock::time_point solveStart;

/// The drivers' stop check: ends the solve, as a stop request does, once the budget is spent.
void stopAfterBudget(double, long calls)
{
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - solveStart).count();
    if (calls > MAX_CALLS || seconds > MAX_SECONDS) {
        throw Korvel::Exception("the fuzz budget of this solve is spent");
    }
}

template <class Action>
void expectTextOnFailure(Action&& action)
{
    try {
        action();
    } catch (Korvel::Exception& e) {
        korvelfuzz::expectText(e.getMessage());
    } catch (const char* text) {
        korvelfuzz::expectText(text != nullptr ? text : "");
    } catch (const std::string& text) {
        korvelfuzz::expectText(text);
    }
}

template <class Driver>
void readAndSolveWith(const std::string& text)
{
    Driver driver;
    bool bRead = false;
    expectTextOnFailure([&] {
        std::istringstream in(text);
        driver.readInput(in);
        bRead = true;
    });
    if (!bRead || driver.getNumEquations() > MAX_EQUATIONS || driver.getNumParameters() > MAX_PARAMETERS ||
        driver.getNumDiscontinuities() > MAX_DISCONTINUITIES || driver.getNumEvents() > MAX_EVENTS) {
        return;
    }
    // Parameter values of different sizes and signs.
    std::vector<double> params(static_cast<size_t>(driver.getNumParameters()));
    for (size_t i = 0; i < params.size(); ++i) {
        params[i] = (i % 3 == 0) ? 1.0 : (i % 3 == 1 ? -0.5 : 1e3);
    }
    // Twice, as a model fit solves one driver again and again.
    for (int run = 0; run < 2; ++run) {
        expectTextOnFailure([&] {
            solveStart = std::chrono::steady_clock::now();
            driver.solve(params.data(), false, nullptr, stopAfterBudget);
        });
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = korvelfuzz::inputText(data, size);
    readAndSolveWith<KorvelCVodeSolver>(text);
    readAndSolveWith<KorvelIDASolver>(text);
    return 0;
}
