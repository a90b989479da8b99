#pragma once
/// Timed events acting on a trial from outside the reaction network: cell
/// division (id -1) and perturbations (id -1000 - k).

#include <vector>

namespace veltrane {

/// Event id of the next cell division; perturbation k has id PERTURBATION_ID0 - k.
constexpr int DIVISION_ID = -1;
constexpr int PERTURBATION_ID0 = -1000;

/// Schedules the first division and every perturbation for a trial starting at t0.
void init_specialevents(double t0);
/// Carries out the scheduled event id (at the root of the event heap) at time t.
void execute_specialevents_real(std::vector<double>& X, double t, int id);
/// The same for a state held as integers.
void execute_specialevents_int(std::vector<int>& X, double t, int id);

}  // namespace veltrane
