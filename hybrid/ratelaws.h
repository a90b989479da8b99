#pragma once
/// Rate laws of the Veltrane simulator: propensities of the sixteen laws,
/// their partial derivatives, and the conversion of rate constants from the
/// file's concentration units to molecule units.

#include <vector>

#include "globalvariables.h"

namespace veltrane {

/// Avogadro's number as the simulator holds it (6.022e23 in single precision).
constexpr double AVOGADRO = static_cast<double>(6.022e23f);

/// Rate-law ids with a meaning of their own.
constexpr int RATELAW_DELAYED = 5;
constexpr int RATELAW_MAX = 16;

/// Dense m x n matrix of doubles numbered from 1 (reaction, species).
using matrix = table1<double>;

/// a(j) = propensity of every masked reaction j at state X (numbered from 1).
void fun_calca(const flags& mask, const std::vector<double>& X, std::vector<double>& a, double vdim);
/// Writes the partial derivatives of every masked reaction into der_a.
void derivatives_propensities(const flags& mask, const std::vector<double>& X, matrix& der_a, double vdim);
/// Converts the model's rate constants and the rate-constant perturbations
/// to molecule units for a volume V.
void convertkineticparameters(std::vector<rxnrecord>& rxns, double volume, int nperturbations,
                              const table1<int>& pids, table1<double>& pdata);

/// Propensity of one reaction (any law outside 1..16 gives `unchanged`).
double propensity(const rxnrecord& r, const std::vector<double>& X, double vdim, double unchanged);
/// Derivatives of one reaction in dependency-list order; returns how many
/// were written (0 for law 1 and for ids outside 1..16).
int propensity_derivatives(const rxnrecord& r, const std::vector<double>& X, double vdim, double out[MAXDEPLIST + 1]);

}  // namespace veltrane
