/*
 * Test support for the spatial tests. A listener registered at load time moves every test into an
 * empty folder of its own. SpatialTest installs a grid set-up hook that makes a FakeScheduler, and
 * removes it with the singletons afterwards. FilledScheduler builds real level data and fills it
 * from the static value functions at time 0 and again after each step. The remaining helpers write
 * big-endian distance maps, read input quietly and edit input text.
 */
#include "SpatialTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChomboGeometry.h"
#include "ChomboSpec.h"
#include "FVSolver.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "SimulationMessaging.h"
#include "Feature.h"

namespace {
/// Every test runs in a folder of its own below the starting folder, so that
/// tests run side by side (as CTest runs them) never share a file name.
class OwnFolderPerTest : public testing::EmptyTestEventListener {
    // Starting folder, restored after each test so relative paths of the next test resolve from
    // the same place.
    std::filesystem::path home;

    void OnTestStart(const testing::TestInfo& info) override
    {
        home = std::filesystem::current_path();
        std::string name = std::string(info.test_suite_name()) + "." + info.name();
        // Parameterised test names contain slashes, which would otherwise create nested folders.
        std::replace(name.begin(), name.end(), '/', '_');
        const std::filesystem::path folder = home / "testwork" / name;
        // Clears files left by an earlier run of the same test.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
    }
    void OnTestEnd(const testing::TestInfo&) override { std::filesystem::current_path(home); }
};

// Runs during static initialisation, so the listener is in place before any test starts.
const bool ownFolderPerTestRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new OwnFolderPerTest);
    return true;
}();
} // namespace

FakeScheduler::FakeScheduler(SimulationExpression* simulation, ChomboSpec* settings) : ChomboScheduler(simulation, settings)
{
    // Level 0 takes the mesh size, and each finer level multiplies by the previous ratio. For
    // example, mesh (10,20,30) with ratios 2 4 2 gives (20,40,60) at level 1 and (80,160,240) at
    // level 2, leaving the last ratio unused.
    IntVect cells = settings->getChomboGeometry()->getMeshSize();
    for (int level = 0; level < numLevels; level++) {
        if (level > 0) {
            cells *= vectRefRatios[level - 1]; // the last ratio refines no level
        }
        vectNxes.push_back(cells);
    }
    numMembranePoints = MEMBRANE_POINTS;
}

// By default each volume component k is 1 + k and each membrane component is 2 + k, independent of
// point and time.
FilledScheduler::VolumeFunction FilledScheduler::volumeFunction =
    [](const std::string&, int comp, const RealVect&, double) { return 1.0 + comp; };
FilledScheduler::MembraneFunction FilledScheduler::membraneFunction = [](int comp, const RealVect&, double) {
    return 2.0 + comp;
};

FilledScheduler::FilledScheduler(SimulationExpression* simulation, ChomboSpec* settings)
    : ChomboScheduler(simulation, settings)
{
}

FilledScheduler::~FilledScheduler()
{
    // Entries for features without variables are null, and deleting null does nothing.
    for (auto& phase : volSoln) {
        for (auto& volume : phase) {
            for (LevelData<EBCellFAB>* level : volume) {
                delete level;
            }
        }
    }
    delete[] valueArray;
}

void FilledScheduler::initValues()
{
    // One slot per symbol of the simulation's table.
    valueArraySize = simulation->getNumSymbols();
    valueArray = new double[valueArraySize];
    volSoln.assign(2, {});
    extrapValues.assign(2, {});
    // Membrane data exists only for volumes of phase0, one list per such volume.
    memSoln.assign(vectConnectedComponents[phase0].size(), {});
    for (int phase = 0; phase < 2; phase++) {
        for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
            int ivol = volume->volumeIndexInPhase;
            int n = volume->feature->getNumDefinedVariables();
            volSoln[phase].emplace_back();
            extrapValues[phase].emplace_back();
            for (int level = 0; level < numLevels; level++) {
                const EBISLayout& ebisl = vectEbisl[phase][ivol][level];
                EBCellFactory factory(ebisl);
                volSoln[phase][ivol].push_back(
                    n > 0 ? new LevelData<EBCellFAB>(vectGrids[level], n, numGhostSoln, factory) : nullptr);
                BaseIVFactory<double> irregular(ebisl);
                extrapValues[phase][ivol].push_back(RefCountedPtr<LevelData<BaseIVFAB<double>>>(
                    new LevelData<BaseIVFAB<double>>(vectGrids[level], std::max(n, 1), IntVect::Zero, irregular)));
                if (phase == phase0) {
                    // At least one membrane component, even without membrane variables.
                    int m = std::max(1, static_cast<int>(volume->feature->getMembraneVariableIndexes().size()));
                    memSoln[ivol].push_back(RefCountedPtr<LevelData<BaseIVFAB<double>>>(
                        new LevelData<BaseIVFAB<double>>(vectGrids[level], m, IntVect::Zero, irregular)));
                }
            }
        }
    }
    // The data starts filled at time 0.
    fill(0);
}

void FilledScheduler::iterate()
{
    iterateCalls++;
    // The simulation's clock advances after this call.
    TimeInterval& interval = simulation->getCurrentTimeInterval();
    // Fills at the end time of the step being taken. For example, in [0, 0.3] with dt 0.1 and no
    // steps done, that is 0.1.
    fill(interval.start + (interval.stepsDone + 1) * interval.dt);
}

void FilledScheduler::fill(double t)
{
    const RealVect& origin = chomboGeometry->getDomainOrigin();
    for (int phase = 0; phase < 2; phase++) {
        for (ConnectedComponent* volume : vectConnectedComponents[phase]) {
            int ivol = volume->volumeIndexInPhase;
            const std::string& name = volume->feature->getName();
            int n = volume->feature->getNumDefinedVariables();
            for (int level = 0; level < numLevels; level++) {
                const RealVect& dx = vectDxes[level];
                for (DataIterator dit = vectGrids[level].dataIterator(); dit.ok(); ++dit) {
                    const EBISBox& ebisBox = vectEbisl[phase][ivol][level][dit()];
                    if (n > 0) {
                        FArrayBox& fab = (*volSoln[phase][ivol][level])[dit()].getFArrayBox();
                        // Every cell of the box is filled at its cell-centre location, including
                        // ghost and covered cells.
                        for (BoxIterator bit(fab.box()); bit.ok(); ++bit) {
                            RealVect point = EBArith::getIVLocation(bit(), dx, origin);
                            for (int k = 0; k < n; k++) {
                                fab(bit(), k) = volumeFunction(name, k, point, t);
                            }
                        }
                    }
                    BaseIVFAB<double>& extrapolated = (*extrapValues[phase][ivol][level])[dit()];
                    for (const VolIndex& vof : extrapolated.getVoFs()) {
                        // The boundary centroid is in cell units, so scaling by dx and adding the
                        // cell's location gives the membrane point.
                        RealVect point = EBArith::getVofLocation(vof, dx, origin) + ebisBox.bndryCentroid(vof) * dx;
                        for (int k = 0; k < extrapolated.nComp(); k++) {
                            extrapolated(vof, k) = volumeFunction(name, k, point, t);
                        }
                    }
                    if (phase == phase0) {
                        BaseIVFAB<double>& membrane = (*memSoln[ivol][level])[dit()];
                        for (const VolIndex& vof : membrane.getVoFs()) {
                            RealVect point =
                                EBArith::getVofLocation(vof, dx, origin) + ebisBox.bndryCentroid(vof) * dx;
                            for (int k = 0; k < membrane.nComp(); k++) {
                                membrane(vof, k) = membraneFunction(k, point, t);
                            }
                        }
                    }
                }
            }
        }
    }
}

ChomboScheduler* filledGridSetUp(SimulationExpression* simulation, ChomboSpec* settings)
{
    ChomboScheduler* scheduler = new FilledScheduler(simulation, settings);
    // The scheduler is attached before initializeGrids runs, so grid setup can reach it through
    // the simulation.
    simulation->setScheduler(scheduler);
    scheduler->initializeGrids();
    return scheduler;
}

namespace {
ChomboScheduler* fakeGridSetUp(SimulationExpression* simulation, ChomboSpec* settings)
{
    // Neither attaches the scheduler nor builds grids, which is enough for tests that only read
    // settings.
    return new FakeScheduler(simulation, settings);
}
} // namespace

// Every FVSolver made during the test uses the fake scheduler unless a test installs another hook.
void SpatialTest::SetUp() { FVSolver::setGridSetUp(fakeGridSetUp); }

void SpatialTest::TearDown()
{
    // Deletes both singletons and clears the hook, so no state passes to the next test.
    delete SimulationMessaging::getInstVar();
    delete SimTool::getInstance();
    FVSolver::setGridSetUp(nullptr);
}

std::string readInput(const std::string& text)
{
    std::istringstream input(text);
    testing::internal::CaptureStdout();
    std::string failure = failureText([&] { FVSolver solver(input, -1); });
    // The printout is discarded; only the failure text matters.
    testing::internal::GetCapturedStdout();
    return failure;
}

void writeDistanceMap(const std::string& path, const std::vector<double>& header, const std::vector<double>& samples)
{
    std::ofstream out(path, std::ios::binary);
    auto put = [&](double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        // Writes the highest byte first, so the file is big-endian whatever the host's byte order.
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.put(static_cast<char>((bits >> shift) & 0xFF));
        }
    };
    for (double value : header) {
        put(value);
    }
    for (double value : samples) {
        put(value);
    }
}

void writeExampleDistanceMaps(const std::string& folder)
{
    const int n = 23;
    std::vector<double> cell;
    std::vector<double> ec;
    for (int k = 0; k < n; k++) {
        for (int j = 0; j < n; j++) {
            for (int i = 0; i < n; i++) {
                // Each sample sits at -0.5 + 0.5·i on each axis, and the distance is measured from
                // (5,5,5) minus the radius 3. At i = j = k = 11 the point is the centre, giving
                // -3. The ec map is the negation.
                double distance = std::sqrt(std::pow(-5.5 + 0.5 * i, 2) + std::pow(-5.5 + 0.5 * j, 2) +
                                            std::pow(-5.5 + 0.5 * k, 2)) - 3;
                cell.push_back(distance);
                ec.push_back(-distance);
            }
        }
    }
    // Dimension 3, sample counts, spacings and origin.
    std::vector<double> header = {3, n, n, n, 0.5, 0.5, 0.5, -0.5, -0.5, -0.5};
    writeDistanceMap(folder + "/cell.dmap", header, cell);
    writeDistanceMap(folder + "/ec.dmap", header, ec);
}

std::string examplePath(const std::string& relative) { return std::string(KORVEL_EXAMPLES_DIR) + "/" + relative; }

std::string section(const std::string& text, const std::string& begin, const std::string& end)
{
    std::size_t from = text.find(begin);
    // The end is searched only after begin, so an earlier end is skipped.
    std::size_t to = from == std::string::npos ? std::string::npos : text.find(end, from);
    EXPECT_NE(to, std::string::npos) << begin;
    // A missing begin or end fails the test and yields an empty section.
    return to == std::string::npos ? "" : text.substr(from, to + end.size() - from);
}

std::string replacedOnce(std::string text, const std::vector<std::pair<std::string, std::string>>& replacements)
{
    // Keys are applied in order to the already edited text, so a later key can match text inserted
    // by an earlier one. Only the first occurrence of each key is replaced.
    for (const auto& [from, to] : replacements) {
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}
