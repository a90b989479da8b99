#ifndef KORVEL_CFSQP_CFSQPIMPL_H
#define KORVEL_CFSQP_CFSQPIMPL_H

// Shared state and work records of the optimiser's routines (this folder only).

#include <cstdio>
#include <new>
#include <vector>

#include "cfsqpusr.h"

extern "C" {

/// Counts and mode digits.
struct glob_info_record {
    int nineq_all;
    int mem_len;      ///< length of the memory of the nonmonotone search
    int ncallg;       ///< constraint evaluations
    int ncallf;       ///< objective evaluations
    int search_mode;  ///< 0 monotone, 1 nonmonotone
    int eval_order;   ///< C digit of mode
    int tot_act_f;    ///< active sample points of the objective sets
    int tot_act_g;    ///< active sample points of the constraint sets
    int nfsip;
    int ncsrl;
    int ncsrn;
};

/// Printing state.
struct glob_prnt_record {
    int iprint;        ///< print level
    int inform;        ///< result code being built; -1 during a feasibility phase
    int print_deltas;
    int iteration;
    int show_initial;
    int print_period;
    FILE* out;
};

/// Precision and difference settings.
struct glob_grd_record {
    double epsmac;
    double sqrt_epsmac;
    double udelta;
    double nominal_value;  ///< value at the unperturbed point, set before a gradient call
};

/// Flags of the iteration and the arc search.
struct glob_log_record {
    int line_feasible;
    int straight_search;
    int straight_done;
    int first_iter;
    int ratio_capped;
    int skip_search;
    int stop_now;
};

extern struct glob_info_record glob_info;
extern struct glob_prnt_record glob_prnt;
extern struct glob_grd_record glob_grd;
extern struct glob_log_record glob_log;
extern double bgbnd;
extern double tolfea;
extern int nstop;
/// Work arrays of the QP solvers shared by the routines of a run (1-based), with their
/// lengths; they exist while a run is in progress.
extern double* w;
extern int lenw;
extern int* iw;
extern int leniw;

/// One constraint value: its value, gradient (1-based, nparam), multiplier and flags.
struct constraint_entry {
    double val;
    double* grad;
    double mult;
    int active;
    int bind_flag;
};

/// One objective value of the current phase.
struct objective_entry {
    double val;
    double* grad;
    double mult;
    double mult_aux;
    int active;
};

/// Working point (nparam + 1 slots), working bounds and bound multipliers, all 1-based.
struct cfsqp_param {
    double* x;
    double* bl;
    double* bu;
    double* mult;
    void* cd;
};

/// Builds one direction QP from the optimiser's records, solves it with ql0001_ and, for
/// job 0 on success, stores the multipliers back into the records (see dqp.cpp).
void dqp(int nparam, int nqpram, int nob, int nfun, int sr_obj_pts, int nnl_rows, int neq,
         int neqn, int sr_lin_pts, int sr_nonlin_pts, int nn, int ntotal, int mmax, int nnl,
         double fmax, double shift, int* info, struct cfsqp_param* param, double* dshift,
         int use_shift, struct objective_entry* ob, double* cminus, struct constraint_entry* cs,
         double** qp_a, double* cvec, double* bl_qp, double* bu_qp, double* clamda,
         double** hess, double** hess1, double* d, int job);

}  // extern "C"

namespace cfsqp_detail {

/// Thrown inside a run when a work array cannot be allocated; cfsqp turns it into a code.
struct AllocationFailure {};

/// Zeroed vector addressed from 1 (element 0 unused), with at least one element.
template <class T>
class Vec1 {
public:
    explicit Vec1(int n = 0)
    {
        try {
            v.assign(static_cast<size_t>(n < 1 ? 1 : n) + 1, T());
        } catch (const std::bad_alloc&) {
            std::fputs(sizeof(T) == sizeof(double) ? "Run-time error in make_dv"
                                                   : "Run-time error in make_iv",
                       stderr);
            throw AllocationFailure();
        }
    }
    T& operator[](int i) { return v[static_cast<size_t>(i)]; }
    const T& operator[](int i) const { return v[static_cast<size_t>(i)]; }
    T* p() { return v.data(); }        ///< 1-based view
    T* c() { return v.data() + 1; }    ///< C view, element 1 first
    int size() const { return static_cast<int>(v.size()) - 1; }

private:
    std::vector<T> v;
};

using DVec = Vec1<double>;
using IVec = Vec1<int>;

/// Zeroed matrix as an array of rows, rows and columns addressed from 1.
class DMat {
public:
    DMat(int rows, int cols);
    double** p() { return ptrs.data(); }
    double* operator[](int i) { return ptrs[static_cast<size_t>(i)]; }

private:
    std::vector<DVec> rows;
    std::vector<double*> ptrs;
};

/// Writes " %s\t %22.14e\n" for the first element and " \t\t\t %22.14e\n" for the others.
void printVector(FILE* out, const char* label, const double* v1, int n);
/// Detailed form: "\t\t\t %s\t %22.14e\n" for the first element, " \t\t\t\t\t\t %22.14e\n"
/// for the others; the label is padded to 20 characters.
void printDetail(FILE* out, const char* label, const double* v1, int n);

/// One phase of the SQP iteration.
void cfsqp1(int miter, int nparam, int nob, int nfun, int sr_obj_pts, int nnl, int neq,
            int neqn, int sr_lin_pts, int sr_nonlin_pts, int* mesh_pts, int ncnstr, int nmult,
            int nfun_cnstr, int feasible, int* index_ob, int* index_cn, cfsqp_param* param,
            constraint_entry* cs, objective_entry* ob, double* signeq, cfsqp_fn obj,
            cfsqp_fn constr, cfsqp_grad gradob, cfsqp_grad gradcn, double eps, double epseqn);

/// The arc search along x + t d + t^2 dtilde.
void step1(int nparam, int nob, int nfun, int sr_obj_pts, int nnl, int neq, double dirder,
           int neqn, int nnlcon, int sr_lin_pts, int sr_nonlin_pts, int ncon, int* con_pos,
           int* obj_pos, int* index_ob, int* index_cn, int* search_list, int* npre,
           int* lin_list, int* obj_flags, int feasible, objective_entry* ob, double* fref,
           double* fref_pen, double* fmax, double* psf, double* P, double* step, double* snecv,
           double* xnew, double* x, double* d, double* dtilde, constraint_entry* cs,
           double* prev_values, double* signeq, int* blk, cfsqp_fn obj, cfsqp_fn constr,
           void* cd);

}  // namespace cfsqp_detail

#endif
