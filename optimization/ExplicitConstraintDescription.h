#ifndef KORVEL_OPTIMIZATION_EXPLICITCONSTRAINTDESCRIPTION_H
#define KORVEL_OPTIMIZATION_EXPLICITCONSTRAINTDESCRIPTION_H

#include <cstdint>
#include <vector>

#include "ConstraintDescription.h"

class Constraint;
class SymbolTable;

/// Expression constraints ordered for the optimiser: every nonlinear
/// inequality, then linear inequalities, nonlinear equalities and linear
/// equalities, each group in the order given. Owns the constraints it keeps.
class ExplicitConstraintDescription : public ConstraintDescription {
public:
  /// Orders the constraints, binds each to table (not owned; must outlive the
  /// description) and takes ownership of them. A constraint of an unknown type
  /// is deleted and left out. Binding errors pass through; then every given
  /// constraint has been deleted.
  ExplicitConstraintDescription(std::vector<Constraint*> constraints, SymbolTable* table);
  ~ExplicitConstraintDescription() override;
  ExplicitConstraintDescription(const ExplicitConstraintDescription&) = delete;
  ExplicitConstraintDescription& operator=(const ExplicitConstraintDescription&) = delete;

  int getNumNonlinearInequality() override { return numNonlinearInequality; }
  int getNumLinearInequality() override { return numLinearInequality; }
  int getNumNonlinearEquality() override { return numNonlinearEquality; }
  int getNumLinearEquality() override { return numLinearEquality; }
  /// *gj = value of list entry j - 1 at x; nparam is not used.
  void constraints(int nparam, int j, double* x, double* gj) override;
  int getNumConstraintEvals() override { return numConstraintEvals; }

  /// The ordered list (owned by the description).
  const std::vector<Constraint*>& getConstraints() const { return constraintList; }

private:
  int32_t numNonlinearInequality = 0;
  int32_t numLinearInequality = 0;
  int32_t numNonlinearEquality = 0;
  int32_t numLinearEquality = 0;
  int32_t numConstraintEvals = 0;
  std::vector<Constraint*> constraintList;
};

#endif
