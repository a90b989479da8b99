#pragma once
/// Random numbers of the Veltrane simulator: one L'Ecuyer (1988) combined
/// multiplicative congruential generator per process, and the normal and
/// gamma deviates built on it. Every random draw of the simulator comes from
/// here, so the order of draws fixes a run for a given seed.

#include <cstdint>
#include <vector>

#include "globalvariables.h"

namespace veltrane {

/// Bits in the generator's seed; seed arrays hold this / 32 words.
constexpr int random_seed_size = 64;

/// One uniform deviate in (0, 1); advances the generator by one step.
double random_uniform();
/// Sets the generator from a two-word seed (words outside the components'
/// ranges are reduced; a zero word selects the component's start value).
void random_seed_put(const std::vector<int32_t>& seed);
/// Copies the generator state into a two-word seed.
void random_seed_get(std::vector<int32_t>& seed);
/// Seeds the generator from the calendar time and the process clock.
void random_seed_clock();

/// x(i) = a standard normal deviate where mask(i) is set, 0 elsewhere;
/// batched Marsaglia polar method. Arrays are numbered from 1.
void normal_rand(std::vector<double>& x, const flags& mask);
/// Gamma deviate of integer shape and the given scale (Best's XG method),
/// rounded to single precision.
float gammarand(int shape, double scale);

}  // namespace veltrane
