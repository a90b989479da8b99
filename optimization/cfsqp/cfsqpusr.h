#ifndef KORVEL_CFSQP_CFSQPUSR_H
#define KORVEL_CFSQP_CFSQPUSR_H

/**
 * Public interface of the feasible sequential quadratic programming optimiser.
 *
 * `cfsqp` minimises max_i f_i(x) (or max_i |f_i(x)|) over nparam variables subject to
 *   bl <= x <= bu,
 *   g_j(x) <= 0 for the nonlinear, then the linear inequality constraints,
 *   h_j(x)  = 0 for the nonlinear, then the linear equality constraints,
 * and keeps every iterate feasible for the bounds, the linear constraints and the
 * nonlinear inequalities.
 *
 * Conventions: arrays handed to `cfsqp` are plain C arrays (element 0 first); the
 * function index j handed to a callback counts from 1. Callbacks receive a pointer to
 * the optimiser's own copy of the point, never the caller's `x`. The optimiser reports
 * through `inform` (see CfsqpInform) and never throws; an exception thrown by a callback
 * passes through `cfsqp` unchanged after every work array of the run has been released.
 * One run at a time per process: the optimiser keeps its state at file scope.
 */

#ifdef __cplusplus
extern "C" {
#endif

/// Value callback: stores f_j(x) (or g_j(x)) in *fj.
typedef void (*cfsqp_fn)(int nparam, int j, double* x, double* fj, void* cd);
/// Gradient callback: stores the nparam partial derivatives of function j in gradfj;
/// `fn` is the matching value callback, so that grobfd/grcnfd can serve here.
typedef void (*cfsqp_grad)(int nparam, int j, double* x, double* gradfj, cfsqp_fn fn, void* cd);

/// Result codes stored in `inform`.
enum CfsqpInform {
    CFSQP_NORMAL = 0,              ///< normal termination
    CFSQP_LINEAR_INFEASIBLE = 1,   ///< no point feasible for the bounds and linear constraints
    CFSQP_NONLINEAR_INFEASIBLE = 2,///< no point feasible for the nonlinear inequalities
    CFSQP_MAX_ITERATIONS = 3,      ///< the iteration limit miter was reached
    CFSQP_STEP_TOO_SMALL = 4,      ///< the arc search step fell below the machine precision
    CFSQP_D0_FAILED = 5,           ///< the QP of the first direction failed
    CFSQP_D1_FAILED = 6,           ///< the QP of the correction failed
    CFSQP_BAD_INPUT = 7,           ///< inconsistent input
    CFSQP_NO_PROGRESS = 8,         ///< the new iterate equals the previous one numerically
    CFSQP_PENALTY_TOO_LARGE = 9    ///< an equality penalty parameter exceeded bigbnd
};

/**
 * Runs the optimiser.
 *
 * nparam variables; nf objectives of which nfsr are sequentially related sets; nineqn
 * nonlinear among nineq inequality constraints, ncsrn/ncsrl of them sets; neqn nonlinear
 * among neq equality constraints. mesh_pts gives the sample points of each set (objective
 * sets, then nonlinear, then linear constraint sets); it may be null when there are none.
 * mode = CBA (100 + ...): C = 1 or 2 evaluation order, B = 1 nonmonotone search, A = 1
 * minimise the largest absolute value. iprint % 10 is the print level (0 silent), the rest
 * the print period. miter caps the iterations, bigbnd stands for infinity, eps is the final
 * tolerance on the search direction, epseqn the tolerance on the equality violation,
 * udelta the smallest finite-difference step (0: from the machine precision).
 * bl, bu, x: nparam values (x in: start, out: solution); f: objective values; g: constraint
 * values; lambda: nparam + ncnstr + nob multipliers (bounds, constraints, objectives).
 */
void cfsqp(int nparam, int nf, int nfsr, int nineqn, int nineq, int neqn, int neq, int ncsrl,
           int ncsrn, int* mesh_pts, int mode, int iprint, int miter, int* inform, double bigbnd,
           double eps, double epseqn, double udelta, double* bl, double* bu, double* x,
           double* f, double* g, double* lambda, cfsqp_fn obj, cfsqp_fn constr,
           cfsqp_grad gradob, cfsqp_grad gradcn, void* cd);

/// Forward-difference gradient of objective j; the caller stores f_j(x) in the optimiser's
/// nominal value first (cfsqp does so before each gradient call). x is restored exactly.
void grobfd(int nparam, int j, double* x, double* gradf, cfsqp_fn obj, void* cd);
/// Forward-difference gradient of constraint j; as grobfd.
void grcnfd(int nparam, int j, double* x, double* gradg, cfsqp_fn constr, void* cd);

/// Version text of the optimiser.
extern char cfsqp_version[];
/// Set to 1 whenever the point handed to the callbacks changes; never read or cleared here.
extern int x_is_new;
/// Absolute and relative tolerance of the objective-change stopping test (negative: off).
extern double objeps;
extern double objrep;
/// Tolerance of the Lagrangian-gradient stopping test (positive enables it).
extern double gLgeps;

#ifdef __cplusplus
}
#endif

#endif
