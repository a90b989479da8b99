// The input reader on mutated copies of the example inputs: every mutant must
// be read or refused with a clear text, never crash or hang, and leave its
// files as they were. A crash ends the test program (the sanitizer build
// reports it); a mutant that takes too long aborts it with a message, the
// mutant being left in reader_fuzz/input.fvinput. The grid set-up is the test
// scheduler's, so that a mutant's mesh costs nothing; mutants whose mesh would
// be large are not read.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ChomboGeometry.h"
#include "ChomboSpec.h"
#include "FVSolver.h"
#include "SimTool.h"
#include "SimulationMessaging.h"
#include "SpatialTestSupport.h"

namespace {
constexpr int MUTANTS_PER_EXAMPLE = 90;
constexpr unsigned SEED = 20240617;
/// Seconds one mutant may take before it counts as a hang.
constexpr unsigned CASE_SECONDS = 20;
/// Seconds after which no further mutant is started.
constexpr double TOTAL_SECONDS = 60;
/// Mutants with more cells on their finest level are not read.
constexpr long long MAX_FUZZ_CELLS = 1 << 15;

/// What reading a mutant gave.
enum Outcome { READ, REFUSED, SKIPPED, UNCLEAR, NUM_OUTCOMES };

struct LargeMesh {};

/// The test scheduler, for meshes with few cells only.
ChomboScheduler* smallGridSetUp(SimulationExpression* simulation, ChomboSpec* settings)
{
    const IntVect& meshSize = settings->getChomboGeometry()->getMeshSize();
    long long cells = 1;
    for (int d = 0; d < SpaceDim; d++) {
        if (meshSize[d] < 1 || meshSize[d] > MAX_FUZZ_CELLS) {
            throw LargeMesh();
        }
        cells *= meshSize[d];
    }
    for (int level = 0; level + 1 < settings->getNumLevels(); level++) {
        int ratio = settings->getRefRatios()[level];
        if (ratio < 1 || ratio > MAX_FUZZ_CELLS) {
            throw LargeMesh();
        }
        for (int d = 0; d < SpaceDim; d++) {
            cells *= ratio;
            if (cells > MAX_FUZZ_CELLS) {
                throw LargeMesh();
            }
        }
    }
    if (cells > MAX_FUZZ_CELLS) {
        throw LargeMesh();
    }
    return new FakeScheduler(simulation, settings);
}

extern "C" void onHang(int)
{
    static const char message[] =
        "\nReaderFuzz: reading a mutant took too long; it is left in reader_fuzz/input.fvinput\n";
    if (write(STDERR_FILENO, message, sizeof(message) - 1) < 0) {
        // Nothing more can be done in a signal handler.
    }
    std::abort();
}

/// Reads input.fvinput of the current directory; the outcome and the text of
/// a refusal or of an unclear end.
Outcome readMutant(std::string& text)
{
    FVSolver::setGridSetUp(smallGridSetUp);
    Outcome outcome = UNCLEAR;
    testing::internal::CaptureStdout();
    alarm(CASE_SECONDS);
    try {
        std::ifstream input("input.fvinput");
        FVSolver solver(input, -1);
        outcome = READ;
    } catch (const LargeMesh&) {
        outcome = SKIPPED;
    } catch (...) {
        // The program reports character strings, strings and expression
        // exceptions by their text; anything else ends it as an unknown error.
        try {
            text = failureText([] { throw; });
            outcome = text.empty() ? UNCLEAR : REFUSED;
        } catch (const std::exception& e) {
            text = std::string("a standard exception: ") + e.what();
        } catch (...) {
            text = "an exception of unknown type";
        }
    }
    alarm(0);
    testing::internal::GetCapturedStdout();
    delete SimulationMessaging::getInstVar();
    delete SimTool::getInstance();
    FVSolver::setGridSetUp(nullptr);
    return outcome;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

/// Mutations that keep the text readable as lines: words replaced by edge
/// values or by other words of the text, lines deleted, repeated or swapped,
/// single bytes changed, the text cut short.
class Mutator {
public:
    explicit Mutator(unsigned seed) : random(seed) {}

    std::string mutate(const std::string& original)
    {
        std::vector<std::string> lines = splitLines(original);
        int count = 1 + pick(3);
        for (int i = 0; i < count && !lines.empty(); i++) {
            mutateOnce(lines);
        }
        std::string text = joinLines(lines);
        if (pick(12) == 0 && !text.empty()) {
            text.resize(pick(static_cast<int>(text.size())));
        }
        return text;
    }

private:
    int pick(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(random); }

    void mutateOnce(std::vector<std::string>& lines)
    {
        static const std::vector<std::string> edgeWords = {
            "0",     "-1",         "1",          "2",    "3",    "7",        "-2147483648", "2147483647",
            "2147483648", "99999999999", "1e309", "-1e309", "nan", "inf", "-inf", "1..2", "0.0", "-0.5", "1e-300",
            "0x10",  "#",          ";",          "x",    "true", "Membrane", "Volume",      "distancemap",
            "",      "EQUATION_END", "VARIABLE_END", "CHOMBO_SPEC_END", "FAST_SYSTEM_END", "(", "1;"};
        std::size_t at = pick(static_cast<int>(lines.size()));
        switch (pick(8)) {
        case 0:
        case 1:
        case 2: { // a word replaced by an edge value
            std::vector<std::string> words = wordsOf(lines[at]);
            if (!words.empty()) {
                words[pick(static_cast<int>(words.size()))] = edgeWords[pick(static_cast<int>(edgeWords.size()))];
                lines[at] = join(words);
            }
            break;
        }
        case 3: { // a word replaced by a word of another line
            std::vector<std::string> words = wordsOf(lines[at]);
            std::vector<std::string> others = wordsOf(lines[pick(static_cast<int>(lines.size()))]);
            if (!words.empty() && !others.empty()) {
                words[pick(static_cast<int>(words.size()))] = others[pick(static_cast<int>(others.size()))];
                lines[at] = join(words);
            }
            break;
        }
        case 4:
            lines.erase(lines.begin() + at);
            break;
        case 5:
            lines.insert(lines.begin() + at, lines[pick(static_cast<int>(lines.size()))]);
            break;
        case 6:
            std::swap(lines[at], lines[pick(static_cast<int>(lines.size()))]);
            break;
        default: { // one byte changed, removed or added
            std::string& line = lines[at];
            static const std::string bytes = "0123456789.;-+eE#() \t\rxyzABC_";
            char c = bytes[pick(static_cast<int>(bytes.size()))];
            std::size_t position = pick(static_cast<int>(line.size()) + 1);
            int kind = pick(3);
            if (kind == 0 || line.empty()) {
                line.insert(line.begin() + position, c);
            } else if (position < line.size()) {
                if (kind == 1) {
                    line[position] = c;
                } else {
                    line.erase(position, 1);
                }
            }
            break;
        }
        }
    }

    static std::vector<std::string> wordsOf(const std::string& line)
    {
        std::vector<std::string> words;
        std::istringstream in(line);
        std::string word;
        while (in >> word) {
            words.push_back(word);
        }
        return words;
    }

    static std::string join(const std::vector<std::string>& words)
    {
        std::string line;
        for (const std::string& word : words) {
            line += (line.empty() ? "" : " ") + word;
        }
        return line;
    }

    std::mt19937 random;
};

/// A small signed-distance map of a ball in the examples' box of 10^3.
void writeBallMap(const std::string& path, double sign)
{
    const int n = 5;
    std::vector<double> samples;
    for (int k = 0; k < n; k++) {
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                double x = 2.5 * i - 5;
                double y = 2.5 * j - 5;
                double z = 2.5 * k - 5;
                samples.push_back(sign * (std::sqrt(x * x + y * y + z * z) - 3));
            }
        }
    }
    writeDistanceMap(path, {3, n, n, n, 2.5, 2.5, 2.5, 0, 0, 0}, samples);
}

TEST(ReaderFuzz, MutatedExamplesAreReadOrRefusedClearly)
{
    const std::string dir = "reader_fuzz";
    std::filesystem::create_directories(dir);
    writeBallMap(dir + "/cell.dmap", 1);
    writeBallMap(dir + "/ec.dmap", -1);
    const std::string cellMap = fileText(dir + "/cell.dmap");
    const std::string ecMap = fileText(dir + "/ec.dmap");

    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    struct sigaction hang = {};
    hang.sa_handler = onHang;
    struct sigaction previous = {};
    sigaction(SIGALRM, &hang, &previous);

    Mutator mutator(SEED);
    int outcomes[NUM_OUTCOMES] = {};
    int failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const char* example : {"fast_buffer/fast_buffer.fvinput", "distance_map/distance_map.fvinput",
                                "cell_nucleus/cell_nucleus.fvinput", "spherical_shell/spherical_shell.fvinput"}) {
        const std::string original = fileText(examplePath(example));
        for (int i = 0; i < MUTANTS_PER_EXAMPLE; i++) {
            const std::string text = mutator.mutate(original);
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (elapsed > TOTAL_SECONDS) {
                break;
            }
            {
                std::ofstream out("input.fvinput", std::ios::binary);
                out << text;
            }
            std::string failure;
            Outcome outcome = readMutant(failure);
            outcomes[outcome]++;
            if (outcome != UNCLEAR) {
                failure.clear();
                if (fileText("input.fvinput") != text || fileText("cell.dmap") != cellMap ||
                    fileText("ec.dmap") != ecMap) {
                    failure = "a changed input file";
                }
            } else if (failure.empty()) {
                failure = "an exception without a text";
            }
            if (!failure.empty() && failures++ < 5) {
                ADD_FAILURE() << example << " mutant " << i << " ended with " << failure << "\n--- input ---\n"
                              << text;
            }
        }
    }
    sigaction(SIGALRM, &previous, nullptr);
    std::filesystem::current_path(home);
    std::cout << "read " << outcomes[READ] << ", refused " << outcomes[REFUSED] << ", large mesh skipped "
              << outcomes[SKIPPED] << std::endl;
    EXPECT_EQ(failures, 0);
}
} // namespace
