// The spatial solver's input reader (FVSolver) and what the program does
// with a read input before its first time step, on arbitrary text, in
// process: the text is read, the variables block runs the real grid set-up
// (dimension and ratio checks, the domains of every level, phases and
// connected volumes, the embedded boundary, the refined mesh, the membrane
// elements), and then the simulation is initialised as the run starts it
// (the symbol table, the binding of every expression of the model and of the
// post-processing, the initial values in every cell). Every input is taken
// to that point or refused with one of the texts the program reports (a
// character string, a standard string or an expression exception). Any other
// exception, a crash, a sanitizer report, a hang or an oversized allocation
// is a finding.
//
// The program ends through exit() where the mesh kit stops on an error. This
// target links with -Wl,--wrap=exit: while an input is handled, exit()
// throws ProgramStopped instead, which unwinds to here and is reported as a
// finding with the kit's message, so no way out of the program goes unseen.
//
// So that an input stays fast, the grid set-up is run only on small meshes:
// an input whose levels hold more than MAX_CELLS cells together, or more than
// MAX_BOXES boxes, is passed over before the set-up starts. The run's
// singletons are deleted after every input. Distance-map subdomains are read
// from the scratch folder, where cell.dmap and ec.dmap (a ball in the
// examples' box, a disc in the plane build) are written at start-up.
//
// fuzz_fvinput2d.cpp builds the same target against the two-dimensional library.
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
#include "SimulationExpression.h"
#include "SimulationMessaging.h"

namespace {
/// Inputs whose levels hold more cells together are not set up.
constexpr double MAX_CELLS = 8192;
/// Inputs whose levels would be cut into more boxes are not set up.
constexpr double MAX_BOXES = 64;

/// Thrown by the grid set-up's gate for an input beyond the budget.
struct LargeMesh {};

/**
 * The real grid set-up, for meshes within the budget. A count or ratio that
 * the set-up refuses (not positive, not a power of two) is passed on to it
 * as 1, so that its refusal is reached.
 */
ChomboScheduler* smallGridSetUp(SimulationExpression* simulation, ChomboSpec* settings)
{
    const IntVect& mesh = settings->getChomboGeometry()->getMeshSize();
    const int maxBoxSize = settings->getMaxBoxSize();
    double perDirection[SpaceDim];
    for (int d = 0; d < SpaceDim; d++) {
        perDirection[d] = mesh[d] > 0 ? mesh[d] : 1;
    }
    double cells = 0;
    double boxes = 0;
    for (int level = 0; level < settings->getNumLevels(); level++) {
        if (level > 0) {
            const int ratio = settings->getRefRatios()[level - 1];
            for (double& n : perDirection) {
                n *= ratio > 0 ? ratio : 1;
            }
        }
        double levelCells = 1;
        double levelBoxes = 1;
        for (double n : perDirection) {
            levelCells *= n;
            levelBoxes *= std::ceil(n / (maxBoxSize > 0 ? maxBoxSize : 1));
        }
        cells += levelCells;
        boxes += levelBoxes;
        if (cells > MAX_CELLS || boxes > MAX_BOXES) {
            throw LargeMesh();
        }
    }
    return FVSolver::semiImplicitGridSetUp(simulation, settings);
}

/// A signed-distance map of the ball |p - (5,5,5)| = 3 (the disc |p - (5,5)| = 3 in the plane build):
/// header and samples as big-endian doubles.
void writeBallMap(const std::string& path, double sign)
{
    const int n = 6;
    const int nz = SpaceDim == 3 ? n : 1;
    std::vector<double> values = {SpaceDim, n, n, static_cast<double>(nz), 2.5, 2.5, 2.5, -1, -1, -1};
    for (int k = 0; k < nz; k++) {
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                const double x = 2.5 * i - 6;
                const double y = 2.5 * j - 6;
                const double z = SpaceDim == 3 ? 2.5 * k - 6 : 0;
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

/// Reads the text and initialises the simulation as the run does before its first step.
void readAndInitialise(std::istream& input)
{
    FVSolver solver(input, -1);
    SimulationExpression* simulation = SimTool::getInstance()->getSimulation();
    if (simulation->getScheduler() == nullptr) {
        return; // no variables block: nothing was set up
    }
    simulation->initSimulation();
}
}  // namespace

extern "C" {
int LLVMFuzzerInitialize(int*, char***)
{
    writeBallMap("cell.dmap", 1);
    writeBallMap("ec.dmap", -1);
    FVSolver::setGridSetUp(smallGridSetUp);
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream input(korvelfuzz::inputText(data, size));
    korvelfuzz::exitThrows = true;
    try {
        inScratchFolder([&] { readAndInitialise(input); });
    } catch (const LargeMesh&) {
    } catch (const korvelfuzz::ProgramStopped& stop) {
        korvelfuzz::finding("the program stopped through exit(" + std::to_string(stop.status) +
                            ") (the mesh kit's message is on standard error)");
    } catch (const char* text) {
        korvelfuzz::expectText(text != nullptr ? text : "");
    } catch (const std::string& text) {
        korvelfuzz::expectText(text);
    } catch (Korvel::Exception& e) {
        korvelfuzz::expectText(e.getMessage());
    }
    korvelfuzz::exitThrows = false;
    delete SimulationMessaging::getInstVar();
    delete SimTool::getInstance();
    return 0;
}
}
