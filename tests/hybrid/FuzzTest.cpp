// The netCDF model reader under a few hundred mutations of the bundled
// example model: a header or data value changed through the library, bytes
// flipped, or the file cut short. Whatever the mutation, a program must end
// with a clear stop or a normal result within the time limit, never with a
// signal or a sanitizer report, and a refused file must stay as it was.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <random>
#include <regex>

#include "BadInputSupport.h"
#include "HybridTestSupport.h"

using namespace hybridtest;

namespace {

constexpr unsigned SEED = 20240517u;
constexpr int MUTATIONS = 200;
constexpr int AT_ONCE = 4;              // runs in parallel
constexpr int RUN_SECONDS = 10;         // a run taking longer counts as a hang
constexpr double BUDGET_SECONDS = 35.0; // no new batch starts after this

/// The example model, shortened to 2 trials of 4 seconds so that a run is quick.
std::string examplefile()
{
    std::string text = readtext(VELTRANE_EXAMPLE_CDL);
    text = std::regex_replace(text, std::regex("NumTrials = 20 ;"), "NumTrials = 2 ;");
    text = std::regex_replace(text, std::regex("TEnd = 20 ;"), "TEnd = 4 ;");
    const std::string path = temppath("fuzz_example.nc");
    ncgen(text, path);
    return path;
}

/// One value of a variable changed through the library; returns what was done.
std::string mutatevalue(const std::string& path, std::mt19937& rng)
{
    int ncid, nvars;
    if (nc_open(path.c_str(), NC_WRITE, &ncid) != NC_NOERR) {
        return "open failed";
    }
    nc_inq_nvars(ncid, &nvars);
    const int v = static_cast<int>(rng() % static_cast<unsigned>(nvars));
    char name[NC_MAX_NAME + 1];
    nc_type type;
    int nd, dims[NC_MAX_VAR_DIMS], natts;
    nc_inq_var(ncid, v, name, &type, &nd, dims, &natts);
    size_t index[NC_MAX_VAR_DIMS] = {};
    for (int k = 0; k < nd; ++k) {
        size_t len = 1;
        nc_inq_dimlen(ncid, dims[k], &len);
        index[k] = len > 0 ? rng() % len : 0;
    }
    std::string what = std::string("variable ") + name;
    if (type == NC_DOUBLE) {
        const double values[] = {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(), 1e300, -1e300, 1e-300, 1e-320, 5e6, 0.5};
        const double value = values[rng() % (sizeof values / sizeof values[0])];
        nc_put_var1_double(ncid, v, index, &value);
        what += " = " + std::to_string(value);
    } else {
        const int values[] = {0, -1, 1, 2, 5, 7, 25, 26, 1000000, std::numeric_limits<int>::min(),
                              std::numeric_limits<int>::max()};
        const int value = values[rng() % (sizeof values / sizeof values[0])];
        nc_put_var1_int(ncid, v, index, &value);
        what += " = " + std::to_string(value);
    }
    nc_close(ncid);
    return what;
}

std::string mutatebytes(const std::string& path, std::mt19937& rng)
{
    std::string bytes = fileText(path);
    std::string what;
    if (rng() % 4 == 0) {
        const size_t keep = rng() % bytes.size();
        bytes.resize(keep);
        what = "cut to " + std::to_string(keep) + " bytes";
    } else {
        // Mostly in the header, where the counts and offsets are.
        const int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f) {
            const size_t span = rng() % 2 == 0 ? std::min<size_t>(bytes.size(), 1100) : bytes.size();
            const size_t at = rng() % span;
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (rng() % 8)));
            what += "flip at " + std::to_string(at) + " ";
        }
    }
    writebytes(path, bytes);
    return what;
}

struct Outcome {
    std::string what;
    std::string program;
    std::string before;
    std::string after;
    RunResult result;
};

}  // namespace

TEST(Fuzz, MutatedModelsEndCleanlyAndRefusedFilesStayAsTheyWere)
{
    const std::string example = examplefile();
    const std::string original = fileText(example);
    const std::vector<Program> programs = allprograms();
    std::mt19937 rng(SEED);
    const auto start = std::chrono::steady_clock::now();
    int done = 0, refused = 0, completed = 0;
    for (int batch = 0; batch * AT_ONCE < MUTATIONS; ++batch) {
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > BUDGET_SECONDS) {
            break;
        }
        std::vector<Outcome> outcomes(AT_ONCE);
        std::vector<std::string> paths(AT_ONCE);
        for (int k = 0; k < AT_ONCE; ++k) {
            const int i = batch * AT_ONCE + k;
            paths[k] = temppath("fuzz_" + std::to_string(k) + ".nc");
            writebytes(paths[k], original);
            outcomes[k].what = i % 2 == 0 ? mutatevalue(paths[k], rng) : mutatebytes(paths[k], rng);
            outcomes[k].program = programs[static_cast<size_t>(i) % programs.size()];
            outcomes[k].before = fileText(paths[k]);
        }
        std::vector<std::future<RunResult>> runs;
        for (int k = 0; k < AT_ONCE; ++k) {
            runs.push_back(std::async(std::launch::async, [&, k] {
                return runlimited(outcomes[k].program, {paths[k], "-R", "1"}, RUN_SECONDS,
                                  "fuzz_" + std::to_string(k));
            }));
        }
        for (int k = 0; k < AT_ONCE; ++k) {
            Outcome& o = outcomes[k];
            o.result = runs[k].get();
            o.after = fileText(paths[k]);
            const RunResult& r = o.result;
            const std::string label = "mutation " + std::to_string(batch * AT_ONCE + k) + " (" + o.what + ") with " +
                                      programname(o.program);
            const bool finished = r.out.find(" Done!") != std::string::npos;
            const bool propagatorStop = r.status == 1 && r.out.find("Error in propogater") != std::string::npos;
            EXPECT_TRUE(r.status == 0 || propagatorStop) << label << ": status " << r.status << "\n"
                                                         << r.out << r.err;
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << label << "\n" << r.err;
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << label << "\n" << r.err;
            if (r.status == 0 && !finished) {
                EXPECT_EQ(o.after, o.before) << label << ": a refused file was changed\n" << r.out;
                ++refused;
            } else if (finished) {
                ++completed;
            }
            ++done;
        }
        if (HasFailure()) {
            break;
        }
    }
    std::printf("%d mutations run: %d refused, %d run to the end\n", done, refused, completed);
    EXPECT_GT(refused, 0);
    EXPECT_GT(completed, 0);
}
