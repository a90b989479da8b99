/*
 * Runs a solver program through the shell and checks what one whole run leaves behind. runSolver
 * captures the exit status, stdout and stderr in files named after the current test.
 * expectedOutputs and expectedMarkers derive, from the time intervals alone, which iterations
 * store results and which progress and data markers stdout must show. checkWholeRun compares these
 * with the markers, then checks the mesh file, log, zip archive, post-processing file and every
 * extracted result file against one another. The two expectSame helpers compare two result or
 * post-processing files value by value.
 */
#include "WholeRun.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include "ResultFiles.h"
#include "SpatialTestSupport.h"

namespace {
// Value at points that hold no value; extremes and the checks below skip it.
constexpr double UNSET = 1.23456789e300;
constexpr double PI = 3.14159265358979323846;
/// Molecules per uM um^3, the factor of a volume variable's total.
constexpr double MOLECULES_FACTOR = 602;

// Prints as an ostream with default settings does, so 0.5 gives "0.5" and 100 * 0.25 gives "25".
std::string format(double value)
{
    std::ostringstream s;
    s << value;
    return s.str();
}

// Three doubles at offsets 0, 8 and 16, the layout the compound types below describe.
struct Vect {
    double x, y, z;
};

// Reads a compound attribute of /mesh field by field; a missing attribute records a failure and
// yields zeros.
Vect realVectAttribute(const File& file, const char* name)
{
    Vect value{0, 0, 0};
    hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Vect));
    H5Tinsert(type, "x", 0, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "y", 8, H5T_NATIVE_DOUBLE);
    H5Tinsert(type, "z", 16, H5T_NATIVE_DOUBLE);
    hid_t attribute = H5Aopen_by_name(file.id, "/mesh", name, H5P_DEFAULT, H5P_DEFAULT);
    if (attribute >= 0) {
        H5Aread(attribute, type, &value);
        H5Aclose(attribute);
    } else {
        ADD_FAILURE() << "no attribute " << name << " on /mesh";
    }
    H5Tclose(type);
    return value;
}

// Like realVectAttribute for ints, but a missing attribute silently yields zeros.
std::vector<int> intVectAttribute(const File& file, const char* name)
{
    int value[3] = {0, 0, 0};
    hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(value));
    H5Tinsert(type, "i", 0, H5T_NATIVE_INT);
    H5Tinsert(type, "j", 4, H5T_NATIVE_INT);
    H5Tinsert(type, "k", 8, H5T_NATIVE_INT);
    hid_t attribute = H5Aopen_by_name(file.id, "/mesh", name, H5P_DEFAULT, H5P_DEFAULT);
    if (attribute >= 0) {
        H5Aread(attribute, type, value);
        H5Aclose(attribute);
    }
    H5Tclose(type);
    return {value[0], value[1], value[2]};
}

/// The names of the objects of a group, in the library's name order.
std::vector<std::string> members(const File& file, const std::string& group)
{
    std::vector<std::string> names;
    // A missing group yields an empty list, so two files that both lack it compare equal.
    if (H5Lexists(file.id, group.c_str(), H5P_DEFAULT) <= 0) {
        return names;
    }
    hid_t g = H5Gopen2(file.id, group.c_str(), H5P_DEFAULT);
    H5G_info_t info;
    H5Gget_info(g, &info);
    for (hsize_t i = 0; i < info.nlinks; i++) {
        // Longer names are cut short to fit the buffer.
        char name[256];
        H5Lget_name_by_idx(g, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof(name), H5P_DEFAULT);
        names.push_back(name);
    }
    H5Gclose(g);
    return names;
}

std::vector<std::string> attributeNames(const File& file, const std::string& object)
{
    std::vector<std::string> names;
    hid_t o = H5Oopen(file.id, object.c_str(), H5P_DEFAULT);
    H5O_info_t info;
#if H5_VERSION_GE(1, 12, 0)
    // From HDF5 1.12 on, the call takes a field mask; only the attribute count is asked for.
    H5Oget_info3(o, &info, H5O_INFO_NUM_ATTRS);
#else
    H5Oget_info(o, &info);
#endif
    for (hsize_t i = 0; i < info.num_attrs; i++) {
        char name[256];
        H5Aget_name_by_idx(o, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof(name), H5P_DEFAULT);
        names.push_back(name);
    }
    H5Oclose(o);
    return names;
}

/// Smallest and largest value of an array, leaving out the points that hold no value.
std::pair<double, double> extremes(const std::vector<double>& values)
{
    double low = std::numeric_limits<double>::max();
    double high = -std::numeric_limits<double>::max();
    for (double v : values) {
        if (v != UNSET) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    return {low, high};
}
} // namespace

SolverRun runSolver(const std::string& arguments, const std::string& environment, const std::string& tag,
                    const std::string& program)
{
    // Absolute names, so that a command may change its folder first.
    char cwd[4096];
    // If the working folder cannot be read, the names stay relative.
    std::string here = getcwd(cwd, sizeof(cwd)) != nullptr ? std::string(cwd) + "/" : std::string();
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = here + "solver_" + test->test_suite_name() + "_" + test->name() + tag;
    // Slashes from the test names, as in parameterized tests, become underscores; the folder part
    // keeps its separators.
    std::replace(stem.begin() + static_cast<long>(here.size()), stem.end(), '/', '_');
    std::string command =
        environment + " " + program + " " + arguments + " >'" + stem + ".out' 2>'" + stem + ".err'";
    int raw = std::system(command.c_str());
    SolverRun run;
    // A run ended by a signal reports -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = fileText(stem + ".out");
    run.err = fileText(stem + ".err");
    return run;
}

// The initial state (iteration 0, time 0) is always stored. For intervals {end 1, dt 0.25, keep 2}
// then {end 2, dt 0.5, keep 1}, the first gives 4 steps and stores iteration 2 (t 0.5). Its last
// step, iteration 4, falls under keep 1 and is stored at t 1. The second interval stores
// iterations 5 and 6 (t 1.5 and 2).
std::vector<ExpectedOutput> expectedOutputs(const RunExpectation& e)
{
    std::vector<ExpectedOutput> outputs{{0, 0.0}};
    double start = 0;
    int iteration = 0;
    for (std::size_t i = 0; i < e.intervals.size(); i++) {
        const auto& interval = e.intervals[i];
        // Rounding absorbs floating error in (end - start) / dt, so 0.3 / 0.1 still gives 3 steps.
        int steps = static_cast<int>(std::lround((interval.end - start) / interval.dt));
        for (int n = 1; n <= steps; n++) {
            iteration++;
            double t = start + n * interval.dt;
            // The step that completes an interval moves into the next one, whose step count 0 is a multiple.
            int keep = interval.keepEvery;
            int done = n;
            if (n == steps && i + 1 < e.intervals.size()) {
                keep = e.intervals[i + 1].keepEvery;
                done = 0;
            }
            // The final step of the last interval is stored even when keepEvery is 0 or does not
            // divide its step count.
            bool bLastStep = n == steps && i + 1 == e.intervals.size();
            if ((keep > 0 && done % keep == 0) || bLastStep) {
                outputs.push_back({iteration, t});
            }
        }
        start = interval.end;
    }
    return outputs;
}

// Walks the same steps as expectedOutputs. Within a step, a data marker comes before a progress
// marker. Data markers after the first appear only when storing.
std::vector<std::string> expectedMarkers(const RunExpectation& e)
{
    std::vector<std::string> result{"[[[data:0]]]"};
    std::vector<ExpectedOutput> outputs = expectedOutputs(e);
    double endTime = e.intervals.back().end;
    double start = 0;
    double lastProgress = 0;
    std::size_t next = 1;
    int iteration = 0;
    for (const auto& interval : e.intervals) {
        int steps = static_cast<int>(std::lround((interval.end - start) / interval.dt));
        for (int n = 1; n <= steps; n++) {
            iteration++;
            double t = static_cast<double>(n) * interval.dt + start;
            if (e.storing && next < outputs.size() && outputs[next].iteration == iteration) {
                result.push_back("[[[data:" + format(t) + "]]]");
                next++;
            }
            // A progress marker appears once the completed fraction has grown by at least 0.01
            // since the last one, so 4 equal steps give 25%, 50%, 75% and 100%.
            double p = t / endTime;
            if (p - lastProgress >= 0.01) {
                result.push_back("[[[progress:" + format(100 * p) + "%]]]");
                lastProgress = p;
            }
        }
        start = interval.end;
    }
    result.push_back("[[[progress:100%]]]");
    return result;
}

std::vector<std::string> markers(const std::string& out)
{
    std::vector<std::string> found;
    // Marker text cannot contain ']', so each match stops at its own closing brackets.
    std::regex marker(R"(\[\[\[(data|progress):[^\]]*\]\]\])");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), marker); it != std::sregex_iterator(); ++it) {
        found.push_back(it->str());
    }
    return found;
}

// Lists the archive's entries, empties the target folder, then extracts into it.
std::vector<std::string> extractResults(const std::string& folder, const RunExpectation& e, const std::string& into)
{
    std::string archive = folder + "/" + e.basePath + "00.hdf5.zip";
    std::vector<std::string> entries = archiveEntries(archive);
    run("rm -rf '" + into + "' && mkdir -p '" + into + "'");
    extract(archive, into);
    return entries;
}

// Values must match exactly, with NaN counted equal to NaN. Attributes are compared by name, then
// mean and domain when the expected file has them.
void expectSameResultFile(const std::string& expected, const std::string& actual)
{
    File a(expected);
    File b(actual);
    ASSERT_GE(a.id, 0) << expected;
    ASSERT_GE(b.id, 0) << actual;
    EXPECT_EQ(doubleAttribute(a, "/solution", "time"), doubleAttribute(b, "/solution", "time")) << actual;
    EXPECT_EQ(stringListAttribute(a, "/solution", "variables"), stringListAttribute(b, "/solution", "variables"));
    EXPECT_EQ(intListAttribute(a, "/solution", "variable types"), intListAttribute(b, "/solution", "variable types"));
    for (const std::string group : {"/solution", "/extrapolated_volumes"}) {
        std::vector<std::string> names = members(a, group);
        ASSERT_EQ(names, members(b, group)) << actual << group;
        for (const std::string& name : names) {
            std::string path = group + "/" + name;
            std::vector<double> va = readDataset(a, path);
            std::vector<double> vb = readDataset(b, path);
            ASSERT_EQ(va.size(), vb.size()) << actual << path;
            long differing = 0;
            for (std::size_t i = 0; i < va.size(); i++) {
                // NaN != NaN, so two NaNs are counted as equal here.
                differing += va[i] != vb[i] && !(std::isnan(va[i]) && std::isnan(vb[i]));
            }
            EXPECT_EQ(differing, 0) << actual << path;
            EXPECT_EQ(attributeNames(a, path), attributeNames(b, path)) << actual << path;
            if (hasAttribute(a, path, "mean")) {
                EXPECT_EQ(doubleAttribute(a, path, "mean"), doubleAttribute(b, path, "mean")) << actual << path;
            }
            EXPECT_EQ(intAttribute(a, path, "variable type"), intAttribute(b, path, "variable type")) << path;
            if (hasAttribute(a, path, "domain")) {
                EXPECT_EQ(stringAttribute(a, path, "domain"), stringAttribute(b, path, "domain")) << path;
            }
        }
    }
}

// Times is compared first, as a dataset. Every other group must match attribute by attribute, as
// strings, and dataset by dataset, exactly.
void expectSamePostProcessingFile(const std::string& expected, const std::string& actual)
{
    File a(expected);
    File b(actual);
    ASSERT_GE(a.id, 0) << expected;
    ASSERT_GE(b.id, 0) << actual;
    EXPECT_EQ(readDataset(a, "/PostProcessing/Times"), readDataset(b, "/PostProcessing/Times")) << actual;
    std::vector<std::string> groups = members(a, "/PostProcessing");
    ASSERT_EQ(groups, members(b, "/PostProcessing")) << actual;
    for (const std::string& group : groups) {
        std::string path = "/PostProcessing/" + group;
        if (group == "Times") {
            continue;
        }
        std::vector<std::string> attributes = attributeNames(a, path);
        ASSERT_EQ(attributes, attributeNames(b, path)) << actual << path;
        for (const std::string& attribute : attributes) {
            EXPECT_EQ(stringAttribute(a, path, attribute.c_str()), stringAttribute(b, path, attribute.c_str()))
                << actual << path << " " << attribute;
        }
        std::vector<std::string> datasets = members(a, path);
        ASSERT_EQ(datasets, members(b, path)) << actual << path;
        for (const std::string& dataset : datasets) {
            EXPECT_EQ(readDataset(a, path + "/" + dataset), readDataset(b, path + "/" + dataset))
                << actual << path << "/" << dataset;
        }
    }
}

void checkWholeRun(const std::string& folder, const SolverRun& run, const RunExpectation& e)
{
    // Exit status, completion line, markers in the order of the time loop.
    EXPECT_EQ(run.status, 0) << run.err;
    // stderr must end with this exact line.
    const std::string complete = "Simulation Complete in Main() ... \n";
    ASSERT_GE(run.err.size(), complete.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - complete.size()), complete);
    EXPECT_EQ(run.err.find("Exception"), std::string::npos) << run.err;
    EXPECT_EQ(markers(run.out), expectedMarkers(e));
    std::size_t started = run.out.find("simulation [");
    EXPECT_NE(started, std::string::npos);
    // The "simulation [" line must come before the first data marker.
    EXPECT_LT(started, run.out.find("[[[data:0]]]"));

    std::vector<ExpectedOutput> outputs = expectedOutputs(e);
    std::string stem = folder + "/" + e.basePath;
    std::string baseName = e.basePath.substr(e.basePath.rfind('/') + 1);
    // A run that stores nothing must leave no log, archive, mesh or first result file.
    if (!e.storing) {
        EXPECT_FALSE(exists(stem + ".log"));
        EXPECT_FALSE(exists(stem + "00.hdf5.zip"));
        EXPECT_FALSE(exists(stem + ".mesh.hdf5"));
        EXPECT_FALSE(exists(folder + "/" + baseName + "0000.sim.hdf5"));
        return;
    }

    // The mesh file.
    File mesh(stem + ".mesh.hdf5");
    ASSERT_GE(mesh.id, 0) << stem << ".mesh.hdf5";
    EXPECT_EQ(intAttribute(mesh, "/mesh", "dimension"), 3);
    int numLevels = intAttribute(mesh, "/mesh", "numLevels");
    ASSERT_GE(numLevels, 1);
    EXPECT_EQ(intAttribute(mesh, "/mesh", "viewLevel"), 0);
    std::vector<int> ratios = intListAttribute(mesh, "/mesh", "refineRatios");
    // One ratio per level; each level's dx is the previous level's divided by its ratio, so dx 0.1
    // with ratios {2, 2} gives 0.1 and 0.05, and the last ratio is not used.
    ASSERT_EQ(static_cast<int>(ratios.size()), numLevels);
    for (int level = 0; level < numLevels; level++) {
        EXPECT_GT(datasetSize(mesh, "/mesh/boxes/level_" + std::to_string(level)), 0) << level;
    }
    Vect dx = realVectAttribute(mesh, "Dx");
    Vect extent = realVectAttribute(mesh, "extent");
    std::vector<int> nx = intVectAttribute(mesh, "Nx");
    EXPECT_NEAR(dx.x * nx[0], extent.x, 1e-12);
    // Cell count from the Nx attribute, computed in long.
    long cells = static_cast<long>(nx[0]) * nx[1] * nx[2];
    std::vector<double> levelDx{dx.x};
    for (int level = 1; level < numLevels; level++) {
        levelDx.push_back(levelDx.back() / ratios[level - 1]);
    }
    long elements = datasetSize(mesh, "/mesh/membrane elements");
    EXPECT_EQ(datasetSize(mesh, "/mesh/slice view"), elements);
    std::vector<int> elementIndex = intField(mesh, "/mesh/membrane elements", "index");
    std::vector<int> elementLevel = intField(mesh, "/mesh/membrane elements", "level");
    std::vector<double> elementArea = doubleField(mesh, "/mesh/membrane elements", "areaFraction");
    for (long r = 0; r < elements; r++) {
        // Element rows must be numbered 0, 1, 2, ... in file order.
        ASSERT_EQ(elementIndex[static_cast<std::size_t>(r)], r);
    }
    std::vector<double> area(elementArea.size());
    double areaSum = 0;
    // An element's area is its area fraction times its level's dx squared, so 0.5 at dx 0.1 gives
    // 0.005.
    for (std::size_t r = 0; r < area.size(); r++) {
        double h = levelDx[static_cast<std::size_t>(elementLevel[r])];
        area[r] = elementArea[r] * h * h;
        areaSum += area[r];
    }
    // Every surface triangle must point at an existing membrane element.
    for (int index : intField(mesh, "/mesh/surface triangles", "index")) {
        ASSERT_TRUE(index >= 0 && index < elements) << index;
    }
    std::vector<std::string> structures = stringField(mesh, "/mesh/structures", "name", 128);
    std::vector<std::string> kinds = stringField(mesh, "/mesh/structures", "type", 128);
    std::vector<double> sizes = doubleField(mesh, "/mesh/structures", "size");
    // A structure that is not listed gives size -1.
    auto sizeOf = [&](const std::string& name) {
        auto at = std::find(structures.begin(), structures.end(), name);
        return at == structures.end() ? -1.0 : sizes[static_cast<std::size_t>(at - structures.begin())];
    };
    double featureVolume = 0;
    double membraneArea = 0;
    // Every structure not of type "feature" counts toward the membrane area.
    for (std::size_t i = 0; i < structures.size(); i++) {
        (kinds[i] == "feature" ? featureVolume : membraneArea) += sizes[i];
    }
    // The features fill the box; the membranes are the membrane elements.
    EXPECT_NEAR(featureVolume, extent.x * extent.y * extent.z, 1e-9 * featureVolume);
    // Membrane elements exist exactly when the run is expected to have membranes.
    EXPECT_EQ(e.membranes, elements > 0);
    EXPECT_NEAR(membraneArea, areaSum, 1e-9 * std::max(areaSum, 1.0));
    if (e.sphereRadius > 0) {
        // Surface area of a sphere, 4 pi r^2.
        double sphere = 4 * PI * e.sphereRadius * e.sphereRadius;
        EXPECT_NEAR(membraneArea, sphere, e.sphereTolerance * sphere);
    }

    // The log ties iteration, result file, archive and time.
    std::vector<std::string> logLines = lines(fileText(stem + ".log"));
    // One log line per stored output.
    ASSERT_EQ(logLines.size(), outputs.size());
    std::string archiveName = baseName + "00.hdf5.zip";
    std::vector<std::string> expectedEntries;
    for (std::size_t i = 0; i < outputs.size(); i++) {
        char name[256];
        // Result names are the base name plus a four-digit index, e.g. run0003.sim.hdf5 for i 3;
        // these must live only in the archive.
        std::snprintf(name, sizeof(name), "%s%.4d.sim.hdf5", baseName.c_str(), static_cast<int>(i));
        expectedEntries.push_back(name);
        EXPECT_FALSE(exists(folder + "/" + name)) << "left in the working folder: " << name;
    }
    std::vector<std::string> entries = extractResults(folder, e, folder + "/results");
    EXPECT_EQ(entries, expectedEntries);
    // All results fit in the single archive numbered 00.
    EXPECT_FALSE(exists(stem + "01.hdf5.zip"));

    // The post-processing file.
    std::unique_ptr<File> post;
    if (e.postProcessing) {
        post = std::make_unique<File>(stem + ".hdf5");
        ASSERT_GE(post->id, 0);
        std::vector<double> times = readDataset(*post, "/PostProcessing/Times");
        ASSERT_EQ(times.size(), outputs.size());
        std::vector<std::string> names;
        std::vector<std::string> units;
        for (const auto& v : e.variables) {
            // The two error statistics exist only for variables with an exact value, which NaN
            // marks as absent.
            for (const char* word : {"mean", "total", "min", "max", "L2Error", "maxError"}) {
                if (std::string(word).find("Error") == std::string::npos || !std::isnan(v.exact)) {
                    names.push_back(v.name + "_" + word);
                }
            }
            // Units of mean, total, min and max; mean is per area on a membrane and a
            // concentration in a volume.
            units.insert(units.end(), {v.membrane ? "molecules.um-2" : "uM", "molecules", "uM", "uM"});
            if (!std::isnan(v.exact)) {
                units.insert(units.end(), {"molecules", "molecules"});
            }
        }
        for (std::size_t k = 0; k < names.size(); k++) {
            std::string n = "comp_" + std::to_string(k) + "_name";
            std::string u = "comp_" + std::to_string(k) + "_unit";
            EXPECT_EQ(stringAttribute(*post, "/PostProcessing/VariableStatistics", n.c_str()), names[k]);
            EXPECT_EQ(stringAttribute(*post, "/PostProcessing/VariableStatistics", u.c_str()), units[k]);
        }
        // No component may follow the expected ones.
        EXPECT_FALSE(hasAttribute(*post, "/PostProcessing/VariableStatistics",
                                  ("comp_" + std::to_string(names.size()) + "_name").c_str()));
    } else {
        EXPECT_FALSE(exists(stem + ".hdf5"));
    }

    // Every result file.
    std::vector<std::string> qualified;
    std::vector<int> types;
    std::vector<std::size_t> statsAt;
    std::size_t components = 0;
    // Result variables are named structure::name, followed by __error and __relative_error when an
    // exact value is given. statsAt holds each variable's first statistic, so a variable without
    // an exact value, then one with one, give offsets 0 and 4 and 10 components in all.
    for (const auto& v : e.variables) {
        for (const char* suffix : {"", "__error", "__relative_error"}) {
            if (*suffix == '\0' || !std::isnan(v.exact)) {
                qualified.push_back(v.structure + "::" + v.name + suffix);
                types.push_back(v.membrane ? 2 : 1);
            }
        }
        statsAt.push_back(components);
        components += std::isnan(v.exact) ? 4 : 6;
    }
    for (std::size_t i = 0; i < outputs.size() && i < logLines.size(); i++) {
        SCOPED_TRACE(expectedEntries[i]);
        File result(folder + "/results/" + expectedEntries[i]);
        ASSERT_GE(result.id, 0);
        double time = doubleAttribute(result, "/solution", "time");
        EXPECT_NEAR(time, outputs[i].time, 1e-12);
        char line[512];
        // Log line: iteration in 4 columns, result name, archive name, time with 15 significant
        // digits, e.g. "   2 run0001.sim.hdf5 run00.hdf5.zip 0.5".
        std::snprintf(line, sizeof(line), "%4d %s %s %.15lg", outputs[i].iteration, expectedEntries[i].c_str(),
                      archiveName.c_str(), time);
        EXPECT_EQ(logLines[i], line);
        EXPECT_EQ(stringListAttribute(result, "/solution", "variables"), qualified);
        EXPECT_EQ(intListAttribute(result, "/solution", "variable types"), types);
        std::vector<double> stats;
        if (post) {
            EXPECT_EQ(readDataset(*post, "/PostProcessing/Times")[i], time);
            char name[128];
            // Statistics of output i live in a dataset named time followed by i in six digits.
            std::snprintf(name, sizeof(name), "/PostProcessing/VariableStatistics/time%06d", static_cast<int>(i));
            stats = readDataset(*post, name);
            EXPECT_EQ(stats.size(), components);
        }
        for (std::size_t k = 0; k < e.variables.size(); k++) {
            const auto& v = e.variables[k];
            std::string path = "/solution/" + v.name;
            SCOPED_TRACE(path);
            std::vector<double> values = readDataset(result, path);
            // A membrane variable holds one value per element, a volume variable one per cell.
            ASSERT_EQ(static_cast<long>(values.size()), v.membrane ? elements : cells);
            EXPECT_EQ(stringAttribute(result, path, "domain"), v.structure);
            EXPECT_EQ(intAttribute(result, path, "variable type"), v.membrane ? 2 : 1);
            double mean = doubleAttribute(result, path, "mean");
            double size = sizeOf(v.structure);
            auto [low, high] = extremes(values);
            EXPECT_TRUE(std::isfinite(low) && std::isfinite(high) && low <= high) << low << " " << high;
            if (v.membrane) {
                // Every element of the membrane holds a value; the total is the area-weighted sum.
                EXPECT_EQ(std::count(values.begin(), values.end(), UNSET), 0);
                double total = 0;
                for (std::size_t r = 0; r < values.size(); r++) {
                    total += area[r] * values[r];
                }
                // The 1e-300 keeps the tolerance above zero when the total is 0.
                EXPECT_NEAR(mean * size, total, 1e-9 * std::fabs(total) + 1e-300);
            }
            if (!stats.empty()) {
                std::size_t at = statsAt[k];
                // Statistics layout per variable: mean, total, min, max, then L2 error and max
                // error when exact values are known.
                EXPECT_EQ(stats[at], mean);
                // A volume total is mean times size times 602 molecules; a membrane total is mean
                // times area.
                EXPECT_NEAR(stats[at + 1], mean * size * (v.membrane ? 1 : MOLECULES_FACTOR),
                            1e-12 * std::fabs(stats[at + 1]));
                EXPECT_EQ(stats[at + 2], low);
                EXPECT_EQ(stats[at + 3], high);
                if (!std::isnan(v.exact)) {
                    EXPECT_EQ(stats[at + 4], doubleAttribute(result, path, "relative L2 error"));
                    EXPECT_EQ(stats[at + 5], doubleAttribute(result, path, "max error"));
                }
            }
            if (!std::isnan(v.exact) && !v.membrane) {
                // The error arrays hold exact - value and |error / exact| wherever the variable has a value.
                std::vector<double> errors = readDataset(result, path + "__error");
                std::vector<double> relative = readDataset(result, path + "__relative_error");
                ASSERT_EQ(errors.size(), values.size());
                ASSERT_EQ(relative.size(), values.size());
                double largest = 0;
                double squares = 0;
                double exactSquares = 0;
                for (std::size_t c = 0; c < values.size(); c++) {
                    if (values[c] == UNSET) {
                        continue;
                    }
                    double error = v.exact - values[c];
                    ASSERT_EQ(errors[c], error) << c;
                    ASSERT_EQ(relative[c], std::fabs(error / v.exact)) << c;
                    largest = std::max(largest, std::fabs(error));
                    squares += error * error;
                    exactSquares += v.exact * v.exact;
                }
                EXPECT_EQ(stringAttribute(result, path + "__error", "domain"), v.structure);
                EXPECT_EQ(intAttribute(result, path + "__relative_error", "variable type"), 1);
                if (!e.membranes && numLevels == 1) {
                    // Whole cells of one level: every cell weighs the same.
                    EXPECT_EQ(doubleAttribute(result, path, "max error"), largest);
                    EXPECT_NEAR(doubleAttribute(result, path, "relative L2 error"), std::sqrt(squares / exactSquares),
                                1e-12);
                }
            }
            // With a value in every cell, counted must equal the cell count.
            if (!v.membrane && !e.membranes && numLevels == 1) {
                // No membrane, one level: every cell of the volume is whole, and the mean is the cell average.
                double sum = 0;
                long counted = 0;
                for (double u : values) {
                    if (u != UNSET) {
                        sum += u;
                        counted++;
                    }
                }
                EXPECT_EQ(counted, cells);
                EXPECT_NEAR(mean, sum / counted, 1e-12 * std::fabs(mean));
            }
            // With membranes, each volume variable gets an extrapolated array with one value per
            // membrane element, typed as a membrane variable.
            if (!v.membrane && e.membranes) {
                std::string extrapolated = "/extrapolated_volumes/__" + v.name + "_extrapolated__";
                EXPECT_EQ(datasetSize(result, extrapolated), elements);
                EXPECT_EQ(intAttribute(result, extrapolated, "variable type"), 2);
            }
        }
        // /extrapolated_volumes exists exactly when the run has membranes.
        EXPECT_EQ(hasObject(result, "/extrapolated_volumes"), e.membranes);
        for (const std::string& feature : e.features) {
            // Each feature's IF values are stored per cell, with no domain attribute.
            std::string path = "/solution/zzz_IF_" + feature;
            EXPECT_EQ(datasetSize(result, path), cells);
            EXPECT_FALSE(hasAttribute(result, path, "domain"));
        }
    }
}
