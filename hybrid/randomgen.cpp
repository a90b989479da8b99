/*
 * Keeps one combined generator in two file-scope states, s1 and s2, which sit at the top of their
 * ranges until a seed function sets them. random_uniform advances both components and combines
 * them. The seed functions read or overwrite the same two states. normal_rand and gammarand draw
 * only through random_uniform, so which values each call receives depends on the order of calls.
 */
#include "randomgen.h"

#include <cmath>
#include <ctime>

namespace veltrane {

namespace {
// Component 1: multiplier, modulus and Schrage's quotient and remainder.
constexpr int32_t A1 = 40014, M1 = 2147483563, Q1 = 53668, R1 = 12211;
// Component 2.
constexpr int32_t A2 = 40692, M2 = 2147483399, Q2 = 52774, R2 = 3791;
// Modulus of the combination and the output scale.
constexpr int32_t MCOMB = 2147483562;
constexpr double SCALE = 4.65661305739176e-10;

int32_t s1 = M1 - 1;
int32_t s2 = M2 - 1;

// Maps a 32-bit word onto 1..top by repeated subtraction, with zero going to top. With top M1 - 1
// = 2147483562, the word 4294967295 becomes 2147483733 and then 171, so the loop runs at most
// twice.
int32_t reduce(uint32_t word, uint32_t top)
{
    if (word == 0) {
        return static_cast<int32_t>(top);
    }
    while (word > top) {
        word -= top;
    }
    return static_cast<int32_t>(word);
}
}  // namespace

double random_uniform()
{
    // Schrage's method gives A1 * s1 mod M1 without 32-bit overflow: A1 * (s1 mod Q1) - k * R1
    // differs from it by at most one M1, which the sign test adds back.
    int32_t k = s1 / Q1;
    s1 = A1 * (s1 - k * Q1) - k * R1;
    if (s1 < 0) {
        s1 += M1;
    }
    k = s2 / Q2;
    s2 = A2 * (s2 - k * Q2) - k * R2;
    if (s2 < 0) {
        s2 += M2;
    }
    int32_t z = s1 - s2;
    // With s1 in 1..M1-1 and s2 in 1..M2-1, the wrapped z lies in 1..MCOMB, so the result is never
    // 0.
    if (z <= 0) {
        z += MCOMB;
    }
    return static_cast<double>(z) * SCALE;
}

void random_seed_put(const std::vector<int32_t>& seed)
{
    // A missing word counts as zero, which reduce turns into the component's top value.
    const uint32_t w1 = seed.size() > 0 ? static_cast<uint32_t>(seed[0]) : 0u;
    const uint32_t w2 = seed.size() > 1 ? static_cast<uint32_t>(seed[1]) : 0u;
    s1 = reduce(w1, static_cast<uint32_t>(M1 - 1));
    s2 = reduce(w2, static_cast<uint32_t>(M2 - 1));
}

void random_seed_get(std::vector<int32_t>& seed)
{
    seed.resize(random_seed_size / 32);
    seed[0] = s1;
    seed[1] = s2;
}

void random_seed_clock()
{
    const uint32_t t = static_cast<uint32_t>(static_cast<int64_t>(std::time(nullptr)) + static_cast<int64_t>(std::clock()));
    // Shifts right copy the sign bit.
    const uint32_t w1 = (t << 16) | static_cast<uint32_t>(static_cast<int32_t>(t) >> 16);
    // The second word is mixed from the first in the same way, with shifts of 4 and 28.
    const uint32_t w2 = (w1 << 4) | static_cast<uint32_t>(static_cast<int32_t>(w1) >> 28);
    s1 = reduce(w1, static_cast<uint32_t>(M1 - 1));
    s2 = reduce(w2, static_cast<uint32_t>(M2 - 1));
}

void normal_rand(std::vector<double>& x, const flags& mask)
{
    const size_t len = x.size() < mask.size() ? x.size() : mask.size();
    int nwanted = 0;
    for (size_t i = 1; i < len; ++i) {
        if (mask[i]) {
            ++nwanted;
        }
    }
    // Work arrays kept between calls: the SDE steps call this thousands of
    // times per trial.
    static std::vector<double> result, u1, u2, acc1, acc2;
    result.assign(static_cast<size_t>(nwanted) + 1, 0.0);
    int k = 0;
    bool firstRound = true;
    // Each batch draws nb pairs, and each accepted pair yields two deviates. With nwanted 7, the
    // first batch has 4 pairs. If 3 are accepted, k becomes 6 and the next batch asks for 1 pair,
    // which is raised to 2.
    do {
        int nb;
        if (firstRound) {
            nb = static_cast<int>(std::floor(static_cast<float>(nwanted) / 1.5f));
        } else {
            nb = nwanted - k;
        }
        if (nb < 2) {
            nb = 2;
        }
        firstRound = false;
        u1.resize(static_cast<size_t>(nb));
        u2.resize(static_cast<size_t>(nb));
        for (int i = 0; i < nb; ++i) {
            u1[i] = random_uniform();
        }
        for (int i = 0; i < nb; ++i) {
            u2[i] = random_uniform();
        }
        acc1.clear();
        acc2.clear();
        for (int i = 0; i < nb; ++i) {
            const double v1 = 2.0 * u1[i] - 1.0;
            const double v2 = 2.0 * u2[i] - 1.0;
            const double s = v1 * v1 + v2 * v2;
            // Pairs outside the unit disk or at its centre are dropped. A batch with none accepted
            // leaves k unchanged and repeats.
            if (s > 0.0 && s < 1.0) {
                const double f = std::sqrt(-2.0 * std::log(s) / s);
                acc1.push_back(v1 * f);
                acc2.push_back(v2 * f);
            }
        }
        int place = k + 1;
        for (size_t i = 0; i < acc1.size() && place <= nwanted; ++i) {
            result[place++] = acc1[i];
        }
        for (size_t i = 0; i < acc2.size() && place <= nwanted; ++i) {
            result[place++] = acc2[i];
        }
        const int a = static_cast<int>(acc1.size());
        k = (k + 2 * a < nwanted) ? k + 2 * a : nwanted;
    } while (k < nwanted);

    // Deviates go to the masked entries in index order, and x[0] is left as is.
    int j = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (i < len && mask[i]) {
            x[i] = result[++j];
        } else {
            x[i] = 0.0;
        }
    }
}

float gammarand(int shape, double scale)
{
    if (shape == 1) {
        // The rejection test below cannot accept for shape 1 (b = 0); a
        // shape-1 gamma deviate is exponential.
        return static_cast<float>(-scale * std::log(random_uniform()));
    }
    // For shape 2, b is 1 and c is 6. Then u = 0.5 gives y 0 and xx 1, and w = 0.25 makes z = v *
    // v, so the first test accepts.
    const double b = static_cast<double>(shape) - 1.0;
    const double c = 3.0 * static_cast<double>(shape);
    for (;;) {
        const double u = random_uniform();
        const double v = random_uniform();
        const double w = u * (1.0 - u);
        const double y = (u - 0.5) * std::sqrt(c / w);
        const double xx = b + y;
        if (!(xx >= 0.0)) {
            continue;
        }
        const double z = 64.0 * v * v * w * w * w;
        if (1.0 - 2.0 * y * y / xx >= z) {
            return static_cast<float>(scale * xx);
        }
        if (2.0 * (b * std::log(xx / b) - y) >= std::log(z)) {
            return static_cast<float>(scale * xx);
        }
    }
}

}  // namespace veltrane
