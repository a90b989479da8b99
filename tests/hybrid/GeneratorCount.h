#pragma once
// An independent count of the uniform draws that Veltrane's batched polar
// method takes, from the generator's own stream.

#include <cstdint>
#include <vector>

#include "randomgen.h"

namespace hybridtest {

/// Uniform draws that the batched polar method takes for n deviates from
/// seed s: rounds of nb pairs (first floor(n / 1.5), then the number still
/// missing, at least 2), each pair accepted when 0 < V1^2 + V2^2 < 1.
inline int polardraws(const std::vector<int32_t>& s, int nwanted)
{
    veltrane::random_seed_put(s);
    int have = 0, draws = 0;
    bool first = true;
    do {
        int nb = first ? static_cast<int>(static_cast<float>(nwanted) / 1.5f) : nwanted - have;
        nb = nb < 2 ? 2 : nb;
        first = false;
        std::vector<double> u(2 * static_cast<size_t>(nb));
        for (double& v : u) {
            v = veltrane::random_uniform();
        }
        draws += 2 * nb;
        for (int i = 0; i < nb; ++i) {
            const double v1 = 2 * u[i] - 1, v2 = 2 * u[nb + i] - 1;
            const double q = v1 * v1 + v2 * v2;
            have += (q > 0 && q < 1) ? 2 : 0;
        }
    } while (have < nwanted);
    return draws;
}

}  // namespace hybridtest
