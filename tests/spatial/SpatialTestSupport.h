#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChomboScheduler.h"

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

/// The whole content of a file.
std::string fileText(const std::string& path);

/// Directory of the hand-written example inputs.
std::string examplePath(const std::string& relative);

#include "SpatialTestSupportImpl.h"
