/*
 * Runs the hybrid simulation of one output interval. Reactions are split into fast ones, advanced
 * by sde_iteration, and slow ones, fired one at a time from the event queues. Each slow reaction
 * keeps a residual that starts at log(u) and grows by propensity times elapsed time, and its
 * firing time is where the residual would reach zero. init_hytamsel must run before hybrid_tamsel
 * for each trial. executeslowrxns, sde_iteration_begin, sde_iteration_close and
 * force_update_common work on the same shared arrays and queues, and partitionreactions
 * reclassifies after every pass.
 */
#include "propagators_veltrane.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "priorityqueue.h"
#include "randomgen.h"
#include "sdeintegration.h"
#include "specialevents.h"

namespace veltrane {

std::vector<double> a;
matrix der_a;
std::vector<double> tau;
// Per reaction, this value is negative until the reaction is due, and it is reset to log(u) after
// each firing.
std::vector<double> rxnresidual;
std::vector<double> logrands;
std::vector<double> randnums;
// fast is the current class of each reaction and fasttemp the class before the last
// partitionreactions call; their difference decides which reactions are re-keyed.
flags fast;
flags fasttemp;
flags alltrue;
// fastindex numbers the fast reactions from 1 in reaction order; beforefastindex keeps the
// numbering from the previous createindexes call.
std::vector<int> fastindex;
std::vector<int> beforefastindex;
flags fastspecies;
std::vector<double> rxnem;
std::vector<double> rxnepsilon;
std::vector<int> reactioncount;
int itercounter = 0;
int multicounter = 0;
// Step length carried from one hybrid_tamsel call to the next. init_hytamsel sets it to 1e9, so
// the first call takes min(SDE_dt, SaveTime).
double initial_dt = 0.0;
// Volume factor exp((t - timelastcelldivision) / cellgrowthtime), passed to the propensity
// routines.
double vdim = 1.0;
std::vector<int32_t> randseed_old;

namespace {
/// Cap of the molecule measure when a reaction has no species.
constexpr double EPSILON_CAP = 1.0e6;
/// Relative remainder of an output interval below which the interval is done.
constexpr double INTERVAL_DONE = 1e-9;

double firingtime(double t, int j)
{
    // Example: t = 10, residual = -0.693 and a = 2 give 10 + 0.3465 = 10.3465. With zero
    // propensity the reaction is never due.
    if (a[j] > 0.0) {
        return t - rxnresidual[j] / a[j];
    }
    return NEVER;
}

/// Integrates the residual of every slow, non-delayed reaction over dt.
void advanceresiduals(const std::vector<double>& av, std::vector<double>& residual, double dt, bool skipFast)
{
    for (int j = 1; j <= m; ++j) {
        // Delayed reactions are driven only by the event heap, so their residual is left
        // unchanged.
        if (av[j] > 0.0 && (!skipFast || !fast[j]) && rxndata[j].rate_law != RATELAW_DELAYED) {
            residual[j] += av[j] * dt;
        }
    }
}

/// Delay links of a firing of reaction j at time te.
void processdelaylinks(int j, double te)
{
    const rxnrecord& r = rxndata[j];
    for (int l = 1; l <= r.num_delay_links; ++l) {
        const int k = r.delay_rxn[l];
        // A positive coefficient schedules one later firing of reaction k; zero or a negative
        // value cancels one pending firing of k picked at random.
        if (r.delay_coeff[l] > 0) {
            const float g = gammarand(rxndata[k].optional_data, 1.0 / rxndata[k].rate_constants[1]);
            queue_add(k, te + static_cast<double>(g));
        } else {
            queue_cancelevent(k);
        }
    }
}

/// Index of the first species with the smallest value, when that value is
/// negative; 0 otherwise.
int mostnegative(const std::vector<double>& v)
{
    int k0 = 0;
    double vmin = 0.0;
    for (int k = 1; k <= n; ++k) {
        // The strict comparison keeps the first of equal minima: for [_, 2, -1, -3, -3] it returns
        // 3.
        if (v[k] < vmin) {
            vmin = v[k];
            k0 = k;
        }
    }
    return k0;
}
}  // namespace

void partitionreactions(const flags& mask, const std::vector<double>& X, const std::vector<double>& av,
                        std::vector<double>& rxneps, double lambda, double epsilon)
{
    for (int j = 1; j <= m; ++j) {
        if (!mask[j]) {
            continue;
        }
        const rxnrecord& r = rxndata[j];
        // Example: X = [_,100,4], with a dependency on species 1 and species 2 at coefficient -2,
        // gives e = min(1e6, 100, 4/2) = 2.
        double e = EPSILON_CAP;
        for (int i = 1; i <= r.dlist_len; ++i) {
            e = std::fmin(e, X[r.dep_list[i]]);
        }
        for (int i = 1; i <= r.stoich_list_len; ++i) {
            e = std::fmin(e, X[r.stoich_species[i]] / std::fabs(static_cast<double>(r.stoich_coeff[i])));
        }
        rxneps[j] = e;
    }
    // The old classes are copied before any change, so callers can find the reactions that
    // switched.
    for (int j = 1; j <= m; ++j) {
        fasttemp[j] = fast[j];
    }
    for (int j = 1; j <= m; ++j) {
        // All reactions are reclassified, but reactions outside mask use the rxneps value from an
        // earlier call. Delayed reactions are always slow.
        fast[j] = (epsilon <= rxneps[j]) && (lambda <= av[j]) && (rxndata[j].rate_law != RATELAW_DELAYED);
    }
}

void executeslowrxns(const std::vector<double>& X, double t, std::vector<double>& residual, std::vector<double>& av,
                     double dt, double MSR_Tolerance, std::vector<double>& slowchange, int& eventid, bool& eventflag,
                     double& offset, flags& firedmask, std::vector<int>& rcount, int& mcount, bool& accepted)
{
    std::fill(slowchange.begin(), slowchange.end(), 0.0);
    std::fill(firedmask.begin(), firedmask.end(), 0);
    eventid = 0;
    eventflag = false;
    offset = NEVER;
    accepted = true;
    const double tstepend = t + dt;
    double tcur = t;
    bool executed = false;
    // Static, so the buffers keep their storage between calls.
    static std::vector<double> xs;
    static flags work;
    xs.assign(X.size(), 0.0);
    work.assign(static_cast<size_t>(m) + 1, 0);

    auto nextevent = [](int& j, double& te) {
        j = queue_minrxnipq();
        te = queue_mintimeipq();
        // On a tie the scheduled event wins over the reaction heap.
        if (queue_mintimesq() <= te) {
            j = queue_minrxnsq();
            te = queue_mintimesq();
        }
    };
    int j;
    double te;
    nextevent(j, te);
    while (te <= tstepend) {
        // Negative ids are special events. The step is rejected, offset records how far into the
        // step the event falls, and residuals are brought up to the event time.
        if (j < 0) {
            eventflag = true;
            eventid = j;
            accepted = false;
            offset = te - t;
            advanceresiduals(av, residual, te - tcur, true);
            return;
        }
        if (j > 0) {
            const rxnrecord& r = rxndata[j];
            for (int i = 1; i <= r.stoich_list_len; ++i) {
                slowchange[r.stoich_species[i]] += r.stoich_coeff[i];
            }
            // From the second firing on, the step is rejected once the accumulated slow change to
            // a fast species exceeds MSR_Tolerance relative to its value. This firing's change is
            // then undone, and offset marks the time of the last accepted firing.
            if (executed) {
                for (int k = 1; k <= n; ++k) {
                    if (fastspecies[k] && MSR_Tolerance < std::fabs(slowchange[k]) / X[k]) {
                        accepted = false;
                        offset = tcur - t;
                        for (int i = 1; i <= r.stoich_list_len; ++i) {
                            slowchange[r.stoich_species[i]] -= r.stoich_coeff[i];
                        }
                        return;
                    }
                }
            }
            for (int k = 1; k <= n; ++k) {
                xs[k] = X[k] + slowchange[k];
            }
            const int k0 = mostnegative(xs);
            // When a species would go negative, the firing is partly reversed so that species ends
            // at zero. For X = 1 with coefficient -2, f = 1 / -2 = -0.5 adds back +1, so every
            // species moves by half its coefficient. Such a firing is not counted and triggers no
            // delay links.
            if (k0 != 0) {
                for (int i = 1; i <= r.stoich_list_len; ++i) {
                    if (r.stoich_species[i] == k0) {
                        const double f = std::fabs(X[k0] + slowchange[k0]) / r.stoich_coeff[i];
                        for (int i2 = 1; i2 <= r.stoich_list_len; ++i2) {
                            slowchange[r.stoich_species[i2]] += r.stoich_coeff[i2] * f;
                        }
                    }
                }
            } else {
                mcount += 1;
                firedmask[j] = 1;
                rcount[j] += 1;
                processdelaylinks(j, te);
            }
            advanceresiduals(av, residual, te - tcur, true);
            // For a delayed reaction the root of the event heap is removed; any other reaction
            // draws a fresh residual log(u).
            if (r.rate_law == RATELAW_DELAYED) {
                queue_delete(1);
            } else {
                const double u = random_uniform();
                residual[j] = std::log(u);
                logrands[j] = std::log(u);
            }
            vdim = std::exp((te - timelastcelldivision) / cellgrowthtime);
            std::fill(work.begin(), work.end(), 0);
            for (int k : dgraph[j]) {
                if (!fast[k]) {
                    work[k] = 1;
                }
            }
            for (int k = 1; k <= n; ++k) {
                xs[k] = X[k] + slowchange[k];
            }
            // Only the slow dependents of j are recomputed, at the state that includes all slow
            // changes so far.
            fun_calca(work, xs, av, vdim);
            for (int k : dgraph[j]) {
                if (!fast[k] && rxndata[k].rate_law != RATELAW_DELAYED) {
                    tau[k] = av[k] > 0.0 ? te - residual[k] / av[k] : NEVER;
                }
            }
            for (int k : dgraph[j]) {
                if (!fast[k] && rxndata[k].rate_law != RATELAW_DELAYED) {
                    queue_update(k, tau[k]);
                }
            }
        }
        tcur = te;
        executed = true;
        nextevent(j, te);
    }
    // Residuals are brought to the end of the step when no rejection cut it short.
    advanceresiduals(av, residual, tstepend - tcur, true);
}

int sde_iteration_begin(const TamselCall& c, bool derivatives)
{
    if (derivatives) {
        // Derivatives are computed only for reactions currently flagged fast.
        derivatives_propensities(fast, c.X, der_a, vdim);
    }
    createindexes(fast);
    // sde_callonclassifyfast receives the new numbering and both class vectors, so it must follow
    // createindexes.
    sde_callonclassifyfast(m, fastindex, beforefastindex, fasttemp, fast);
    int nfast = 0;
    for (int j = 1; j <= m; ++j) {
        nfast += fast[j] ? 1 : 0;
    }
    itercounter += 1;
    return nfast;
}

void sde_iteration_close(TamselCall& c, double& t, double dt, const std::vector<double>& newstate)
{
    for (int i = 1; i <= n; ++i) {
        c.X[i] = newstate[i];
    }
    t = t + dt;
    // After a special event, the step length saved in c is restored, the event is applied at the
    // new time, and every reaction except slot 0 is marked for recomputation.
    if (c.eventFlag) {
        initial_dt = c.savedDt;
        c.eventFlag = false;
        c.restart = false;
        execute_specialevents_real(c.X, t, c.eventId);
        std::fill(c.touched.begin(), c.touched.end(), 1);
        c.touched[0] = 0;
    } else {
        std::fill(c.touched.begin(), c.touched.end(), 0);
        for (int j = 1; j <= m; ++j) {
            if (fast[j]) {
                for (int k : dgraph[j]) {
                    c.touched[k] = 1;
                }
            }
        }
    }
    fun_calca(c.touched, c.X, a, vdim);
    for (int j = 1; j <= m; ++j) {
        // Only slow, non-delayed touched reactions are re-keyed, from their residual at the new
        // time.
        if (c.touched[j] && !fast[j] && rxndata[j].rate_law != RATELAW_DELAYED) {
            tau[j] = firingtime(t, j);
        }
    }
    for (int j = 1; j <= m; ++j) {
        if (c.touched[j] && !fast[j] && rxndata[j].rate_law != RATELAW_DELAYED) {
            queue_update(j, tau[j]);
        }
    }
    vdim = std::exp((t - timelastcelldivision) / cellgrowthtime);
}

#ifdef VELTRANE_FUZZ_ITERATIONS
long long fuzziterations = LLONG_MAX;
#endif

void hybrid_tamsel(std::vector<double>& xnew, const std::vector<double>& x, double& t, double SaveTime, double SDE_dt,
                   double SDE_Tolerance, double MSR_Tolerance, double lambda, double epsilon,
                   std::vector<int32_t>& /*seed*/, int& err)
{
    TamselCall c;
    c.X = x;
    c.tend = t + SaveTime;
    c.span = c.tend - t;
    c.saveTime = SaveTime;
    c.sdeTolerance = SDE_Tolerance;
    c.msrTolerance = MSR_Tolerance;
    // The step never exceeds the output interval or the requested SDE_dt, and it shrinks further
    // if the previous call ended on a smaller step.
    initial_dt = std::fmin(std::fmin(SDE_dt, SaveTime), initial_dt);
    c.savedDt = initial_dt;
    c.touched.assign(static_cast<size_t>(m) + 1, 0);
    c.fired.assign(static_cast<size_t>(m) + 1, 0);
    flags union_mask(static_cast<size_t>(m) + 1, 0);

    // Stops once less than a 1e-9 share of the interval remains; with SaveTime = 2, that is a
    // remainder below 2e-9.
    while ((c.tend - t) / c.span > INTERVAL_DONE) {
#ifdef VELTRANE_FUZZ_ITERATIONS
        // Fuzz builds only: the fuzz target bounds the iterations of its short trial.
        if (--fuzziterations < 0) {
            err = 1;
            return;
        }
#endif
        // Re-key the reactions whose class the last partition changed.
        for (int j = 1; j <= m; ++j) {
            // Reactions that turned slow get a firing time from their kept residual. All keys are
            // computed before any heap update.
            if (fasttemp[j] && !fast[j]) {
                tau[j] = firingtime(t, j);
            }
        }
        for (int j = 1; j <= m; ++j) {
            if (fasttemp[j] && !fast[j]) {
                queue_update(j, tau[j]);
            }
        }
        bool anyfast = false;
        for (int j = 1; j <= m; ++j) {
            if (!fasttemp[j] && fast[j]) {
                // Reactions that turned fast are keyed NEVER, so the jump path never picks them.
                queue_update(j, NEVER);
            }
            anyfast = anyfast || fast[j];
        }

        if (anyfast) {
            const int status = sde_iteration(c, t);
            if (status != 0) {
                err = status;
                return;
            }
        } else {
            const double t1 = queue_mintimeipq();
            const int j1 = queue_minrxnipq();
            const int j2 = queue_minrxnsq();
            const double t2 = queue_mintimesq();
            int id;
            double te;
            // Ties go to the scheduled event, as in executeslowrxns.
            if (t1 >= t2) {
                id = j2;
                te = t2;
            } else {
                id = j1;
                te = t1;
            }
            // Nothing is due inside the interval, so every residual with positive propensity is
            // integrated to the interval's end and the current state is returned.
            if (te >= c.tend) {
                xnew = c.X;
                for (int j = 1; j <= m; ++j) {
                    if (a[j] > 0.0) {
                        rxnresidual[j] += a[j] * (c.tend - t);
                    }
                }
                t = c.tend;
                err = 0;
                return;
            }
            if (id > 0) {
                const rxnrecord& r = rxndata[id];
                reactioncount[id] += 1;
                for (int i = 1; i <= r.stoich_list_len; ++i) {
                    c.X[r.stoich_species[i]] += r.stoich_coeff[i];
                }
                // This applies the same partial reversal as executeslowrxns when a species would
                // go negative; delay links fire only for full firings.
                const int k0 = mostnegative(c.X);
                if (k0 != 0) {
                    for (int i = 1; i <= r.stoich_list_len; ++i) {
                        if (r.stoich_species[i] == k0) {
                            const double f = std::fabs(c.X[k0]) / r.stoich_coeff[i];
                            for (int i2 = 1; i2 <= r.stoich_list_len; ++i2) {
                                c.X[r.stoich_species[i2]] += r.stoich_coeff[i2] * f;
                            }
                        }
                    }
                } else {
                    processdelaylinks(id, te);
                }
                // Residuals advance to the firing time before the fired reaction's residual is
                // reset, so the fired reaction's own increment is overwritten.
                advanceresiduals(a, rxnresidual, te - t, false);
                if (r.rate_law == RATELAW_DELAYED) {
                    queue_delete(1);
                } else {
                    rxnresidual[id] = std::log(random_uniform());
                }
                std::fill(c.touched.begin(), c.touched.end(), 0);
                for (int k : dgraph[id]) {
                    c.touched[k] = 1;
                }
                fun_calca(c.touched, c.X, a, vdim);
                for (int k : dgraph[id]) {
                    tau[k] = (a[k] > 0.0 && rxndata[k].rate_law != RATELAW_DELAYED) ? te - rxnresidual[k] / a[k]
                                                                                     : NEVER;
                }
                for (int k : dgraph[id]) {
                    if (rxndata[k].rate_law != RATELAW_DELAYED) {
                        queue_update(k, tau[k]);
                    }
                }
            } else {
                // A special event may change any species, so every propensity and firing time is
                // rebuilt at te.
                advanceresiduals(a, rxnresidual, te - t, false);
                execute_specialevents_real(c.X, te, id);
                std::fill(c.touched.begin(), c.touched.end(), 1);
                c.touched[0] = 0;
                fun_calca(c.touched, c.X, a, vdim);
                for (int j = 1; j <= m; ++j) {
                    tau[j] = (a[j] > 0.0 && rxndata[j].rate_law != RATELAW_DELAYED) ? te - rxnresidual[j] / a[j]
                                                                                    : NEVER;
                }
                for (int j = 1; j <= m; ++j) {
                    if (rxndata[j].rate_law != RATELAW_DELAYED) {
                        queue_update(j, tau[j]);
                    }
                }
            }
            t = te;
            vdim = std::exp((t - timelastcelldivision) / cellgrowthtime);
        }
        // Reactions marked in touched or fired get their measure recomputed; the others keep their
        // old one during reclassification.
        for (int j = 1; j <= m; ++j) {
            union_mask[j] = c.touched[j] || c.fired[j];
        }
        partitionreactions(union_mask, c.X, a, rxnepsilon, lambda, epsilon);
    }
    // c.savedDt carries the step length into the next call.
    initial_dt = c.savedDt;
    xnew = c.X;
    err = 0;
}

void init_hytamsel(int nreactions, int nspecies, double lambda, double epsilon, bool first)
{
    const size_t mr = static_cast<size_t>(nreactions > 0 ? nreactions : 0) + 1;
    const size_t ns = static_cast<size_t>(nspecies > 0 ? nspecies : 0) + 1;
    // Arrays are allocated only when first is true; later trials reuse them and only reset their
    // contents.
    if (first) {
        reactioncount.assign(mr, 0);
        alltrue.assign(mr, 1);
        alltrue[0] = 0;
        fast.assign(mr, 0);
        fasttemp.assign(mr, 0);
        rxnresidual.assign(mr, 0.0);
        a.assign(mr, 0.0);
        der_a.resize(nreactions, nspecies);
        tau.assign(mr, 0.0);
        randnums.assign(mr, 0.0);
        logrands.assign(mr, 0.0);
        rxnem.assign(mr, 0.0);
        fastspecies.assign(ns, 0);
        fastindex.assign(mr, 0);
        beforefastindex.assign(mr, 0);
        rxnepsilon.assign(mr, 0.0);
        randseed_old.assign(random_seed_size / 32, 0);
    }
    itercounter = 0;
    std::fill(reactioncount.begin(), reactioncount.end(), 0);
    vdim = 1.0;
    multicounter = 0;
    std::fill(fast.begin(), fast.end(), 0);
    std::fill(fasttemp.begin(), fasttemp.end(), 0);
    initial_dt = 1e9;
    for (int j = 1; j <= nreactions; ++j) {
        randnums[j] = random_uniform();
    }
    for (int j = 1; j <= nreactions; ++j) {
        logrands[j] = std::log(randnums[j]);
        rxnresidual[j] = logrands[j];
    }
    std::vector<double> x0(ns, 0.0);
    for (int s = 1; s <= nspecies; ++s) {
        x0[s] = static_cast<double>(xo[s]);
    }
    fun_calca(alltrue, x0, a, vdim);
    for (int j = 1; j <= nreactions; ++j) {
        tau[j] = (a[j] > 0.0 && rxndata[j].rate_law != RATELAW_DELAYED) ? tstart - rxnresidual[j] / a[j] : NEVER;
    }
    // fast is zeroed before this call, so fasttemp ends all zero and the first hybrid_tamsel pass
    // keys every reaction classed fast here to NEVER.
    partitionreactions(alltrue, x0, a, rxnepsilon, lambda, epsilon);
    sde_init(nreactions, nspecies, first);
    // queue_reset must come before queue_init: it empties the event heap, and queue_init then
    // seeds the sentinel and builds the reaction heap from tau.
    queue_reset(first);
    queue_init(tau);
    for (int j = 1; j <= nreactions; ++j) {
        const rxnrecord& r = rxndata[j];
        // Each molecule of a delayed reaction's first stoichiometry species starts with one
        // pending firing. An initial count of 3 queues three events at tstart plus separate gamma
        // draws.
        if (r.rate_law == RATELAW_DELAYED && a[j] > 0.0 && r.stoich_list_len >= 1) {
            const int count = xo[r.stoich_species[1]];
            for (int i = 1; i <= count; ++i) {
                const float g = gammarand(r.optional_data, 1.0 / r.rate_constants[1]);
                queue_add(j, tstart + static_cast<double>(g));
            }
        }
    }
    init_specialevents(tstart);
}

void final_hytamsel(bool first)
{
    // Between trials only the event heap and the SDE state are reset; the per-model arrays are
    // freed only when first is true.
    if (!first) {
        queue_reset(false);
        sde_final(false);
        return;
    }
    reactioncount.clear();
    alltrue.clear();
    fast.clear();
    fasttemp.clear();
    rxnresidual.clear();
    a.clear();
    der_a.clear();
    tau.clear();
    logrands.clear();
    randnums.clear();
    rxnem.clear();
    fastspecies.clear();
    fastindex.clear();
    beforefastindex.clear();
    rxnepsilon.clear();
    randseed_old.clear();
    queue_reset(true);
    sde_final(true);
}

void stats_hytamsel(std::vector<int>& reactioncountout, int& itercount, int& multicount)
{
    // Copies up to the shorter of the two arrays, skipping slot 0.
    for (size_t j = 1; j < reactioncountout.size() && j < reactioncount.size(); ++j) {
        reactioncountout[j] = reactioncount[j];
    }
    itercount = itercounter;
    multicount = multicounter;
}

void createindexes(const flags& current)
{
    for (int j = 1; j <= m; ++j) {
        beforefastindex[j] = fastindex[j];
    }
    int k = 0;
    for (int j = 1; j <= m; ++j) {
        // Example: fast = [_,0,1,1,0,1] gives fastindex = [_,0,1,2,0,3].
        fastindex[j] = current[j] ? ++k : 0;
    }
    // A species is fast when it appears in the stoichiometry of any fast reaction.
    std::fill(fastspecies.begin(), fastspecies.end(), 0);
    for (int j = 1; j <= m; ++j) {
        if (current[j]) {
            const rxnrecord& r = rxndata[j];
            for (int i = 1; i <= r.stoich_list_len; ++i) {
                fastspecies[r.stoich_species[i]] = 1;
            }
        }
    }
}

void force_update_common(const flags& mask, const std::vector<double>& X, double t, bool derivatives)
{
    // Recomputes propensities, and derivatives when asked, for the masked reactions. It then
    // re-keys the masked slow, non-delayed ones from their residuals at time t.
    fun_calca(mask, X, a, vdim);
    if (derivatives) {
        derivatives_propensities(mask, X, der_a, vdim);
    }
    for (int j = 1; j <= m; ++j) {
        if (mask[j] && !fast[j] && rxndata[j].rate_law != RATELAW_DELAYED) {
            queue_update(j, firingtime(t, j));
        }
    }
}

}  // namespace veltrane
