#include "SbmlImporter.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include <expat.h>
#include <pthread.h>

#include <sbml/SBMLTypes.h>
#include <sbml/conversion/ConversionProperties.h>
#include <sbml/extension/SBasePlugin.h>

#include "CCopasiMessage.h"
#include "CModel.h"

LIBSBML_CPP_NAMESPACE_USE

namespace
{
// The Avogadro constant as SBML Level 3 Version 1 defines it.
constexpr double AVOGADRO = 6.02214179e23;

// Deepest element nesting of an SBML file, and deepest nesting of a formula
// (after function definitions are expanded). Both are far beyond real
// models; they keep every walk over the nesting (libSBML's reader, the
// compiler below, evaluation) well within a thread's stack.
constexpr int MAX_XML_DEPTH = 300;
constexpr int MAX_MATH_DEPTH = 250;
// The stack the import runs on: libSBML's reader, its function expansion and
// its tree destructors walk a formula recursively. libSBML reads the
// operands of one n-ary operator as a chain of nested nodes, so that walk is
// as deep as a formula has operands: the stack grows with the largest
// formula of the file, by STACK_BYTES_PER_NODE for each of its elements (or
// characters of a Level 1 formula), on top of IMPORT_STACK_BYTES. Only the
// pages a walk touches are used.
constexpr size_t IMPORT_STACK_BYTES = size_t(256) << 20;
constexpr size_t STACK_BYTES_PER_NODE = 256;
// Most nodes a formula or a function body may have once function definitions
// are expanded: calls nested in calls can multiply the size at every level.
constexpr double MAX_EXPANDED_NODES = 1e6;

/**
 * The children of a formula node in their order. libSBML keeps them in a
 * linked list whose getChild(i) walks from the start, so an n-ary operator
 * of many operands is read once through the list instead.
 */
class ChildList : public ASTNode
{
public:
  static std::vector<const ASTNode*> of(const ASTNode* ast)
  {
    std::vector<const ASTNode*> children;
    List* list = ast != nullptr ? ast->*(&ChildList::mChildren) : nullptr;
    if (list == nullptr)
    {
      return children;
    }
    children.reserve(list->getSize());
    for (ListIterator it = list->begin(); it != list->end(); ++it)
    {
      children.push_back(static_cast<const ASTNode*>(*it));
    }
    return children;
  }
};

class Builder
{
public:
  Builder(const std::string& fileName, CModel& model) : mFile(fileName), mModel(model), mOde(model.getOdeModel()) {}

  void build(const Model& sbml);

private:
  [[noreturn]] void fail(const std::string& what) const
  {
    throwKitError("SBML model '" + mFile + "': " + what + ".");
  }

  int addSymbol(const std::string& id, const std::string& name, OdeModel::Kind kind, double value)
  {
    OdeModel::Symbol s;
    s.id = id;
    s.name = name;
    s.kind = kind;
    s.initialValue = value;
    mOde.symbols.push_back(s);
    return static_cast<int>(mOde.symbols.size() - 1);
  }

  int globalSymbol(const std::string& id, const std::string& context) const
  {
    int index = mOde.findSymbol(id);
    if (index < 0)
    {
      fail("unknown symbol '" + id + "' in " + context);
    }
    return index;
  }

  MathNode compile(const ASTNode* ast, const std::map<std::string, int>& locals, const std::string& context) const;
  MathNode compileChain(MathNode::Op op, const ASTNode* ast, const std::map<std::string, int>& locals,
                        const std::string& context) const;
  static bool isSumLink(const ASTNode* ast);
  static bool isChainLink(MathNode::Op op, const ASTNode* ast);
  MathNode compileChildren(MathNode::Op op, const ASTNode* ast, const std::map<std::string, int>& locals,
                           const std::string& context) const;

  std::string mFile;
  CModel& mModel;
  OdeModel& mOde;
  std::set<std::string> mReactionIds;
  mutable int mDepth = 0;   ///< formula nesting being compiled
};

/// Counts one level of formula nesting while it is compiled.
class DepthGuard
{
public:
  explicit DepthGuard(int& depth) : mDepth(depth) { ++mDepth; }
  ~DepthGuard() { --mDepth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

private:
  int& mDepth;
};

MathNode Builder::compileChildren(MathNode::Op op, const ASTNode* ast, const std::map<std::string, int>& locals,
                                  const std::string& context) const
{
  MathNode node;
  node.op = op;
  for (const ASTNode* child : ChildList::of(ast))
  {
    node.args.push_back(compile(child, locals, context));
  }
  return node;
}

bool Builder::isSumLink(const ASTNode* ast)
{
  return ast != nullptr && ((ast->getType() == AST_PLUS && ast->getNumChildren() > 0) ||
                            (ast->getType() == AST_MINUS && ast->getNumChildren() == 2));
}

bool Builder::isChainLink(MathNode::Op op, const ASTNode* ast)
{
  if (ast == nullptr)
  {
    return false;
  }
  switch (op)
  {
    case MathNode::PLUS: return isSumLink(ast);
    case MathNode::TIMES: return ast->getType() == AST_TIMES && ast->getNumChildren() > 0;
    case MathNode::AND: return ast->getType() == AST_LOGICAL_AND;
    case MathNode::OR: return ast->getType() == AST_LOGICAL_OR;
    case MathNode::XOR: return ast->getType() == AST_LOGICAL_XOR;
    default: return false;
  }
}

MathNode Builder::compileChain(MathNode::Op op, const ASTNode* ast, const std::map<std::string, int>& locals,
                               const std::string& context) const
{
  // libSBML reads the operands of one n-ary apply (and a Level 1 formula
  // such as a + b + c) as a chain of operations nested through their first
  // operand: ((a + b) + c). The chain is one operation of many operands, not
  // nesting: it is walked down without recursion, and the operands are
  // compiled in their order, so the value is the same, rounding included.
  // A difference in a sum adds the negated operand, which IEEE arithmetic
  // makes the same value.
  std::vector<const ASTNode*> links;
  for (const ASTNode* link = ast; isChainLink(op, link); link = link->getChild(0))
  {
    links.push_back(link);
    if (link->getNumChildren() == 0)
    {
      break;
    }
  }
  MathNode node;
  node.op = op;
  const ASTNode* deepest = links.back();
  if (deepest->getNumChildren() > 0 && !isChainLink(op, deepest->getChild(0)))
  {
    node.args.push_back(compile(deepest->getChild(0), locals, context));
  }
  for (auto it = links.rbegin(); it != links.rend(); ++it)
  {
    const ASTNode* link = *it;
    const bool difference = link->getType() == AST_MINUS;
    const std::vector<const ASTNode*> children = ChildList::of(link);
    for (size_t i = 1; i < children.size(); ++i)
    {
      MathNode operand = compile(children[i], locals, context);
      if (difference)
      {
        MathNode negated;
        negated.op = MathNode::NEGATE;
        negated.args.push_back(std::move(operand));
        operand = std::move(negated);
      }
      node.args.push_back(std::move(operand));
    }
  }
  return node;
}

MathNode Builder::compile(const ASTNode* ast, const std::map<std::string, int>& locals,
                          const std::string& context) const
{
  if (ast == nullptr)
  {
    fail("missing math in " + context);
  }
  const DepthGuard level(mDepth);
  if (mDepth > MAX_MATH_DEPTH)
  {
    fail("the math of " + context + " nests deeper than " + std::to_string(MAX_MATH_DEPTH) + " levels");
  }
  MathNode node;
  const unsigned n = ast->getNumChildren();
  auto constant = [](double v) {
    MathNode c;
    c.op = MathNode::CONSTANT;
    c.value = v;
    return c;
  };
  auto needs = [&](unsigned count) {
    if (n != count)
    {
      fail("operator with a wrong number of arguments in " + context);
    }
  };
  // The one-argument forms of root and log, with their implicit first argument.
  auto withImplicitFirst = [&](MathNode::Op op, double first) {
    node.op = op;
    node.args.push_back(constant(first));
    node.args.push_back(compile(ast->getChild(0), locals, context));
    return node;
  };
  switch (ast->getType())
  {
    case AST_INTEGER: return constant(static_cast<double>(ast->getInteger()));
    case AST_REAL:
    case AST_REAL_E:
    case AST_RATIONAL: return constant(ast->getReal());
    case AST_CONSTANT_E: return constant(2.718281828459045);
    case AST_CONSTANT_PI: return constant(3.141592653589793);
    case AST_CONSTANT_TRUE: return constant(1.0);
    case AST_CONSTANT_FALSE: return constant(0.0);
    case AST_NAME_AVOGADRO: return constant(AVOGADRO);
    case AST_NAME_TIME:
      node.op = MathNode::SYMBOL;
      node.index = 0;
      return node;
    case AST_NAME:
    {
      std::string name = ast->getName() ? ast->getName() : "";
      node.op = MathNode::SYMBOL;
      auto local = locals.find(name);
      if (local != locals.end())
      {
        node.index = local->second;
        return node;
      }
      if (mReactionIds.count(name))
      {
        fail("the reaction rate '" + name + "' used in " + context + " is not supported");
      }
      node.index = globalSymbol(name, context);
      return node;
    }
    case AST_PLUS:
      if (n == 0) return constant(0.0);
      return compileChain(MathNode::PLUS, ast, locals, context);
    case AST_TIMES:
      if (n == 0) return constant(1.0);
      return compileChain(MathNode::TIMES, ast, locals, context);
    case AST_MINUS:
      if (n == 1) return compileChildren(MathNode::NEGATE, ast, locals, context);
      needs(2);
      if (isSumLink(ast->getChild(0)))
      {
        return compileChain(MathNode::PLUS, ast, locals, context);
      }
      return compileChildren(MathNode::MINUS, ast, locals, context);
    case AST_DIVIDE: needs(2); return compileChildren(MathNode::DIVIDE, ast, locals, context);
    case AST_POWER:
    case AST_FUNCTION_POWER: needs(2); return compileChildren(MathNode::POWER, ast, locals, context);
    case AST_FUNCTION_ROOT:
      if (n == 1) return withImplicitFirst(MathNode::ROOT, 2.0);
      needs(2);
      return compileChildren(MathNode::ROOT, ast, locals, context);
    case AST_FUNCTION_LOG:
      if (n == 1) return withImplicitFirst(MathNode::LOG, 10.0);
      needs(2);
      return compileChildren(MathNode::LOG, ast, locals, context);
    case AST_FUNCTION_PIECEWISE: return compileChildren(MathNode::PIECEWISE, ast, locals, context);
    case AST_LOGICAL_AND: return compileChain(MathNode::AND, ast, locals, context);
    case AST_LOGICAL_OR: return compileChain(MathNode::OR, ast, locals, context);
    case AST_LOGICAL_XOR: return compileChain(MathNode::XOR, ast, locals, context);
    case AST_LOGICAL_NOT: needs(1); return compileChildren(MathNode::NOT, ast, locals, context);
    case AST_LOGICAL_IMPLIES: needs(2); return compileChildren(MathNode::IMPLIES, ast, locals, context);
    case AST_RELATIONAL_EQ: return compileChildren(MathNode::EQ, ast, locals, context);
    case AST_RELATIONAL_NEQ: needs(2); return compileChildren(MathNode::NEQ, ast, locals, context);
    case AST_RELATIONAL_GT: return compileChildren(MathNode::GT, ast, locals, context);
    case AST_RELATIONAL_GEQ: return compileChildren(MathNode::GEQ, ast, locals, context);
    case AST_RELATIONAL_LT: return compileChildren(MathNode::LT, ast, locals, context);
    case AST_RELATIONAL_LEQ: return compileChildren(MathNode::LEQ, ast, locals, context);
    case AST_FUNCTION_MAX: return compileChildren(MathNode::MAX, ast, locals, context);
    case AST_FUNCTION_MIN: return compileChildren(MathNode::MIN, ast, locals, context);
    case AST_FUNCTION_REM: needs(2); return compileChildren(MathNode::REM, ast, locals, context);
    case AST_FUNCTION_QUOTIENT: needs(2); return compileChildren(MathNode::QUOTIENT, ast, locals, context);
    default: break;
  }

  static const std::map<int, MathNode::Op> unary = {
    {AST_FUNCTION_ABS, MathNode::ABS},         {AST_FUNCTION_EXP, MathNode::EXP},
    {AST_FUNCTION_LN, MathNode::LN},           {AST_FUNCTION_FLOOR, MathNode::FLOOR},
    {AST_FUNCTION_CEILING, MathNode::CEILING}, {AST_FUNCTION_FACTORIAL, MathNode::FACTORIAL},
    {AST_FUNCTION_SIN, MathNode::SIN},         {AST_FUNCTION_COS, MathNode::COS},
    {AST_FUNCTION_TAN, MathNode::TAN},         {AST_FUNCTION_SEC, MathNode::SEC},
    {AST_FUNCTION_CSC, MathNode::CSC},         {AST_FUNCTION_COT, MathNode::COT},
    {AST_FUNCTION_SINH, MathNode::SINH},       {AST_FUNCTION_COSH, MathNode::COSH},
    {AST_FUNCTION_TANH, MathNode::TANH},       {AST_FUNCTION_SECH, MathNode::SECH},
    {AST_FUNCTION_CSCH, MathNode::CSCH},       {AST_FUNCTION_COTH, MathNode::COTH},
    {AST_FUNCTION_ARCSIN, MathNode::ARCSIN},   {AST_FUNCTION_ARCCOS, MathNode::ARCCOS},
    {AST_FUNCTION_ARCTAN, MathNode::ARCTAN},   {AST_FUNCTION_ARCSEC, MathNode::ARCSEC},
    {AST_FUNCTION_ARCCSC, MathNode::ARCCSC},   {AST_FUNCTION_ARCCOT, MathNode::ARCCOT},
    {AST_FUNCTION_ARCSINH, MathNode::ARCSINH}, {AST_FUNCTION_ARCCOSH, MathNode::ARCCOSH},
    {AST_FUNCTION_ARCTANH, MathNode::ARCTANH}, {AST_FUNCTION_ARCSECH, MathNode::ARCSECH},
    {AST_FUNCTION_ARCCSCH, MathNode::ARCCSCH}, {AST_FUNCTION_ARCCOTH, MathNode::ARCCOTH}};
  auto it = unary.find(ast->getType());
  if (it != unary.end())
  {
    needs(1);
    return compileChildren(it->second, ast, locals, context);
  }
  if (ast->getType() == AST_FUNCTION_DELAY)
  {
    fail("delays are not supported (in " + context + ")");
  }
  std::string name = ast->getName() ? ast->getName() : "?";
  fail("the function '" + name + "' in " + context + " is not supported");
}

void Builder::build(const Model& sbml)
{
  if (sbml.getNumEvents() > 0)
  {
    fail("events are not supported");
  }
  for (unsigned i = 0; i < sbml.getNumReactions(); ++i)
  {
    mReactionIds.insert(sbml.getReaction(i)->getId());
  }

  mModel.setObjectName(sbml.isSetName() && !sbml.getName().empty() ? sbml.getName()
                       : sbml.isSetId() ? sbml.getId() : "Model");
  addSymbol("", "time", OdeModel::TIME, 0.0);

  for (unsigned i = 0; i < sbml.getNumCompartments(); ++i)
  {
    const Compartment* c = sbml.getCompartment(i);
    double size = c->isSetSize() ? c->getSize() : 1.0;
    addSymbol(c->getId(), c->getName(), OdeModel::COMPARTMENT, size);
  }

  std::map<std::string, std::string> speciesCompartment;
  for (unsigned i = 0; i < sbml.getNumSpecies(); ++i)
  {
    const Species* s = sbml.getSpecies(i);
    double value = 0.0;
    if (s->isSetInitialConcentration())
    {
      value = s->getInitialConcentration();
    }
    else if (s->isSetInitialAmount())
    {
      value = s->getInitialAmount();
    }
    int index = addSymbol(s->getId(), s->getName(), OdeModel::SPECIES, value);
    int comp = globalSymbol(s->getCompartment(), "species '" + s->getId() + "'");
    // The stored value is a concentration unless the species is counted in
    // substance units; convert the given start value when the two differ.
    bool amountGiven = !s->isSetInitialConcentration() && s->isSetInitialAmount();
    bool substance = s->getHasOnlySubstanceUnits();
    if (amountGiven != substance && (s->isSetInitialConcentration() || s->isSetInitialAmount()) &&
        sbml.getInitialAssignment(s->getId()) == nullptr &&
        (sbml.getRule(s->getId()) == nullptr || !sbml.getRule(s->getId())->isAssignment()))
    {
      OdeModel::Assignment a;
      a.target = index;
      a.formula.op = substance ? MathNode::TIMES : MathNode::DIVIDE;
      MathNode v;
      v.op = MathNode::CONSTANT;
      v.value = value;
      MathNode c;
      c.op = MathNode::SYMBOL;
      c.index = comp;
      a.formula.args = {v, c};
      mOde.initialAssignments.push_back(a);
    }
  }

  std::map<std::string, int> nameCount;
  for (unsigned i = 0; i < sbml.getNumParameters(); ++i)
  {
    const Parameter* p = sbml.getParameter(i);
    int index = addSymbol(p->getId(), p->getName(), OdeModel::PARAMETER, p->isSetValue() ? p->getValue() : 0.0);
    std::string objectName = !p->getName().empty() ? p->getName() : p->getId();
    int seen = nameCount[objectName]++;
    if (seen > 0)
    {
      objectName += "_" + std::to_string(seen);
    }
    mModel.getModelValues().add(new CModelValue(objectName, &mModel, index));
  }
  for (unsigned i = 0; i < sbml.getNumSpecies(); ++i)
  {
    const Species* s = sbml.getSpecies(i);
    mModel.getMetabolites().add(
      new CMetab(s->getName().empty() ? s->getId() : s->getName(), &mModel, mOde.findSymbol(s->getId())));
  }

  const std::map<std::string, int> noLocals;
  std::set<int> ruleTargets;
  for (unsigned i = 0; i < sbml.getNumRules(); ++i)
  {
    const Rule* rule = sbml.getRule(i);
    if (rule->isAlgebraic())
    {
      fail("algebraic rules are not supported");
    }
    const std::string& var = rule->getVariable();
    int target = mOde.findSymbol(var);
    if (target < 0)
    {
      fail("the rule for '" + var + "' has no species or parameter of that id");
    }
    if (mOde.symbols[target].kind == OdeModel::COMPARTMENT)
    {
      fail("rules on compartments are not supported (compartment '" + var + "')");
    }
    OdeModel::Assignment a;
    a.target = target;
    a.formula = compile(rule->getMath(), noLocals, "the rule for '" + var + "'");
    ruleTargets.insert(target);
    if (rule->isRate())
    {
      mOde.rateRules.push_back(a);
      mOde.states.push_back(target);
    }
    else
    {
      mOde.assignmentRules.push_back(a);
    }
  }

  for (unsigned i = 0; i < sbml.getNumInitialAssignments(); ++i)
  {
    const InitialAssignment* ia = sbml.getInitialAssignment(i);
    OdeModel::Assignment a;
    a.target = mOde.findSymbol(ia->getSymbol());
    if (a.target < 0)
    {
      fail("the initial assignment to '" + ia->getSymbol() + "' has no target of that id");
    }
    a.formula = compile(ia->getMath(), noLocals, "the initial assignment to '" + ia->getSymbol() + "'");
    mOde.initialAssignments.push_back(a);
  }

  std::set<int> reactionStates;
  for (unsigned i = 0; i < sbml.getNumReactions(); ++i)
  {
    const Reaction* r = sbml.getReaction(i);
    const std::string context = "reaction '" + r->getId() + "'";
    if (r->isSetFast() && r->getFast())
    {
      fail("fast reactions are not supported (" + context + ")");
    }
    const KineticLaw* law = r->getKineticLaw();
    if (law == nullptr || !law->isSetMath())
    {
      fail(context + " has no kinetic law");
    }
    CReaction* reaction = new CReaction(r->getName().empty() ? r->getId() : r->getName(), &mModel);
    mModel.getReactions().add(reaction);

    std::map<std::string, int> locals;
    const ListOf* localList = sbml.getLevel() >= 3 ? static_cast<const ListOf*>(law->getListOfLocalParameters())
                                                   : static_cast<const ListOf*>(law->getListOfParameters());
    for (unsigned k = 0; k < localList->size(); ++k)
    {
      const Parameter* p = static_cast<const Parameter*>(localList->get(k));
      double value = p->isSetValue() ? p->getValue() : 0.0;
      locals[p->getId()] = addSymbol(p->getId(), p->getName(), OdeModel::LOCAL, value);
      reaction->addLocalParameter(p->getName().empty() ? p->getId() : p->getName(), value);
    }

    OdeModel::Reaction compiled;
    compiled.id = r->getId();
    compiled.rate = compile(law->getMath(), locals, "the kinetic law of " + context);
    auto addChanges = [&](const ListOfSpeciesReferences* list, double sign) {
      for (unsigned k = 0; k < list->size(); ++k)
      {
        const SpeciesReference* ref = static_cast<const SpeciesReference*>(list->get(k));
        if (ref->isSetStoichiometryMath())
        {
          fail("stoichiometry math is not supported (" + context + ")");
        }
        if (sbml.getLevel() >= 3 && ref->isSetConstant() && !ref->getConstant())
        {
          fail("variable stoichiometry is not supported (" + context + ")");
        }
        const Species* s = sbml.getSpecies(ref->getSpecies());
        if (s == nullptr)
        {
          fail(context + " names the unknown species '" + ref->getSpecies() + "'");
        }
        int index = mOde.findSymbol(s->getId());
        if (s->getBoundaryCondition() || s->getConstant() || ruleTargets.count(index))
        {
          continue;
        }
        OdeModel::Change change;
        change.species = index;
        change.stoichiometry = sign * (ref->isSetStoichiometry() ? ref->getStoichiometry() : 1.0);
        change.compartment = s->getHasOnlySubstanceUnits() ? -1 : mOde.findSymbol(s->getCompartment());
        // Level 3: the species' own conversion factor, else the model's.
        const std::string factor = s->isSetConversionFactor() ? s->getConversionFactor()
                                   : sbml.isSetConversionFactor() ? sbml.getConversionFactor()
                                                                  : std::string();
        if (!factor.empty())
        {
          change.factor = globalSymbol(factor, "the conversion factor of species '" + s->getId() + "'");
        }
        compiled.changes.push_back(change);
        if (reactionStates.insert(index).second)
        {
          mOde.states.push_back(index);
        }
      }
    };
    addChanges(r->getListOfReactants(), -1.0);
    addChanges(r->getListOfProducts(), 1.0);
    mOde.reactions.push_back(compiled);
  }

  try
  {
    mOde.sortByDependency();
  }
  catch (const std::runtime_error& e)
  {
    fail(e.what());
  }
}
}

namespace
{
/// The package's short name from its namespace URI
/// (".../level3/version1/NAME/version1" gives NAME), or the URI itself.
std::string packageName(const std::string& uri)
{
  const std::string marker = "/level3/version";
  size_t at = uri.find(marker);
  if (at != std::string::npos)
  {
    size_t start = uri.find('/', at + marker.size());
    if (start != std::string::npos)
    {
      size_t end = uri.find('/', start + 1);
      std::string name = uri.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
      if (!name.empty())
      {
        return name;
      }
    }
  }
  return uri;
}

/// Elements open and the deepest nesting seen, while a file is scanned.
struct NestingScan
{
  XML_Parser parser = nullptr;
  int depth = 0;
  int mathDepth = 0;        ///< depth of the open math element, 0 outside
  size_t mathElements = 0;  ///< elements inside it so far
  size_t largestFormula = 0;   ///< most elements of a math element, or characters of a formula attribute
  std::string refusal;
};

/// Whether an element name (with or without a prefix) is "math".
bool isMath(const XML_Char* name)
{
  const char* colon = std::strrchr(name, ':');
  return std::strcmp(colon ? colon + 1 : name, "math") == 0;
}

void XMLCALL scanStart(void* userData, const XML_Char* name, const XML_Char** attributes)
{
  NestingScan* scan = static_cast<NestingScan*>(userData);
  ++scan->depth;
  for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2)
  {
    if (std::strcmp(attributes[i], "formula") == 0)
    {
      scan->largestFormula = std::max(scan->largestFormula, std::strlen(attributes[i + 1]));
    }
  }
  if (scan->mathDepth > 0)
  {
    ++scan->mathElements;
    scan->largestFormula = std::max(scan->largestFormula, scan->mathElements);
  }
  else if (isMath(name))
  {
    scan->mathDepth = scan->depth;
    scan->mathElements = 0;
  }
  if (scan->depth > MAX_XML_DEPTH)
  {
    scan->refusal = "its XML elements nest deeper than " + std::to_string(MAX_XML_DEPTH) + " levels";
  }
  if (!scan->refusal.empty())
  {
    XML_StopParser(scan->parser, XML_FALSE);
  }
}

void XMLCALL scanEnd(void* userData, const XML_Char*)
{
  NestingScan* scan = static_cast<NestingScan*>(userData);
  if (scan->depth == scan->mathDepth)
  {
    scan->mathDepth = 0;
  }
  --scan->depth;
}

/**
 * Refuses a file whose elements nest deeper than MAX_XML_DEPTH, before
 * libSBML, whose reader and formula trees follow the nesting recursively,
 * sees it; returns the size of its largest formula (see NestingScan). The
 * scan streams the file; a file that is no well-formed XML is left to
 * libSBML, which reports it.
 */
size_t checkNesting(const std::string& fileName)
{
  std::ifstream in(fileName, std::ios::binary);
  if (!in)
  {
    return 0;   // libSBML reports the file it cannot read
  }
  std::unique_ptr<std::remove_pointer<XML_Parser>::type, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr),
                                                                                     XML_ParserFree);
  if (!parser)
  {
    throw std::bad_alloc();
  }
  NestingScan scan;
  scan.parser = parser.get();
  XML_SetUserData(scan.parser, &scan);
  XML_SetElementHandler(scan.parser, scanStart, scanEnd);
  std::vector<char> buffer(1 << 16);
  while (in)
  {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize got = in.gcount();
    if (XML_Parse(scan.parser, buffer.data(), static_cast<int>(got), got == 0 || !in) == XML_STATUS_ERROR)
    {
      break;
    }
  }
  if (!scan.refusal.empty())
  {
    throwKitError("SBML model '" + fileName + "': " + scan.refusal + ".");
  }
  return scan.largestFormula;
}

/**
 * The size formulas reach when libSBML expands the function definitions,
 * found before it does: a call of f with arguments e_i has
 * c_f + sum a_f,i size(e_i) nodes, where c_f counts the nodes of f's
 * expanded body other than its parameters and a_f,i how often parameter i
 * occurs in it. Sizes are capped (a little above the limit), so nothing
 * overflows; a definition that calls itself is refused.
 */
class ExpansionBound
{
public:
  ExpansionBound(const Model& model, const std::string& fileName) : mModel(model), mFile(fileName) {}

  /// Refuses math whose expansion passes MAX_EXPANDED_NODES; what names it in the message.
  void check(const ASTNode* math, const std::string& what)
  {
    if (formOf(math, {}).c > MAX_EXPANDED_NODES)
    {
      refuse("the function definitions expand " + what);
    }
  }

  /// Checks every function body.
  void checkFunctions()
  {
    for (unsigned i = 0; i < mModel.getNumFunctionDefinitions(); ++i)
    {
      const Form& f = functionForm(mModel.getFunctionDefinition(i)->getId());
      double size = f.c;
      for (double a : f.a) size += a;
      if (size > MAX_EXPANDED_NODES)
      {
        refuse("the function definition '" + mModel.getFunctionDefinition(i)->getId() + "' expands");
      }
    }
  }

private:
  struct Form
  {
    double c = 0;
    std::vector<double> a;
  };

  static double cap(double v) { return std::min(v, 2.0 * MAX_EXPANDED_NODES); }

  [[noreturn]] void refuse(const std::string& what) const
  {
    throwKitError("SBML model '" + mFile + "': " + what + " to more than " +
                  std::to_string(static_cast<long>(MAX_EXPANDED_NODES)) + " nodes.");
  }

  Form formOf(const ASTNode* ast, const std::vector<std::string>& params)
  {
    Form form;
    form.a.assign(params.size(), 0.0);
    if (ast == nullptr)
    {
      return form;
    }
    const std::string name = ast->getName() ? ast->getName() : "";
    if (ast->getType() == AST_NAME)
    {
      for (size_t i = 0; i < params.size(); ++i)
      {
        if (params[i] == name)
        {
          form.a[i] = 1.0;
          return form;
        }
      }
    }
    if (ast->getType() == AST_FUNCTION && mModel.getFunctionDefinition(name) != nullptr)
    {
      const Form called = functionForm(name);
      form.c = called.c;
      const std::vector<const ASTNode*> arguments = ChildList::of(ast);
      for (size_t j = 0; j < arguments.size() && j < called.a.size(); ++j)
      {
        if (called.a[j] == 0.0)
        {
          continue;
        }
        const Form argument = formOf(arguments[j], params);
        form.c = cap(form.c + called.a[j] * argument.c);
        for (size_t i = 0; i < params.size(); ++i)
        {
          form.a[i] = cap(form.a[i] + called.a[j] * argument.a[i]);
        }
      }
      return form;
    }
    form.c = 1.0;
    for (const ASTNode* node : ChildList::of(ast))
    {
      const Form child = formOf(node, params);
      form.c = cap(form.c + child.c);
      for (size_t i = 0; i < params.size(); ++i)
      {
        form.a[i] = cap(form.a[i] + child.a[i]);
      }
    }
    return form;
  }

  const Form& functionForm(const std::string& id)
  {
    auto known = mForms.find(id);
    if (known != mForms.end())
    {
      return known->second;
    }
    if (!mOpen.insert(id).second)
    {
      throwKitError("SBML model '" + mFile + "': the function definition '" + id + "' calls itself.");
    }
    const FunctionDefinition* definition = mModel.getFunctionDefinition(id);
    std::vector<std::string> params;
    for (unsigned i = 0; i < definition->getNumArguments(); ++i)
    {
      const ASTNode* argument = definition->getArgument(i);
      params.push_back(argument && argument->getName() ? argument->getName() : "");
    }
    Form form = formOf(definition->getBody(), params);
    mOpen.erase(id);
    return mForms.emplace(id, std::move(form)).first->second;
  }

  const Model& mModel;
  std::string mFile;
  std::map<std::string, Form> mForms;
  std::set<std::string> mOpen;
};

/// Refuses a model whose function definitions would expand any formula
/// beyond MAX_EXPANDED_NODES, before libSBML expands them.
void checkExpansion(const Model& model, const std::string& fileName)
{
  ExpansionBound bound(model, fileName);
  bound.checkFunctions();
  std::unique_ptr<List> elements(const_cast<Model&>(model).getAllElements());
  for (unsigned i = 0; elements && i < elements->getSize(); ++i)
  {
    const SBase* element = static_cast<const SBase*>(elements->get(i));
    if (element == nullptr || element->getTypeCode() == SBML_FUNCTION_DEFINITION)
    {
      continue;
    }
    const ASTNode* math = element->getMath();
    if (math != nullptr)
    {
      const Rule* rule = dynamic_cast<const Rule*>(element);
      const std::string id = rule != nullptr      ? " for '" + rule->getVariable() + "'"
                             : element->isSetId() ? " '" + element->getId() + "'"
                                                  : std::string();
      bound.check(math, "the math of the " + element->getElementName() + id);
    }
  }
}

struct StackJob
{
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* runStackJob(void* argument)
{
  StackJob* job = static_cast<StackJob*>(argument);
  try
  {
    (*job->work)();
  }
  catch (...)
  {
    job->failure = std::current_exception();
  }
  return nullptr;
}

/// Runs work on a thread of its own with a stack of stackBytes and waits for
/// it; what work throws is thrown here. A stack that cannot be reserved
/// refuses the file, named, as too large to import.
void runOnLargeStack(const std::function<void()>& work, size_t stackBytes, const std::string& fileName)
{
  StackJob job{&work, nullptr};
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0)
  {
    started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
              pthread_create(&thread, &attributes, runStackJob, &job) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started)
  {
    throwKitError("SBML model '" + fileName + "': its formulas are too large to import (no stack of " +
                  std::to_string(stackBytes >> 20) + " MB for reading them could be reserved).");
  }
  pthread_join(thread, nullptr);
  if (job.failure)
  {
    std::rethrow_exception(job.failure);
  }
}

/// Packages that carry no mathematics: diagrams and their rendering.
bool isPresentationPackage(const std::string& name)
{
  return name == "layout" || name == "render";
}

/// Refuses a Level 3 package that the document marks required and whose
/// meaning the kit does not simulate. Levels 1 and 2 have no packages:
/// libSBML attaches its layout and render plugins to them for the diagrams
/// kept in annotations, which are no part of the mathematics.
void checkRequiredPackages(SBMLDocument& doc, const std::string& fileName)
{
  if (doc.getLevel() < 3)
  {
    return;
  }
  auto refuse = [&](const std::string& name) {
    throwKitError("SBML model '" + fileName + "': the required package '" + name + "' is not supported.");
  };
  // Packages this libSBML does not know at all.
  for (int i = 0; i < doc.getNumUnknownPackages(); ++i)
  {
    const std::string uri = doc.getUnknownPackageURI(i);
    const std::string name = packageName(uri);
    if (doc.getPackageRequired(uri) && !isPresentationPackage(name))
    {
      refuse(name);
    }
  }
  // Packages it knows: only those the document declares count.
  const XMLNamespaces* declared = doc.getNamespaces();
  for (unsigned i = 0; i < doc.getNumPlugins(); ++i)
  {
    const SBasePlugin* plugin = doc.getPlugin(i);
    if (plugin == nullptr || declared == nullptr || !declared->hasURI(plugin->getURI()))
    {
      continue;
    }
    const std::string name = plugin->getPackageName();
    if (!isPresentationPackage(name) && doc.getPackageRequired(plugin->getURI()))
    {
      refuse(name);
    }
  }
}
}

void SbmlImporter::importFile(const std::string& fileName, CModel& model)
{
  const size_t largestFormula = checkNesting(fileName);
  const size_t perNode = STACK_BYTES_PER_NODE;
  const size_t stackBytes =
    IMPORT_STACK_BYTES + std::min(largestFormula, (std::numeric_limits<size_t>::max() / 2) / perNode) * perNode;
  runOnLargeStack([&] { importChecked(fileName, model); }, stackBytes, fileName);
}

void SbmlImporter::importChecked(const std::string& fileName, CModel& model)
{
  std::unique_ptr<SBMLDocument> doc(readSBMLFromFile(fileName.c_str()));
  if (!doc)
  {
    throwKitError("SBML import failed: '" + fileName + "' could not be read.");
  }
  // A required package is named before libSBML's own errors, which for an
  // unknown package only say that its content could not be read.
  checkRequiredPackages(*doc, fileName);
  // Errors that leave a usable model: an XML declaration without encoding
  // (the file is then read as UTF-8) or without the declaration at all, and
  // the notes on packages handled above.
  const SBMLError* severe = nullptr;
  for (unsigned i = 0; i < doc->getNumErrors() && severe == nullptr; ++i)
  {
    const SBMLError* error = doc->getError(i);
    const unsigned id = error->getErrorId();
    if ((error->isFatal() || error->isError()) && id != MissingXMLEncoding && id != MissingXMLDecl &&
        id != RequiredPackagePresent && id != UnrequiredPackagePresent)
    {
      severe = error;
    }
  }
  if (severe != nullptr)
  {
    std::string text = severe->getMessage();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    {
      text.pop_back();
    }
    throwKitError("SBML import failed: '" + fileName + "': " + text);
  }
  if (doc->getModel() == nullptr)
  {
    throwKitError("SBML import failed: '" + fileName + "' holds no model.");
  }
  ConversionProperties props;
  props.addOption("expandFunctionDefinitions", true);
  if (doc->getModel()->getNumFunctionDefinitions() > 0)
  {
    checkExpansion(*doc->getModel(), fileName);
  }
  if (doc->getModel()->getNumFunctionDefinitions() > 0 && doc->convert(props) != LIBSBML_OPERATION_SUCCESS)
  {
    throwKitError("SBML model '" + fileName + "': its function definitions could not be expanded.");
  }
  Builder builder(fileName, model);
  builder.build(*doc->getModel());
}
