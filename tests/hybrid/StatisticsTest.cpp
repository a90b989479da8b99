// Distributions produced by hybridsde_adaptive against exact theory and
// against an exact stochastic simulation written here.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>

#include "HybridTestSupport.h"

using namespace hybridtest;

namespace {
const std::string PROGRAM = VELTRANE_ADAPTIVE;
/// Standard errors allowed between a sample moment and its exact value.
constexpr double Z = 4.0;

StateData simulate(const Model& md, const std::string& name, const std::string& seed,
                   std::vector<std::string> numbers = {})
{
    const std::string path = temppath(name);
    ncgen(cdl(md), path);
    numbers.insert(numbers.begin(), path);
    numbers.insert(numbers.end(), {"-R", seed});
    const RunResult r = run(PROGRAM, numbers);
    EXPECT_EQ(r.status, 0) << r.out;
    return readstate(path);
}

std::vector<double> column(const StateData& st, size_t tp, size_t s)
{
    std::vector<double> v;
    for (size_t k = 0; k < st.shape[0]; ++k) {
        v.push_back(st.at(k, tp, s));
    }
    return v;
}

/// Mean within z standard errors of the exact mean; variance within z
/// standard errors of the sample variance, using the exact fourth moment mu4.
void expectmoments(const std::vector<double>& x, double mean, double var, double mu4, const char* what)
{
    double m, v;
    meanvar(x, m, v);
    const double nn = static_cast<double>(x.size());
    EXPECT_NEAR(m, mean, Z * std::sqrt(var / nn)) << what << ": mean";
    EXPECT_NEAR(v, var, Z * std::sqrt((mu4 - var * var * (nn - 3.0) / (nn - 1.0)) / nn)) << what << ": variance";
}

/// Fourth central moment of a binomial law.
double binomialmu4(double nt, double p)
{
    const double q = 1.0 - p;
    return nt * p * q * (1.0 + 3.0 * (nt - 2.0) * p * q);
}

/// Exact direct-method simulation of a network of first-order and zero-order
/// reactions (propensity c * X[dep] or c when dep < 0), written for this test.
struct SsaReaction {
    double c;
    int dep;
    std::vector<std::pair<int, int>> change;
};

std::vector<std::vector<double>> ssa(const std::vector<SsaReaction>& rs, std::vector<double> x0, double tEnd,
                                     int trials, unsigned seed)
{
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<std::vector<double>> finals;
    std::vector<double> a(rs.size());
    for (int k = 0; k < trials; ++k) {
        std::vector<double> x = x0;
        double t = 0.0;
        for (;;) {
            double a0 = 0.0;
            for (size_t j = 0; j < rs.size(); ++j) {
                a[j] = rs[j].dep < 0 ? rs[j].c : rs[j].c * x[rs[j].dep];
                a0 += a[j];
            }
            if (a0 <= 0.0) {
                break;
            }
            t += -std::log(1.0 - uni(gen)) / a0;
            if (t > tEnd) {
                break;
            }
            double pick = uni(gen) * a0;
            size_t j = 0;
            while (j + 1 < rs.size() && pick >= a[j]) {
                pick -= a[j];
                ++j;
            }
            for (const auto& ch : rs[j].change) {
                x[ch.first] += ch.second;
            }
        }
        finals.push_back(x);
    }
    return finals;
}
}  // namespace

TEST(Statistics, SlowBirthDeathReachesThePoissonLaw)
{
    // G -> G + X at 10/s, X -> 0 at 1/s per molecule; from X = 0 the count
    // at time t is Poisson with mean 10 (1 - exp(-t)).
    Model md;
    md.trials = 1500;
    md.tend = 12.0;
    md.savetime = 3.0;
    md.initial = {1, 0};
    md.reactions = {rx(2, {10.0}, {1}, {{2, 1}}), rx(2, {1.0}, {2}, {{2, -1}})};
    const StateData st = simulate(md, "birthdeath.nc", "2024");
    for (size_t tp : {1, 4}) {
        const double lam = 10.0 * (1.0 - std::exp(-3.0 * static_cast<double>(tp)));
        expectmoments(column(st, tp, 1), lam, lam, lam * (1.0 + 3.0 * lam), "Poisson");
    }
}

TEST(Statistics, FastIsomerisationHasTheBinomialLaw)
{
    // A <-> B at rate 1 each way, every molecule independent: from (600, 400)
    // A(t) is a sum of two binomial counts. The error estimates of the
    // integrator do not see the drift error of first-order reactions, so the
    // coarse step is limited to 0.01 s (SDE_dt) to keep that bias small.
    Model md;
    md.trials = 600;
    md.tend = 1.0;
    md.savetime = 0.5;
    md.initial = {600, 400};
    md.reactions = {rx(2, {1.0}, {1}, {{1, -1}, {2, 1}}), rx(2, {1.0}, {2}, {{2, -1}, {1, 1}})};
    const StateData st = simulate(md, "isomerisation.nc", "31337", {"100", "10", "0.01", "0.0001", "0.01"});
    const double e = std::exp(-2.0 * 1.0);
    const double stay = 0.5 + 0.5 * e;  // an A molecule is an A at t
    const double come = 0.5 - 0.5 * e;  // a B molecule is an A at t
    const double mean = 600 * stay + 400 * come;
    const double var = 600 * stay * (1 - stay) + 400 * come * (1 - come);
    const double mu4 = binomialmu4(600, stay) + binomialmu4(400, come) +
                       6.0 * 600 * stay * (1 - stay) * 400 * come * (1 - come);
    expectmoments(column(st, 2, 0), mean, var, mu4, "A at t = 1");
    // The fast reactions conserve A + B up to rounding of the continuous counts.
    for (size_t k = 0; k < st.shape[0]; ++k) {
        EXPECT_NEAR(st.at(k, 2, 0) + st.at(k, 2, 1), 1000.0, 1e-6);
    }
}

TEST(Statistics, MixedSlowAndFastNetworkAgreesWithExactSimulation)
{
    // Slow: G -> G + A at 5/s, B -> 0 at 0.01/s per molecule (about 5/s);
    // fast: A <-> B at 1/s per molecule.
    Model md;
    md.trials = 500;
    md.tend = 4.0;
    md.savetime = 2.0;
    md.initial = {1, 500, 500};
    md.reactions = {rx(2, {5.0}, {1}, {{2, 1}}), rx(2, {1.0}, {2}, {{2, -1}, {3, 1}}),
                    rx(2, {1.0}, {3}, {{3, -1}, {2, 1}}), rx(2, {0.01}, {3}, {{3, -1}})};
    const StateData st = simulate(md, "mixed.nc", "4242");
    const std::vector<SsaReaction> net = {
        {5.0, 0, {{1, 1}}}, {1.0, 1, {{1, -1}, {2, 1}}}, {1.0, 2, {{2, -1}, {1, 1}}}, {0.01, 2, {{2, -1}}}};
    const auto exact = ssa(net, {1, 500, 500}, 4.0, 4000, 99u);
    for (int s : {1, 2}) {
        std::vector<double> ref, hyb = column(st, 2, static_cast<size_t>(s));
        for (const auto& x : exact) {
            ref.push_back(x[static_cast<size_t>(s)]);
        }
        double mh, vh, mr, vr;
        meanvar(hyb, mh, vh);
        meanvar(ref, mr, vr);
        const double nh = static_cast<double>(hyb.size()), nr = static_cast<double>(ref.size());
        EXPECT_NEAR(mh, mr, Z * std::sqrt(vr / nh + vr / nr)) << "species " << s;
        EXPECT_NEAR(vh, vr, Z * vr * std::sqrt(2.0 / nh + 2.0 / nr)) << "species " << s;
        // Total molecules changed by the slow reactions only: A + B - 1000.
    }
    // Slow firings happened inside SDE steps and still count whole molecules.
    double totalmean = 0.0;
    for (size_t k = 0; k < st.shape[0]; ++k) {
        totalmean += st.at(k, 2, 1) + st.at(k, 2, 2);
    }
    totalmean /= static_cast<double>(st.shape[0]);
    // d<A+B>/dt = 5 - 0.01 <B>, <B> stays near 500: the mean total stays near 1000.
    EXPECT_NEAR(totalmean, 1000.0, 4.0);
}

TEST(Statistics, DelayedReactionFiresAfterItsGammaDelay)
{
    // X -> Y delayed: each of the 100 initial X molecules turns into Y after a
    // Gamma(shape 3, scale 1/c1 = 1) delay, so Y(t) ~ Binomial(100, F(t)).
    Model md;
    md.trials = 400;
    md.tend = 3.0;
    md.savetime = 0.5;
    md.initial = {100, 0};
    Reaction d = rx(5, {1.0, 3.0}, {1}, {{1, -1}, {2, 1}});
    md.reactions = {d};
    const StateData st = simulate(md, "delayed.nc", "777");
    for (size_t tp : {1, 2, 6}) {
        const double t = 0.5 * static_cast<double>(tp);
        const double F = 1.0 - std::exp(-t) * (1.0 + t + 0.5 * t * t);
        expectmoments(column(st, tp, 1), 100 * F, 100 * F * (1 - F), binomialmu4(100, F), "delayed Y");
        for (size_t k = 0; k < st.shape[0]; ++k) {
            EXPECT_EQ(st.at(k, tp, 0) + st.at(k, tp, 1), 100.0);
        }
    }
}

TEST(Statistics, CellDivisionHalvesTheSplittingSpecies)
{
    // Divisions every 2.5 s exactly (spread 0): split species X and Y halve
    // (odd counts lose the extra molecule), Z keeps its count.
    Model md;
    md.trials = 3;
    md.tend = 9.0;
    md.savetime = 1.0;
    md.growthMinutes = 2.5 / 60.0;
    md.initial = {1000, 7, 7};
    md.split = {1, 1, 0};
    md.reactions = {rx(1, {0.0}, {}, {{3, 1}})};
    const StateData st = simulate(md, "division.nc", "5");
    const double X[] = {1000, 1000, 1000, 500, 500, -1, 250, 250, 125, 125};
    const double Y[] = {7, 7, 7, 3, 3, -1, 1, 1, 0, 0};
    for (size_t k = 0; k < 3; ++k) {
        for (size_t tp = 0; tp <= 9; ++tp) {
            if (tp == 5) {
                continue;  // a division falls on this output time
            }
            EXPECT_EQ(st.at(k, tp, 0), X[tp]) << "t = " << tp;
            EXPECT_EQ(st.at(k, tp, 1), Y[tp]) << "t = " << tp;
            EXPECT_EQ(st.at(k, tp, 2), 7.0);
        }
    }
}

TEST(Statistics, PerturbationsChangeCountsAndRatesAtTheirTimes)
{
    // Species 2 is set to 42 at t = 2.5; the production G -> G + X starts at
    // rate 0 and is switched to 20/s at t = 5, so X(10) is Poisson(100).
    Model md;
    md.trials = 300;
    md.tend = 10.0;
    md.savetime = 1.0;
    md.initial = {1, 5, 0};
    md.reactions = {rx(2, {0.0}, {1}, {{3, 1}})};
    md.perturbations = {Perturbation{1, 2, 0, 2.5, 42.0}, Perturbation{0, 1, 1, 5.0, 20.0}};
    const StateData st = simulate(md, "perturb.nc", "13");
    for (size_t k = 0; k < st.shape[0]; ++k) {
        EXPECT_EQ(st.at(k, 2, 1), 5.0);
        EXPECT_EQ(st.at(k, 3, 1), 42.0);
        EXPECT_EQ(st.at(k, 10, 1), 42.0);
        EXPECT_EQ(st.at(k, 5, 2), 0.0);
    }
    expectmoments(column(st, 10, 2), 100.0, 100.0, 100.0 * (1.0 + 300.0), "X after the rate change");
}

TEST(Statistics, ReactionWithoutSpeciesFiresAtItsRate)
{
    // A zero-order reaction that reads and changes no species fires as a
    // Poisson process: law 1 with c1 V N = 5/s, over 10 s.
    Model md;
    md.trials = 200;
    md.tend = 10.0;
    md.savetime = 5.0;
    md.volume = 1e-15;
    md.initial = {3};
    md.reactions = {rx(1, {5.0 / (1e-15 * 6.022000131241475e23)}, {}, {})};
    const std::string path = makefile(md, "tick.nc");
    const RunResult r = run(PROGRAM, {path, "-R", "9"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::regex re(R"(^ Average Number of Slow Reactions per Trial = +(\S+) *$)");
    std::smatch mm;
    double perTrial = -1.0;
    for (const std::string& l : r.lines()) {
        if (std::regex_match(l, mm, re)) {
            perTrial = std::stod(mm[1]);
        }
    }
    EXPECT_NEAR(perTrial, 50.0, Z * std::sqrt(50.0 / md.trials));
    EXPECT_EQ(readstate(path).at(0, 2, 0), 3.0);
}

class EveryProgram : public ::testing::TestWithParam<Program> {};

TEST_P(EveryProgram, CellDivisionInsideAnSdeStepHalvesTheFastSpecies)
{
    // A <-> B stays fast; a division every 2.5 s halves both (each count cut
    // to a whole number), so A + B goes from 1000 to 499 or 500 and the fast
    // reactions keep that total.
    Model md = isomerisation(3, 4.0, 1.0, 600, 400);
    md.growthMinutes = 2.5 / 60.0;
    md.split = {1, 1};
    const std::string path = makefile(md, "division_sde.nc");
    const RunResult r = run(GetParam(), {path, "100", "10", "0.01", "0.05", "-R", "21"});
    ASSERT_EQ(r.status, 0) << r.out;
    const StateData st = readstate(path);
    for (size_t k = 0; k < 3; ++k) {
        for (size_t tp : {1, 2}) {
            EXPECT_NEAR(st.at(k, tp, 0) + st.at(k, tp, 1), 1000.0, 1e-6);
        }
        const double after = st.at(k, 3, 0) + st.at(k, 3, 1);
        EXPECT_TRUE(std::fabs(after - 500.0) < 1e-6 || std::fabs(after - 499.0) < 1e-6) << after;
        EXPECT_NEAR(st.at(k, 4, 0) + st.at(k, 4, 1), after, 1e-6);
        EXPECT_GT(st.at(k, 3, 0), 150.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Statistics, EveryProgram,
                         ::testing::Values(Program{VELTRANE_ADAPTIVE}, Program{VELTRANE_MILSTEIN},
                                           Program{VELTRANE_EULER}),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             const std::string& p = info.param.path;
                             return p.substr(p.find_last_of('_') + 1);
                         });
