#pragma once
/// Chemical Langevin integration of the fast reactions: the Brownian path
/// tree of the current coarse step, the pair list of the Milstein double
/// integrals, the SDE steps (Milstein and Euler-Maruyama) and the step
/// acceptance test of the adaptive integrator.
///
/// The tree stores Wiener increments for a coarse interval of unit length:
/// row r splits it into 2^(r-1) branches, each a block of nfast increments in
/// column order; a row-r increment has variance 1/2^(r-1), and blocks 2i-1
/// and 2i of row r add up to block i of row r-1 (Brownian bridge).

#include <vector>

#include "globalvariables.h"
#include "ratelaws.h"

namespace veltrane {

/// Module state of the tree (rows numbered from 1; row r's increments from 0).
extern std::vector<std::vector<double>> brownian_paths;
extern int pathsize;
extern int max_tree_row;
extern int tree_row;
extern int branch;
/// Pair list of the Milstein double integrals: rows of
/// (j1, j2, coeff of target in j2, coeff of shared species in j1, target, shared).
extern table1<int> ito2dindex;
extern flags ito2dindexmask;
extern std::vector<double> ito2dsumterms;
extern double sqrtrop;

/// 2^k as a 32-bit signed integer (0 when k lies outside 0..31).
int pow2(int k);

void sde_init(int nreactions, int nspecies, bool first);
void sde_final(bool first);
void sde_brownianpath_generate(const flags& fast, int oldrow, int newrow, bool newpath);
void sde_adaptive_time_stepping(bool accepted, int& row, int& br);
void sde_callonclassifyfast(int nreactions, const std::vector<int>& fastindex, const std::vector<int>& beforefastindex,
                            const flags& fasttemp, const flags& fast);
void sde_brownianpath_deallocatetree();
void sde_brownianpath_deallocaterows(int r);
bool intersect(int k, const std::vector<int>& list);

/// The shared parts of the build-specific routines above: the Euler-Maruyama
/// build leaves out everything the Milstein correction needs.
void sde_init_common(bool first, bool milstein);
void sde_final_common(bool first, bool milstein);
void sde_callonclassifyfast_common(int nreactions, const std::vector<int>& fastindex,
                                   const std::vector<int>& beforefastindex, const flags& fasttemp,
                                   const flags& fast, bool buildPairs);

/// Milstein correction of every fast species over the step (into ito2dsumterms).
void sde_milstein_2dterms(const flags& fast, const flags& fastspecies, const std::vector<int>& fastindex,
                          const std::vector<double>& a, const matrix& der_a, double dt, const std::vector<double>& dW);
/// rxnem(j) = dt a(j) + sqrt(a(j)) dW(fastindex(j)) for every fast reaction.
void sde_driftdiffusion(const flags& fast, const std::vector<int>& fastindex, const std::vector<double>& a, double dt,
                        const std::vector<double>& dW, std::vector<double>& rxnem);
void sde_explicit_milstein(const flags& fast, const flags& fastspecies, int nspecies, const std::vector<double>& rxnem,
                           std::vector<double>& dX);
void sde_explicit_eulermaruyama(const flags& fast, int nreactions, const std::vector<double>& rxnem,
                                std::vector<double>& dX);
/// Drift and diffusion error test of a trial step; sets accepted.
void sde_check_criteria(const flags& fast, const flags& fastspecies, const std::vector<double>& X, double dt,
                        const std::vector<double>& dW, const std::vector<double>& a, const matrix& der_a, double vdim,
                        double tolerance, bool& accepted);

}  // namespace veltrane
