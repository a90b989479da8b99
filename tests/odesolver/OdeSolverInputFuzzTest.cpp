// Damaged OdeSolverInput texts never crash or hang the drivers: the bundled
// examples, and a model with discontinuities and events, are mutated a few
// hundred times (fixed seed); each text is read by both drivers and, when it
// reads, solved for a bounded time. Every outcome must be a clear error (one
// of the drivers' exception types, with a message) or a normal result.

#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "OdeTestSupport.h"
#include "TestFiles.h"

namespace {

/// A model that reaches the discontinuity, event and delay sections.
const char* const EVENT_MODEL =
    "SOLVER CVODE\nSTARTING_TIME 0\nENDING_TIME 5\nRELATIVE_TOLERANCE 1e-6\nABSOLUTE_TOLERANCE 1e-9\n"
    "MAX_TIME_STEP 0.25\nKEEP_EVERY 3\nNUM_PARAMETERS 1\nk\nDISCONTINUITIES 1\nD1 t > 3; t - 3;\n"
    "NUM_EQUATIONS 1\nODE x INIT k;\n RATE -x + D1;\nEVENTS 2\nEVENT e1\nTRIGGER t >= 2;\nDELAY true 1;\n"
    "EVENTASSIGNMENTS 1\n0 2*x;\nEVENT e2\nTRIGGER x > 5;\nEVENTASSIGNMENTS 1\n0 x / 2;\n";

/// The same events on a DAE.
const char* const EVENT_DAE =
    "SOLVER IDA\nSTARTING_TIME 0\nENDING_TIME 2\nRELATIVE_TOLERANCE 1e-8\nABSOLUTE_TOLERANCE 1e-12\n"
    "MAX_TIME_STEP 0.1\nOUTPUT_TIME_STEP 0.25\nNUM_PARAMETERS 1 k\nDISCONTINUITIES 1\nD1 t > 0.4; t - 0.4;\n"
    "NUM_EQUATIONS 2\nVAR y1 INIT 1.0;\nVAR y2 INIT 0.0;\nTRANSFORM\n1 0\n0 1\nINVERSETRANSFORM\n1 0\n0 1\n"
    "RHS DIFFERENTIAL 1 ALGEBRAIC 1\n-k*y1*D1;\n1 - y1 - y2;\nEVENTS 1\nEVENT e1\nTRIGGER t >= 1;\n"
    "EVENTASSIGNMENTS 1\n0 2*y1;\n";

/// Words a damaged or hostile text might hold where the reader expects something else.
const std::vector<std::string> WORDS = {
    "SOLVER", "IDA", "CVODE", "STARTING_TIME", "ENDING_TIME", "OUTPUT_TIME_STEP", "OUTPUT_TIMES", "KEEP_EVERY",
    "MAX_TIME_STEP", "NUM_EQUATIONS", "NUM_PARAMETERS", "DISCONTINUITIES", "EVENTS", "EVENT", "TRIGGER", "DELAY",
    "EVENTASSIGNMENTS", "VAR", "ODE", "RATE", "INIT", "TRANSFORM", "INVERSETRANSFORM", "RHS", "DIFFERENTIAL",
    "ALGEBRAIC", "0", "1", "-1", "2147483647", "-2147483648", "9223372036854775807", "1e308", "-1e308", "1e-320",
    "nan", "inf", "0.5", ";", ";;", "\n", " ", "\t", "\r", "t", "k", "x", "y1", "1/0", "log(-1)", "(", ")",
    "\xff"};

std::string mutate(const std::string& seed, std::mt19937& random)
{
    std::string text = seed;
    std::uniform_int_distribution<int> kind(0, 11);
    std::uniform_int_distribution<int> rounds(1, 2);
    for (int r = rounds(random); r > 0; --r) {
        if (text.empty()) {
            text = WORDS[random() % WORDS.size()];
            continue;
        }
        const size_t at = random() % text.size();
        const size_t length = 1 + random() % std::min<size_t>(8, text.size() - at);
        switch (kind(random) / 2) {
        case 0:  // a byte changed
            text[at] = static_cast<char>(random() % 256);
            break;
        case 1:  // a piece removed
            text.erase(at, length);
            break;
        case 2:  // a piece repeated
            text.insert(at, text.substr(at, length));
            break;
        case 3:  // a word inserted
            text.insert(at, " " + WORDS[random() % WORDS.size()] + " ");
            break;
        case 4:  // a word replaced by another
            text.replace(at, length, WORDS[random() % WORDS.size()]);
            break;
        default:  // cut short, or a line break inserted
            if (random() % 2 == 0) {
                text.resize(at);
            } else {
                text.insert(at, "\n");
            }
            break;
        }
    }
    return text;
}

/// Thrown by the stop check when a solve has had its time.
struct SolveTimeUp {};

std::chrono::steady_clock::time_point solveDeadline;

void stopWhenTimeIsUp(double, long)
{
    if (std::chrono::steady_clock::now() > solveDeadline) {
        throw SolveTimeUp();
    }
}

/// Reads `text` with Driver and solves it when it reads; fails the test on any
/// outcome other than a clear error or a normal result.
template <class Driver>
void exercise(const std::string& text, int& read, int& solved)
{
    const std::string shown = text.substr(0, 400);
    try {
        auto driver = readModel<Driver>(text);
        ++read;
        std::vector<double> parameters(static_cast<size_t>(driver->getNumParameters()), 0.5);
        if (parameters.size() == 3) {
            parameters = {0.04, 3e7, 1e4};  // Robertson's rates
        }
        solveDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        driver->solve(parameters.data(), false, nullptr, stopWhenTimeIsUp);
        EXPECT_GE(driver->getResultSet()->getNumRows(), 1) << shown;
        ++solved;
    } catch (SolveTimeUp&) {
    } catch (Korvel::Exception& error) {
        EXPECT_FALSE(error.getMessage().empty()) << shown;
    } catch (const char* error) {
        EXPECT_NE(error, nullptr);
        EXPECT_GT(std::string(error).size(), 0u) << shown;
    } catch (std::string& error) {
        EXPECT_FALSE(error.empty()) << shown;
    } catch (std::exception& error) {
        ADD_FAILURE() << "foreign exception " << error.what() << " for:\n" << shown;
    } catch (...) {
        ADD_FAILURE() << "unknown exception for:\n" << shown;
    }
}

}  // namespace

TEST(OdeSolverInputFuzz, DamagedTextsEndInAClearErrorOrAResult)
{
    const std::vector<std::string> seeds = {
        fileText(EXAMPLES_DIR "/robertson_ode.txt"),
        fileText(EXAMPLES_DIR "/robertson_dae.txt"),
        EVENT_MODEL,
        EVENT_DAE,
    };
    for (const std::string& seed : seeds) {
        ASSERT_GT(seed.size(), 100u);
    }
    // The drivers report roots and events on standard output: keep it out of the log.
    std::ostringstream discarded;
    std::streambuf* const coutBuffer = std::cout.rdbuf(discarded.rdbuf());

    std::mt19937 random(20261217);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int tried = 0;
    int read = 0;
    int solved = 0;
    for (int i = 0; i < 400 && std::chrono::steady_clock::now() < deadline; ++i) {
        const std::string text = mutate(seeds[static_cast<size_t>(i) % seeds.size()], random);
        exercise<KorvelCVodeSolver>(text, read, solved);
        exercise<KorvelIDASolver>(text, read, solved);
        ++tried;
        discarded.str("");
    }
    std::cout.rdbuf(coutBuffer);
    // The mutations must leave some texts readable, or the solve paths go untried.
    EXPECT_GT(read, 15) << tried << " texts tried";
    EXPECT_GT(solved, 10) << tried << " texts tried";
    std::cout << tried << " texts tried, " << read << " read, " << solved << " solved" << std::endl;
}
