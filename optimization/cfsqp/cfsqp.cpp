/*
 * Drives one call of the feasible SQP optimiser. It first checks counts and settings and expands
 * the sequentially related sets into their sample points. It then checks that the work space would
 * fit, and finds a start point that satisfies the bounds and linear constraints with one QP step,
 * then the nonlinear inequalities with a feasibility phase of cfsqp1. The optimisation phase of
 * cfsqp1 runs last, and its results are copied out. All phases share the glob_* records and the
 * global QP arrays w and iw, which WorkSpace sets only for the span of each phase; allocation
 * failures become inform 7.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <vector>

#include "CfsqpImpl.h"
#include "MemoryLimit.h"
#include "qlsolver.h"

using namespace cfsqp_detail;

struct glob_info_record glob_info;
struct glob_prnt_record glob_prnt;
// These precision values hold only until run measures epsmac and its square root and overwrites
// them.
struct glob_grd_record glob_grd = {4.440892098500626e-16, 2.1073424255447017e-08, 0.0, 0.0};
struct glob_log_record glob_log;
double objeps = -1.0;
double objrep = -1.0;
double gLgeps = -1.0;
double bgbnd = 1e10;
double tolfea = 0.0;
int nstop = 1;
int x_is_new = 1;
char cfsqp_version[] = "CFSQP 2.5d";

// Null and zero outside a phase; a WorkSpace fills them in and clears them again.
double* w = nullptr;
int lenw = 0;
int* iw = nullptr;
int leniw = 0;

namespace cfsqp_detail {

DMat::DMat(int nrows, int ncols)
{
    // Row 0 is an empty placeholder with a null pointer, so rows are addressed from 1, and at
    // least one real row exists even for nrows < 1.
    int r = nrows < 1 ? 1 : nrows;
    try {
        // Reserving first means rows never reallocates while ptrs records each row's buffer.
        rows.reserve(static_cast<size_t>(r) + 1);
        ptrs.assign(static_cast<size_t>(r) + 1, nullptr);
    } catch (const std::bad_alloc&) {
        std::fputs("Run-time error in make_dm", stderr);
        throw AllocationFailure();
    }
    rows.emplace_back(0);
    for (int i = 1; i <= r; ++i) {
        rows.emplace_back(ncols);
        ptrs[static_cast<size_t>(i)] = rows.back().p();
    }
}

}  // namespace cfsqp_detail

namespace {

/// Tolerance of the iteration while it looks for a point feasible for the nonlinear
/// inequalities.
constexpr double FEASIBILITY_EPS = 1e-10;

/// Owns the shared QP work arrays for one call of the iteration.
class WorkSpace {
public:
    WorkSpace(int nw, int niw) : dw(nw), iiw(niw)
    {
        // Both arrays are already allocated here, so a failed allocation throws before any global
        // is touched.
        w = dw.p();
        lenw = nw;
        iw = iiw.p();
        leniw = niw;
    }
    ~WorkSpace()
    {
        // Also runs during unwinding from AllocationFailure, so no routine can use the arrays of a
        // finished or abandoned phase.
        w = nullptr;
        iw = nullptr;
        lenw = leniw = 0;
    }
    WorkSpace(const WorkSpace&) = delete;
    WorkSpace& operator=(const WorkSpace&) = delete;

private:
    DVec dw;
    IVec iiw;
};

/// Constraint or objective entries (1-based) with the gradient vectors they point to.
template <class Entry>
struct EntryStore {
    // Slot 0, and slot 1 when n is 0, stay value-initialised with a null gradient; entries 1..n
    // each point at their own nparam-long gradient.
    EntryStore(int n, int nparam) : entries(static_cast<size_t>(std::max(n, 1)) + 1)
    {
        // The reservation keeps grads from reallocating while entries take pointers into its
        // elements.
        grads.reserve(static_cast<size_t>(std::max(n, 1)) + 1);
        grads.emplace_back(0);
        for (int j = 1; j <= n; ++j) {
            grads.emplace_back(nparam);
            entries[static_cast<size_t>(j)] = Entry{};
            entries[static_cast<size_t>(j)].grad = grads.back().p();
        }
    }
    Entry* p() { return entries.data(); }
    std::vector<Entry> entries;
    std::vector<DVec> grads;
};

using ConstraintStore = EntryStore<constraint_entry>;
using ObjectiveStore = EntryStore<objective_entry>;

/// True when the work space of a run with these counts (objective values,
/// nonlinear inequalities, all constraints), taken generously, can be
/// indexed by an int (so every size formed from the counts fits one) and
/// held in the memory; a larger one cannot be allocated.
/// All arithmetic is in 64 bits on counts checked to lie within int first.
bool workSpaceFits(std::initializer_list<int64_t> partCounts, int64_t nparam, int64_t nob, int64_t nnl,
                   int64_t ncnstr)
{
    // The bound is INT_MAX / 16, about 134 million, so later products of checked counts cannot
    // overflow 64 bits.
    const int64_t bound = std::numeric_limits<int>::max() / 16;
    for (int64_t count : partCounts) {
        if (count > bound || count < -bound) {
            return false;
        }
    }
    for (int64_t count : {nparam, nob, nnl, ncnstr}) {
        if (count > bound || count < -bound) {
            return false;
        }
    }
    // Negative counts are refused by the input checks that follow.
    const int64_t n = std::max<int64_t>(nparam, 0) + 1;
    const int64_t functions = std::max<int64_t>({nob, nnl, 0}) * 2 + 1 + std::max<int64_t>(ncnstr, 0);
    // Dense n x n matrices of the QP and the Hessian update, and the
    // gradients of every function and constraint.
    const int64_t values = 8 * n * n + 4 * functions * n + 16 * (functions + n);
    return values <= std::numeric_limits<int>::max() &&
           static_cast<double>(values) * sizeof(double) <= odeinput::memoryLimitBytes();
}

void printPoint(const double* x1, int n) { printVector(glob_prnt.out, "", x1, n); }

void printInfeasibleStart(const double* x1, int n)
{
    std::fputs(" The given initial point is infeasible for inequality\n", glob_prnt.out);
    std::fputs(" constraints and linear equality constraints:\n", glob_prnt.out);
    printPoint(x1, n);
}

void printGeneratedStart(const double* x1, int n)
{
    std::fputs("Starting from the generated point feasible for\n", glob_prnt.out);
    std::fputs("inequality constraints and linear equality constraints:\n", glob_prnt.out);
    printPoint(x1, n);
}

void run(int nparam, int nf, int nfsr, int nineqn, int nineq, int neqn, int neq, int ncsrl,
         int ncsrn, const int* mesh_pts, int mode, int iprint, int miter, int* inform,
         double bigbnd, double eps, double epseqn, double udelta, const double* bl,
         const double* bu, double* x, double* f, double* g, double* lambda, cfsqp_fn obj,
         cfsqp_fn constr, cfsqp_grad gradob, cfsqp_grad gradcn, void* cd)
{
    // 1. Counts and shared state.
    glob_info.nfsip = nfsr;
    glob_info.ncsrl = ncsrl;
    glob_info.ncsrn = ncsrn;
    glob_info.tot_act_f = 0;
    glob_info.tot_act_g = 0;
    glob_info.ncallg = 0;
    glob_info.ncallf = 0;
    FILE* out = stdout;
    glob_prnt.out = out;
    // iprint 23 gives print level 3; the tens part, 20, becomes the print period further down.
    const int level = iprint % 10;

    // Set sizes must be readable and positive before any count is formed from them.
    const bool setsMalformed = nfsr < 0 || ncsrl < 0 || ncsrn < 0 ||
                               (nfsr + ncsrl + ncsrn > 0 && mesh_pts == nullptr);
    // Set sizes are ordered as objective sets, then nonlinear constraint sets, then linear sets.
    // When the input is malformed, mesh keeps only its one placeholder slot and mesh_pts is never
    // read.
    IVec mesh(setsMalformed ? 0 : nfsr + ncsrn + ncsrl);
    bool badSetSize = false;
    if (!setsMalformed) {
        for (int s = 1; s <= nfsr + ncsrn + ncsrl; ++s) {
            mesh[s] = mesh_pts[s - 1];
            // Every set is checked before reporting, and one size below 1 is enough to reject the
            // input.
            badSetSize = badSetSize || mesh[s] < 1;
        }
    }
    if (setsMalformed || badSetSize) {
        if (level > 0) {
            std::fputs("sequentially related sets are not properly specified\n", stderr);
        }
        std::fputs("Error: Input parameters are not consistent.\n", out);
        glob_prnt.inform = 7;
        *inform = 7;
        return;
    }
    // Every count and the work space they size are formed in 64 bits first;
    // counts whose work space an int cannot index, or that would need more
    // than MAX_WORK_VALUES values, are inconsistent input.
    int64_t sr_obj_pts64 = 0, sr_nonlin_pts64 = 0, sr_lin_pts64 = 0;
    // Example: nfsr 1 with a set of 5 points gives sr_obj_pts 5; with nf 3, nob below becomes 3 -
    // 1 + 5 = 7.
    for (int s = 1; s <= nfsr; ++s) {
        sr_obj_pts64 += mesh[s];
    }
    for (int s = nfsr + 1; s <= nfsr + ncsrn; ++s) {
        sr_nonlin_pts64 += mesh[s];
    }
    for (int s = nfsr + ncsrn + 1; s <= nfsr + ncsrn + ncsrl; ++s) {
        sr_lin_pts64 += mesh[s];
    }
    const int64_t nob64 = int64_t(nf) - nfsr + sr_obj_pts64;
    const int64_t nnl64 = int64_t(nineqn) - ncsrn + sr_nonlin_pts64;
    const int64_t nineq_all64 = int64_t(nineq) - ncsrn - ncsrl + sr_nonlin_pts64 + sr_lin_pts64;
    // The partial sums are bounded as well, so no count formed from them can leave int.
    if (!workSpaceFits({sr_obj_pts64, sr_nonlin_pts64, sr_lin_pts64, nineq_all64, int64_t(neq)}, nparam, nob64, nnl64,
                       nineq_all64 + neq)) {
        // The work space cannot be allocated: reported as its allocation failing.
        std::fputs("Run-time error in make_dv", stderr);
        if (level > 0) {
            std::fputs("the work space for these counts is too large    \n", stderr);
        }
        std::fputs("Error: Input parameters are not consistent.\n", out);
        glob_prnt.inform = 7;
        *inform = 7;
        return;
    }
    // These narrowings keep their values, since workSpaceFits bounded each count.
    const int sr_obj_pts = static_cast<int>(sr_obj_pts64);
    const int sr_nonlin_pts = static_cast<int>(sr_nonlin_pts64);
    const int sr_lin_pts = static_cast<int>(sr_lin_pts64);
    const int nob = static_cast<int>(nob64);
    const int nnl = static_cast<int>(nnl64);
    const int nineq_all = static_cast<int>(nineq_all64);
    const int ncnstr = nineq_all + neq;

    // 2. Machine precision.
    volatile double e = 1.0;
    // On IEEE doubles e halves until 1 + e rounds to 1, stopping at 2^-53, so epsmac is 2^-51;
    // volatile keeps e in memory, so it is rounded to double at every step.
    while (1.0 + e > 1.0) {
        e = e / 2.0;
    }
    const double epsmac = 4.0 * e;
    glob_grd.epsmac = epsmac;
    glob_grd.sqrt_epsmac = std::sqrt(epsmac);
    tolfea = 100.0 * epsmac;
    bgbnd = bigbnd;
    glob_grd.udelta = udelta;
    glob_log.ratio_capped = 0;
    glob_log.stop_now = 0;
    glob_prnt.inform = 0;
    glob_prnt.iprint = level;
    // iprint 23 prints every 20 iterations; iprint 3 prints every iteration.
    glob_prnt.print_period = (iprint - level > 0) ? iprint - level : 1;
    glob_info.nineq_all = nineq_all;
    glob_prnt.iteration = 0;
    nstop = 1;

    if (level > 0) {
        std::fputs("\n\n  CFSQP Version 2.5d (Released February 1998) \n", out);
        std::fputs("            Feasible sequential quadratic programming\n", out);
        std::fputs("            for constrained minimax problems\n", out);
        std::fputs("            Korvel numerical back end\n", out);
        std::fputs("            See the project's README\n", out);
    }

    // 4. Input checks.
    auto fail = [&](const char* message) {
        glob_prnt.inform = 7;
        if (level > 0) {
            std::fprintf(stderr, "%s\n", message);
        }
    };
    // fail does not return, so every check runs and reports its message, and any failure leaves
    // inform at 7 for the combined check below.
    if (nparam < 1) fail("nparam should be positive!                ");
    if (nob < 0) fail("nf should not be negative!                ");
    if (nineq_all < 0) fail("nineq should not be negative!             ");
    // The guard keeps negative counts from also triggering this message.
    if (nineq_all >= 0 && nnl >= 0 && nineq_all < nnl) fail("nineq should be no smaller than nnl!     ");
    if (neqn < 0) fail("neqn should not be negative!              ");
    if (neq < neqn) fail("neq should not be smaller than neqn      ");
    if (nf < nfsr) fail("nf should not be smaller than nfsip      ");
    if (nineq_all < sr_nonlin_pts + sr_lin_pts) fail("ncsrl+ncsrn should not be larger than nineq");
    if (nparam <= neq - neqn) fail("Must have nparam > number of linear equalities");
    // The unsigned cast also rejects a negative level, which a negative iprint produces.
    if (static_cast<unsigned>(level) > 3u) fail("iprint mod 10 should be 0,1,2 or 3!       ");
    // Written as a negation so that a NaN eps is rejected too.
    if (!(eps > epsmac)) {
        fail("eps should be bigger than epsmac!         ");
        std::fprintf(out, "epsmac = %22.14e which is machine dependent.\n", epsmac);
    }
    // The remaining counts must also be consistent for the work space to be well formed.
    if (nineqn < 0 || nf < 0 || nnl < 0 || neq < 0) {
        glob_prnt.inform = 7;
    }
    // Mode 111 gives m = 11 and mode 210 gives m = 10; mode 150 gives m = 50 and is rejected.
    const int m = (mode < 200) ? mode - 100 : mode - 200;
    const bool modeValid = m == 0 || m == 1 || m == 10 || m == 11;
    if (!modeValid) fail("mode is not properly specified!           ");

    // xw and mult have a slot nparam + 1 for the extra variable used by the phases.
    DVec xw(nparam + 1), blw(nparam), buw(nparam), mult(nparam + 1);
    if (modeValid && glob_prnt.inform == 0) {
        for (int i = 1; i <= nparam; ++i) {
            // The negated test also rejects NaN bounds. Accepted bounds are clipped to ±bigbnd.
            if (!(bl[i - 1] <= bu[i - 1])) {
                std::fputs("lower bounds should be smaller than upper bounds\n", out);
                glob_prnt.inform = 7;
                *inform = 7;
                return;
            }
            blw[i] = std::max(bl[i - 1], -bigbnd);
            buw[i] = std::min(bu[i - 1], bigbnd);
            xw[i] = x[i - 1];
        }
    }
    if (!modeValid || glob_prnt.inform != 0) {
        std::fputs("Error: Input parameters are not consistent.\n", out);
        glob_prnt.inform = 7;
        *inform = 7;
        return;
    }
    // The hundreds digit of mode sets the evaluation order, the tens digit B the search mode, and
    // the units digit A doubles nfun when it is 1.
    glob_info.eval_order = mode / 100;
    const int B = m / 10;
    const int A = m % 10;
    // The nonmonotone search remembers 3 values only when there are no nonlinear inequalities or
    // equalities; in every other case it remembers 4.
    glob_info.mem_len = (B == 1 && nnl + neqn == 0) ? 3 : 4;

    ConstraintStore cstore(ncnstr, nparam);
    constraint_entry* cs = cstore.p();
    DVec signeq(std::max(neqn, 1));
    cfsqp_param param{xw.p(), blw.p(), buw.p(), mult.p(), cd};

    // Linear constraints in entry order: inequalities, then equalities.
    std::vector<int> linear;
    // Constraint entries are numbered as nonlinear inequalities, linear inequalities, nonlinear
    // equalities, then linear equalities; only the linear ones are gathered here.
    for (int j = nnl + 1; j <= nineq_all; ++j) {
        linear.push_back(j);
    }
    for (int j = nineq_all + neqn + 1; j <= ncnstr; ++j) {
        linear.push_back(j);
    }
    const int nlin = static_cast<int>(linear.size());

    // 5. Feasibility for the bounds and the linear constraints.
    auto evaluateLinear = [&]() {
        // Every linear constraint is evaluated even after one has failed, so cs holds all their
        // current values.
        bool ok = true;
        for (int j : linear) {
            constr(nparam, j, xw.c(), &cs[j].val, cd);
            ok = ok && (j <= nineq_all ? cs[j].val <= epsmac : std::fabs(cs[j].val) <= epsmac);
        }
        return ok;
    };
    bool linearFeasible = true;
    for (int i = 1; i <= nparam; ++i) {
        if (xw[i] < blw[i] || xw[i] > buw[i]) {
            linearFeasible = false;
        }
    }
    // evaluateLinear is called first so its values are filled even when x is already outside the
    // bounds.
    linearFeasible = evaluateLinear() && linearFeasible;
    bool startReported = false;

    // 6. Linear step.
    if (!linearFeasible) {
        if (level > 0) {
            printInfeasibleStart(xw.p(), nparam);
            startReported = true;
        }
        const int n = nparam;
        const int q = std::max(nlin, 1);
        WorkSpace ws(2 * (nlin + n) + (2 * n + 10) * n + 1,
                     std::max(2 * nlin + 2 * n + 6, 2 * nlin + 4 * n + 3));
        iw[1] = 1;
        for (int j : linear) {
            // The gradient routine reads nominal_value as the value at the unperturbed point.
            glob_grd.nominal_value = cs[j].val;
            gradcn(nparam, j, xw.c(), cs[j].grad + 1, constr, cd);
        }
        // An identity Hessian and zero linear term make the QP minimise half the squared length of
        // the step.
        std::vector<double> C(static_cast<size_t>(n) * n, 0.0), dlin(n, 0.0);
        for (int i = 0; i < n; ++i) {
            C[static_cast<size_t>(i) * n + i] = 1.0;
        }
        std::vector<double> Amat(static_cast<size_t>(q) * n, 0.0), b(q, 0.0);
        for (int r = 1; r <= nlin; ++r) {
            // Reversing puts the linear equalities first, matching the me equality rows passed to
            // the solver.
            int j = linear[static_cast<size_t>(nlin - r)];
            for (int i = 1; i <= n; ++i) {
                // Each row is A d + b with A = -gradient and b = -value, so A d + b >= 0 holds
                // when the linearised constraint value is at most zero.
                Amat[static_cast<size_t>(i - 1) * q + (r - 1)] = -cs[j].grad[i];
            }
            b[r - 1] = -cs[j].val;
        }
        std::vector<double> xl(n), xu(n), step(n, 0.0), u(static_cast<size_t>(nlin + 2 * n + 1));
        for (int i = 1; i <= n; ++i) {
            // Bounds are turned into bounds on the step from the current point.
            xl[i - 1] = blw[i] - xw[i];
            xu[i - 1] = buw[i] - xw[i];
        }
        int mq = nlin, me = neq - neqn, mmax = q, nn = n, nmax = n, mnn = 2 * n + q;
        int iout = 6, qpPrint = 0, ifail = 0;
        double qpEps = epsmac;
        // Preset to 1 so that a failed QP leaves code 1 as the result.
        glob_prnt.inform = 1;
        ql0001_(&mq, &me, &mmax, &nn, &nmax, &mnn, C.data(), dlin.data(), Amat.data(), b.data(),
                xl.data(), xu.data(), step.data(), u.data(), &iout, &ifail, &qpPrint, w + 1,
                &lenw, iw + 1, &leniw, &qpEps);
        if (ifail == 0) {
            for (int i = 1; i <= n; ++i) {
                // Rounding in x + (bound - x) must not leave the box.
                xw[i] = std::min(std::max(xw[i] + step[static_cast<size_t>(i - 1)], blw[i]), buw[i]);
            }
            x_is_new = 1;
            evaluateLinear();
            glob_prnt.inform = 0;
        } else if (level != 0) {
            std::fputs("\n Error: No feasible point is found for the", out);
            std::fputs(" linear constraints.\n", out);
        }
        if (glob_prnt.inform != 0) {
            *inform = glob_prnt.inform;
            return;
        }
    }

    // 7. to 10. Nonlinear inequalities, with a feasibility phase when they are violated.
    IVec index_ob(std::max(nob, ncnstr));
    IVec index_cn(ncnstr);
    double largest = -bigbnd;
    bool feasibilityRunDone = false;
    // At most one feasibility phase runs. After a successful phase inform stays -1, so the next
    // pass skips evaluation, finds the point feasible and breaks.
    for (;;) {
        bool nonlinFeasible = true;
        if (glob_prnt.inform != -1) {
            for (int j = 1; j <= nnl; ++j) {
                constr(nparam, j, xw.c(), &cs[j].val, cd);
                if (!(cs[j].val <= 0.0)) {  // a value that is not a number counts as violated
                    nonlinFeasible = false;
                }
            }
            // The evaluations of this pass replace the constraint count.
            glob_info.ncallg = nnl;
        }
        if (nonlinFeasible) {
            break;
        }
        // 9. Feasibility set-up: minimise the largest nonlinear inequality value.
        ObjectiveStore ostore(nnl, nparam);
        objective_entry* ob = ostore.p();
        largest = -bigbnd;
        // In this phase the nonlinear inequalities are the objectives; largest becomes the start
        // value of the extra variable.
        for (int j = 1; j <= nnl; ++j) {
            ob[j].val = cs[j].val;
            index_ob[j] = j;
            largest = std::max(largest, cs[j].val);
        }
        int pos = 0;
        // Only the linear constraints stay constraints here: first the inequalities, then the
        // equalities.
        for (int j = nnl + 1; j <= nineq_all; ++j) {
            index_cn[++pos] = j;
        }
        for (int j = nineq_all + neqn + 1; j <= ncnstr; ++j) {
            index_cn[++pos] = j;
        }
        if (level > 0 && !startReported) {
            printInfeasibleStart(xw.p(), nparam);
            startReported = true;
        }
        glob_info.search_mode = 0;
        glob_prnt.inform = -1;
        {
            const int nfun = nnl;
            const int nmult = ncnstr + nparam + 1 + std::max(1, nfun);
            const int nfun_cnstr = std::max(1, nfun) + ncnstr;
            WorkSpace ws(6 * (std::max(1, nfun) + ncnstr) + (2 * (nparam + 1) + 10) * (nparam + 1) + 6,
                         2 * (nparam + 1) + 6 + 2 * (std::max(1, nfun) + ncnstr));
            xw[nparam + 1] = largest;
            // Offsetting mesh by nfsr makes the nonlinear constraint sets start at index 1. The
            // run is marked infeasible (0) and uses the tighter FEASIBILITY_EPS.
            cfsqp1(miter, nparam, nnl, nfun, sr_nonlin_pts, nnl, neq, neqn, sr_lin_pts, 0,
                   mesh.p() + nfsr, ncnstr, nmult, nfun_cnstr, 0, index_ob.p(), index_cn.p(),
                   &param, cs, ob, signeq.p(), obj, constr, gradob, gradcn, FEASIBILITY_EPS,
                   epseqn);
        }
        // A successful feasibility phase leaves inform at -1; any other value means no feasible
        // point was reached.
        if (glob_prnt.inform != -1) {
            glob_prnt.inform = 2;
            std::fputs("Error: No feasible point is found for nonlinear inequality\n", out);
            std::fputs("constraints and linear equality constraints\n", out);
            *inform = 2;
            return;
        }
        for (int j = 1; j <= nnl; ++j) {
            // The phase left the final inequality values in ob, so they are copied back to their
            // constraint entries.
            cs[j].val = ob[j].val;
        }
        feasibilityRunDone = true;
        if (level > 0) {
            std::fputs("To generate a feasible point for nonlinear inequality\n", out);
            std::fputs("constraints and linear equality constraints, ", out);
            std::fprintf(out, "ncallg = %10d\n", glob_info.ncallg);
            std::fprintf(out, " iteration           %26d\n", glob_prnt.iteration);
            glob_prnt.iteration += 1;
            printGeneratedStart(xw.p(), nparam);
        }
    }
    if (level > 0) {
        if (!startReported) {
            std::fputs("The given initial point is feasible for inequality\n", out);
            std::fputs("         constraints and linear equality constraints:\n", out);
            printPoint(xw.p(), nparam);
        } else if (!feasibilityRunDone) {
            printGeneratedStart(xw.p(), nparam);
        }
    }

    // 8. Optimisation set-up.
    ObjectiveStore ostore(nob, nparam);
    objective_entry* ob = ostore.p();
    {
        int pos = 0;
        // Constraint order for the optimisation phase: nonlinear inequalities, nonlinear
        // equalities, linear inequalities, linear equalities.
        for (int j = 1; j <= nnl; ++j) {
            index_cn[++pos] = j;
        }
        for (int j = nineq_all + 1; j <= nineq_all + neqn; ++j) {
            index_cn[++pos] = j;
        }
        for (int j = nnl + 1; j <= nineq_all; ++j) {
            index_cn[++pos] = j;
        }
        for (int j = nineq_all + neqn + 1; j <= ncnstr; ++j) {
            index_cn[++pos] = j;
        }
        // Nonlinear equalities were not needed so far; they are evaluated once here and added to
        // the call count.
        for (int j = nineq_all + 1; j <= nineq_all + neqn; ++j) {
            constr(nparam, j, xw.c(), &cs[j].val, cd);
        }
        glob_info.ncallg += neqn;
    }

    // 12. Optimisation phase.
    glob_prnt.inform = 0;
    glob_info.search_mode = B;
    glob_prnt.iprint = level;
    glob_prnt.print_period = (iprint - level > 0) ? iprint - level : 1;
    // With nothing to minimise, the feasible point ends the run: only g is written, and the
    // message prints at every print level.
    if (nob == 0 && neqn == 0) {
        std::fputs("current feasible iterate with no objective specified\n", out);
        *inform = 0;
        for (int j = 1; j <= ncnstr; ++j) {
            g[j - 1] = cs[j].val;
        }
        return;
    }
    // With A = 1, nob 3 gives nfun 6; with A = 0, nfun equals nob.
    const int nfun = nob << A;
    const int nmult = ncnstr + nparam + 1 + std::max(1, nfun);
    const int nfun_cnstr = std::max(1, nfun) + ncnstr;
    {
        WorkSpace ws(6 * (std::max(1, nfun) + ncnstr) + (2 * (nparam + 1) + 10) * (nparam + 1) + 6,
                     2 * (nparam + 1) + 6 + 2 * (std::max(1, nfun) + ncnstr));
        // After a feasibility phase the extra variable starts at the largest violation found
        // before that phase; otherwise it starts at -bigbnd.
        xw[nparam + 1] = feasibilityRunDone ? largest : -bigbnd;
        for (int k = 1; k <= neqn; ++k) {
            // Each nonlinear equality gets the sign of its starting side: +1 when its value is at
            // most zero, -1 when it is positive.
            signeq[k] = (cs[nineq_all + k].val <= 0.0) ? 1.0 : -1.0;
        }
        cfsqp1(miter, nparam, nob, nfun, sr_obj_pts, nnl, neq, neqn, sr_lin_pts, sr_nonlin_pts,
               mesh.p(), ncnstr, nmult, nfun_cnstr, 1, index_ob.p(), index_cn.p(), &param, cs, ob,
               signeq.p(), obj, constr, gradob, gradcn, eps, epseqn);
    }

    // 13. Results.
    for (int i = 1; i <= nparam; ++i) {
        x[i - 1] = xw[i];
    }
    for (int j = 1; j <= ncnstr; ++j) {
        g[j - 1] = cs[j].val;
    }
    for (int i = 1; i <= nob; ++i) {
        f[i - 1] = ob[i].val;
    }
    // Multipliers are written only on success. Example: nparam 2, ncnstr 3, nob 1 put bound
    // multipliers at 0..1, constraint multipliers at 2..4 and the objective multiplier at 5; with
    // one objective, index 5 is then set to 1.
    if (glob_prnt.inform == 0) {
        for (int i = 1; i <= nparam; ++i) {
            lambda[i - 1] = mult[i];
        }
        for (int j = 1; j <= ncnstr; ++j) {
            lambda[nparam + j - 1] = cs[j].mult;
        }
        for (int i = 1; i <= nob; ++i) {
            lambda[nparam + ncnstr + i - 1] = ob[i].mult;
        }
        if (nob == 1) {
            lambda[nparam + ncnstr] = 1.0;
        }
    }
    *inform = glob_prnt.inform;
}

}  // namespace

extern "C" void cfsqp(int nparam, int nf, int nfsr, int nineqn, int nineq, int neqn, int neq,
                      int ncsrl, int ncsrn, int* mesh_pts, int mode, int iprint, int miter,
                      int* inform, double bigbnd, double eps, double epseqn, double udelta,
                      double* bl, double* bu, double* x, double* f, double* g, double* lambda,
                      cfsqp_fn obj, cfsqp_fn constr, cfsqp_grad gradob, cfsqp_grad gradcn,
                      void* cd)
{
    // Any AllocationFailure from a vector, matrix or work space inside run ends the call here with
    // code 7; the WorkSpace destructors have already cleared w and iw.
    try {
        run(nparam, nf, nfsr, nineqn, nineq, neqn, neq, ncsrl, ncsrn, mesh_pts, mode, iprint,
            miter, inform, bigbnd, eps, epseqn, udelta, bl, bu, x, f, g, lambda, obj, constr,
            gradob, gradcn, cd);
    } catch (const AllocationFailure&) {
        glob_prnt.inform = 7;
        *inform = 7;
    }
}
