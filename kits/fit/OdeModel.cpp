/*
 * Evaluates a model written as formula trees over one array of values indexed by symbol, with slot
 * 0 holding the time. initialValues and applyInitialAssignments give the values at the start;
 * updateValues copies the integrator's state vector into the array and recomputes assignment
 * rules, after which derivatives turns reaction rates and rate rules into the state derivatives.
 * Both assignment passes evaluate their formulas in list order, each reading values set by those
 * before it, which is the order sortByDependency establishes.
 */
#include "OdeModel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>

namespace
{
double truth(double x)
{
  // Logical operators treat any nonzero value, NaN included, as true.
  return x != 0.0 ? 1.0 : 0.0;
}
}

double MathNode::evaluate(const double* v) const
{
  const size_t n = args.size();
  // Each argument is evaluated only when a(i) is called, so AND, OR and PIECEWISE stop evaluating
  // at the first deciding argument.
  auto a = [&](size_t i) { return args[i].evaluate(v); };
  switch (op)
  {
    case CONSTANT: return value;
    case SYMBOL: return v[index];
    case PLUS:
    {
      double s = 0.0;
      for (size_t i = 0; i < n; ++i) s += a(i);
      return s;
    }
    case MINUS: return a(0) - a(1);
    case NEGATE: return -a(0);
    case TIMES:
    {
      double p = 1.0;
      for (size_t i = 0; i < n; ++i) p *= a(i);
      return p;
    }
    case DIVIDE: return a(0) / a(1);
    case POWER: return std::pow(a(0), a(1));
    case ROOT:
    {
      // The degree comes first: ROOT(3, 27) is 3; degrees 2 and 3 use sqrt and cbrt, and cbrt also
      // accepts a negative x.
      double degree = a(0);
      double x = a(1);
      if (degree == 2.0) return std::sqrt(x);
      if (degree == 3.0) return std::cbrt(x);
      return std::pow(x, 1.0 / degree);
    }
    case ABS: return std::fabs(a(0));
    case EXP: return std::exp(a(0));
    case LN: return std::log(a(0));
    // The base is the first argument: LOG(2, 8) is log 8 / log 2 = 3.
    case LOG: return std::log(a(1)) / std::log(a(0));
    case FLOOR: return std::floor(a(0));
    case CEILING: return std::ceil(a(0));
    // The argument is floored first: 4.7 gives gamma(5) = 24.
    case FACTORIAL: return std::tgamma(std::floor(a(0)) + 1.0);
    case SIN: return std::sin(a(0));
    case COS: return std::cos(a(0));
    case TAN: return std::tan(a(0));
    case SEC: return 1.0 / std::cos(a(0));
    case CSC: return 1.0 / std::sin(a(0));
    case COT: return 1.0 / std::tan(a(0));
    case SINH: return std::sinh(a(0));
    case COSH: return std::cosh(a(0));
    case TANH: return std::tanh(a(0));
    case SECH: return 1.0 / std::cosh(a(0));
    case CSCH: return 1.0 / std::sinh(a(0));
    case COTH: return 1.0 / std::tanh(a(0));
    case ARCSIN: return std::asin(a(0));
    case ARCCOS: return std::acos(a(0));
    case ARCTAN: return std::atan(a(0));
    case ARCSEC: return std::acos(1.0 / a(0));
    case ARCCSC: return std::asin(1.0 / a(0));
    case ARCCOT: return std::atan(1.0 / a(0));
    case ARCSINH: return std::asinh(a(0));
    case ARCCOSH: return std::acosh(a(0));
    case ARCTANH: return std::atanh(a(0));
    case ARCSECH: return std::acosh(1.0 / a(0));
    case ARCCSCH: return std::asinh(1.0 / a(0));
    case ARCCOTH: return std::atanh(1.0 / a(0));
    case PIECEWISE:
    {
      // value, condition, value, condition, ..., [otherwise]
      size_t i = 0;
      // Pairs are read as value then condition; the first nonzero condition picks its value, an
      // odd last argument is the otherwise value, and without one NaN is returned when no
      // condition holds.
      for (; i + 1 < n; i += 2)
      {
        if (a(i + 1) != 0.0) return a(i);
      }
      return i < n ? a(i) : std::numeric_limits<double>::quiet_NaN();
    }
    case AND:
    {
      for (size_t i = 0; i < n; ++i)
        if (a(i) == 0.0) return 0.0;
      return 1.0;
    }
    case OR:
    {
      for (size_t i = 0; i < n; ++i)
        if (a(i) != 0.0) return 1.0;
      return 0.0;
    }
    case XOR:
    {
      double r = 0.0;
      // Each step flips r when the argument is true: arguments 1, 0, 1 give 1, 1, 0.
      for (size_t i = 0; i < n; ++i) r = truth(r) != truth(a(i)) ? 1.0 : 0.0;
      return r;
    }
    case NOT: return a(0) == 0.0 ? 1.0 : 0.0;
    case IMPLIES: return (a(0) == 0.0 || a(1) != 0.0) ? 1.0 : 0.0;
    // EQ, GT, GEQ, LT and LEQ chain over adjacent pairs, so GT(3, 2, 1) is 1 and GT(3, 1, 2) is 0;
    // a NaN argument makes any of them 0.
    case EQ:
    {
      for (size_t i = 1; i < n; ++i)
        if (!(a(i - 1) == a(i))) return 0.0;
      return 1.0;
    }
    case NEQ: return a(0) != a(1) ? 1.0 : 0.0;
    case GT:
    {
      for (size_t i = 1; i < n; ++i)
        if (!(a(i - 1) > a(i))) return 0.0;
      return 1.0;
    }
    case GEQ:
    {
      for (size_t i = 1; i < n; ++i)
        if (!(a(i - 1) >= a(i))) return 0.0;
      return 1.0;
    }
    case LT:
    {
      for (size_t i = 1; i < n; ++i)
        if (!(a(i - 1) < a(i))) return 0.0;
      return 1.0;
    }
    case LEQ:
    {
      for (size_t i = 1; i < n; ++i)
        if (!(a(i - 1) <= a(i))) return 0.0;
      return 1.0;
    }
    case MAX:
    {
      // With no arguments MAX gives -inf and MIN gives +inf.
      double m = -std::numeric_limits<double>::infinity();
      for (size_t i = 0; i < n; ++i) m = std::max(m, a(i));
      return m;
    }
    case MIN:
    {
      double m = std::numeric_limits<double>::infinity();
      for (size_t i = 0; i < n; ++i) m = std::min(m, a(i));
      return m;
    }
    case REM: return std::fmod(a(0), a(1));
    case QUOTIENT: return std::trunc(a(0) / a(1));
  }
  // Reached only for an op the switch does not handle, which yields NaN.
  return std::numeric_limits<double>::quiet_NaN();
}

void MathNode::collectSymbols(std::vector<int>& out) const
{
  if (op == SYMBOL)
  {
    out.push_back(index);
  }
  for (const MathNode& arg : args)
  {
    arg.collectSymbols(out);
  }
}

int OdeModel::findSymbol(const std::string& id) const
{
  for (size_t i = 0; i < symbols.size(); ++i)
  {
    // Local symbols are never found by id; -1 when no other symbol matches.
    if (symbols[i].kind != LOCAL && symbols[i].id == id)
    {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::vector<double> OdeModel::initialValues() const
{
  std::vector<double> values(symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i)
  {
    values[i] = symbols[i].initialValue;
  }
  // Slot 0 holds the time, which is 0 here.
  values[0] = 0.0;
  return values;
}

void OdeModel::applyInitialAssignments(std::vector<double>& values) const
{
  values[0] = 0.0;
  for (const Assignment& a : initialAssignments)
  {
    // Each formula sees the results of the ones before it, which is why the list must be in
    // dependency order.
    values[a.target] = a.formula.evaluate(values.data());
  }
}

void OdeModel::updateValues(double t, const double* y, std::vector<double>& values) const
{
  values[0] = t;
  for (size_t i = 0; i < states.size(); ++i)
  {
    values[states[i]] = y[i];
  }
  // Assignment rules are recomputed after every state copy so they match the current t and y.
  for (const Assignment& a : assignmentRules)
  {
    values[a.target] = a.formula.evaluate(values.data());
  }
}

void OdeModel::derivatives(const std::vector<double>& values, double* ydot, std::vector<double>& change) const
{
  // States are either rate-rule targets or species changed by reactions.
  change.assign(values.size(), 0.0);
  for (const Reaction& r : reactions)
  {
    double rate = r.rate.evaluate(values.data());
    for (const Change& c : r.changes)
    {
      // Example: stoichiometry -1, rate 2, a factor value of 1 and a compartment of volume 0.5
      // give d = -1 * 2 * 1 / 0.5 = -4; a negative factor or compartment index means none is
      // applied.
      double d = c.stoichiometry * rate;
      if (c.factor >= 0)
      {
        d *= values[c.factor];
      }
      if (c.compartment >= 0)
      {
        d /= values[c.compartment];
      }
      change[c.species] += d;
    }
  }
  for (const Assignment& a : rateRules)
  {
    // A rate rule sets its target's change outright, replacing anything reactions added to it.
    change[a.target] = a.formula.evaluate(values.data());
  }
  for (size_t i = 0; i < states.size(); ++i)
  {
    ydot[i] = change[states[i]];
  }
}

bool OdeModel::isAssigned(int index) const
{
  // Targets of rate rules are not counted as assigned.
  for (const Assignment& a : initialAssignments)
    if (a.target == index) return true;
  for (const Assignment& a : assignmentRules)
    if (a.target == index) return true;
  return false;
}

namespace
{
/// Orders formulas so that each one comes after the formulas that set the
/// values it reads; the order among independent formulas is kept.
std::vector<OdeModel::Assignment> dependencyOrder(const std::vector<OdeModel::Assignment>& list,
                                                   const std::vector<OdeModel::Symbol>& symbols,
                                                   const char* what)
{
  std::map<int, size_t> byTarget;
  for (size_t i = 0; i < list.size(); ++i)
  {
    // A target appearing more than once maps to its last formula.
    byTarget[list[i].target] = i;
  }
  std::vector<int> state(list.size(), 0);   // 0 new, 1 on the path, 2 placed
  std::vector<OdeModel::Assignment> ordered;
  // Depth-first, each formula placed after the formulas it reads. The path is
  // kept on an explicit stack: a chain of formulas is as long as the model
  // makes it, and must not be limited by the call stack.
  struct Step
  {
    size_t formula;
    std::vector<int> reads;
    size_t next = 0;
  };
  std::vector<Step> path;
  auto enter = [&](size_t i) {
    // Entering a formula already on the path means the chain returned to it, a cycle, reported
    // with the target's id.
    if (state[i] == 1)
    {
      throw std::runtime_error(std::string("the ") + what + " for '" + symbols[list[i].target].id +
                               "' depends on itself");
    }
    state[i] = 1;
    Step step;
    step.formula = i;
    list[i].formula.collectSymbols(step.reads);
    path.push_back(std::move(step));
  };
  for (size_t i = 0; i < list.size(); ++i)
  {
    if (state[i] != 0)
    {
      continue;
    }
    enter(i);
    while (!path.empty())
    {
      // top is a reference into path; enter may grow path and move its elements, so after enter
      // the loop restarts instead of using top again.
      Step& top = path.back();
      if (top.next < top.reads.size())
      {
        auto it = byTarget.find(top.reads[top.next++]);
        // Reads of symbols no formula sets, and formulas already placed, are skipped.
        if (it != byTarget.end() && state[it->second] != 2)
        {
          enter(it->second);
        }
        continue;
      }
      // Every read is handled, so the formula goes after all it depends on; e.g. with a = b + 1
      // and b = c, b is placed before a.
      state[top.formula] = 2;
      ordered.push_back(list[top.formula]);
      path.pop_back();
    }
  }
  return ordered;
}
}

void OdeModel::sortByDependency()
{
  // A cycle throws std::runtime_error from dependencyOrder; when the second pass throws, the
  // assignment rules are already reordered.
  assignmentRules = dependencyOrder(assignmentRules, symbols, "assignment rule");
  // At the start time the assignment rules hold as well: they join the
  // start-time formulas, and the whole set is ordered together.
  std::vector<Assignment> start = initialAssignments;
  start.insert(start.end(), assignmentRules.begin(), assignmentRules.end());
  // A target in both lists is keyed by its later copy, the assignment rule.
  initialAssignments = dependencyOrder(start, symbols, "initial assignment");
}
