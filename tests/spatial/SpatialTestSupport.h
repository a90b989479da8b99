#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ChomboScheduler.h"
#include "TestFiles.h"

/// A scheduler that stands in for the mesh: fixed cell counts per level and
/// a fixed number of membrane elements; no time stepping.
class FakeScheduler : public ChomboScheduler {
public:
    static constexpr int MEMBRANE_POINTS = 12;
    FakeScheduler(SimulationExpression* simulation, ChomboSpec* settings);
    void initValues() override { initValuesCalls++; }
    void iterate() override { iterateCalls++; }
    int initValuesCalls = 0;
    int iterateCalls = 0;
};

/**
 * The real grid set-up with solution data that a test fills from known
 * functions instead of time stepping: initValues creates the volume
 * solution of every volume and level (one component per variable of the
 * volume's feature), the membrane solution and the extrapolated values, and
 * fills them; iterate refills them at the new time.
 */
class FilledScheduler : public ChomboScheduler {
public:
    /// Value of component comp of a volume of the feature at a point and time.
    using VolumeFunction = std::function<double(const std::string& feature, int comp, const RealVect& point, double t)>;
    /// Value of component comp of the membrane solution at a membrane point and time.
    using MembraneFunction = std::function<double(int comp, const RealVect& point, double t)>;

    FilledScheduler(SimulationExpression* simulation, ChomboSpec* settings);
    ~FilledScheduler() override;
    void initValues() override;
    void iterate() override;
    /// Fills every cell (also covered and ghost cells) and membrane element at time t.
    void fill(double t);

    /// The functions every scheduler made from now on fills its data with.
    static VolumeFunction volumeFunction;
    static MembraneFunction membraneFunction;
    /// Extrapolated values are the volume function at the membrane point.
    int iterateCalls = 0;
};

/// The grid set-up hook that makes a FilledScheduler.
ChomboScheduler* filledGridSetUp(SimulationExpression* simulation, ChomboSpec* settings);

/// Installs the fake grid set-up and deletes the run's singletons after each test.
class SpatialTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

/// The text of whatever the call throws (character string, standard string,
/// expression exception), or "" when it returns.
template <typename F>
std::string failureText(F&& call);

/// Reads an input text; the failure text, or "" when it is read completely.
std::string readInput(const std::string& text);

/// Writes a distance-map file: the ten-value header and the samples, every
/// number a big-endian double.
void writeDistanceMap(const std::string& path, const std::vector<double>& header, const std::vector<double>& samples);
/// The maps of the distance_map example, cell.dmap and ec.dmap in the folder: the signed distance to
/// the sphere |p - (5,5,5)| = 3, 23 samples per direction from -0.5 with spacing 0.5.
void writeExampleDistanceMaps(const std::string& folder);


/// Directory of the hand-written example inputs.
std::string examplePath(const std::string& relative);

/// The text with each key replaced once, in order, by its value (a key the text lacks is a test failure).
std::string replacedOnce(std::string text, const std::vector<std::pair<std::string, std::string>>& replacements);

/// The part of the text from the first begin up to and including the end that follows it ("" when missing).
std::string section(const std::string& text, const std::string& begin, const std::string& end);

#include "SpatialTestSupportImpl.h"
