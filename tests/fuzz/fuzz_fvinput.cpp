// The spatial solver's input reader (FVSolver, three-dimensional build) on
// arbitrary text, in process: every input is read completely or refused with
// one of the texts the program reports (a character string, a standard
// string or an expression exception). Any other exception, a crash, a
// sanitizer report, a hang or an oversized allocation is a finding.
//
// The variables block runs the grid set-up, which builds the whole mesh: here
// a stand-in scheduler takes its place, holding the cell counts per level and
// a few membrane elements, so that an input costs only its reading. Inputs
// whose finest level has more than MAX_CELLS cells are passed over (the real
// set-up would need the memory and time of a run). The run's singletons are
// deleted after every input. Distance-map subdomains are read from the scratch
// folder, where cell.dmap and ec.dmap (a ball in the examples' box) are
// written at start-up.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ChomboGeometry.h"
#include "ChomboScheduler.h"
#include "ChomboSpec.h"
#include "ExpressionImpl.h"
#include "FVSolver.h"
#include "FuzzSupport.h"
#include "SimTool.h"
#include "SimulationMessaging.h"

namespace {
/// Inputs with more cells on their finest level are not read past the grid set-up.
constexpr long long MAX_CELLS = 1 << 15;
/// Membrane elements the stand-in scheduler reports.
constexpr int MEMBRANE_POINTS = 12;

struct LargeMesh {};

/// The grid set-up's stand-in: cell counts per level, no mesh, no time stepping.
class ReadOnlyScheduler : public ChomboScheduler {
public:
    ReadOnlyScheduler(SimulationExpression* simulation, ChomboSpec* settings, const std::vector<IntVect>& cells)
        : ChomboScheduler(simulation, settings)
    {
        vectNxes = cells;
        numMembranePoints = MEMBRANE_POINTS;
    }
    void initValues() override {}
    void iterate() override {}
};

ChomboScheduler* readOnlyGridSetUp(SimulationExpression* simulation, ChomboSpec* settings)
{
    IntVect cells = settings->getChomboGeometry()->getMeshSize();
    long long count = 1;
    for (int d = 0; d < SpaceDim; d++) {
        if (cells[d] < 1 || cells[d] > MAX_CELLS) {
            throw LargeMesh();
        }
        count *= cells[d];
    }
    if (count > MAX_CELLS) {
        throw LargeMesh();
    }
    std::vector<IntVect> perLevel{cells};
    for (int level = 0; level + 1 < settings->getNumLevels(); level++) {
        const int ratio = settings->getRefRatios()[level];
        if (ratio < 1 || ratio > MAX_CELLS) {
            throw LargeMesh();
        }
        for (int d = 0; d < SpaceDim; d++) {
            count *= ratio;
            if (count > MAX_CELLS) {
                throw LargeMesh();
            }
        }
        cells *= ratio;
        perLevel.push_back(cells);
    }
    return new ReadOnlyScheduler(simulation, settings, perLevel);
}

/// A signed-distance map of the ball |p - (5,5,5)| = 3: header and samples as big-endian doubles.
void writeBallMap(const std::string& path, double sign)
{
    const int n = 6;
    std::vector<double> values = {3, n, n, n, 2.5, 2.5, 2.5, -1, -1, -1};
    for (int k = 0; k < n; k++) {
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                const double x = 2.5 * i - 6;
                const double y = 2.5 * j - 6;
                const double z = 2.5 * k - 6;
                values.push_back(sign * (std::sqrt(x * x + y * y + z * z) - 3));
            }
        }
    }
    std::string bytes;
    for (double value : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 56; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
        }
    }
    korvelfuzz::writeScratchFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

/// Runs the call with the scratch folder as the working folder.
template <typename F>
void inScratchFolder(F&& call)
{
    char home[4096];
    if (getcwd(home, sizeof home) == nullptr || chdir(korvelfuzz::scratchFolder().c_str()) != 0) {
        std::abort();
    }
    struct Back {
        const char* to;
        ~Back()
        {
            if (chdir(to) != 0) {
                std::abort();
            }
        }
    } back{home};
    call();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    writeBallMap("cell.dmap", 1);
    writeBallMap("ec.dmap", -1);
    FVSolver::setGridSetUp(readOnlyGridSetUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream input(korvelfuzz::inputText(data, size));
    try {
        inScratchFolder([&] { FVSolver solver(input, -1); });
    } catch (const LargeMesh&) {
    } catch (const char* text) {
        korvelfuzz::expectText(text != nullptr ? text : "");
    } catch (const std::string& text) {
        korvelfuzz::expectText(text);
    } catch (Korvel::Exception& e) {
        korvelfuzz::expectText(e.getMessage());
    }
    delete SimulationMessaging::getInstVar();
    delete SimTool::getInstance();
    return 0;
}
