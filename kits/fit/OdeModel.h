#ifndef KORVEL_FIT_ODEMODEL_H
#define KORVEL_FIT_ODEMODEL_H

#include <string>
#include <vector>

/**
 * A compiled formula: a tree of operations over a value array. Leaves are
 * constants or indices into the array; evaluation is a recursive walk.
 * Logical results are 1 or 0.
 */
struct MathNode
{
  /// The operation of a node.
  enum Op
  {
    CONSTANT, SYMBOL, PLUS, MINUS, NEGATE, TIMES, DIVIDE, POWER, ROOT, ABS, EXP, LN, LOG, FLOOR, CEILING, FACTORIAL,
    SIN, COS, TAN, SEC, CSC, COT, SINH, COSH, TANH, SECH, CSCH, COTH, ARCSIN, ARCCOS, ARCTAN, ARCSEC, ARCCSC, ARCCOT,
    ARCSINH, ARCCOSH, ARCTANH, ARCSECH, ARCCSCH, ARCCOTH, PIECEWISE, AND, OR, XOR, NOT, IMPLIES, EQ, NEQ, GT, GEQ,
    LT, LEQ, MAX, MIN, REM, QUOTIENT
  };

  Op op = CONSTANT;
  double value = 0.0;   ///< the constant of a CONSTANT node
  int index = -1;       ///< the value-array index of a SYMBOL node
  std::vector<MathNode> args;

  /// The value of the formula over the value array v.
  double evaluate(const double* v) const;
  /// Adds the indices of the symbols the formula reads to out.
  void collectSymbols(std::vector<int>& out) const;
};

/**
 * An ordinary differential equation model over a value array. Entry 0 of the
 * array is the time; every other entry is one quantity (compartment size,
 * species value, global parameter, local reaction parameter). Some
 * quantities are states integrated in time, some follow assignment rules,
 * the rest are constant during a time course.
 *
 * Species values are concentrations (amount / compartment size) unless the
 * species is counted in substance units; a reaction changes the amount of a
 * species by stoichiometry times its rate, so the concentration changes by
 * that amount divided by the (constant) compartment size.
 */
class OdeModel
{
public:
  /// What a quantity is.
  enum Kind { TIME, COMPARTMENT, SPECIES, PARAMETER, LOCAL };

  /// One entry of the value array.
  struct Symbol
  {
    std::string id;
    std::string name;
    Kind kind = PARAMETER;
    double initialValue = 0.0;
  };

  /// "target = formula".
  struct Assignment
  {
    int target = -1;
    MathNode formula;
  };

  /// A change a reaction makes: d species / dt += stoichiometry * rate, times
  /// the conversion factor's value unless factor is -1, divided by the
  /// compartment's size unless compartment is -1 (substance units).
  struct Change
  {
    int species = -1;
    double stoichiometry = 0.0;
    int compartment = -1;
    int factor = -1;
  };

  /// A reaction: its rate formula and the species it changes.
  struct Reaction
  {
    std::string id;
    MathNode rate;
    std::vector<Change> changes;
  };

  /// The quantities; index 0 is the time.
  std::vector<Symbol> symbols;
  /// Formulas that set quantities once at the start (initial assignments,
  /// amounts converted to concentrations), with the assignment rules they
  /// depend on; ordered so that every formula reads only values set before it.
  std::vector<Assignment> initialAssignments;
  /// Assignment rules, ordered by dependency.
  std::vector<Assignment> assignmentRules;
  /// Rate rules: d target / dt = formula.
  std::vector<Assignment> rateRules;
  /// Reactions with kinetic laws.
  std::vector<Reaction> reactions;
  /// The value index of each state, in state-vector order.
  std::vector<int> states;

  /// Index of the quantity with this id, or -1.
  int findSymbol(const std::string& id) const;
  /// The attribute values of all quantities (before any formula).
  std::vector<double> initialValues() const;
  /// Applies the start-time formulas to values (time 0), in order.
  void applyInitialAssignments(std::vector<double>& values) const;
  /// Copies the states y into values at time t and applies the assignment rules.
  void updateValues(double t, const double* y, std::vector<double>& values) const;
  /// d y / dt for the current values (updateValues must have been called);
  /// change is scratch space of the size of values.
  void derivatives(const std::vector<double>& values, double* ydot, std::vector<double>& change) const;
  /// Whether quantity index is set by an assignment rule or an initial assignment.
  bool isAssigned(int index) const;
  /// Orders the assignment rules and start-time formulas by dependency; throws
  /// std::runtime_error on a cycle.
  void sortByDependency();
};

#endif
