#ifndef KORVEL_OPTIMIZATION_CONSTRAINT_H
#define KORVEL_OPTIMIZATION_CONSTRAINT_H

namespace Korvel {
class Expression;
}
class SymbolTable;

/// Kind of an expression constraint; the values are fixed.
enum ConstraintType {
  EQUALITY_LINEAR = 1,
  EQUALITY_NONLINEAR = 2,
  INEQUALITY_LINEAR = 3,
  INEQUALITY_NONLINEAR = 4
};

/// One expression constraint over the parameters. Its value at a parameter
/// vector is what the optimiser receives as the constraint value.
class Constraint {
public:
  /// Parses text into the constraint's expression (owned). A null text throws
  /// Korvel::Exception "expression cannot be NULL"; parse errors pass through.
  Constraint(ConstraintType type, const char* text);
  ~Constraint();
  Constraint(const Constraint&) = delete;
  Constraint& operator=(const Constraint&) = delete;

  /// Binds the expression to table (which must outlive every evaluation).
  void bindExpression(SymbolTable* table);
  /// The expression's value on the value array x.
  double evaluate(double* x);
  ConstraintType getConstraintType() const { return type; }

private:
  Korvel::Expression* expression;  ///< Owned.
  ConstraintType type;
};

#endif
