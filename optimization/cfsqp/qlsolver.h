#ifndef KORVEL_CFSQP_QLSOLVER_H
#define KORVEL_CFSQP_QLSOLVER_H

/**
 * Dual active-set solver of strictly convex quadratic programmes
 *
 *   minimise  1/2 x'Cx + d'x
 *   subject to a_k'x + b_k  = 0   (k = 1..me)
 *              a_k'x + b_k >= 0   (k = me+1..m)
 *              xl <= x <= xu.
 *
 * Every argument is passed by address; arrays are column-major with the leading
 * dimensions given (C: nmax, A: mmax), element 1 first. Constraints are numbered
 * 1..m (rows), m+i (lower bound i) and m+n+i (upper bound i). On success (ifail 0)
 * x holds the solution and u[1..mnn] the multipliers of the rows, the lower bounds and
 * the upper bounds (all >= 0 for inequalities), iwar[1..nact] the active constraints.
 * iwar[1] = 1 on entry asks for the Cholesky factorisation of C; otherwise the upper
 * triangle of C is taken as the factor R with C = R'R. ifail: 0 solved, 1 iteration
 * limit 40(m+n), 2 no further progress (accuracy insufficient), 5 work arrays too short,
 * 10+k constraint k inconsistent. iout and iprint are accepted and unused.
 */

#ifdef __cplusplus
extern "C" {
#endif

/// Precision handed to the QP solver.
struct cmache_record {
    double eps;
};
extern struct cmache_record cmache_;

void ql0001_(int* m, int* me, int* mmax, int* n, int* nmax, int* mnn, double* c, double* d,
             double* a, double* b, double* xl, double* xu, double* x, double* u, int* iout,
             int* ifail, int* iprint, double* war, int* lwar, int* iwar, int* liwar,
             double* eps);

/// Core of ql0001_: the same problem written as a_k'x = b_k (k <= meq), a_k'x >= b_k.
/// info: 0 solved, 1 iteration limit, 2 no progress, -k constraint k inconsistent.
/// On return w[1..nact] hold the multipliers of the constraints iact[1..nact].
void ql0002_(int* n, int* m, int* meq, int* mmax, int* mn, int* mnn, int* nmax, long* lql,
             double* a, double* b, double* grad, double* g, double* xl, double* xu, double* x,
             int* nact, int* iact, int* maxit, double* vsmall, int* info, double* diag,
             double* w);

#ifdef __cplusplus
}
#endif

#endif
