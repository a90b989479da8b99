/*
 * Runs one phase of a feasible sequential quadratic programming method, either the feasibility
 * search or the optimisation as chosen by `feasible`, and writes its progress reports. Each pass
 * of the main loop refreshes the working sets of set points when there are any. It then takes a
 * direction d0 from dqp and a correction d1 from ql0001_, bends them into d, and evaluates the
 * problem at x + d to get a second-order correction for step1's arc search. After the step, the
 * Lagrangian gradients at the new point feed a damped BFGS update of hess, and the penalties P of
 * the nonlinear equalities are raised using the multipliers from a small least-squares QP. State
 * is shared through the glob_* structures, nstop, iw, w and x_is_new; clearing nstop makes the
 * next loop head print the final report and leave.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "CfsqpImpl.h"
#include "qlsolver.h"

using namespace cfsqp_detail;

namespace {

/// Exponents of the bending weight rho = |d0|^KAPPA / (max(0.5, |d1|^TAU) + |d0|^KAPPA).
constexpr double KAPPA = 2.1;
constexpr double TAU = 2.5;
/// Weight of |d1 - d0|^2 in the correction QP (monotone and nonmonotone search).
constexpr double ETA_MONOTONE = 0.1;
// In the nonmonotone search the linear term -eta*d0 is left out of the correction QP (cvec is 0
// there), so this weight then applies to |d1|^2 alone.
constexpr double ETA_NONMONOTONE = 3.0;
/// A BFGS pair with s'y below this fraction of s'Bs is damped (Powell's modification).
constexpr double DAMPING_THRESHOLD = 0.2;
constexpr double DAMPING_FACTOR = 0.8;
/// After this many updates per variable a short step (<= RESET_STEP) resets the Hessian.
constexpr int RESET_UPDATES_PER_VARIABLE = 5;
// For example, with 4 variables a reset becomes possible after 20 updates, and only when that
// iteration's step is at most RESET_STEP.
constexpr double RESET_STEP = 0.1;
/// An inactive inequality is left out at x + d when its value is below this fraction of
/// -|grad|·|d| (it cannot reach zero along the step to first order).
constexpr double SKIP_FRACTION = 0.2;

// Sums a[i]*b[i] over i = 1..n, matching the arrays addressed from 1 throughout; index 0 is never
// read, and n <= 0 gives 0.
double dot(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 1; i <= n; ++i) {
        s += a[i] * b[i];
    }
    return s;
}

// Euclidean length over entries 1..n, so it is also addressed from 1.
double norm(const double* a, int n) { return std::sqrt(dot(a, a, n)); }

// Maps an inform code to the closing message of a run; any code not listed, including 1, 2 and 7,
// gives an empty string.
const char* closingMessage(int code)
{
    switch (code) {
    case 0: return "\nNormal termination: You have obtained a solution !!\n";
    case 3: return "\nWarning: Maximum iterations have been reached before\nobtaining a solution !!\n\n";
    case 4: return "\nError : Step size has been smaller than the computed\nmachine precision !!\n\n";
    case 5: return "\nError: Failure in constructing d0 !!\n\n";
    case 6: return "\nError: Failure in constructing d1 !!\n\n";
    case 8:
        return "\nError: The new iterate is numerically equivalent to the\n"
               "previous iterate, though the stopping criterion is not \nsatisfied\n";
    case 9:
        return "\nError: Could not satisfy nonlinear equality constraints -\n"
               "       Penalty parameter too large\n";
    default: return "";
    }
}

/// One vector of the detailed report under an indexed label such as "gradf(j," j ")".
void printIndexed(FILE* out, const char* label, int index, const double* v1, int n)
{
    // The label, index and closing parenthesis appear only beside the first entry; later entries
    // are indented to the same column so the vector reads as one column.
    for (int i = 1; i <= n; ++i) {
        if (i == 1) {
            std::fprintf(out, "\t\t\t %8s %5d %1s\t %22.14e\n", label, index, ")", v1[i]);
        } else {
            std::fprintf(out, " \t\t\t\t\t\t %22.14e\n", v1[i]);
        }
    }
}

}  // namespace

namespace cfsqp_detail {

// Prints a vector addressed from 1 for the detailed report, with the label left-aligned beside its
// first entry; it prints nothing when n is 0.
void printDetail(FILE* out, const char* label, const double* v1, int n)
{
    for (int i = 1; i <= n; ++i) {
        if (i == 1) {
            std::fprintf(out, "\t\t\t %-20s\t %22.14e\n", label, v1[i]);
        } else {
            std::fprintf(out, " \t\t\t\t\t\t %22.14e\n", v1[i]);
        }
    }
}

// Same layout as printDetail but one tab level less; used for x and the multipliers in the
// periodic and final reports.
void printVector(FILE* out, const char* label, const double* v1, int n)
{
    for (int i = 1; i <= n; ++i) {
        if (i == 1) {
            std::fprintf(out, " %-20s\t %22.14e\n", label, v1[i]);
        } else {
            std::fprintf(out, " \t\t\t %22.14e\n", v1[i]);
        }
    }
}

/**
 * One phase of the feasible SQP iteration. Each iteration solves the QP of the direction
 * d0, the QP of the feasibility correction d1 (nonlinear constraints below a common level
 * gamma), bends d = (1 - rho) d0 + rho d1, computes a second-order correction dtilde from
 * the values at x + d, searches along x + t d + t^2 dtilde and updates the quasi-Newton
 * matrix with damped BFGS; nonlinear equalities enter as sign-adjusted inequalities with a
 * penalty term whose parameters only grow.
 */
void cfsqp1(int miter, int nparam, int nob, int nfun, int sr_obj_pts, int nnl, int neq,
            int neqn, int sr_lin_pts, int sr_nonlin_pts, int* mesh_pts, int ncnstr, int nmult,
            int nfun_cnstr, int feasible, int* index_ob, int* index_cn, cfsqp_param* param,
            constraint_entry* cs, objective_entry* ob, double* signeq, cfsqp_fn obj,
            cfsqp_fn constr, cfsqp_grad gradob, cfsqp_grad gradcn, double eps, double epseqn)
{
    // Constraint entries above nineq_all are equalities, and the first neqn of those are the
    // nonlinear ones (see isNonlinEq).
    const int nineq_all = glob_info.nineq_all;
    // In the feasibility phase the nonlinear inequalities and nonlinear equalities are left out of
    // the constraint count and nnlcon is 0, so no code below treats any constraint as nonlinear.
    const int ncon = feasible ? ncnstr : ncnstr - nnl - neqn;
    const int nnlcon = feasible ? nnl + neqn : 0;
    // With two or more functions the QP gets one extra variable for the max-type bound; e.g. 3
    // variables and nfun = 2 give nqpram = 4.
    const int nqpram = nfun < 2 ? nparam : nparam + 1;
    // Rows of the d0 QP: one per constraint, plus one per function when nfun >= 2; it is passed as
    // at least 1 below.
    const int nrow0 = ncon + (nfun >= 2 ? nfun : 0);
    const bool nonmonotone = glob_info.search_mode == 1;
    // True when any sequentially related set points exist; only then does step 4 choose working
    // sets.
    const bool haveSets = sr_obj_pts != 0 || sr_lin_pts + sr_nonlin_pts != 0;
    void* cd = param->cd;
    double* x = param->x;
    const double epsmac = glob_grd.epsmac;
    FILE* out = glob_prnt.out;

    // Quasi-Newton matrix; it starts as the identity and stays symmetric because the BFGS update
    // writes both triangles.
    DMat hess(nparam, nparam);
    DMat hess1(nparam + 1, nparam + 1);
    DMat qp_a(nfun_cnstr, nparam + 2);
    // DVec and DMat are indexed from 1 (every loop runs 1..n), like x and the gradient arrays of
    // cs and ob, which is why callbacks receive point + 1.
    DVec d(nparam + 1), d1(nparam + 1), eqn_memory(4 * neqn), grdpsf(nparam), P(neqn);
    DVec bl_qp(nmult), bu_qp(nmult), clamda(nmult + nparam + 1), cvec(nparam + 1), psmu(neqn);
    // prev_values holds the constraint values by constraint index, followed by the objective
    // values at ncon + i; step 15 copies them back in the feasible phase.
    DVec merit_memory(4), prev_values(ncnstr + nob), xnew(nparam + 1), d0(nparam + 1);
    // search_list holds the nonlinear constraints at positions 1..nnlcon and the objectives after
    // them; step 5 moves the entries with nonzero multipliers to the front, so step 9 visits them
    // first.
    IVec search_list(nob + nnl + neqn), lin_list(nineq_all + 1), obj_flags(nob + nnl);
    // Maps each row of the d1 QP back to its constraint index, or to 0 for objective and penalty
    // rows, so positive row multipliers can set bind_flag.
    IVec rowEntry(nfun_cnstr + ncnstr + 1);

    // Computes the gradient of constraint j at a point addressed from 1; nominal goes into
    // glob_grd.nominal_value first so the gradient routine sees the function value at that point.
    auto constrGrad = [&](int j, double* point, double nominal) {
        glob_grd.nominal_value = nominal;
        gradcn(nparam, j, point + 1, cs[j].grad + 1, constr, cd);
    };
    // In the feasibility phase the objectives are constraint functions, so their gradients come
    // from gradcn with the constraint index index_ob[i].
    auto objGrad = [&](int i, double* point) {
        glob_grd.nominal_value = ob[i].val;
        if (feasible) {
            gradob(nparam, i, point + 1, ob[i].grad + 1, obj, cd);
        } else {
            gradcn(nparam, index_ob[i], point + 1, ob[i].grad + 1, constr, cd);
        }
    };
    // Equalities occupy indices above nineq_all; the nonlinear ones are the first neqn of them.
    auto isEquality = [&](int j) { return j > nineq_all; };
    auto isNonlinEq = [&](int j) { return j > nineq_all && j <= nineq_all + neqn; };

    // 1. Start.
    glob_prnt.show_initial = 1;
    glob_log.first_iter = 1;
    glob_prnt.print_deltas = 0;
    // blk names a point reported by step1: blk[0] is 1 for an objective and 2 for a constraint,
    // and blk[1] is its index; step 4 and step 12 read it.
    int blk[2] = {0, 0};
    double step = 0.0;
    double snecv = 0.0;
    for (int i = 1; i <= nparam; ++i) {
        hess[i][i] = 1.0;
    }
    // Steps the counter back once; the loop head adds one before the first pass does any work.
    if (feasible && glob_prnt.iteration > 0) {
        glob_prnt.iteration -= 1;
    }
    glob_info.ncallf = 0;
    // nstop stays 1 while the run goes on; any code that sets it to 0 makes the next loop head
    // print the final values and leave the loop.
    nstop = 1;
    // memLen is 0 in monotone mode, which switches off the memory of reference values in step 14.
    const int memLen = nonmonotone ? glob_info.mem_len : 0;

    // 2. Values and gradients at the starting point.
    for (int j = 1; j <= ncon; ++j) {
        // index_cn lists the constraints in use; in the feasible phase its first nnlcon entries
        // are the nonlinear ones, with the nonlinear equalities after the nnl inequalities.
        int e = index_cn[j];
        prev_values[e] = cs[e].val;
        constrGrad(e, x, cs[e].val);
        if (feasible) {
            if (j <= nnlcon) {
                search_list[j] = e;
            }
            if (j <= nnl) {
                obj_flags[j] = 0;
            } else if (j <= nnlcon) {
                // k = j - nnl counts the nonlinear equalities. Their signed values fill the first
                // memory slot, their absolute values add up to snecv (the violation compared with
                // epseqn), and every penalty parameter starts at 2.
                int k = j - nnl;
                eqn_memory[k] = signeq[k] * cs[e].val;
                snecv += std::fabs(cs[e].val);
                P[k] = 2.0;
            }
        }
    }
    double psf = 0.0;
    // Each nonlinear equality h is replaced by signeq*h, in both value and gradient, so it is
    // handled like an inequality; psf and grdpsf collect the penalty sum of P*h and its gradient.
    if (feasible && neqn > 0) {
        for (int k = 1; k <= neqn; ++k) {
            int e = nineq_all + k;
            cs[e].val *= signeq[k];
            prev_values[e] = cs[e].val;
            for (int i = 1; i <= nparam; ++i) {
                cs[e].grad[i] *= signeq[k];
            }
            psf += P[k] * cs[e].val;
            for (int i = 1; i <= nparam; ++i) {
                grdpsf[i] += P[k] * cs[e].grad[i];
            }
        }
    }
    // fmax is the largest objective. When nfun != nob the objectives count by absolute value, so
    // -f is taken as well; e.g. values 1 and -3 give fmax = 3.
    double fmax = -bgbnd;
    for (int i = 1; i <= nob; ++i) {
        if (feasible) {
            search_list[nnlcon + i] = i;
            obj_flags[nnl + i] = 0;
            // Objectives are evaluated here only in the feasible phase; in the feasibility phase
            // the values already in ob are used as they stand.
            obj(nparam, i, x + 1, &ob[i].val, cd);
            glob_info.ncallf += 1;
            prev_values[ncon + i] = ob[i].val;
            objGrad(i, x);
            fmax = std::max(fmax, ob[i].val);
            if (nfun != nob) {
                fmax = std::max(fmax, -ob[i].val);
            }
        } else {
            search_list[i] = i;
            obj_flags[i] = 0;
            objGrad(i, x);
            fmax = std::max(fmax, ob[i].val);
        }
    }
    // With no objective fmax is 0, matching largestLinearisation, which also starts from 0 in that
    // case.
    if (feasible && nob == 0) {
        fmax = 0.0;
    }
    // fref and fref_pen are the reference values handed to step1; fref_pen subtracts the penalty
    // sum psf.
    double fref = fmax;
    double fref_pen = fmax - psf;
    merit_memory[1] = fmax;

    // Ck scales the margin tlin = min(Ck*|d0|^2, |d0|) of step 7; step 14 adapts it in nonmonotone
    // mode and never lets it fall below its starting 0.01.
    double Ck = 0.01;
    // Number of BFGS updates since the last reset of hess.
    int nbfgs = 0;
    // Counts the values stored in the memory ring; slot 1 already holds the starting fmax.
    int memCounter = 1;
    // step1 fills con_pos and obj_pos, and step 9 takes the values of that many leading
    // constraints and objectives in search_list as they are, without evaluating them again; npre
    // counts the linear inequalities that step 9 set aside in lin_list.
    int npre = 0, con_pos = 0, obj_pos = 0;
    double d0norm = 0.0, d1norm = 0.0, dnorm = 0.0, ktnorm = 0.0, dirder = 0.0;
    double rho = 0.0, rhol = 0.0, rhog = 0.0;
    int info = 0;

    auto scalar = [&](const char* label, double v) { std::fprintf(out, " %-20s\t %22.14e\n", label, v); };
    // When nfun != nob the objectives are printed as absolute values, in the same way fmax treats
    // them.
    auto objectiveValues = [&]() {
        if (nob > 0) {
            std::fprintf(out, " objectives\n");
            for (int i = 1; i <= nob; ++i) {
                std::fprintf(out, " \t\t\t %22.14e\n", nfun != nob ? std::fabs(ob[i].val) : ob[i].val);
            }
        }
    };
    auto constraintValues = [&]() {
        if (ncon > 0) {
            std::fprintf(out, " constraints\n");
            for (int j = 1; j <= ncon; ++j) {
                std::fprintf(out, " \t\t\t %22.14e\n", cs[index_cn[j]].val);
            }
        }
        // snecv is reported only in the feasible phase with nonlinear equalities, where it is
        // computed.
        if (feasible && neqn > 0) {
            scalar("SNECV", snecv);
        }
    };
    auto closingValues = [&]() {
        scalar("d0norm", d0norm);
        scalar("ktnorm", ktnorm);
        std::fprintf(out, " ncallf              %26d\n", glob_info.ncallf);
        std::fprintf(out, " ncallg              %26d\n", glob_info.ncallg);
    };
    auto finalReport = [&]() {
        std::fprintf(out, " inform              %26d\n", glob_prnt.inform);
        printVector(out, "x", x, nparam);
        objectiveValues();
        constraintValues();
        closingValues();
    };
    auto periodicReport = [&]() {
        std::fprintf(out, " iteration           %26d\n", glob_prnt.iteration);
        printVector(out, "x", x, nparam);
        objectiveValues();
        // The reference value fref is printed only in nonmonotone mode after the first iteration.
        if (nonmonotone && glob_prnt.iteration > 1) {
            scalar("objective max4", fref);
        }
        if (nob > 1) {
            scalar("objmax", fmax);
        }
        constraintValues();
        scalar("step", step);
        closingValues();
    };
    // Detailed values of print level 3 in the iterations the print period selects.
    auto detailed = [&]() {
        return glob_prnt.iprint >= 3 && glob_prnt.iteration % glob_prnt.print_period == 0;
    };
    auto detail = [&](const char* label, const double* v1, int n) { printDetail(out, label, v1, n); };
    auto detailScalar = [&](const char* label, double v) {
        const double one[2] = {0.0, v};  // addressed from 1
        detail(label, one, 1);
    };
    // Gradients of the objectives and of the constraints in use.
    auto printGradients = [&]() {
        if (nob == 1) {
            detail("gradf(j)", ob[1].grad, nparam);
        } else {
            for (int i = 1; i <= nob; ++i) {
                printIndexed(out, "gradf(j,", i, ob[i].grad, nparam);
            }
        }
        for (int j = 1; j <= ncon; ++j) {
            int e = index_cn[j];
            printIndexed(out, "gradg(j,", e, cs[e].grad, nparam);
        }
    };
    auto printMultipliers = [&]() {
        printVector(out, "multipliers for x", param->mult, nparam);
        // One buffer serves both lists, so it is sized for the longer of the two; index 0 stays
        // unused.
        std::vector<double> v(static_cast<size_t>(std::max(ncon, nob)) + 1, 0.0);
        for (int j = 1; j <= ncon; ++j) {
            v[static_cast<size_t>(j)] = cs[index_cn[j]].mult;
        }
        printVector(out, "           for g", v.data(), ncon);
        for (int i = 1; i <= nob; ++i) {
            v[static_cast<size_t>(i)] = ob[i].mult;
        }
        printVector(out, "           for f", v.data(), nob);
    };
    auto printHessian = [&]() {
        std::vector<double> column(static_cast<size_t>(nparam) + 1);
        // Prints hess one column at a time, each under its column index.
        for (int j = 1; j <= nparam; ++j) {
            for (int i = 1; i <= nparam; ++i) {
                column[static_cast<size_t>(i)] = hess[i][j];
            }
            printIndexed(out, "hess (j,", j, column.data(), nparam);
        }
    };
    auto printPenalty = [&](bool withPsmu) {
        detail("grdpsf(j)", grdpsf.p(), nparam);
        if (feasible && neqn > 0) {
            detail("P", P.p(), neqn);
            if (withPsmu) {
                detail("psmu", psmu.p(), neqn);
            }
        }
    };

    // Working sets of the sequentially related sets.
    auto updateWorkingSets = [&]() {
        // Both active counts are rebuilt from zero on every call.
        glob_info.tot_act_f = 0;
        glob_info.tot_act_g = 0;
        // mesh_pts lists the set lengths in order. In the feasibility phase the first ncsrn
        // lengths are read as the objective sets, because the objectives there are the nonlinear
        // constraints.
        int setPos = 1;  // position in mesh_pts
        const int nObjSets = feasible ? glob_info.nfsip : glob_info.ncsrn;
        // Reports whether k is a local maximum: it must be strictly above its left neighbour and
        // at least its right one, an end point is compared only with its one neighbour, and a
        // one-point set always qualifies. E.g. in {1, 3, 3, 2} index 1 qualifies and index 2 does
        // not.
        auto localMax = [](const std::vector<double>& v, int k) {
            int L = static_cast<int>(v.size());
            if (L == 1) {
                return true;
            }
            if (k == 0) {
                return v[0] >= v[1];
            }
            if (k == L - 1) {
                return v[k] > v[k - 1];
            }
            return v[k] > v[k - 1] && v[k] >= v[k + 1];
        };
        // Objective sets.
        int first = nob - sr_obj_pts + 1;
        for (int s = 0; s < nObjSets; ++s) {
            int len = mesh_pts[setPos++];
            std::vector<double> v(len);
            for (int k = 0; k < len; ++k) {
                double val = ob[first + k].val;
                v[k] = (nfun != nob) ? std::fabs(val) : val;
            }
            // Index of the first largest value, which the first-iteration rule keeps.
            int largest = static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
            for (int k = 0; k < len; ++k) {
                objective_entry& e = ob[first + k];
                // With absolute-value objectives either multiplier counts, so mu is the larger one
                // in magnitude.
                double mu = (nfun != nob) ? std::max(std::fabs(e.mult), std::fabs(e.mult_aux)) : e.mult;
                // A point joins the set when it is a local maximum within 1 of fmax, or when it is
                // within epsmac of fmax; e.g. with fmax = 5 a peak of 4.2 qualifies, but a
                // non-peak of 4.9 does not.
                bool byValue = (localMax(v, k) && v[k] >= fmax - 1.0) || v[k] >= fmax - epsmac;
                // On the first iteration the first, last and largest points of every set are
                // always included.
                bool firstRule = glob_log.first_iter && (k == 0 || k == largest || k == len - 1);
                // Keeps the point that cut the previous step, as reported by step1 in blk, when
                // that step was shorter than 1.
                bool blocked = step < 1.0 && blk[0] == 1 && blk[1] == first + k;
                e.active = (byValue || mu != 0.0 || firstRule || blocked) ? 1 : 0;
                if (e.active) {
                    glob_info.tot_act_f += 1;
                    // A point with zero multiplier may have no current gradient, so its gradient
                    // is computed now; this is skipped on the first iteration, because step 2 has
                    // just computed all of them.
                    if (mu == 0.0 && !glob_log.first_iter) {
                        objGrad(first + k, x);
                    }
                }
            }
            first += len;
        }
        // Constraint sets: nonlinear (optimisation phase) then linear.
        auto constraintSets = [&](int nSets, int firstEntry, bool nonlinear) {
            for (int s = 0; s < nSets; ++s) {
                int len = mesh_pts[setPos++];
                std::vector<double> v(len);
                for (int k = 0; k < len; ++k) {
                    v[k] = cs[firstEntry + k].val;
                }
                int largest = static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
                for (int k = 0; k < len; ++k) {
                    int j = firstEntry + k;
                    constraint_entry& e = cs[j];
                    // The threshold is measured against the boundary 0: a local maximum at or
                    // above -1, or any value within epsmac of 0, makes the constraint active.
                    bool byValue = (v[k] >= -1.0 && localMax(v, k)) || v[k] >= -epsmac;
                    bool firstRule = glob_log.first_iter && (k == 0 || k == largest || k == len - 1);
                    bool blocked = step < 1.0 && blk[0] == 2 && blk[1] == j;
                    // bind_flag, set after a d1 QP in which this constraint's row had a positive
                    // multiplier, also keeps the point in the set.
                    e.active = (byValue || e.mult > 0.0 || e.bind_flag || firstRule || blocked) ? 1 : 0;
                    if (e.active) {
                        glob_info.tot_act_g += 1;
                        // Only nonlinear gradients are recomputed, since the gradient of a linear
                        // constraint does not depend on x.
                        if (nonlinear && e.mult == 0.0 && !glob_log.first_iter) {
                            constrGrad(j, x, e.val);
                        }
                    }
                }
                firstEntry += len;
            }
        };
        if (feasible) {
            // Nonlinear set points are the last sr_nonlin_pts of the nnl nonlinear inequalities.
            constraintSets(glob_info.ncsrn, nnl - sr_nonlin_pts + 1, true);
        } else {
            // Moves past the ncsrn nonlinear set lengths, which were read as objective sets in
            // this phase.
            setPos = 1 + glob_info.ncsrn;
        }
        // Linear set points are the last sr_lin_pts linear inequalities, ending at nineq_all.
        constraintSets(glob_info.ncsrl, nineq_all - sr_lin_pts + 1, false);
        if (glob_prnt.iprint >= 2 && glob_prnt.iteration % glob_prnt.print_period == 0) {
            std::fprintf(out, " |Xi_k| for g       %26d\n", glob_info.tot_act_g);
            std::fprintf(out, " |Omega_k| for f    %26d\n", glob_info.tot_act_f);
        }
        // Clearing blk means a blocking point is forced into the working set for one iteration
        // only, unless step1 reports it again.
        blk[0] = blk[1] = 0;
    };

    // Largest linearisation along u of the objective values (values from `vals`).
    auto largestLinearisation = [&](const double* u, const double* vals) {
        // Starts at 0 in the feasible phase without objectives, as fmax does, and otherwise below
        // any value. E.g. values {2, -1} with grad*u {0.5, -4} and nfun != nob give linearisations
        // 2.5 and -5, so the result is 5.
        double M = (feasible && nob == 0) ? 0.0 : -bgbnd;
        for (int i = 1; i <= nob; ++i) {
            double lin = vals[i] + dot(ob[i].grad, u, nparam);
            M = std::max(M, lin);
            if (nfun != nob) {
                M = std::max(M, -lin);
            }
        }
        return M;
    };

    // At print level 3 the starting gradients, penalty data and Hessian are printed once before
    // the loop.
    if (glob_prnt.iprint >= 3) {
        printGradients();
        printPenalty(false);
        printHessian();
    }

    DVec objVals(nob);
    for (;;) {
        // 3. Loop head.
        const bool stoppedBefore = !nstop;
        // Reaching miter ends the run at this head with inform 3, after the report below.
        if (glob_prnt.iteration >= miter && nstop) {
            glob_prnt.inform = 3;
            nstop = 0;
        }
        // With iprint 0 the final values are printed only when the run already stopped in the
        // previous pass at or past miter with an inform other than 1, 2 or 7; below miter the
        // counter still advances.
        if (glob_prnt.iprint == 0) {
            if (stoppedBefore && glob_prnt.iteration >= miter && glob_prnt.inform != 1 &&
                glob_prnt.inform != 2 && glob_prnt.inform != 7) {
                finalReport();
                glob_prnt.iteration += 1;
            } else if (glob_prnt.iteration < miter) {
                glob_prnt.iteration += 1;
            }
        } else {
            // show_initial is set only before the first pass, so the starting x is printed once.
            if (glob_prnt.show_initial) {
                printVector(out, "x", x, nparam);
            }
            if (!nstop) {
                std::fprintf(out, " iteration           %26d\n", glob_prnt.iteration);
                finalReport();
                if (sr_lin_pts + sr_nonlin_pts > 0) {
                    std::fprintf(out, " |Xi_k|              %26d\n", glob_info.tot_act_g);
                }
                if (sr_obj_pts > 0) {
                    std::fprintf(out, " |Omega_k|           %26d\n", glob_info.tot_act_f);
                }
                int code = glob_prnt.inform;
                // Codes 1, 2 and 7 get no closing message. A normal end is followed by a warning
                // when ktnorm exceeds 0.1.
                if (code != 1 && code != 2 && code != 7) {
                    std::fprintf(out, "\n");
                    std::fputs(closingMessage(code), out);
                    if (code == 0 && ktnorm > 0.1) {
                        std::fputs("Warning: Norm of Kuhn-Tucker vector is large !!\n", out);
                    }
                    std::fprintf(out, "\n");
                }
            } else if (glob_prnt.iprint >= 2 &&
                       glob_prnt.iteration % glob_prnt.print_period == 0) {
                periodicReport();
            }
            glob_prnt.iteration += 1;
        }
        glob_prnt.show_initial = 0;
        if (!nstop) {
            break;
        }
        if (!feasible && glob_prnt.iprint == 0) {
            glob_prnt.iteration += 1;
        }

        // 4. Working sets.
        if (haveSets) {
            updateWorkingSets();
        }

        // 5. Direction d0.
        npre = con_pos = obj_pos = 0;
        glob_log.straight_search = 0;
        glob_log.straight_done = 0;
        glob_log.ratio_capped = 0;
        // iw lists the constraint and objective positions for dqp: positions 1..ncon in the
        // feasible phase and the index_cn entries in the feasibility phase, followed by the
        // objectives.
        for (int j = 1; j <= ncon; ++j) {
            iw[j] = feasible ? j : index_cn[j];
        }
        for (int i = 1; i <= nob; ++i) {
            iw[ncon + i] = i;
        }
        for (int j = 1; j <= nineq_all + 1; ++j) {
            lin_list[j] = 0;
        }
        // The linear inequalities are stored in reverse at positions 2 up to nineq_all - nnl + 1;
        // e.g. nnl = 2 and nineq_all = 5 put constraint 5 at 2, 4 at 3 and 3 at 4.
        for (int j = nnl + 1; j <= nineq_all; ++j) {
            lin_list[nineq_all - j + 2] = j;
        }
        for (int i = 1; i <= nparam + 1; ++i) {
            cvec[i] = 0.0;
        }
        glob_log.skip_search = 0;
        // dqp solves the QP for d0 into d, using fmax as the reference value. A failure ends the
        // run with inform 5 in the feasible phase and inform 2 in the feasibility phase.
        dqp(nparam, nqpram, nob, nfun, sr_obj_pts, nnl, neq, neqn, sr_lin_pts, sr_nonlin_pts,
            ncon, ncon + nqpram + (nfun >= 2 ? nfun : 0), std::max(1, nrow0), nnl, fmax, 0.0,
            &info, param, d.p(), feasible, ob, grdpsf.p(), cs, qp_a.p(), cvec.p(), bl_qp.p(),
            bu_qp.p(), clamda.p(), hess.p(), hess1.p(), d.p(), 0);
        if (info != 0) {
            glob_prnt.inform = feasible ? 5 : 2;
            nstop = 0;
            goto arcSearch;
        }
        // Constraints whose multipliers exceed tolfea go to the front and the rest to the back,
        // scanning from the last. The front group ends up reversed and the back group keeps its
        // order; e.g. {a, b, c} with a and c strong becomes {c, a, b}.
        if (nnlcon >= 2) {
            int front = 1, back = nnlcon;
            for (int jj = nnlcon; jj >= 1; --jj) {
                int e = index_cn[jj];
                if (std::fabs(cs[e].mult) > tolfea) {
                    search_list[front++] = e;
                } else {
                    search_list[back--] = e;
                }
            }
        }
        // Objectives are split in the same way; an absolute-value objective counts as strong when
        // either of its multipliers exceeds tolfea.
        if (nfun >= 2) {
            int front = nnlcon + 1, back = nnlcon + nob;
            for (int i = nob; i >= 1; --i) {
                bool strong = std::fabs(ob[i].mult) > tolfea ||
                              (nfun != nob && std::fabs(ob[i].mult_aux) > tolfea);
                if (strong) {
                    search_list[front++] = i;
                } else {
                    search_list[back--] = i;
                }
            }
        }
        {
            // Value of the objective now first in search_list; step 9 measures the other
            // objectives against it.
            double F1 = (nob > 0) ? ob[search_list[nnlcon + 1]].val : 0.0;
            d0norm = norm(d.p(), nparam);
            // On the first iteration with no QP rows, d0 is scaled down to at most max(|x|, 1);
            // e.g. |x| = 2 and |d0| = 10 scale it by 0.2.
            if (glob_log.first_iter && nrow0 == 0) {
                double xn = std::max(norm(x, nparam), 1.0);
                if (d0norm > xn) {
                    for (int i = 1; i <= nparam; ++i) {
                        d[i] *= xn / d0norm;
                    }
                    d0norm = xn;
                }
            }
            // w = hess*d0. ktnorm is its length, printed as the Kuhn-Tucker norm, and without
            // nonlinear constraints -d0'Bd0 is the predicted change dirder.
            for (int i = 1; i <= nparam; ++i) {
                w[i] = 0.0;
                for (int j = 1; j <= nparam; ++j) {
                    w[i] += hess[i][j] * d[j];
                }
            }
            ktnorm = norm(w, nparam);
            if (nnlcon == 0) {
                dirder = -dot(d.p(), w, nparam);
            }

            if (detailed()) {
                std::fprintf(out, "\n The following was calculated during iteration %5d:\n", glob_prnt.iteration);
                detail("d0", d.p(), nparam);
                detailScalar("d0norm", d0norm);
                detailScalar("ktnorm", ktnorm);
            }

            // 6. Stopping test.
            bool converged = d0norm <= eps || (gLgeps > 0.0 && ktnorm <= gLgeps);
            if (converged) {
                if (neqn == 0 || snecv <= epseqn) {
                    nstop = 0;
                    if (detailed()) {
                        printMultipliers();
                    }
                    // If this happens before any step in the optimisation phase with equalities,
                    // the search is skipped and stop_now lets step 13 still compute psmu, which
                    // step 15 turns into the equality multipliers.
                    if (neqn > 0 && feasible && glob_log.first_iter) {
                        glob_log.skip_search = 1;
                        glob_log.stop_now = 1;
                    }
                    // In the feasibility phase convergence is reported as inform 2.
                    if (!feasible) {
                        glob_prnt.inform = 2;
                    }
                    goto arcSearch;
                }
            }
            // A tiny d0 while the equalities are still violated skips the search but continues the
            // run; skip_search then makes step 13 double every penalty parameter.
            if (feasible && neqn > 0 && d0norm <= std::min(0.5 * eps, 0.01 * glob_grd.sqrt_epsmac) &&
                snecv > epseqn) {
                glob_log.skip_search = 1;
                goto arcSearch;
            }

            // 7. Predicted change and the correction d1.
            if (nnlcon > 0) {
                for (int i = 1; i <= nob; ++i) {
                    objVals[i] = ob[i].val;
                }
                dirder = largestLinearisation(d.p(), objVals.p()) - fmax;
                if (feasible && neqn > 0) {
                    dirder -= dot(grdpsf.p(), d.p(), nparam);
                }
            }
            // Without nonlinear constraints and with at most one function there is no correction
            // or bending: d stays d0 and control goes straight to the arc search.
            if (nnlcon == 0 && nfun < 2) {
                for (int i = 1; i <= nparam + 1; ++i) {
                    d1[i] = 0.0;
                }
                dnorm = d0norm;
                goto arcSearch;
            }
            for (int i = 1; i <= nparam; ++i) {
                d0[i] = d[i];
            }
            bool haveD1 = false;
            // Feasibility margin; e.g. Ck = 0.01 and |d0| = 2 give tlin = min(0.04, 2) = 0.04.
            double tlin = std::min(Ck * d0norm * d0norm, d0norm);
            if (nnlcon == 0) {
                rho = 0.0;
            } else {
                bool allBelow = false;
                // In nonmonotone mode d1 is not built when every nonlinear constraint stays at or
                // below -tlin to first order along d0.
                if (nonmonotone) {
                    allBelow = true;
                    for (int jj = 1; jj <= nnlcon && allBelow; ++jj) {
                        int e = index_cn[jj];
                        if (cs[e].val + dot(cs[e].grad, d0.p(), nparam) + tlin > 0.0) {
                            allBelow = false;
                        }
                    }
                }
                if (allBelow) {
                    for (int i = 1; i <= nparam + 1; ++i) {
                        d1[i] = 0.0;
                    }
                    d1norm = 0.0;
                    rho = 0.0;
                } else {
                    // The d1 programme in (d1, gamma).
                    const double eta = nonmonotone ? ETA_NONMONOTONE : ETA_MONOTONE;
                    const int nq = nparam + 1;
                    for (int i = 1; i <= nq; ++i) {
                        for (int j = 1; j <= nq; ++j) {
                            hess1[i][j] = 0.0;
                        }
                    }
                    for (int i = 1; i <= nparam; ++i) {
                        hess1[i][i] = eta;
                        cvec[i] = nonmonotone ? 0.0 : -eta * d0[i];
                        // Bounds on d1 are the variable bounds shifted to x; gamma is left free
                        // within bgbnd.
                        bl_qp[i] = param->bl[i] - x[i];
                        bu_qp[i] = param->bu[i] - x[i];
                    }
                    cvec[nq] = 1.0;
                    bl_qp[nq] = -bgbnd;
                    bu_qp[nq] = bgbnd;
                    int rows = 0;
                    std::vector<double> rowsA;
                    std::vector<double> rowsB;
                    auto addRow = [&](const double* coef, double gammaCoef, double b, int entry) {
                        for (int i = 1; i <= nparam; ++i) {
                            rowsA.push_back(coef[i]);
                        }
                        rowsA.push_back(gammaCoef);
                        rowsB.push_back(b);
                        ++rows;
                        rowEntry[rows] = entry;
                    };
                    std::vector<double> coef(static_cast<size_t>(nparam) + 1);
                    // Scanning down from ncnstr puts the linear equalities (indices above
                    // nineq_all + neqn) first, where ql0001_ expects its me = neq - neqn equality
                    // rows. In ql0001_'s form a'z + b >= 0, a nonlinear row reads g + grad*d1 <=
                    // gamma and a linear row reads g + grad*d1 <= 0.
                    for (int j = ncnstr; j >= 1; --j) {
                        bool take = j > nineq_all || j <= nnl - sr_nonlin_pts ||
                                    (j > nnl && j <= nineq_all - sr_lin_pts) || cs[j].active;
                        if (!take) {
                            continue;
                        }
                        bool nonlinear = j <= nnl || isNonlinEq(j);
                        for (int i = 1; i <= nparam; ++i) {
                            coef[i] = -cs[j].grad[i];
                        }
                        addRow(coef.data(), nonlinear ? 1.0 : 0.0, -cs[j].val, j);
                    }
                    const int constraintRows = rows;
                    // Monotone rows tie gamma to the objectives: f_i + (grad f_i - grdpsf)*d1 <=
                    // fmax + gamma, with mirrored rows for -f_i when nfun != nob; fixed objectives
                    // are always included, set points only when active.
                    if (!nonmonotone) {
                        if (nob == 0) {
                            addRow(grdpsf.p(), 1.0, fmax, 0);
                        }
                        for (int pass = 0; pass < (nfun != nob ? 2 : 1); ++pass) {
                            for (int i = 1; i <= nob; ++i) {
                                if (!(i <= nob - sr_obj_pts || ob[i].active)) {
                                    continue;
                                }
                                double sign = pass == 0 ? -1.0 : 1.0;
                                for (int l = 1; l <= nparam; ++l) {
                                    coef[l] = grdpsf[l] + sign * ob[i].grad[l];
                                }
                                addRow(coef.data(), 1.0, fmax + (pass == 0 ? -ob[i].val : ob[i].val), 0);
                            }
                        }
                    }
                    // m rows in all, me of them equalities; mmax is at least 1 so the arrays are
                    // never empty, and mnn = m + 2*nq is the multiplier count.
                    int m = rows;
                    int me = neq - neqn;
                    int mmax = std::max(1, m);
                    int nmax = nq;
                    int nn = nq;
                    int mnn = m + 2 * nq;
                    // ql0001_ takes column-major arrays addressed from 0, so hess1 and the row
                    // list are copied into that layout, with mmax as the leading dimension of the
                    // constraint matrix.
                    std::vector<double> cCols(static_cast<size_t>(nq) * nq);
                    for (int col = 1; col <= nq; ++col) {
                        for (int row = 1; row <= nq; ++row) {
                            cCols[static_cast<size_t>(col - 1) * nq + (row - 1)] = hess1[row][col];
                        }
                    }
                    std::vector<double> aCols(static_cast<size_t>(mmax) * nq, 0.0);
                    for (int r = 0; r < m; ++r) {
                        for (int col = 0; col < nq; ++col) {
                            aCols[static_cast<size_t>(col) * mmax + r] = rowsA[static_cast<size_t>(r) * nq + col];
                        }
                    }
                    // b is padded to mmax entries so it also covers m = 0.
                    rowsB.resize(static_cast<size_t>(mmax), 0.0);
                    for (int i = 1; i <= nq; ++i) {
                        d1[i] = 0.0;
                    }
                    iw[1] = 1;
                    int iout = 6, qpPrint = 0;
                    double qpEps = epsmac;
                    ql0001_(&m, &me, &mmax, &nn, &nmax, &mnn, cCols.data(), cvec.c(), aCols.data(),
                            rowsB.data(), bl_qp.c(), bu_qp.c(), d1.c(), clamda.c(), &iout, &info,
                            &qpPrint, w + 1, &lenw, iw + 1, &leniw, &qpEps);
                    // A constraint row with a positive multiplier sets that constraint's
                    // bind_flag, which keeps it in the working set in later calls of step 4.
                    if (info == 0 && sr_lin_pts + sr_nonlin_pts > 0) {
                        for (int r = 1; r <= constraintRows; ++r) {
                            if (clamda[r] > 0.0) {
                                cs[rowEntry[r]].bind_flag = 1;
                            }
                        }
                    }
                    if (info != 0) {
                        // A failed d1 QP ends the run with inform 6 in the feasible phase and
                        // inform 2 in the feasibility phase.
                        glob_prnt.inform = feasible ? 6 : 2;
                        nstop = 0;
                        goto arcSearch;
                    }
                    d1norm = norm(d1.p(), nparam);
                    if (detailed()) {
                        detail("d1", d1.p(), nparam);
                        detailScalar("d1norm", d1norm);
                    }
                    haveD1 = true;
                }
            }

            // 8. Combined direction.
            if (haveD1) {
                // Monotone bending; e.g. |d0| = 1 and |d1| = 0.5 give rho = 1/(0.5 + 1) = 2/3, and
                // rho tends to 0 as d0 shrinks.
                if (!nonmonotone) {
                    double a = std::pow(d0norm, KAPPA);
                    rho = a / (std::max(0.5, std::pow(d1norm, TAU)) + a);
                    rhol = rhog = rho;
                } else {
                    // rhol is the smallest weight at which each nonlinear constraint that is above
                    // -tlin along d0 comes back to -tlin along (1-rho)d0 + rho*d1, to first order.
                    // E.g. v = 0.3 and a = -0.6 need rho = 0.5; a non-decreasing a, or a ratio of
                    // 1 or more, sets rhol = 1 and ratio_capped.
                    rhol = 0.0;
                    for (int jj = 1; jj <= nnlcon; ++jj) {
                        int e = index_cn[jj];
                        double a = 0.0, gd0 = 0.0;
                        for (int i = 1; i <= nparam; ++i) {
                            a += cs[e].grad[i] * (d1[i] - d0[i]);
                            gd0 += cs[e].grad[i] * d0[i];
                        }
                        double v = cs[e].val + tlin + gd0;
                        if (v > 0.0) {
                            if (std::fabs(a) >= epsmac && a < 0.0) {
                                rhol = std::max(rhol, -v / a);
                                if (rhol < 1.0) {
                                    continue;
                                }
                            }
                            rhol = 1.0;
                            glob_log.ratio_capped = 1;
                            break;
                        }
                    }
                    if (rhol == 0.0) {
                        rho = rhog = 0.0;
                    } else {
                        // With one function, rhog keeps the predicted change dirder + rho*s at or
                        // below 0.2*dirder; e.g. dirder = -1 and s = 2 give rhog = min(rhol, 0.4).
                        if (nfun < 2) {
                            double s = (nob == 1 ? dot(ob[1].grad, d1.p(), nparam) : 0.0) -
                                       dot(grdpsf.p(), d1.p(), nparam) - dirder;
                            rhog = (s <= 0.0) ? rhol : std::min(rhol, -0.8 * dirder / s);
                        } else {
                            for (int i = 1; i <= nob; ++i) {
                                objVals[i] = ob[i].val;
                            }
                            double M0 = largestLinearisation(d0.p(), objVals.p());
                            double gp0 = dot(grdpsf.p(), d0.p(), nparam);
                            double gp1 = dot(grdpsf.p(), d1.p(), nparam);
                            // c is fmax plus a fifth of the predicted change along d0. r is the
                            // largest weight, at most 1, at which each objective's model f_i + a +
                            // rho*q stays at or below c; only objectives with q > 0 limit it.
                            double c = fmax + 0.2 * (M0 - fmax - gp0);
                            double r = 1.0;
                            for (int i = 1; i <= nob; ++i) {
                                double a = dot(ob[i].grad, d0.p(), nparam) - gp0;
                                double q = dot(ob[i].grad, d1.p(), nparam) - gp1 - a;
                                if (q > 0.0) {
                                    r = std::min(r, (c - ob[i].val - a) / q);
                                    if (nfun != nob) {
                                        r = std::min(r, -(a + ob[i].val + c) / q);
                                    }
                                }
                            }
                            rhog = std::min(rhol, r);
                        }
                        // After a full step and with rhol below 0.5 the feasibility weight is
                        // used; otherwise the objective-limited rhog is used.
                        rho = (step == 1.0 && rhol < 0.5) ? rhol : rhog;
                    }
                }
            }
            for (int i = 1; i <= nparam; ++i) {
                d[i] = (1.0 - rho) * d0[i] + rho * d1[i];
            }
            dnorm = norm(d.p(), nparam);
            if (detailed()) {
                detailScalar("rho", rho);
                detail("d", d.p(), nparam);
                detailScalar("dnorm", dnorm);
            }
            // bl_qp keeps the objective values at x for the dirder recomputed below.
            for (int i = 1; i <= nob; ++i) {
                bl_qp[i] = ob[i].val;
            }
            // In nonmonotone mode with a bent direction, a straight search along x + t*d is tried
            // first. If it succeeds the arc search is skipped; otherwise, if rho came from rhol, d
            // is rebuilt with rhog.
            if (nonmonotone && haveD1 && rho != 1.0) {
                if (detailed()) {
                    detailScalar("Ck", Ck);
                    detailScalar("rhol", rhol);
                    detail("dl", d.p(), nparam);
                    detailScalar("dlnorm", dnorm);
                }
                glob_log.straight_search = 1;
                double* noTilde = d1.p();  // unused by a straight search
                step1(nparam, nob, nfun, sr_obj_pts, nnl, neq, dirder, neqn, nnlcon, sr_lin_pts,
                      sr_nonlin_pts, ncon, &con_pos, &obj_pos, index_ob, index_cn,
                      search_list.p(), &npre, lin_list.p(), obj_flags.p(), feasible, ob, &fref,
                      &fref_pen, &fmax, &psf, P.p(), &step, &snecv, xnew.p(), x, d.p(), noTilde,
                      cs, prev_values.p(), signeq, blk, obj, constr, cd);
                if (glob_log.straight_done) {
                    goto arcSearch;
                }
                // Sets nstop back to 1 after the straight search, so the iteration continues with
                // the arc search.
                nstop = 1;
                glob_log.straight_search = 0;
                if (rho == rhol && rhol != rhog && nnlcon > 0) {
                    for (int i = 1; i <= nparam; ++i) {
                        d[i] = (1.0 - rhog) * d0[i] + rhog * d1[i];
                    }
                    dnorm = norm(d.p(), nparam);
                    if (detailed()) {
                        detailScalar("rhog", rhog);
                        detail("dg", d.p(), nparam);
                        detailScalar("dgnorm", dnorm);
                    }
                }
            }
            // With rho = 0, d equals d0 and the earlier dirder still holds, so only a bent
            // direction needs a new one.
            if (rho != 0.0) {
                dirder = largestLinearisation(d.p(), bl_qp.p()) - fmax;
                if (feasible && neqn > 0) {
                    dirder -= dot(grdpsf.p(), d.p(), nparam);
                }
            }
            for (int i = 1; i <= nparam; ++i) {
                xnew[i] = x[i] + d[i];
            }
            x_is_new = 1;
            // Values found by the straight search stay valid only if d was not rebuilt afterwards,
            // which holds when rho equals rhog in nonmonotone mode; otherwise everything is
            // evaluated again.
            if (!(nonmonotone && rho == rhog)) {
                con_pos = obj_pos = 0;
            }

            // 9. Values at x + d and the correction dtilde.
            double fmax_trial = -bgbnd;
            int count = 0;
            int lastNonlinIneq = -1;
            bool tooLarge = false;
            auto track = [&](double value) {
                fmax_trial = std::max(fmax_trial, value);
                if (std::fabs(fmax_trial) > bgbnd) {
                    tooLarge = true;
                }
            };
            // The first con_pos entries already have values at xnew and are only listed and
            // tracked.
            for (int p = 1; p <= con_pos && !tooLarge; ++p) {
                int j = search_list[p];
                iw[++count] = j;
                if (feasible && j <= nnl) {
                    obj_flags[j] = 1;
                    lastNonlinIneq = count;
                }
                if (feasible && j <= nineq_all + neqn) {
                    track(cs[j].val);
                }
            }
            const int startCount = count;
            // Evaluated linear inequalities go into lin_list from position nineq_all - nnl + 1
            // downward, and skipped ones from npre + 1 upward.
            int evalPos = nineq_all - nnl + 1;
            std::vector<int> walkedEqs;
            for (int p = con_pos + 1; p <= ncon && !tooLarge; ++p) {
                int j = p <= nnlcon ? search_list[p] : index_cn[p];
                bool linIneq = j > nnl && j <= nineq_all;
                // An inequality with zero multiplier is not evaluated when g <
                // -SKIP_FRACTION*|grad g|*|d|; e.g. |grad| = 2 and |d| = 1 skip any value below
                // -0.4.
                if (!isEquality(j) && cs[j].mult == 0.0 &&
                    cs[j].val < -SKIP_FRACTION * norm(cs[j].grad, nparam) * dnorm) {
                    if (linIneq) {
                        lin_list[++npre] = j;
                    }
                    continue;
                }
                if (linIneq) {
                    lin_list[evalPos--] = j;
                }
                iw[++count] = j;
                if (feasible && j <= nnl) {
                    obj_flags[j] = 1;
                    lastNonlinIneq = count;
                }
                constr(nparam, j, xnew.c(), &cs[j].val, cd);
                if (isNonlinEq(j)) {
                    walkedEqs.push_back(j);
                }
                if (feasible && j <= nineq_all + neqn) {
                    track(cs[j].val);
                    if (!linIneq) {
                        // Only nonlinear evaluations are counted in ncallg.
                        glob_info.ncallg += 1;
                    }
                }
            }
            if (tooLarge) {
                for (int i = 1; i <= nparam + 1; ++i) {
                    d1[i] = 0.0;
                }
                nstop = 1;
                goto arcSearch;
            }
            // Nonlinear equality values at xnew get the same signeq factor as in step 2.
            if (feasible) {
                for (int j : walkedEqs) {
                    cs[j].val *= signeq[j - nineq_all];
                }
            }
            const int nnList = count;
            int k = 0;
            // With at most one function the objective is listed without being evaluated, and k is
            // the number of objectives given to the correction QP.
            if (nfun <= 1) {
                iw[++count] = 1;
                k = nob;
            } else {
                int firstObj = search_list[nnlcon + 1];
                // Objectives are compared with the first one in search_list, whose sign is taken
                // from its multiplier.
                double sigma = ob[firstObj].mult < 0.0 ? -1.0 : 1.0;
                double F1s = sigma * F1;
                fmax_trial = -bgbnd;
                auto trackObj = [&](double value) {
                    fmax_trial = std::max(fmax_trial, value);
                    if (nfun != nob) {
                        fmax_trial = std::max(fmax_trial, -value);
                    }
                    if (std::fabs(fmax_trial) > bgbnd) {
                        tooLarge = true;
                    }
                };
                for (int r = 1; r <= obj_pos && !tooLarge; ++r) {
                    int i = search_list[nnlcon + r];
                    iw[++count] = i;
                    obj_flags[feasible ? nnl + i : i] = 1;
                    trackObj(ob[i].val);
                }
                // An objective with zero multiplier is skipped when |f_i - sigma*F1| /
                // (|sigma*grad F1 - grad f_i|*|d|) > SKIP_FRACTION; e.g. a gap of 1, a gradient
                // difference of 2 and |d| = 1 give 0.5.
                for (int r = obj_pos; r <= nob - 1 && !tooLarge; ++r) {
                    int i = search_list[nnlcon + 1 + r];
                    double dn = 0.0;
                    for (int l = 1; l <= nparam; ++l) {
                        double diff = sigma * ob[firstObj].grad[l] - ob[i].grad[l];
                        dn += diff * diff;
                    }
                    dn = std::sqrt(dn);
                    double delta = ob[i].val - F1s;
                    if (delta != 0.0 && dn * dnorm != 0.0 && ob[i].mult == 0.0 &&
                        std::fabs(delta) / (dn * dnorm) > SKIP_FRACTION) {
                        continue;
                    }
                    iw[++count] = i;
                    if (feasible) {
                        obj(nparam, i, xnew.c(), &ob[i].val, cd);
                        glob_info.ncallf += 1;
                        obj_flags[nnl + i] = 1;
                    } else {
                        constr(nparam, index_ob[i], xnew.c(), &ob[i].val, cd);
                        glob_info.ncallg += 1;
                        obj_flags[i] = 1;
                    }
                    trackObj(ob[i].val);
                }
                k = count - nnList;
                if (tooLarge) {
                    for (int i = 1; i <= nparam + 1; ++i) {
                        d1[i] = 0.0;
                    }
                    nstop = 1;
                    goto arcSearch;
                }
            }
            // cvec = hess*d is handed to dqp for the correction.
            for (int i = 1; i <= nparam; ++i) {
                cvec[i] = 0.0;
                for (int j = 1; j <= nparam; ++j) {
                    cvec[i] += hess[i][j] * d[j];
                }
            }
            cvec[nparam + 1] = 0.0;
            nstop = 1;
            {
                // K counts the function rows, doubled for absolute-value objectives; with K < 2 no
                // extra bound variable is needed.
                int K = (nfun != nob) ? 2 * k : k;
                int nq1 = K < 2 ? nparam : nparam + 1;
                // Position in iw of the last nonlinear inequality listed, or startCount when none
                // was.
                int nnlRows = lastNonlinIneq > 0 ? lastNonlinIneq : startCount;
                int ntot = nnList + nq1 + (K >= 2 ? K : 0);
                int mmax1 = std::max(1, nnList + (K >= 2 ? K : 0));
                // e.g. |d| = 0.1 gives shift = -min(0.001, 0.00316) = -0.001.
                double shift = -std::min(0.01 * dnorm, std::pow(dnorm, 2.5));
                dqp(nparam, nq1, k, K, sr_obj_pts, nnlRows, neq, neqn, sr_lin_pts, sr_nonlin_pts,
                    nnList, ntot, mmax1, nnl, fmax_trial, shift, &info, param, d.p(), feasible, ob,
                    grdpsf.p(), cs, qp_a.p(), cvec.p(), bl_qp.p(), bu_qp.p(), clamda.p(), hess.p(),
                    hess1.p(), d1.p(), 1);
            }
            double dtnorm = norm(d1.p(), nparam);
            if (detailed()) {
                detail("dtilde", d1.p(), nparam);
                detailScalar("dtnorm", dtnorm);
            }
            // A failed correction, or one longer than d, is dropped (dtilde = 0), so the search
            // runs along d alone.
            if (info != 0 || dtnorm > dnorm) {
                for (int i = 1; i <= nparam + 1; ++i) {
                    d1[i] = 0.0;
                }
            } else if (dtnorm != 0.0) {
                for (int i = 1; i <= nob + nnl; ++i) {
                    obj_flags[i] = 0;
                }
            }
        }

    // Every early exit above jumps here; when the run has stopped and stop_now is not set, the
    // loop head reports and leaves.
    arcSearch:
        // 10. Arc search.
        if (!nstop && !glob_log.stop_now) {
            continue;
        }
        glob_log.first_iter = 0;
        // Throwaway counters are passed because con_pos and obj_pos are not read after this
        // search.
        if (!glob_log.skip_search && !glob_log.straight_done) {
            int scratchCon = 0, scratchObj = 0;
            step1(nparam, nob, nfun, sr_obj_pts, nnl, neq, dirder, neqn, nnlcon, sr_lin_pts,
                  sr_nonlin_pts, ncon, &scratchCon, &scratchObj, index_ob, index_cn,
                  search_list.p(), &npre, lin_list.p(), obj_flags.p(), feasible, ob, &fref,
                  &fref_pen, &fmax, &psf, P.p(), &step, &snecv, xnew.p(), x, d.p(), d1.p(), cs,
                  prev_values.p(), signeq, blk, obj, constr, cd);
            if (!nstop) {
                continue;
            }
        }
        if (!glob_log.stop_now) {
            // 11. Change of the objective.
            if (feasible && neqn == 0 && nstop) {
                double f0 = w[1];
                double change = std::fabs(f0 - fmax);
                if (change <= objeps || change <= std::fabs(f0) * objrep) {
                    nstop = 0;
                    for (int i = 1; i <= nparam; ++i) {
                        x[i] = xnew[i];
                    }
                    x_is_new = 1;
                    continue;
                }
            }
        }

        // 12. Quasi-Newton update.
        {
            glob_prnt.print_deltas = 0;
            for (int i = 1; i <= nparam; ++i) {
                bl_qp[i] = 0.0;
                clamda[i] = 0.0;
            }
            // Uses the multiplier-weighted objective gradients with two or more functions, the
            // plain gradient with one, and 0 with none.
            auto objectivePart = [&](int i) {
                double s = 0.0;
                if (nfun >= 2) {
                    for (int q = 1; q <= nob; ++q) {
                        s += ob[q].mult * ob[q].grad[i];
                    }
                } else if (nfun == 1 && nob > 0) {
                    s = ob[1].grad[i];
                }
                return s;
            };
            // gL is the Lagrangian gradient, with the penalty gradient subtracted in the feasible
            // phase. v, when given, gets the objective and nonlinear inequality terms plus the
            // bound multipliers param->mult, which step 13 completes.
            auto lagrangianGradient = [&](double* gL, double* v) {
                for (int i = 1; i <= nparam; ++i) {
                    double objPart = objectivePart(i);
                    double ineqPart = 0.0;
                    double eqPart = 0.0;
                    if (feasible) {
                        for (int j = 1; j <= nnl; ++j) {
                            ineqPart += cs[j].mult * cs[j].grad[i];
                        }
                        for (int kk = 1; kk <= neqn; ++kk) {
                            eqPart += cs[nineq_all + kk].mult * cs[nineq_all + kk].grad[i];
                        }
                        gL[i] = objPart + ineqPart + eqPart - grdpsf[i];
                    } else {
                        gL[i] = objPart;
                    }
                    if (v) {
                        v[i] = objPart + ineqPart + param->mult[i];
                    }
                }
            };
            // Lagrangian gradient at the old x, stored before the gradients are refreshed, so y =
            // new minus old below.
            lagrangianGradient(bl_qp.p(), nullptr);
            if (!glob_log.skip_search) {
                // Refreshes the nonlinear gradients at xnew, except set points with zero
                // multiplier; for an equality the stored value is multiplied by signeq again
                // before being passed as the nominal value.
                for (int jj = 1; jj <= nnlcon; ++jj) {
                    int e = index_cn[jj];
                    if (e > nnl - sr_nonlin_pts && e <= nnl && cs[e].mult == 0.0) {
                        continue;
                    }
                    double nominal = isNonlinEq(e) ? cs[e].val * signeq[e - nineq_all] : cs[e].val;
                    constrGrad(e, xnew.p(), nominal);
                }
                // New equality gradients get the signeq factor again, and grdpsf is rebuilt from
                // them with the current P.
                for (int kk = 1; kk <= neqn && feasible; ++kk) {
                    int e = nineq_all + kk;
                    for (int i = 1; i <= nparam; ++i) {
                        cs[e].grad[i] *= signeq[kk];
                    }
                }
                if (feasible) {
                    for (int i = 1; i <= nparam; ++i) {
                        grdpsf[i] = 0.0;
                        for (int kk = 1; kk <= neqn; ++kk) {
                            grdpsf[i] += P[kk] * cs[nineq_all + kk].grad[i];
                        }
                    }
                }
                // Fixed objectives, and set points with a nonzero multiplier, get fresh gradients
                // at xnew.
                for (int i = 1; i <= nob; ++i) {
                    if (i <= nob - sr_obj_pts || ob[i].mult != 0.0 || ob[i].mult_aux != 0.0) {
                        objGrad(i, xnew.p());
                    }
                }
            }
            // Lagrangian gradient at xnew into d, with v in cvec as the start of step 13's linear
            // term.
            lagrangianGradient(d.p(), cvec.p());

            if (!glob_log.skip_search) {
                // No update after a feasible step shorter than sqrt(epsmac) that was cut by a set
                // point no longer in its working set.
                bool cutBySetPoint =
                    (blk[0] == 2 && !cs[blk[1]].active) || (blk[0] == 1 && !ob[blk[1]].active);
                if (feasible && step < glob_grd.sqrt_epsmac && cutBySetPoint) {
                    // no update
                } else if (nbfgs >= RESET_UPDATES_PER_VARIABLE * nparam && step <= RESET_STEP) {
                    for (int i = 1; i <= nparam; ++i) {
                        for (int j = 1; j <= nparam; ++j) {
                            hess[i][j] = (i == j) ? 1.0 : 0.0;
                        }
                    }
                    nbfgs = 0;
                } else {
                    nbfgs += 1;
                    DVec s(nparam), y(nparam);
                    for (int i = 1; i <= nparam; ++i) {
                        s[i] = xnew[i] - x[i];
                        y[i] = d[i] - bl_qp[i];
                    }
                    // A step no longer than epsmac ends the run with inform 8, without moving x.
                    if (norm(s.p(), nparam) <= epsmac) {
                        nstop = 0;
                        glob_prnt.inform = 8;
                        continue;
                    }
                    for (int i = 1; i <= nparam; ++i) {
                        d1[i] = 0.0;
                        for (int j = 1; j <= nparam; ++j) {
                            d1[i] += hess[i][j] * s[j];
                        }
                    }
                    // d1 is reused to hold B*s.
                    double sBs = dot(s.p(), d1.p(), nparam);
                    double sy = dot(s.p(), y.p(), nparam);
                    // Powell damping: when s'y < 0.2*s'Bs, theta makes the damped curvature
                    // exactly 0.2*s'Bs; e.g. s'Bs = 1 and s'y = -0.5 give theta = 0.8/1.5 and sEta
                    // = 0.2.
                    double theta = (sy >= DAMPING_THRESHOLD * sBs) ? 1.0
                                                                   : DAMPING_FACTOR * sBs / (sBs - sy);
                    for (int i = 1; i <= nparam; ++i) {
                        clamda[i] = theta * y[i] + (1.0 - theta) * d1[i];
                    }
                    double sEta = (1.0 - theta) * sBs + theta * sy;
                    // B+ = B - (Bs)(Bs)'/s'Bs + r*r'/s'r, with r the damped y; only the upper
                    // triangle is computed and then mirrored.
                    for (int i = 1; i <= nparam; ++i) {
                        for (int j = i; j <= nparam; ++j) {
                            double h = hess[i][j] - d1[i] * d1[j] / sBs + clamda[i] * clamda[j] / sEta;
                            hess[i][j] = h;
                            hess[j][i] = h;
                        }
                    }
                }
                // x moves to xnew only when a search was made.
                for (int i = 1; i <= nparam; ++i) {
                    x[i] = xnew[i];
                }
                x_is_new = 1;
            }
        }

        // 13. Nonlinear equalities.
        if (feasible && neqn > 0) {
            // cvec becomes the Lagrangian gradient without the nonlinear equality terms. The QP
            // then minimises 1/2*mu'(G'G)mu + (G'cvec)'mu with G the equality gradients, so psmu
            // is the least-squares estimate of their multipliers.
            for (int i = 1; i <= nparam; ++i) {
                for (int j = nnl + 1; j <= nineq_all; ++j) {
                    cvec[i] += cs[j].mult * cs[j].grad[i];
                }
                for (int j = nineq_all + neqn + 1; j <= ncnstr; ++j) {
                    cvec[i] += cs[j].mult * cs[j].grad[i];
                }
            }
            int n = neqn;
            // C is stored column-major from 0, and the bounds of ±bgbnd leave mu practically free.
            std::vector<double> C(static_cast<size_t>(n) * n), c(n), lo(n, -bgbnd), hi(n, bgbnd);
            for (int a = 1; a <= n; ++a) {
                const double* Ga = cs[nineq_all + a].grad;
                for (int b = 1; b <= n; ++b) {
                    C[static_cast<size_t>(b - 1) * n + (a - 1)] = dot(Ga, cs[nineq_all + b].grad, nparam);
                }
                c[a - 1] = dot(Ga, cvec.p(), nparam);
            }
            for (int a = 1; a <= n; ++a) {
                psmu[a] = 0.0;
            }
            int m0 = 0, me0 = 0, mmax0 = 1, mnn0 = 2 * n, iout = 6, qpPrint = 0;
            // Work array sizes passed to ql0001_ for a QP with n variables and no general
            // constraints.
            int lwar = 3 * n * n / 2 + 10 * n + 2;
            int liwar = n;
            std::vector<double> A(static_cast<size_t>(n), 0.0), b(1, 0.0), u(static_cast<size_t>(mnn0));
            std::vector<double> war(static_cast<size_t>(lwar));
            std::vector<int> iwar(static_cast<size_t>(liwar), 0);
            iwar[0] = 1;
            double qpEps = epsmac;
            int ifail = 0;
            ql0001_(&m0, &me0, &mmax0, &n, &n, &mnn0, C.data(), c.data(), A.data(), b.data(),
                    lo.data(), hi.data(), psmu.c(), u.data(), &iout, &ifail, &qpPrint, war.data(),
                    &lwar, iwar.data(), &liwar, &qpEps);
            // On a stop_now pass psmu is all that was needed, so the loop head ends the run.
            if (glob_log.stop_now) {
                continue;
            }
            // After a skipped search or a failed QP every P doubles. Otherwise P_k rises to max(1
            // - psmu_k, 2*P_k) only when psmu_k + P_k < 1, so P never decreases; e.g. P = 2 and
            // psmu = -5 give P = 6.
            bool failed = glob_log.skip_search || ifail != 0;
            bool tooLarge = false;
            for (int kk = 1; kk <= neqn; ++kk) {
                if (failed) {
                    P[kk] = 2.0 * P[kk];
                } else if (psmu[kk] + P[kk] < 1.0) {
                    P[kk] = std::max(1.0 - psmu[kk], 2.0 * P[kk]);
                }
                // A penalty above bgbnd ends the run with inform 9.
                if (P[kk] > bgbnd) {
                    nstop = 0;
                    glob_prnt.inform = 9;
                    tooLarge = true;
                    break;
                }
            }
            if (tooLarge) {
                continue;
            }
            // The penalty sum and gradient are rebuilt with the new P, and fref_pen follows.
            psf = 0.0;
            for (int kk = 1; kk <= neqn; ++kk) {
                psf += P[kk] * cs[nineq_all + kk].val;
            }
            for (int i = 1; i <= nparam; ++i) {
                grdpsf[i] = 0.0;
                for (int kk = 1; kk <= neqn; ++kk) {
                    grdpsf[i] += P[kk] * cs[nineq_all + kk].grad[i];
                }
            }
            fref_pen = fref - psf;
        }

        // 14. End of the iteration.
        if (detailed()) {
            printGradients();
            printMultipliers();
            printPenalty(true);
            printHessian();
        }
        // Ring of the last memLen values of fmax and of the equalities. fref is the largest stored
        // fmax and fref_pen the largest penalised one; e.g. with memLen = 4 the fifth stored value
        // replaces slot 1.
        if (memLen > 0) {
            memCounter += 1;
            int q = ((memCounter - 1) % memLen) + 1;
            merit_memory[q] = fmax;
            for (int kk = 1; kk <= neqn; ++kk) {
                eqn_memory[(q - 1) * neqn + kk] = cs[nineq_all + kk].val;
            }
            int filled = std::min(memCounter, memLen);
            fref = -bgbnd;
            fref_pen = -bgbnd;
            for (int s = 1; s <= filled; ++s) {
                fref = std::max(fref, merit_memory[s]);
                double pen = merit_memory[s];
                if (feasible) {
                    for (int kk = 1; kk <= neqn; ++kk) {
                        pen -= P[kk] * eqn_memory[(s - 1) * neqn + kk];
                    }
                }
                fref_pen = std::max(fref_pen, pen);
            }
            // Ck is halved (not below 0.01) when d0 was longer than 5, and multiplied by 10 when
            // neither line_feasible nor ratio_capped was set.
            if (nstop) {
                if (d0norm > 5.0) {
                    Ck = std::max(0.5 * Ck, 0.01);
                } else if (!glob_log.line_feasible && !glob_log.ratio_capped) {
                    Ck = 10.0 * Ck;
                }
            }
        }
        x_is_new = 1;
    }

    // 15. End of the run: the values at the final x.
    if (feasible) {
        // In the feasible phase the values saved in prev_values are copied back into cs and ob.
        // The nonlinear equalities get their signeq factor again and their multipliers become
        // signeq*psmu.
        for (int j = 1; j <= ncon; ++j) {
            cs[j].val = prev_values[j];
        }
        for (int i = 1; i <= nob; ++i) {
            ob[i].val = prev_values[ncon + i];
        }
        for (int kk = 1; kk <= neqn; ++kk) {
            cs[nineq_all + kk].val *= signeq[kk];
            cs[nineq_all + kk].mult = signeq[kk] * psmu[kk];
        }
    }
}

}  // namespace cfsqp_detail
