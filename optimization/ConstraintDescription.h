#ifndef KORVEL_OPTIMIZATION_CONSTRAINTDESCRIPTION_H
#define KORVEL_OPTIMIZATION_CONSTRAINTDESCRIPTION_H

/// The constraints of an estimation problem as the optimiser sees them:
/// counts per kind and values indexed from 1 in optimiser order (nonlinear
/// inequalities, linear inequalities, nonlinear equalities, linear equalities).
class ConstraintDescription {
public:
  virtual ~ConstraintDescription() = default;
  virtual int getNumNonlinearInequality() = 0;
  virtual int getNumLinearInequality() = 0;
  virtual int getNumNonlinearEquality() = 0;
  virtual int getNumLinearEquality() = 0;
  /// Stores in *gj the value of constraint j (1-based, optimiser order) at x.
  virtual void constraints(int nparam, int j, double* x, double* gj) = 0;
  /// Analytic gradient of constraint j; none here.
  virtual void gradConstraint(int nparam, int j, double* x, double* gradgj,
                              void (*dummy)(int, int, double*, double*, void*), void* cd) {
    (void)nparam;
    (void)j;
    (void)x;
    (void)gradgj;
    (void)dummy;
    (void)cd;
  }
  /// False: the optimiser differentiates numerically.
  virtual bool hasGradConstraint() { return false; }
  virtual int getNumConstraintEvals() = 0;
};

#endif
