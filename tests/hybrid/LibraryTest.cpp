// Veltrane's generator, deviates, rate laws, model reader, queues and
// Brownian tree, called in-process.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "GeneratorCount.h"
#include "HybridTestSupport.h"
#include "dataio.h"
#include "globalvariables.h"
#include "priorityqueue.h"
#include "randomgen.h"
#include "ratelaws.h"
#include "sdeintegration.h"

using namespace veltrane;
using hybridtest::polardraws;

namespace {
/// Relative tolerance of values computed in another order than the reference.
constexpr double REL = 1e-12;

// Packs two unsigned seed words into the generator's int32 state vector; the cast keeps the bit
// pattern, so words above 2147483647 arrive as negative values and go through the generator's own
// reduction.
std::vector<int32_t> seedof(uint32_t w1, uint32_t w2)
{
    return {static_cast<int32_t>(w1), static_cast<int32_t>(w2)};
}

// Reads the generator's current two-component state through random_seed_get, so tests can compare
// streams by state instead of by drawn values.
std::vector<int32_t> state()
{
    std::vector<int32_t> s;
    random_seed_get(s);
    return s;
}

/// The generator state after k uniform draws from seed s.
std::vector<int32_t> stateafter(const std::vector<int32_t>& s, int k)
{
    // Overwrites the global generator state with s, so callers must capture any state they still
    // need before calling.
    random_seed_put(s);
    for (int i = 0; i < k; ++i) {
        random_uniform();
    }
    return state();
}
}  // namespace

// ------------------------------------------------------------------ generator

struct UniformCase {
    // Raw seed words handed to random_seed_put.
    uint32_t w1, w2;
    // The first four uniforms expected from that seed, in draw order.
    double values[4];
};

// gtest calls this to label a failing parameter, so the message names the seed instead of dumping
// the struct's bytes.
void PrintTo(const UniformCase& c, std::ostream* os) { *os << "seed " << c.w1 << " " << c.w2; }

class LEcuyerGenerator : public ::testing::TestWithParam<UniformCase> {};

// Reference values from an independent big-integer evaluation of the two
// congruences z = (40014 s1 mod 2147483563) - (40692 s2 mod 2147483399).
TEST_P(LEcuyerGenerator, ReproducesTheCombinedGeneratorExactly)
{
    const UniformCase& c = GetParam();
    random_seed_put(seedof(c.w1, c.w2));
    for (double expected : c.values) {
        // Exact equality is intended because the references are exact, so a difference in the last
        // bit fails; each call advances the state, so the four values must be drawn in this order.
        EXPECT_EQ(random_uniform(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    RandomNumbers, LEcuyerGenerator,
    ::testing::Values(
        UniformCase{1, 1, {0.9999996838159714, 0.9745196331451482, 0.647483914641724, 0.3330855943785394}},
        UniformCase{12345, 12345, {0.9961024563148173, 0.44415005005558594, 0.18800862970796076, 0.9408465502653051}},
        UniformCase{0, 0, {3.920868194323862e-07, 0.025480442757642607, 0.3525161612610669, 0.6669144815242515}}),
    [](const ::testing::TestParamInfo<UniformCase>& info) {
        // Test names may hold only letters, digits and underscores and must be unique; the two
        // seed words give that for these three cases.
        return "Seed" + std::to_string(info.param.w1) + "_" + std::to_string(info.param.w2);
    });

TEST(RandomNumbers, SeedWordsAreReducedIntoTheComponentsRanges)
{
    // Each row gives raw seed words and the component states random_seed_put must store: a zero
    // word becomes the top of its range (modulus minus one), a word equal to the modulus becomes
    // 1, and in-range words pass unchanged, so no stored component is zero in these cases.
    const struct {
        uint32_t w1, w2;
        int32_t s1, s2;
    } cases[] = {
        {0, 0, 2147483562, 2147483398},
        {2147483563u, 2147483399u, 1, 1},
        {4294967295u, 4294967295u, 171, 499},
        {2147483562u, 2147483398u, 2147483562, 2147483398},
        {12345, 678, 12345, 678},
    };
    for (const auto& c : cases) {
        random_seed_put(seedof(c.w1, c.w2));
        EXPECT_EQ(state(), (std::vector<int32_t>{c.s1, c.s2})) << c.w1 << " " << c.w2;
    }
    // get then put restores the stream exactly.
    random_seed_put(seedof(99, 7));
    // One draw first moves the stream off the seed, so the restore is checked on a mid-stream
    // state rather than one equal to the seed.
    random_uniform();
    const std::vector<int32_t> saved = state();
    const double next = random_uniform();
    random_seed_put(saved);
    EXPECT_EQ(random_uniform(), next);
}

TEST(RandomNumbers, NormalDeviatesDrawWholeBatches)
{
    // One seed for every row, so polardraws can replay each case from the same start.
    const std::vector<int32_t> s = seedof(4, 5);
    const struct {
        int selected;
        int total;
        int uniforms;
    } cases[] = {{1, 1, 4}, {5, 5, 0}, {0, 3, 4}, {3, 6, 0}, {40, 40, 0}};  // 0: as many rounds as needed
    for (const auto& c : cases) {
        // Entries start at 9.0 so an unselected entry left untouched fails the zero check below;
        // normal_rand must write 0 into every unselected slot from 1 to total.
        std::vector<double> x(static_cast<size_t>(c.total) + 1, 9.0);
        flags mask(static_cast<size_t>(c.total) + 1, 0);
        for (int i = c.total - c.selected + 1; i <= c.total; ++i) {
            mask[static_cast<size_t>(i)] = 1;  // the last entries are selected
        }
        random_seed_put(s);
        normal_rand(x, mask);
        const std::vector<int32_t> after = state();
        // polardraws replays the same seed and counts the uniforms the polar method uses for this
        // many deviates; the generator must then sit exactly that many draws past s.
        const int draws = polardraws(s, c.selected);
        if (c.uniforms > 0) {
            EXPECT_EQ(draws, c.uniforms);
        }
        EXPECT_EQ(after, stateafter(s, draws)) << c.selected << " of " << c.total;
        for (int i = 1; i <= c.total; ++i) {
            if (!mask[i]) {
                EXPECT_EQ(x[i], 0.0);
            }
        }
    }
}

TEST(RandomNumbers, NormalDeviatesHaveMeanZeroAndVarianceOne)
{
    random_seed_put(seedof(2718, 28));
    const int batch = 1000, rounds = 200;
    std::vector<double> x(batch + 1);
    flags mask(batch + 1, 1);
    // Slot 0 lies outside the 1-based range and stays unselected.
    mask[0] = 0;
    double s1 = 0, s2 = 0, s4 = 0;
    for (int r = 0; r < rounds; ++r) {
        normal_rand(x, mask);
        for (int i = 1; i <= batch; ++i) {
            s1 += x[i];
            s2 += x[i] * x[i];
            s4 += x[i] * x[i] * x[i] * x[i];
        }
    }
    const double nn = static_cast<double>(batch) * rounds;
    // Each bound is four standard errors: Var x = 1, Var x^2 = 3 - 1 = 2 and Var x^4 = 105 - 9 =
    // 96 from the normal moments E x^4 = 3 and E x^8 = 105; with nn = 200000 the mean bound is
    // about 0.0089.
    EXPECT_NEAR(s1 / nn, 0.0, 4.0 / std::sqrt(nn));
    EXPECT_NEAR(s2 / nn, 1.0, 4.0 * std::sqrt(2.0 / nn));
    EXPECT_NEAR(s4 / nn, 3.0, 4.0 * std::sqrt(96.0 / nn));
}

class GammaDeviates : public ::testing::TestWithParam<int> {};

TEST_P(GammaDeviates, HaveMeanShapeTimesScaleAndVarianceShapeTimesScaleSquared)
{
    const int shape = GetParam();
    const double scale = 0.5;
    // The shape is folded into the seed so each instance draws its own stream.
    random_seed_put(seedof(31, static_cast<uint32_t>(shape)));
    const int draws = 100000;
    double s1 = 0, s2 = 0;
    for (int i = 0; i < draws; ++i) {
        // gammarand returns a float; every draw must be non-negative, and ASSERT stops the loop at
        // the first one that is not.
        const float g = gammarand(shape, scale);
        ASSERT_GE(g, 0.0f);
        s1 += g;
        // The cast widens before squaring, so the sum of squares is formed in double.
        s2 += static_cast<double>(g) * g;
    }
    const double mean = s1 / draws;
    const double var = s2 / draws - mean * mean;
    const double k = shape, th = scale;
    // For shape 2 and scale 0.5 the mean is 1 and the bound is 4 sqrt(2 x 0.25 / 100000), about
    // 0.0089.
    EXPECT_NEAR(mean, k * th, 4.0 * std::sqrt(k * th * th / draws));
    // Variance of the sample variance: mu4 - sigma^4, mu4 = 3k(k+2) th^4.
    EXPECT_NEAR(var, k * th * th, 4.0 * std::sqrt((3.0 * k * (k + 2.0) - k * k) * std::pow(th, 4) / draws));
}

INSTANTIATE_TEST_SUITE_P(RandomNumbers, GammaDeviates, ::testing::Values(1, 2, 3, 7, 20),
                         [](const ::testing::TestParamInfo<int>& info) { return "Shape" + std::to_string(info.param); });

// ------------------------------------------------------------------ rate laws

namespace {
// Builds a record for rate law id with the six fixed constants in slots 1 to 6 and the dependency
// species in dep_list from slot 1, dlist_len counting them.
rxnrecord law(int id, std::initializer_list<int> deps)
{
    rxnrecord r;
    r.rate_law = id;
    const double c[] = {2.0, 1.5, 4.0, 3.0, 0.5, 0.25};
    for (int i = 0; i < 6; ++i) {
        r.rate_constants[i + 1] = c[i];
    }
    int k = 0;
    for (int d : deps) {
        r.dep_list[++k] = d;
    }
    r.dlist_len = k;
    return r;
}

// Species counts from slot 1; every count is nonzero because the finite differences below take a
// step relative to it.
const std::vector<double> X0 = {0.0, 30.0, 7.0, 12.0, 5.0, 9.0};
constexpr double V = 1.3;
}  // namespace

struct LawCase {
    int id;
    double propensity;  // at X0 with constants 2, 1.5, 4, 3, 0.5, 0.25
};

void PrintTo(const LawCase& c, std::ostream* os) { *os << "rate law " << c.id; }

class RateLaw : public ::testing::TestWithParam<LawCase> {};

TEST_P(RateLaw, GivesItsPropensityAndDerivatives)
{
    const LawCase& c = GetParam();
    // These globals persist across tests, so each test that evaluates rate laws sets them first.
    n = 5;
    m = 1;
    // Slot 0 stays a default record; reaction 1 is the one under test.
    rxndata.assign(2, rxnrecord{});
    rxndata[1] = law(c.id, {1, 2, 3, 4, 5});
    std::vector<double> a(2, -1.0);
    // Mask selecting reaction 1 only.
    const flags all{0, 1};
    fun_calca(all, X0, a, V);
    EXPECT_NEAR(a[1], c.propensity, REL * std::fabs(c.propensity));

    matrix der(1, 5);
    // -7 marks entries derivatives_propensities leaves alone; for those the propensity must not
    // depend on that species, which the finite-difference check near zero confirms.
    der.fill(-7.0);
    derivatives_propensities(all, X0, der, V);
    // Central differences of the propensity itself are the reference.
    for (int s = 1; s <= 5; ++s) {
        // Step relative to the count: species 1 at 30 gets h = 0.003.
        const double h = 1e-4 * X0[s];
        std::vector<double> up = X0, down = X0;
        up[s] += h;
        down[s] -= h;
        std::vector<double> au(2), ad(2);
        fun_calca(all, up, au, V);
        fun_calca(all, down, ad, V);
        const double fd = (au[1] - ad[1]) / (2.0 * h);
        if (der(1, s) == -7.0) {
            EXPECT_NEAR(fd, 0.0, 1e-9 * std::fabs(c.propensity)) << "law " << c.id << " species " << s;
        } else {
            // The bound mixes the difference itself with the propensity divided by the count, so a
            // derivative near zero is still judged on the scale of the law.
            EXPECT_NEAR(der(1, s), fd, 1e-6 * (std::fabs(fd) + std::fabs(c.propensity) / X0[s]))
                << "law " << c.id << " species " << s;
        }
    }
}

// Propensities at X0 with V = 1.3; for example law 2 gives 2 x 30 = 60 and law 3 gives 2 x 30 x 7
// / 1.3 = 323.08.
INSTANTIATE_TEST_SUITE_P(RateLaws, RateLaw,
                         ::testing::Values(LawCase{1, 2.0}, LawCase{2, 60.0}, LawCase{3, 323.07692307692304},
                                           LawCase{4, 669.2307692307692}, LawCase{5, 60.0},
                                           LawCase{6, 13.333333333333334}, LawCase{7, 21.0989010989011},
                                           LawCase{8, 8.311688311688311}, LawCase{9, 4.198250728862973},
                                           LawCase{10, 10.909090909090908}, LawCase{11, 1363476873.0388763},
                                           LawCase{12, 3048826973.8637776}, LawCase{13, 5280723222.218533},
                                           LawCase{14, 8120.0}, LawCase{15, 6090.0}, LawCase{16, 5040.0}),
                         [](const ::testing::TestParamInfo<LawCase>& info) {
                             return "law" + std::to_string(info.param.id);
                         });

TEST(RateLaws, EdgeCasesOfTheTable)
{
    n = 5;
    m = 1;
    rxndata.assign(2, rxnrecord{});
    const flags all{0, 1};
    std::vector<double> a(2);
    matrix der(1, 5);
    // Law 14's derivative uses one third in single precision.
    rxndata[1] = law(14, {1});
    derivatives_propensities(all, X0, der, V);
    // EXPECT_EQ rather than a tolerance: with c1 = 2 and X = 30 only the single-precision third
    // reproduces this exact double.
    EXPECT_EQ(der(1, 1), 2.0 * (0.5 * 900.0 - 30.0 + 0.3333333432674408));
    // Law 3 with one species twice: c1 X^2 / v; the entry written last is c1 X / v.
    rxndata[1] = law(3, {2, 2});
    fun_calca(all, X0, a, V);
    // The propensity is about 75, so REL * 100 is an absolute bound slightly looser than REL
    // relative to it.
    EXPECT_NEAR(a[1], 2.0 * 49.0 / V, REL * 100);
    derivatives_propensities(all, X0, der, V);
    EXPECT_NEAR(der(1, 2), 2.0 * 7.0 / V, REL * 100);
    // Counts at which the combinatorial laws vanish.
    const struct {
        int id;
        double x;
    } zeros[] = {{4, 0}, {4, 1}, {14, 0}, {14, 1}, {14, 2}, {15, 0}, {15, 1}};
    for (const auto& z : zeros) {
        rxndata[1] = law(z.id, {1, 2});
        std::vector<double> x = X0;
        x[1] = z.x;
        fun_calca(all, x, a, V);
        EXPECT_EQ(a[1], 0.0) << "law " << z.id << " at " << z.x;
    }
    // Laws 14 to 16 ignore the cell volume; an id outside 1..16 keeps a and der_a.
    rxndata[1] = law(16, {1, 2, 3});
    fun_calca(all, X0, a, 1.0);
    const double a16 = a[1];
    fun_calca(all, X0, a, 2.0);
    // Exact equality: a different volume must leave law 16's result bit for bit the same.
    EXPECT_EQ(a[1], a16);
    for (int id : {0, 17}) {
        rxndata[1] = law(id, {1});
        // Sentinels 123 and 5 show that an id outside the table writes neither a nor der.
        a[1] = 123.0;
        der.fill(5.0);
        fun_calca(all, X0, a, V);
        derivatives_propensities(all, X0, der, V);
        EXPECT_EQ(a[1], 123.0);
        EXPECT_EQ(der(1, 1), 5.0);
    }
    // An empty mask changes nothing.
    a[1] = 1.5;
    fun_calca(flags{0, 0}, X0, a, V);
    EXPECT_EQ(a[1], 1.5);
}

TEST(RateLaws, ConversionToMoleculeUnits)
{
    // V N with N = 6.022e23 in single precision.
    const double N = 6.022000131241475e23;
    // VN is vol times the single-precision N, the factor in the after column; a law-1 constant of
    // 3 becomes 3 VN, about 3.61e9.
    const double vol = 2e-15;
    const double VN = 1204400026.248295;
    const struct {
        int id;
        double before[4];
        double after[4];
    } cases[] = {
        {1, {3, 1, 1, 1}, {3 * VN, 1, 1, 1}},
        {2, {3, 1, 1, 1}, {3, 1, 1, 1}},
        {3, {3, 1, 1, 1}, {3 / vol / N, 1, 1, 1}},
        {4, {3, 1, 1, 1}, {3 * 2 / vol / N, 1, 1, 1}},
        {5, {3, 2, 1, 1}, {3, 2, 1, 1}},
        {6, {3, 2, 1, 1}, {3, 2 * VN, 1, 1}},
        {7, {3, 2, 5, 1}, {3, 2 * VN, 5 * VN, 1}},
        {8, {3, 2, 5, 1}, {3, 2 * VN, 5 * VN, 1}},
        {9, {3, 2, 5, 1}, {3, 2 * VN, 5, 1}},
        {10, {3, 2, 5, 7}, {3, 2 * VN, 5 * VN, 7 * VN}},
        {11, {3, 2, 5, 7}, {3, 2, 5, 7}},
        {16, {3, 2, 5, 7}, {3, 2, 5, 7}},
    };
    for (const auto& c : cases) {
        // Each row converts one reaction on its own, in slot 1.
        std::vector<rxnrecord> rs(2);
        rs[1].rate_law = c.id;
        for (int i = 0; i < 4; ++i) {
            rs[1].rate_constants[i + 1] = c.before[i];
        }
        table1<int> ids;
        table1<double> data;
        // The 0 means no perturbation rows, so the empty id and data tables are not read.
        convertkineticparameters(rs, vol, 0, ids, data);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(rs[1].rate_constants[i + 1], c.after[i], REL * std::fabs(c.after[i])) << "law " << c.id;
        }
    }
    // Volume 1: a law-1 constant of 1 becomes N exactly; a law-3 constant of N becomes 1.
    std::vector<rxnrecord> rs(3);
    rs[1].rate_law = 1;
    rs[1].rate_constants[1] = 1.0;
    rs[2].rate_law = 3;
    rs[2].rate_constants[1] = N;
    // Perturbations: of law 1 (times V N), of law 3 (divided), a species one (unchanged).
    table1<int> ids(3, 3);
    table1<double> data(3, 3);
    // Column 1 of ids holds 0 for the two rate rows and 1 for the species row, column 2 the target
    // index; each value is 4.0 in column 2 of data.
    const int rows[3][3] = {{0, 1, 1}, {0, 2, 1}, {1, 2, 0}};
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            ids(k + 1, c + 1) = rows[k][c];
        }
        data(k + 1, 2) = 4.0;
    }
    convertkineticparameters(rs, 1.0, 3, ids, data);
    // With volume 1, VN equals the single-precision N, so 1 becomes N exactly and equality holds.
    EXPECT_EQ(rs[1].rate_constants[1], 6.022000131241475e23);
    EXPECT_EQ(rs[2].rate_constants[1], 1.0);
    EXPECT_EQ(data(1, 2), 4.0 * N);
    EXPECT_EQ(data(2, 2), 4.0 / N);
    EXPECT_EQ(data(3, 2), 4.0);
}

TEST(ModelReader, LoadsListsLinksAndConvertsUnits)
{
    // A: 0 -> X (law 1), B: X -> 0 (law 2), D: X -> Y delayed (law 5, c2 3.7),
    // E: X + Y -> Z (law 3); a rate perturbation of A and of E.
    hybridtest::Model md;
    md.trials = 1;
    md.tend = 1.0;
    md.savetime = 0.5;
    md.volume = 2e-15;
    // Growth times are given in minutes; the reader must hold them in seconds, 30 to 1800 and 2 to
    // 120.
    md.growthMinutes = 30.0;
    md.growthSdMinutes = 2.0;
    md.initial = {3, 4, 5};
    md.split = {1, 2, 0};
    md.save = {1, 0, 2};
    // Each Reaction lists law, constants, dependency species and (species, change) pairs; D's
    // second constant 3.7 is read back as optional_data 3, cut to an integer.
    hybridtest::Reaction A{1, {6.0}, {}, {{1, 1}}, 0};
    hybridtest::Reaction B{2, {0.5}, {1}, {{1, -1}}, 0};
    hybridtest::Reaction D{5, {1.0, 3.7}, {1}, {{1, -1}, {2, 1}}, 0};
    hybridtest::Reaction E{3, {8.0}, {1, 2}, {{1, -1}, {2, -1}, {3, 1}}, 0};
    md.reactions = {A, B, D, E};
    md.perturbations = {hybridtest::Perturbation{0, 1, 1, 0.5, 2.0}, hybridtest::Perturbation{0, 4, 1, 0.5, 2.0}};
    const std::string path = hybridtest::temppath("reader.nc");
    hybridtest::ncgen(hybridtest::cdl(md), path);
    // Globals read by the input routines, so they are set before inputmodeldatainit.
    filename = path;
    overwritesolution = 0;
    inputmodeldatainit();
    inputmodeldata(1);

    const double VN = 1204400026.248295;
    ASSERT_EQ(m, 4);
    ASSERT_EQ(n, 3);
    EXPECT_NEAR(rxndata[1].rate_constants[1], 6.0 * VN, REL * 6.0 * VN);
    EXPECT_EQ(rxndata[2].rate_constants[1], 0.5);
    // The converted constant is about 6.6e-9, so the absolute bound 1e-20 is a tight relative one.
    EXPECT_NEAR(rxndata[4].rate_constants[1], 8.0 / 2e-15 / 6.022000131241475e23, 1e-20);
    EXPECT_EQ(rxndata[3].optional_data, 3);
    EXPECT_NEAR(perturbationdata(1, 2), 2.0 * VN, REL * 2.0 * VN);
    EXPECT_NEAR(perturbationdata(2, 2), 2.0 / 2e-15 / 6.022000131241475e23, 1e-20);
    EXPECT_EQ(cellgrowthtime, 1800.0);
    EXPECT_EQ(cellgrowthtimesd, 120.0);
    // xo gets a leading 0 so species are indexed from 1.
    EXPECT_EQ(xo, (std::vector<int>{0, 3, 4, 5}));
    // Type 1 takes a positive split value as set; SaveSpeciesData any positive value.
    EXPECT_EQ(splitondivision, (flags{0, 1, 1, 0}));
    EXPECT_EQ(savespeciesdata, (flags{0, 1, 0, 1}));
    // Delay links: A produces X (schedule), B, E consume X (cancel), D none.
    EXPECT_EQ(rxndata[1].num_delay_links, 1);
    // A's single link points at reaction 3, the delayed D, with coefficient 1; B's link carries
    // -1.
    EXPECT_EQ(rxndata[1].delay_rxn[1], 3);
    EXPECT_EQ(rxndata[1].delay_coeff[1], 1);
    EXPECT_EQ(rxndata[2].num_delay_links, 1);
    EXPECT_EQ(rxndata[2].delay_coeff[1], -1);
    EXPECT_EQ(rxndata[3].num_delay_links, 0);
    EXPECT_EQ(rxndata[4].num_delay_links, 1);
    // Dependency graph: reactions sharing a species; all share X here.
    for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(dgraph[j], (std::vector<int>{1, 2, 3, 4})) << "row " << j;
    }
    // A second read converts the file's perturbation values again, not twice.
    inputmodeldata(1);
    EXPECT_NEAR(perturbationdata(1, 2), 2.0 * VN, REL * 2.0 * VN);

    // Writing the model back gives the file's units again, in a file whose
    // model part was blank.
    hybridtest::Model blank = md;
    for (auto& r : blank.reactions) {
        r.constants.assign(6, 0.0);
        r.law = 0;
    }
    blank.initial = {0, 0, 0};
    blank.growthMinutes = 0.0;
    const std::string copy = hybridtest::temppath("written.nc");
    hybridtest::ncgen(hybridtest::cdl(blank), copy);
    filename = copy;
    writemodeldata(1, 1);
    const std::vector<double> constants = hybridtest::readdoubles(copy, "Reaction_Rate_Constants");
    const double original[4][2] = {{6.0, 0.0}, {0.5, 0.0}, {1.0, 3.7}, {8.0, 0.0}};
    // Four reactions by six constants, row by row, so reaction j, constant c sits at j * 6 + c;
    // only the first two columns hold nonzero constants.
    ASSERT_EQ(constants.size(), 24u);
    for (int j = 0; j < 4; ++j) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(constants[static_cast<size_t>(j * 6 + c)], original[j][c], REL * 10) << j << " " << c;
        }
    }
    EXPECT_EQ(hybridtest::readdoubles(copy, "CellGrowthTime"), std::vector<double>{30.0});
    EXPECT_EQ(hybridtest::readdoubles(copy, "SpeciesIC"), (std::vector<double>{3, 4, 5}));
    // The split value 2 comes back as 1, the flag the reader stored.
    EXPECT_EQ(hybridtest::readdoubles(copy, "SpeciesSplitOnDivision"), (std::vector<double>{1, 1, 0}));
    EXPECT_EQ(hybridtest::readdoubles(copy, "Reaction_Rate_Laws"), (std::vector<double>{1, 2, 5, 3}));
}

// --------------------------------------------------------------------- queues

// The dependency graph against the rule itself, pair by pair: reaction k is
// in row j when their species lists meet; a reaction without species is in
// its own row only.
TEST(ModelReader, DependencyGraphHoldsEveryPairOfReactionsSharingASpecies)
{
    // Fixed seed so a failing round replays; each round builds up to 40 reactions over up to 12
    // species.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        const int nr = 1 + static_cast<int>(rng() % 40);
        const int ns = 1 + static_cast<int>(rng() % 12);
        std::vector<rxnrecord> rxns(static_cast<size_t>(nr) + 1);
        std::vector<std::vector<int>> species(static_cast<size_t>(nr) + 1);
        for (int j = 1; j <= nr; ++j) {
            rxnrecord& r = rxns[static_cast<size_t>(j)];
            r.dlist_len = static_cast<int>(rng() % 3);
            // rng() % 4 minus 3 gives -3 to 0 on about one reaction in five; with a non-positive
            // length the loop below adds no stoichiometric species, so makedgraph must treat it as
            // an empty list.
            r.stoich_list_len = static_cast<int>(rng() % 4) - (rng() % 5 == 0 ? 3 : 0);  // some negative
            for (int i = 1; i <= r.dlist_len; ++i) {
                r.dep_list[i] = 1 + static_cast<int>(rng() % static_cast<unsigned>(ns));
                species[static_cast<size_t>(j)].push_back(r.dep_list[i]);
            }
            for (int i = 1; i <= r.stoich_list_len; ++i) {
                r.stoich_species[i] = 1 + static_cast<int>(rng() % static_cast<unsigned>(ns));
                species[static_cast<size_t>(j)].push_back(r.stoich_species[i]);
            }
        }
        std::vector<std::vector<int>> graph;
        makedgraph(graph, rxns);
        ASSERT_EQ(graph.size(), rxns.size());
        for (int j = 1; j <= nr; ++j) {
            std::vector<int> expected;
            for (int k = 1; k <= nr; ++k) {
                // A reaction with species meets itself, so row j contains j; rows list k in
                // ascending order.
                if (intersect(species[static_cast<size_t>(j)], species[static_cast<size_t>(k)])) {
                    expected.push_back(k);
                }
            }
            // With no species intersect finds nothing, so the expectation becomes j alone.
            if (species[static_cast<size_t>(j)].empty()) {
                expected = {j};
            }
            EXPECT_EQ(graph[static_cast<size_t>(j)], expected) << "round " << round << ", row " << j;
        }
    }
}

TEST(EventQueues, ReactionHeapKeepsEqualKeysInPlace)
{
    // Each block starts from queue_reset(true) so earlier contents cannot affect it; the 0.0 in
    // slot 0 does not count as a reaction, and reactions 1 to 4 take the times after it.
    queue_reset(true);
    queue_init({0.0, 5.0, 5.0, 5.0, 5.0});
    EXPECT_EQ(queue_minrxnipq(), 1);
    queue_update(1, 5.0);  // equal to its children: stays at the root
    EXPECT_EQ(queue_minrxnipq(), 1);
    // Lowering reaction 3's time to 1.0 sifts it to the root.
    queue_update(3, 1.0);
    EXPECT_EQ(queue_minrxnipq(), 3);
    EXPECT_EQ(queue_mintimeipq(), 1.0);
    queue_reset(true);
    queue_init({0.0, 4.0, 3.0, 2.0, 1.0});
    EXPECT_EQ(queue_minrxnipq(), 4);
    queue_reset(true);
    // With only slot 0 both queues report NEVER and the event queue reports reaction 0.
    queue_init({0.0});
    EXPECT_EQ(queue_mintimeipq(), NEVER);
    EXPECT_EQ(queue_minrxnsq(), 0);
    EXPECT_EQ(queue_mintimesq(), NEVER);
}

TEST(EventQueues, CancellingPicksOneOfTheMatchingEventsByTheDeviate)
{
    // Three pending firings of reaction 7 at times 1, 3 and 2 in node order;
    // the k-th match in node order goes, k = floor(3 u) + 1.
    const struct {
        uint32_t w1, w2;
        double removed;
    } cases[] = {{1, 1, 2.0}, {0, 0, 1.0}, {12345, 12345, 2.0}};
    for (const auto& c : cases) {
        queue_reset(true);
        queue_init({0.0});
        queue_add(7, 1.0);
        queue_add(7, 2.0);
        queue_add(7, 3.0);
        random_seed_put(seedof(c.w1, c.w2));
        queue_cancelevent(7);
        // The count reads 3 after three adds and one cancel, and the next test reads 2 after one
        // add, so here it stays one above the pending firings.
        EXPECT_EQ(queue_numevents(), 3);
        std::vector<double> left;
        // Popping the root with queue_delete(1) until reaction 7 no longer heads the queue yields
        // the remaining times in ascending order.
        while (queue_minrxnsq() == 7) {
            left.push_back(queue_mintimesq());
            queue_delete(1);
        }
        std::vector<double> expected{1.0, 2.0, 3.0};
        expected.erase(std::find(expected.begin(), expected.end(), c.removed));
        EXPECT_EQ(left, expected) << c.w1;
    }
}

TEST(EventQueues, CancellingANonExistingEventReportsAndDrawsNothing)
{
    queue_reset(true);
    queue_init({0.0});
    queue_add(3, 1.0);
    random_seed_put(seedof(8, 9));
    ::testing::internal::CaptureStdout();
    // No matching event: the message goes to standard output, no uniform is drawn and the event
    // count stays as it was.
    queue_cancelevent(4);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " Error! Attempt to delete a non-existing event. You'll need to debug this!\n");
    EXPECT_EQ(state(), seedof(8, 9));
    EXPECT_EQ(queue_numevents(), 2);
}

TEST(EventQueues, SnapshotUndoesLaterChanges)
{
    queue_reset(true);
    queue_init({0.0, 2.0, 1.0});
    queue_add(5, 0.5);
    queue_savesnapshot();
    queue_delete(1);
    queue_add(6, 0.1);
    queue_update(1, 0.01);
    // Undoes the delete, the add of reaction 6 and the update of reaction 1 made after the
    // snapshot.
    queue_loadsnapshot();
    EXPECT_EQ(queue_minrxnsq(), 5);
    EXPECT_EQ(queue_mintimesq(), 0.5);
    EXPECT_EQ(queue_numevents(), 2);
    // Reaction 2 at time 1.0 heads the reaction heap again because the update of reaction 1 to
    // 0.01 was undone.
    EXPECT_EQ(queue_minrxnipq(), 2);
    // A tie between the event heap and an added event at the same time keeps the old root.
    queue_add(8, 0.5);
    EXPECT_EQ(queue_minrxnsq(), 5);
}

// -------------------------------------------------------------- Brownian tree

TEST(BrownianTree, RefinedRowsAddUpToTheirParents)
{
    m = 3;
    n = 2;
    rxndata.assign(4, rxnrecord{});
    // Reactions 1 and 3 are fast, so each tree node holds two increments, index c in 0..1.
    const flags fastset{0, 1, 0, 1};
    random_seed_put(seedof(17, 19));
    sde_brownianpath_deallocatetree();
    // Builds rows 1 to 4 on a freshly freed tree; row r holds 2^(r-1) intervals stored flat, two
    // values each.
    sde_brownianpath_generate(fastset, 0, 4, true);
    ASSERT_EQ(max_tree_row, 4);
    for (int r = 2; r <= 4; ++r) {
        const int parents = 1 << (r - 2);
        for (int i = 1; i <= parents; ++i) {
            for (int c = 0; c < 2; ++c) {
                // Children 2i-1 and 2i of interval i sit at offsets (2i-2)*2 and (2i-1)*2 plus c;
                // for row 3, i = 2 adds entries 4+c and 6+c and compares with row 2 entry 2+c.
                const double sum = brownian_paths[r][(2 * i - 2) * 2 + c] + brownian_paths[r][(2 * i - 1) * 2 + c];
                EXPECT_NEAR(sum, brownian_paths[r - 1][(i - 1) * 2 + c], 1e-14);
            }
        }
    }
    // Refining to a row already drawn for this interval draws nothing.
    const std::vector<int32_t> before = state();
    // Row 3 already exists from the first call, so the generator state must not move.
    sde_brownianpath_generate(fastset, 2, 3, false);
    EXPECT_EQ(state(), before);
    // Without fast reactions nothing happens.
    sde_brownianpath_generate(flags{0, 0, 0, 0}, 0, 6, true);
    EXPECT_EQ(max_tree_row, 4);
    EXPECT_EQ(state(), before);
}

TEST(BrownianTree, StepsThroughTheTreeAfterRejectionsAndAcceptances)
{
    // Two rejections move (1,1) to (2,1) then (3,1); acceptances then give branch 2, then row 2
    // branch 2, then row 1 branch 2, so finishing a second half climbs to the following interval
    // one row up.
    int row = 1, br = 1;
    sde_adaptive_time_stepping(false, row, br);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(br, 1);
    sde_adaptive_time_stepping(false, row, br);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(br, 1);
    sde_adaptive_time_stepping(true, row, br);
    EXPECT_EQ(br, 2);
    sde_adaptive_time_stepping(true, row, br);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(br, 2);
    sde_adaptive_time_stepping(true, row, br);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(br, 2);
}

TEST(SdeSteps, MilsteinCorrectionOfOneDecayIsQuarterRateTimesDoubleIntegral)
{
    // X -> 0 at k X: dX = -kX dt - sqrt(kX) dW; Milstein adds
    // 1/2 b b' (dW^2 - dt) with b = -sqrt(kX), that is k/4 (dW^2 - dt).
    const double k = 0.7, x = 400.0, dt = 0.01, dw = 0.05;
    m = 1;
    n = 1;
    rxndata.assign(2, rxnrecord{});
    rxndata[1].rate_law = 2;
    rxndata[1].rate_constants[1] = k;
    rxndata[1].dlist_len = 1;
    rxndata[1].dep_list[1] = 1;
    rxndata[1].stoich_list_len = 1;
    rxndata[1].stoich_species[1] = 1;
    rxndata[1].stoich_coeff[1] = -1;
    sde_init(1, 1, true);
    EXPECT_NEAR(sqrtrop, 0.0694348, 1e-7);
    const flags fastset{0, 1}, fastsp{0, 1}, none{0, 0};
    const std::vector<int> idx{0, 1};
    // Marks reaction 1 fast before the step functions run with the same mask.
    sde_callonclassifyfast(1, idx, std::vector<int>{0, 0}, none, fastset);
    std::vector<double> a{0.0, k * x};
    matrix der(1, 1);
    // d(kX)/dX = k for the single reaction and species.
    der(1, 1) = k;
    const std::vector<double> dW{0.0, dw};
    sde_milstein_2dterms(fastset, fastsp, idx, a, der, dt, dW);
    std::vector<double> rxnem(2), dX(2);
    sde_driftdiffusion(fastset, idx, a, dt, dW, rxnem);
    sde_explicit_milstein(fastset, fastsp, 1, rxnem, dX);
    // With these numbers the drift is -2.8, the diffusion term -sqrt(280) x 0.05, about -0.8367,
    // and the correction 0.175 x (0.0025 - 0.01) = -0.0013125, about -3.638 in all.
    const double expected = -k * x * dt - std::sqrt(k * x) * dw + 0.25 * k * (dw * dw - dt);
    EXPECT_NEAR(dX[1], expected, 1e-12);
    // Euler-Maruyama reuses rxnem and drops the correction term, so its result differs from
    // Milstein's by exactly that term.
    sde_explicit_eulermaruyama(fastset, 1, rxnem, dX);
    EXPECT_NEAR(dX[1], -k * x * dt - std::sqrt(k * x) * dw, 1e-12);
    sde_final(true);
}
