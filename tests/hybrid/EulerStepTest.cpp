// The fixed-step Euler-Maruyama propagator in-process: its random draws per
// step and the derivatives it never computes.
#include <gtest/gtest.h>

#include "GeneratorCount.h"
#include "HybridTestSupport.h"
#include "dataio.h"
#include "globalvariables.h"
#include "propagators_veltrane.h"
#include "randomgen.h"

using namespace veltrane;

TEST(EulerMaruyamaSteps, DrawExactlyOneNormalDeviatePerFastReactionAndStep)
{
    // A <-> B, both fast; one output interval of 1 s in steps of 0.25 s.
    hybridtest::Model md;
    md.trials = 1;
    md.tend = 1.0;
    md.savetime = 1.0;
    md.initial = {600, 400};
    md.reactions = {hybridtest::Reaction{2, {1.0}, {1}, {{1, -1}, {2, 1}}, 0},
                    hybridtest::Reaction{2, {1.0}, {2}, {{2, -1}, {1, 1}}, 0}};
    const std::string path = hybridtest::temppath("euler.nc");
    hybridtest::ncgen(hybridtest::cdl(md), path);
    filename = path;
    overwritesolution = 0;
    inputmodeldatainit();
    inputmodeldata(1);
    init_hytamsel(m, n, 10.0, 100.0, true);
    random_seed_put({5, 6});
    init_hytamsel(m, n, 10.0, 100.0, false);
    std::vector<int32_t> start;
    random_seed_get(start);

    // The first SDE iteration draws row 1 for the new fast set; every step
    // then draws the next row: five rows of nfast = 2 deviates in all.
    std::vector<int32_t> expected = start;
    for (int row = 0; row < 5; ++row) {
        hybridtest::polardraws(expected, 2);
        random_seed_get(expected);
    }
    random_seed_put(start);

    std::vector<double> x{0.0, 600.0, 400.0}, xnew(3);
    double t = 0.0;
    int err = -1;
    std::vector<int32_t> seed = randseed;
    hybrid_tamsel(xnew, x, t, 1.0, 0.25, 0.0, 0.01, 10.0, 100.0, seed, err);
    EXPECT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(t, 1.0);
    EXPECT_EQ(itercounter, 4);
    std::vector<int32_t> after;
    random_seed_get(after);
    EXPECT_EQ(after, expected);
    EXPECT_NEAR(xnew[1] + xnew[2], 1000.0, 1e-9);
    for (int j = 1; j <= m; ++j) {
        for (int s = 1; s <= n; ++s) {
            EXPECT_EQ(der_a(j, s), 0.0);
        }
    }
    final_hytamsel(false);
    final_hytamsel(true);
}
