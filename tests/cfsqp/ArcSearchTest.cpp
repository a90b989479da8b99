// The arc search on its own, on one variable where every trial point is known by hand.

#include <gtest/gtest.h>

#include <vector>

#include "CfsqpImpl.h"

namespace {

// Two linear inequalities, x - 5 <= 0 (entry 1) and x - 2 <= 0 (entry 2); objective -x.
void twoBounds(int, int j, double* x, double* g, void*) { *g = x[0] - (j == 1 ? 5.0 : 2.0); }
void descending(int, int, double* x, double* f, void*) { *f = -x[0]; }

TEST(ArcSearch, PreTestedLinearValuesAreThoseOfTheAcceptedPoint)
{
    // Arc x + t d + t^2 dtilde from 0 with d = 1, dtilde = 2: t = 1 gives 3, where entry 1
    // holds (-2) and entry 2 fails (1); t = 1/2 gives 1, accepted with -x = -1 below the
    // reference 0 + 0.1 t dirder. Both entries are in the pre-test list.
    glob_info = {};
    glob_info.nineq_all = 2;
    glob_info.eval_order = 1;
    glob_prnt = {};
    glob_prnt.print_period = 1;
    glob_prnt.out = stdout;
    glob_log = {};
    glob_grd.epsmac = 4.440892098500626e-16;
    bgbnd = 1e10;
    std::vector<double> work(8, 0.0);
    w = work.data();

    std::vector<double> g1(2), g2(2), gob(2);
    constraint_entry cs[3] = {};
    cs[1].grad = g1.data();
    cs[2].grad = g2.data();
    objective_entry ob[2] = {};
    ob[1].grad = gob.data();
    int index_ob[3] = {0, 1, 0}, index_cn[3] = {0, 1, 2}, search_list[2] = {0, 1};
    int lin_list[4] = {0, 1, 2, 0}, obj_flags[2] = {0, 0}, blk[2] = {0, 0};
    int npre = 2, con_pos = 0, obj_pos = 0;
    double fref = 0.0, fref_pen = 0.0, fmax = 0.0, psf = 0.0, step = 0.0, snecv = 0.0;
    double P[2] = {0, 0}, signeq[2] = {0, 1};
    double xnew[2] = {0, 0}, x[2] = {0, 0}, d[2] = {0, 1}, dtilde[2] = {0, 2}, prev[4] = {};
    nstop = 1;

    cfsqp_detail::step1(1, 1, 1, 0, 0, 0, -1.0, 0, 0, 0, 0, 2, &con_pos, &obj_pos, index_ob, index_cn,
                        search_list, &npre, lin_list, obj_flags, 1, ob, &fref, &fref_pen, &fmax, &psf, P,
                        &step, &snecv, xnew, x, d, dtilde, cs, prev, signeq, blk, descending, twoBounds,
                        nullptr);
    w = nullptr;

    ASSERT_EQ(nstop, 1);
    EXPECT_EQ(step, 0.5);
    EXPECT_EQ(xnew[1], 1.0);
    EXPECT_EQ(fmax, -1.0);
    // Values at the accepted point x = 1, not at an earlier trial point.
    EXPECT_EQ(cs[1].val, -4.0);
    EXPECT_EQ(cs[2].val, -1.0);
    EXPECT_EQ(prev[1], -4.0);
    EXPECT_EQ(prev[2], -1.0);
}

}  // namespace
