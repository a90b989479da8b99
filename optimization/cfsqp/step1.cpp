/*
 * Supplies forward-difference gradients of the objective and constraint callbacks, and the arc
 * search that picks the next iterate. grobfd and grcnfd perturb one coordinate at a time against
 * the nominal value held in glob_grd, and restore x after each call. step1 halves t from 1 until a
 * trial point passes three stages in turn: the pre-listed linear constraints, then the inactive
 * linear sample constraints, then the nonlinear constraints and the objective decrease test, in an
 * order that adapts to the last failure. On acceptance it stores the new values, resets the search
 * orders and updates the reference values. A step below epsmac ends the search with inform 4.
 */
#include <algorithm>
#include <cmath>

#include "CfsqpImpl.h"

using namespace cfsqp_detail;

namespace {

/// Sufficient-decrease fraction of the directional derivative in the acceptance test.
constexpr double ARMIJO_FRACTION = 0.1;

/// A constraint value that is positive or not a number (a trial point outside the domain
/// of a callback must be rejected, not accepted).
bool violated(double value) { return !(value <= 0.0); }

/// Restores one perturbed coordinate even when the callback throws.
struct CoordinateGuard {
    // Coordinate of x to restore, and its value before the perturbation.
    double* slot;
    double saved;
    // Runs at the end of each loop pass or on a throw, so x is unperturbed on return and x_is_new
    // tells the callbacks that the point changed again.
    ~CoordinateGuard()
    {
        *slot = saved;
        x_is_new = 1;
    }
};

/// Forward differences of fn(j) at x; glob_grd.nominal_value holds fn(j) at x.
void forwardDifferences(int nparam, int j, double* x, double* grad, cfsqp_fn fn, void* cd)
{
    for (int i = 0; i < nparam; ++i) {
        double xi = x[i];
        // The step is the larger of udelta and sqrt_epsmac times max(1, |x_i|), signed like x_i;
        // e.g. x_i = -200 with udelta below 200·sqrt_epsmac gives delta = -200·sqrt_epsmac.
        double delta = std::max(glob_grd.udelta, glob_grd.sqrt_epsmac * std::max(1.0, std::fabs(xi)));
        if (xi < 0.0) {
            delta = -delta;
        }
        // Declared before x[i] changes, so the restoring destructor also runs if fn throws.
        CoordinateGuard guard{&x[i], xi};
        x[i] = xi + delta;
        x_is_new = 1;
        double value = 0.0;
        fn(nparam, j, x, &value, cd);
        // One callback per coordinate, nparam per gradient, each compared with the nominal value
        // the caller stored beforehand.
        grad[i] = (value - glob_grd.nominal_value) / delta;
    }
}

void printDeltas(int nparam, const double* x)
{
    for (int i = 0; i < nparam; ++i) {
        // Same step formula as forwardDifferences, printed one per line, the first with its
        // heading.
        double delta = std::max(glob_grd.udelta, glob_grd.sqrt_epsmac * std::max(1.0, std::fabs(x[i])));
        if (x[i] < 0.0) {
            delta = -delta;
        }
        std::fprintf(glob_prnt.out, i == 0 ? "\tdelta(i)\t %22.14f\n" : "\t\t\t %22.14f\n", delta);
    }
}

}  // namespace

extern "C" void grobfd(int nparam, int j, double* x, double* gradf, cfsqp_fn obj, void* cd)
{
    // Printed only for the first objective, and only if grcnfd has not already printed them.
    if (j == 1 && glob_prnt.iprint > 2 && glob_prnt.print_deltas != 1) {
        printDeltas(nparam, x);
    }
    forwardDifferences(nparam, j, x, gradf, obj, cd);
}

extern "C" void grcnfd(int nparam, int j, double* x, double* gradg, cfsqp_fn constr, void* cd)
{
    // Setting print_deltas stops grobfd from printing the same deltas again.
    if (j == 1 && glob_prnt.iprint >= 3) {
        printDeltas(nparam, x);
        glob_prnt.print_deltas = 1;
    }
    forwardDifferences(nparam, j, x, gradg, constr, cd);
}

namespace cfsqp_detail {

/**
 * Tests the points x + t d + t^2 dtilde, t = 1, 1/2, ..., and accepts the first one that
 * keeps the nonlinear constraints <= 0 and satisfies
 *   f_q(t) - psf(t) <= fref_pen + 0.1 t dirder  for every objective value q.
 * In the feasibility phase a point where every nonlinear inequality holds ends the phase.
 */
void step1(int nparam, int nob, int nfun, int sr_obj_pts, int nnl, int /*neq*/, double dirder,
           int neqn, int nnlcon, int sr_lin_pts, int sr_nonlin_pts, int ncon, int* con_pos,
           int* obj_pos, int* index_ob, int* index_cn, int* search_list, int* npre,
           int* lin_list, int* obj_flags, int feasible, objective_entry* ob, double* fref,
           double* fref_pen, double* fmax, double* psf, double* P, double* step, double* snecv,
           double* xnew, double* x, double* d, double* dtilde, constraint_entry* cs,
           double* prev_values, double* signeq, int* blk, cfsqp_fn obj, cfsqp_fn constr,
           void* cd)
{
    const int nineq_all = glob_info.nineq_all;
    const bool straight = glob_log.straight_search != 0;
    double t = 1.0;
    *step = t;
    if (straight) {
        glob_log.line_feasible = 0;
    }
    w[1] = *fref;
    // n0 keeps the pre-list length at entry, since *npre is zeroed once the pre-test passes.
    const int n0 = *npre;
    double t0 = 1.0;
    int prePos = 1;
    // Position at which the pre-test last started: the entries before it passed at an
    // earlier, longer step and hold values of that point, not of the accepted one.
    int preRunFrom = 1;
    // Resume position among the linear sample constraints, and whether all of them passed at an
    // earlier trial; after a pass they are not rechecked at shorter steps.
    int samplePos = 1;
    bool samplePassed = false;
    // Set after an objective fails, so the next trial tests objectives before constraints.
    bool objectivesFirst = false;
    // obj_flags holds nnl constraint entries, then nob objective entries; a set flag means the
    // value at the trial point is already stored. They are cleared after the first trial, so only
    // the full step t = 1 can use them.
    const int nflags = nnl + nob;
    auto clearFlags = [&]() {
        for (int i = 1; i <= nflags; ++i) {
            obj_flags[i] = 0;
        }
    };
    // Nonlinear sample constraints are the last sr_nonlin_pts of 1..nnl.
    auto isNonlinSample = [&](int c) {
        return sr_nonlin_pts > 0 && c > nnl - sr_nonlin_pts && c <= nnl;
    };
    // blk records why a trial failed, with the index: type 2 a sample constraint, 1 a sample
    // objective, 0 anything else.
    auto setBlock = [&](int type, int index) {
        blk[0] = type;
        blk[1] = index;
    };
    auto evalConstraint = [&](int c, double* point) { constr(nparam, c, point, &cs[c].val, cd); };
    // eqDone[k] marks equality k as already evaluated at this trial, so it is not evaluated again
    // by the constraint test after the objectives have gone first.
    std::vector<char> eqDone(static_cast<size_t>(neqn) + 1, 0);

    // Trial report of print level 3 in the iterations the print period selects.
    FILE* out = glob_prnt.out;
    const bool report =
        glob_prnt.iprint >= 3 && glob_prnt.iteration % glob_prnt.print_period == 0;
    bool firstConstraintLine = true, firstObjectiveLine = true;
    // One trial value; the first of its kind in a trial carries the heading.
    auto reportValue = [&](bool& first, const char* firstFormat, int index, double value) {
        if (report) {
            std::fprintf(out, first ? firstFormat : "\t\t\t\t\t %d \t %22.14e\n", index, value);
            first = false;
        }
    };
    auto reportConstraint = [&](int c, double value) {
        reportValue(firstConstraintLine, "\t\t\t trial constraints  %d \t %22.14e\n", c, value);
    };
    auto reportObjective = [&](int q, double value) {
        reportValue(firstObjectiveLine, "\t\t\t trial objectives   %d \t %22.14e\n", q, value);
    };
    if (report) {
        // The print helper reads from index 1, so element 0 is a placeholder.
        const double one[2] = {0.0, dirder};  // addressed from 1
        printDetail(out, "directional deriv", one, 1);
    }
    int trial = 0;

    for (;;) {
        for (int i = 1; i <= nparam; ++i) {
            // The arc is x + t d + t² dtilde; e.g. t = 0.5 gives x + 0.5 d + 0.25 dtilde. The
            // straight search drops the curvature term.
            xnew[i] = x[i] + t * d[i] + (straight ? 0.0 : t * t * dtilde[i]);
        }
        x_is_new = 1;
        bool rejected = false;
        ++trial;
        firstConstraintLine = firstObjectiveLine = true;
        if (report) {
            std::fprintf(out, "\t\t\t trial number            %22d\n", trial);
            const double one[2] = {0.0, t};
            printDetail(out, "trial step", one, 1);
            printDetail(out, "trial point", xnew, nparam);
        }

        // The pre-test resumes at the entry that failed last time; once every entry passes, *npre
        // becomes 0 and later trials skip it.
        if (*npre > 0) {
            t0 = t;
            preRunFrom = prePos;
            for (int p = prePos; p <= *npre; ++p) {
                int c = lin_list[p];
                evalConstraint(c, xnew + 1);
                reportConstraint(c, cs[c].val);
                if (violated(cs[c].val)) {
                    // A violated linear sample constraint, one of the last sr_lin_pts
                    // inequalities, is reported as type 2.
                    if (sr_lin_pts > 0 && c > nineq_all - sr_lin_pts) {
                        setBlock(2, c);
                    } else {
                        setBlock(0, 0);
                    }
                    prePos = p;
                    rejected = true;
                    break;
                }
            }
            if (!rejected) {
                *npre = 0;
            }
        }

        // Inactive linear sample constraints are tested unless they were in the pre-list, which
        // ends at n0 or at its first zero entry.
        if (!rejected && sr_lin_pts > 0 && !samplePassed) {
            for (int k = samplePos; k <= sr_lin_pts; ++k) {
                int c = nineq_all - sr_lin_pts + k;
                if (cs[c].active) {
                    continue;
                }
                bool preTested = false;
                for (int p = 1; p <= n0 && lin_list[p] != 0; ++p) {
                    if (lin_list[p] == c) {
                        preTested = true;
                        break;
                    }
                }
                if (preTested) {
                    continue;
                }
                evalConstraint(c, xnew + 1);
                reportConstraint(c, cs[c].val);
                if (violated(cs[c].val)) {
                    setBlock(2, c);
                    samplePos = k;
                    rejected = true;
                    break;
                }
            }
            if (!rejected) {
                samplePassed = true;
            }
        }

        // fnew collects the largest objective value (or absolute value when nfun differs from nob)
        // for the new fmax.
        double fnew = 0.0;
        bool infeasibleTrial = false;
        if (!rejected) {
            std::fill(eqDone.begin(), eqDone.end(), 0);
            bool constraintsDone = false;

            // Nonlinear constraints; returns false on a rejection (or a straight-search stop).
            bool stopNow = false;
            auto testConstraints = [&]() -> bool {
                // Constraints are tested in search_list order; *con_pos tells the caller how far
                // the test got.
                for (int k = 1; k <= nnlcon; ++k) {
                    int c = search_list[k];
                    *con_pos = k;
                    // Equalities are multiplied by signeq so that they are tested as <= 0 like the
                    // inequalities.
                    bool isEq = c > nineq_all;
                    bool known = (c <= nnl && obj_flags[c] == 1) || (isEq && eqDone[c - nineq_all]);
                    if (!known) {
                        evalConstraint(c, xnew + 1);
                        if (isEq) {
                            cs[c].val *= signeq[c - nineq_all];
                        }
                        glob_info.ncallg += 1;
                        reportConstraint(c, cs[c].val);
                    }
                    // Through violated, a NaN value also rejects the trial.
                    if (violated(cs[c].val)) {
                        if (isNonlinSample(c)) {
                            setBlock(2, c);
                        } else {
                            setBlock(0, 0);
                        }
                        if (straight) {
                            stopNow = true;
                            return false;
                        }
                        // The failing constraint moves to the front so the next trial tests it
                        // first; e.g. list 4, 7, 2 failing at 2 becomes 2, 4, 7.
                        for (int l = k; l > 1; --l) {
                            search_list[l] = search_list[l - 1];
                        }
                        search_list[1] = c;
                        objectivesFirst = false;
                        return false;
                    }
                }
                constraintsDone = true;
                // A straight search marks the line feasible once all nonlinear constraints hold.
                if (straight) {
                    glob_log.line_feasible = 1;
                }
                return true;
            };

            auto testObjectives = [&]() -> bool {
                // With no objectives only the i = 0 pass runs, which computes the penalty term.
                fnew = (nob == 0) ? 0.0 : -bgbnd;
                for (int i = (nob == 0 ? 0 : 1); i <= nob; ++i) {
                    int q = (i > 0) ? search_list[nnlcon + i] : 0;
                    *obj_pos = i;
                    double v = 0.0;
                    // In the feasibility phase the objective values are the constraint values
                    // index_ob[q]. Once one of them is violated, that value and each later one
                    // must also pass the decrease test.
                    if (!feasible) {
                        if (!obj_flags[q]) {
                            constr(nparam, index_ob[q], xnew + 1, &ob[q].val, cd);
                            glob_info.ncallg += 1;
                        }
                        if (violated(ob[q].val)) {
                            infeasibleTrial = true;
                        }
                        v = ob[q].val;
                    } else {
                        if (neqn > 0) {
                            // When objectives go first, the equalities have not been evaluated yet
                            // at this trial.
                            if (!constraintsDone) {
                                for (int k = 1; k <= neqn; ++k) {
                                    if (eqDone[k]) {
                                        continue;
                                    }
                                    int c = nineq_all + k;
                                    evalConstraint(c, xnew + 1);
                                    cs[c].val *= signeq[k];
                                    eqDone[k] = 1;
                                    glob_info.ncallg += 1;
                                }
                            }
                            *psf = 0.0;
                            // psf sums P[k] times the sign-adjusted equality values and is
                            // subtracted from every objective in the test.
                            for (int k = 1; k <= neqn; ++k) {
                                *psf += P[k] * cs[nineq_all + k].val;
                            }
                        }
                        if (i > 0) {
                            if (!obj_flags[nnl + q]) {
                                obj(nparam, q, xnew + 1, &ob[q].val, cd);
                                glob_info.ncallf += 1;
                            }
                            v = ob[q].val;
                        }
                    }
                    if (report) {
                        if (i == 0) {
                            std::fprintf(out, "\t\t\t trial penalty term \t %22.14e\n", -*psf);
                        } else {
                            reportObjective(q, feasible ? v - *psf : v);
                        }
                    }
                    fnew = std::max(fnew, v);
                    if (nfun != nob) {
                        fnew = std::max(fnew, -v);
                    }
                    if (feasible || infeasibleTrial) {
                        // Decrease test on the penalised value: e.g. fref_pen = 2, dirder = -4 and
                        // t = 0.5 give ref = 1.8. It is written with ! so that a NaN fails.
                        double ref = *fref_pen + ARMIJO_FRACTION * dirder * t;
                        bool fail = !(v - *psf <= ref) || (nfun != nob && !(-v - *psf <= ref));
                        if (fail) {
                            if (straight) {
                                stopNow = true;
                                return false;
                            }
                            // The failing objective moves to the front of the objective part of
                            // search_list.
                            if (i > 0) {
                                for (int l = i; l > 1; --l) {
                                    search_list[nnlcon + l] = search_list[nnlcon + l - 1];
                                }
                                search_list[nnlcon + 1] = q;
                            }
                            // Sample objectives are the last sr_obj_pts of 1..nob.
                            if (i > 0 && sr_obj_pts > 0 && q > nob - sr_obj_pts) {
                                setBlock(1, q);
                            } else {
                                setBlock(0, 0);
                            }
                            objectivesFirst = true;
                            return false;
                        }
                    }
                }
                return true;
            };

            bool passed;
            // Without nonlinear constraints only the objectives are tested; after an objective
            // failure they go first, except in a straight search.
            if (nnlcon == 0) {
                passed = testObjectives();
            } else if (objectivesFirst && !straight) {
                passed = testObjectives() && testConstraints();
            } else {
                passed = testConstraints() && testObjectives();
            }
            // A straight search ends at its first failure instead of shortening the step, and
            // leaves x unchanged.
            if (stopNow) {
                if (t >= 1.0 && nflags > 0) {
                    clearFlags();
                }
                return;
            }
            rejected = !passed;
        }

        if (!rejected) {
            // Linear constraints at the accepted point: values only, no test.
            const int nlinIneq = nineq_all - nnl;
            // If the pre-test ran at this same step, entries preRunFrom..*npre already hold values
            // of this point. Entries before them hold values of a longer step, and entries from n0
            // + 2 on were never evaluated, so both groups are evaluated here, followed by the
            // linear equalities.
            if (n0 > 0 && t == t0) {
                for (int p = 1; p < preRunFrom; ++p) {
                    evalConstraint(lin_list[p], xnew + 1);
                }
                for (int p = nlinIneq + 1; p >= n0 + 2; --p) {
                    evalConstraint(lin_list[p], xnew + 1);
                }
                int firstLinEq = ncon;
                int linEq = 0;
                for (int p = nnlcon + 1; p <= ncon; ++p) {
                    if (index_cn[p] > nineq_all) {
                        ++linEq;
                        firstLinEq = std::min(firstLinEq, p);
                    }
                }
                for (int p = firstLinEq; linEq > 0 && p <= ncon; ++p) {
                    evalConstraint(index_cn[p], xnew + 1);
                }
            } else {
                // Otherwise every linear constraint is evaluated at the accepted point.
                for (int p = nnlcon + 1; p <= ncon; ++p) {
                    evalConstraint(index_cn[p], xnew + 1);
                }
            }
            if (feasible) {
                *snecv = 0.0;
                for (int k = 1; k <= neqn; ++k) {
                    *snecv -= cs[nineq_all + k].val;
                }
            }
            // prev_values holds the constraint values, then the objective values from ncon + 1.
            for (int j = 1; j <= ncon; ++j) {
                prev_values[j] = cs[j].val;
            }
            for (int q = 1; q <= nob; ++q) {
                prev_values[ncon + q] = ob[q].val;
            }
            if (t >= 1.0 && nflags > 0) {
                clearFlags();
            }
            // Feasibility phase: a point with no objective constraint violated is taken without
            // the decrease test, which ends the phase.
            if (!feasible && !infeasibleTrial) {
                for (int i = 1; i <= nparam; ++i) {
                    x[i] = xnew[i];
                }
                nstop = 0;
                return;
            }
            if (straight) {
                *con_pos = ncon;
                glob_log.straight_done = 1;
            }
            *fref = fnew;
            *fmax = fnew;
            *fref_pen = fnew - *psf;
            // The search orders return to natural order for the next iteration.
            for (int k = 1; k <= nnlcon; ++k) {
                search_list[k] = index_cn[k];
            }
            for (int q = 1; q <= nob; ++q) {
                search_list[nnlcon + q] = q;
            }
            return;
        }

        // Rejection: halve the step.
        if (glob_info.eval_order == 2) {
            objectivesFirst = false;
        }
        if (t >= 1.0) {
            clearFlags();
        }
        t *= 0.5;
        *step = t;
        // After k halvings t = 2^-k; once t is below epsmac the search stops with inform 4 and
        // leaves x unchanged.
        if (t < glob_grd.epsmac) {
            glob_prnt.inform = 4;
            nstop = 0;
            return;
        }
    }
}

}  // namespace cfsqp_detail
