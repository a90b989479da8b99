/*
 * Builds the direction QP for ql0001_ from the current point, the constraint and objective entries
 * and the index lists in iw, solves it, and maps the solver's multipliers back. Rows are written
 * into bj and qp_a, and rowEntry records the constraint or objective behind each row. That record
 * is what lets clamda be handed back to cs, ob and param->mult. The solver gets column-major,
 * zero-based copies of the Hessian and the row matrix. With job 1 the call returns after solving
 * and leaves param, cs and ob multipliers untouched.
 */
#include <vector>

#include "CfsqpImpl.h"
#include "qlsolver.h"

using namespace cfsqp_detail;

/**
 * Direction QP in the variables d (and the minimax level gamma when nfun > 1):
 *   min 1/2 d'Hd + (cvec - cminus)'d [+ gamma]
 *   s.t. val_j + grad_j'd <= e_j for the listed constraints (e_j = shift on shifted rows),
 *        f_q + grad f_q'd <= fmax + gamma (and -(f_q + grad f_q'd) <= fmax + gamma for
 *        absolute values), bl - x - s <= d <= bu - x - s (s = dshift for job 1).
 * The constraint list is iw[1..nn], the objective list iw[nn+1..nn+nob]; both are read
 * before the solver reuses iw.
 */
extern "C" void dqp(int nparam, int nqpram, int nob, int nfun, int sr_obj_pts, int nnl_rows,
                    int neq, int neqn, int sr_lin_pts, int sr_nonlin_pts, int nn, int ntotal,
                    int mmax, int nnl, double fmax, double shift, int* info,
                    struct cfsqp_param* param, double* dshift, int use_shift,
                    struct objective_entry* ob, double* cminus, struct constraint_entry* cs,
                    double** qp_a, double* cvec, double* bl_qp, double* bu_qp, double* clamda,
                    double** hess, double** hess1, double* d, int job)
{
    const int nineq_all = glob_info.nineq_all;
    DVec bj(mmax);
    IVec rowEntry(mmax);

    for (int i = 1; i <= nparam; ++i) {
        // The bounds are on the step d from x, so they are shifted by x; job 1 shifts them further
        // by dshift.
        double s = (job == 1) ? dshift[i] : 0.0;
        bl_qp[i] = param->bl[i] - param->x[i] - s;
        bu_qp[i] = param->bu[i] - param->x[i] - s;
        cvec[i] -= cminus[i];
    }
    if (nfun > 1) {
        // The level variable gamma is only boxed by ±bgbnd.
        bl_qp[nqpram] = -bgbnd;
        bu_qp[nqpram] = bgbnd;
    }

    int rows = 0;
    for (int p = 1; p <= nn; ++p) {
        // Constraints are read in reverse order of iw[1..nn]; p counts that reversed position,
        // which the shift test below uses.
        int j = iw[nn + 1 - p];
        bool nonlinSetPoint = j > nnl - sr_nonlin_pts && j <= nnl;
        bool linSetPoint = j > nineq_all - sr_lin_pts && j <= nineq_all && j > nnl;
        // Sample-point constraints, linear or nonlinear, enter only when active; all other listed
        // constraints always get a row.
        if ((nonlinSetPoint || linSetPoint) && !cs[j].active) {
            continue;
        }
        ++rows;
        double e = 0.0;
        // The shift applies to rows whose reversed position lies in (neq-neqn, neq] or, past neq,
        // within the last nnl_rows positions.
        if (use_shift && ((p > neq - neqn && p <= neq) || (p > neq && p > nn - nnl_rows))) {
            e = shift;
        }
        // In solver form a'd + b >= 0, the row -grad'd + (e - val) >= 0 reads val + grad'd <= e.
        bj[rows] = e - cs[j].val;
        for (int i = 1; i <= nparam; ++i) {
            qp_a[rows][i] = -cs[j].grad[i];
        }
        if (nfun > 1) {
            qp_a[rows][nqpram] = 0.0;
        }
        rowEntry[rows] = j;
    }

    int c = 0;
    if (nfun == 1) {
        for (int i = 1; i <= nparam; ++i) {
            cvec[i] += ob[1].grad[i];
        }
    } else if (nfun > 1) {
        // c is the number of objective rows, and mirror rows sit c rows after them. With sample
        // objectives and a nonzero job, c is recounted with the same test the fill loop uses, so
        // the mirrors follow the upper rows directly.
        c = glob_info.tot_act_f + nob - sr_obj_pts;
        if (job != 0 && sr_obj_pts != 0) {
            c = 0;
            for (int i = 1; i <= nob; ++i) {
                if (i <= nob - sr_obj_pts || ob[iw[nn + i]].active) {
                    ++c;
                }
            }
        }
        for (int i = 1; i <= nob; ++i) {
            int q = iw[nn + i];
            if (!(i <= nob - sr_obj_pts || ob[q].active)) {
                continue;
            }
            ++rows;
            bj[rows] = fmax - ob[q].val;
            for (int l = 1; l <= nparam; ++l) {
                qp_a[rows][l] = -ob[q].grad[l];
            }
            qp_a[rows][nqpram] = 1.0;
            rowEntry[rows] = q;
            if (nob < nfun) {
                // Mirror row for the absolute value: f_q + grad'd + fmax + gamma >= 0. Example:
                // with 5 constraint rows and c = 3, the upper rows are 6..8 and their mirrors
                // 9..11.
                bj[rows + c] = ob[q].val + fmax;
                for (int l = 1; l <= nparam; ++l) {
                    qp_a[rows + c][l] = ob[q].grad[l];
                }
                qp_a[rows + c][nqpram] = 1.0;
                rowEntry[rows + c] = q;
            }
        }
        // gamma enters the cost linearly with weight 1.
        cvec[nqpram] = 1.0;
        if (nob < nfun) {
            rows += c;
        }
    }

    for (int i = 1; i <= nparam; ++i) {
        for (int j = 1; j <= nparam; ++j) {
            hess1[i][j] = hess[i][j];
        }
    }
    // The row and column for gamma are zeroed; ql0001_ replaces a zero last diagonal entry by eps,
    // so that entry is never zero when factorised.
    for (int i = 1; i <= nparam + 1; ++i) {
        hess1[nparam + 1][i] = 0.0;
        hess1[i][nparam + 1] = 0.0;
    }
    for (int i = 1; i <= nqpram; ++i) {
        d[i] = 0.0;
    }
    // iw[1] = 1 asks ql0001_ to Cholesky-factorise C instead of taking its upper triangle as the
    // factor.
    iw[1] = 1;

    int m = rows;
    // The solver treats the first me rows as equalities.
    int me = neq - neqn;
    int n = nqpram;
    int nmax = nparam + 1;
    // mnn counts the multipliers: m rows, then the lower and then the upper bounds of the n
    // variables.
    int mnn = 2 * nqpram + m;
    int qpMmax = mmax;
    std::vector<double> cCols(static_cast<size_t>(nmax) * nmax);
    // ql0001_ takes column-major, zero-based arrays with leading dimension nmax for C and mmax for
    // A.
    for (int col = 1; col <= nmax; ++col) {
        for (int row = 1; row <= nmax; ++row) {
            cCols[static_cast<size_t>(col - 1) * nmax + (row - 1)] = hess1[row][col];
        }
    }
    std::vector<double> aCols(static_cast<size_t>(qpMmax) * nqpram, 0.0);
    for (int col = 1; col <= nqpram; ++col) {
        for (int row = 1; row <= m; ++row) {
            aCols[static_cast<size_t>(col - 1) * qpMmax + (row - 1)] = qp_a[row][col];
        }
    }
    int iout = 6;
    int iprint = 0;
    double eps = glob_grd.epsmac;
    // Arrays here are addressed from 1, hence the +1 offsets.
    ql0001_(&m, &me, &qpMmax, &n, &nmax, &mnn, cCols.data(), cvec + 1, aCols.data(), bj.c(),
            bl_qp + 1, bu_qp + 1, d + 1, clamda + 1, &iout, info, &iprint, w + 1, &lenw, iw + 1,
            &leniw, &eps);

    // On a solver failure, or for job 1, the multipliers from before the call are kept.
    if (*info != 0 || job == 1) {
        return;
    }
    for (int i = 1; i <= nqpram; ++i) {
        param->mult[i] = 0.0;
    }
    // Cleared first, so entries that got no row in this QP read zero.
    if (sr_lin_pts + sr_nonlin_pts != 0) {
        for (int j = 1; j <= nn; ++j) {
            cs[j].mult = 0.0;
        }
    }
    if (sr_obj_pts != 0) {
        for (int i = 1; i <= nob; ++i) {
            ob[i].mult = 0.0;
            ob[i].mult_aux = 0.0;
        }
    }
    // Variable i has its lower-bound multiplier at m+i and its upper one at m+n+i; they merge into
    // one signed value, negative for an active lower bound.
    for (int i = 1; i <= nqpram; ++i) {
        double lo = clamda[m + i];
        double up = clamda[m + nqpram + i];
        double value = (lo != 0.0) ? -lo : up;
        clamda[m + i] = value;
        param->mult[i] = value;
    }
    int constraintRows = m;
    // Objective rows follow the constraint rows. Example: m = 11 and c = 3 with mirrors give
    // constraintRows 5, rows 6..8 paired with 9..11; ob mult is the upper minus the mirror
    // multiplier.
    if (nn + nqpram < ntotal && c > 0) {
        if (nfun == nob) {
            constraintRows = m - c;
            for (int r = 1; r <= c; ++r) {
                ob[rowEntry[m - c + r]].mult = clamda[m - c + r];
            }
        } else {
            constraintRows = m - 2 * c;
            for (int r = 1; r <= c; ++r) {
                int q = rowEntry[m - 2 * c + r];
                ob[q].mult = clamda[m - 2 * c + r] - clamda[m - c + r];
                ob[q].mult_aux = clamda[m - c + r];
            }
        }
    }
    // The leading rows map back through rowEntry to their constraint numbers.
    for (int k = 1; k <= constraintRows; ++k) {
        cs[rowEntry[k]].mult = clamda[k];
    }
}
