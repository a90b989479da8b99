#include "SpatialTestSupport.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ChomboGeometry.h"
#include "ChomboSpec.h"
#include "FVSolver.h"
#include "SimTool.h"
#include "SimulationMessaging.h"

FakeScheduler::FakeScheduler(SimulationExpression* simulation, ChomboSpec* settings) : ChomboScheduler(simulation, settings)
{
    IntVect cells = settings->getChomboGeometry()->getMeshSize();
    for (int level = 0; level < numLevels; level++) {
        if (level > 0) {
            cells *= vectRefRatios[level - 1]; // the last ratio refines no level
        }
        vectNxes.push_back(cells);
    }
    numMembranePoints = MEMBRANE_POINTS;
}

namespace {
ChomboScheduler* fakeGridSetUp(SimulationExpression* simulation, ChomboSpec* settings)
{
    return new FakeScheduler(simulation, settings);
}
} // namespace

void SpatialTest::SetUp() { FVSolver::setGridSetUp(fakeGridSetUp); }

void SpatialTest::TearDown()
{
    delete SimulationMessaging::getInstVar();
    delete SimTool::getInstance();
    FVSolver::setGridSetUp(nullptr);
}

std::string readInput(const std::string& text)
{
    std::istringstream input(text);
    testing::internal::CaptureStdout();
    std::string failure = failureText([&] { FVSolver solver(input, -1); });
    testing::internal::GetCapturedStdout();
    return failure;
}

void writeDistanceMap(const std::string& path, const std::vector<double>& header, const std::vector<double>& samples)
{
    std::ofstream out(path, std::ios::binary);
    auto put = [&](double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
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

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string examplePath(const std::string& relative) { return std::string(KORVEL_EXAMPLES_DIR) + "/" + relative; }
