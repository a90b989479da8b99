#pragma once
/// Hybrid propagator of Veltrane: the propagator state, the fast/slow
/// partition, slow-reaction firing inside an SDE step, trial set-up and
/// teardown, and the propagator loop shared by every build.
///
/// Each program supplies its own SDE iteration (adaptive Milstein, fixed-step
/// Milstein or fixed-step Euler-Maruyama) and its own `hybrid_tamsel`, which
/// hands that iteration to `hybrid_tamsel_loop`.

#include <cstdint>
#include <vector>

#include "globalvariables.h"
#include "ratelaws.h"

namespace veltrane {

// Propagator state (all arrays numbered from 1).
extern std::vector<double> a;
extern matrix der_a;
extern std::vector<double> tau;
extern std::vector<double> rxnresidual;
extern std::vector<double> logrands;
extern std::vector<double> randnums;
extern flags fast;
extern flags fasttemp;
extern flags alltrue;
extern std::vector<int> fastindex;
extern std::vector<int> beforefastindex;
extern flags fastspecies;
extern std::vector<double> rxnem;
extern std::vector<double> rxnepsilon;
extern std::vector<int> reactioncount;
extern int itercounter;
extern int multicounter;
extern double initial_dt;
extern double vdim;
extern std::vector<int32_t> randseed_old;

/// Working data of one propagator call, shared with the build's SDE iteration.
struct TamselCall {
    std::vector<double> X;  ///< working state
    double tend = 0.0;      ///< end of the output interval
    double span = 0.0;      ///< tend minus the entry time
    double savedDt = 0.0;   ///< coarse step saved on entry
    double saveTime = 0.0;
    double sdeTolerance = 0.0;
    double msrTolerance = 0.0;
    flags touched;          ///< reactions whose propensity this iteration recomputed
    flags fired;            ///< slow reactions fired in the latest SDE step
    bool eventFlag = false;
    int eventId = 0;
    double offset = 0.0;
    bool restart = false;
};

/// One SDE iteration of the program being built (adaptive, fixed-step
/// Milstein or fixed-step Euler-Maruyama): advances c.X and t by one step;
/// returns a non-zero error flag to stop the run.
int sde_iteration(TamselCall& c, double& t);

/// Advances one trial over one output interval: jump iterations while no
/// reaction is fast, the build's SDE iteration otherwise; reclassifies the
/// touched reactions after every iteration.
#ifdef VELTRANE_FUZZ_ITERATIONS
/// Fuzz builds only: iterations left before hybrid_tamsel returns the error flag.
extern long long fuzziterations;
#endif

void hybrid_tamsel(std::vector<double>& xnew, const std::vector<double>& x, double& t, double SaveTime, double SDE_dt,
                   double SDE_Tolerance, double MSR_Tolerance, double lambda, double epsilon,
                   std::vector<int32_t>& seed, int& err);

/// Start of every SDE iteration: the fast reactions' derivatives (Milstein
/// builds), their renumbering, the species they change, the tree's columns
/// and the iteration count; returns the number of fast reactions.
int sde_iteration_begin(const TamselCall& c, bool derivatives);
/// End of every SDE iteration: the state becomes newstate and t advances by
/// dt; then the pending special event or the fast reactions' dependents are
/// recomputed and re-keyed.
void sde_iteration_close(TamselCall& c, double& t, double dt, const std::vector<double>& newstate);

/// Fast when every species it reads or changes is abundant and its
/// propensity reaches lambda; delayed reactions are never fast.
void partitionreactions(const flags& mask, const std::vector<double>& X, const std::vector<double>& av,
                        std::vector<double>& rxneps, double lambda, double epsilon);
/// Fires the slow reactions and scheduled events inside [t, t + dt].
void executeslowrxns(const std::vector<double>& X, double t, std::vector<double>& residual, std::vector<double>& av,
                     double dt, double MSR_Tolerance, std::vector<double>& slowchange, int& eventid, bool& eventflag,
                     double& offset, flags& firedmask, std::vector<int>& rcount, int& mcount, bool& accepted);

void init_hytamsel(int nreactions, int nspecies, double lambda, double epsilon, bool first);
void final_hytamsel(bool first);
void stats_hytamsel(std::vector<int>& reactioncountout, int& itercount, int& multicount);
void createindexes(const flags& current);
/// Build-specific (the Euler-Maruyama build computes no derivatives).
void force_update_hytamsel(const flags& mask, const std::vector<double>& X, double t);
void force_update_common(const flags& mask, const std::vector<double>& X, double t, bool derivatives);

}  // namespace veltrane
