#include "OptXmlReader2.h"

#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <tinyxml.h>

#include <CLocaleScope.h>
#include <Exception.h>
#include <Expression.h>

#include "Constraint.h"
#include "ElementWeights.h"
#include "ExplicitConstraintDescription.h"
#include "ExplicitFitObjectiveFunction.h"
#include "ExplicitObjectiveFunction.h"
#include "OdeObjectiveFunction.h"
#include "OdeResultSetOpt.h"
#include "OptProblemDescription.h"
#include "OptXmlTags.h"
#include "SimpleParameterDescription.h"
#include "TimeWeights.h"
#include "VariableWeights.h"

namespace {

// The reader's fixed texts.
const char* const PDE_NOT_SUPPORTED = "Pde Optimization not supported.";
const char* const UNKNOWN_OBJECTIVE = "unknown objective function";
const char* const UNEXPECTED_MODEL_TYPE = "unexpected model type, expected ida or cvode";
const char* const UNEXPECTED_DIMENSION = "unexpected ode data variable dimension != 1";
const char* const FIRST_NOT_INDEPENDENT = "expected first data variable to be independent";
const char* const ModelTimeColumn = "t";
const char* const REST_NOT_DEPENDENT = "expected remaining data variables to be dependent";

// The bounds that "-Infinity" and "Infinity" stand for.
constexpr double NEGATIVE_INFINITY_BOUND = -DBL_MAX;
constexpr double POSITIVE_INFINITY_BOUND = DBL_MAX;

bool readFiniteNumber(const char* text, double& value);

std::string where(TiXmlElement* element) {
  return std::string("<") + element->Value() + ">";
}

TiXmlElement* requireChild(TiXmlElement* parent, const char* name) {
  TiXmlElement* child = parent->FirstChildElement(name);
  if (child == nullptr) {
    throw std::string("optProblemDescription: element <") + name + "> is missing in " + where(parent);
  }
  return child;
}

const char* requireAttribute(TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  if (value == nullptr) {
    throw std::string("optProblemDescription: attribute '") + name + "' is missing in " + where(element);
  }
  return value;
}

const char* requireText(TiXmlElement* element) {
  const char* text = element->GetText();
  if (text == nullptr) {
    throw std::string("optProblemDescription: element ") + where(element) + " has no text";
  }
  return text;
}

// Reads the first count white-space separated numbers of an element's text,
// each through the document's number rule. A row carries the numbers it is
// read for; whatever follows them is not read.
void readNumbers(TiXmlElement* row, int count, double* out, const std::string& what) {
  const char* text = row->GetText();
  std::istringstream in(text != nullptr ? text : "");
  std::string token;
  for (int i = 0; i < count; i++) {
    if (!(in >> token)) {
      throw std::string("optProblemDescription: ") + what + " holds " + std::to_string(i) + " numbers, expected " +
          std::to_string(count);
    }
    if (!readFiniteNumber(token.c_str(), out[i])) {
      throw std::string("optProblemDescription: ") + what + " holds '" + token + "', which is not a finite number";
    }
  }
}

// Expression texts without the line breaks and blanks around them.
std::string trimmed(const char* text) {
  std::string s(text);
  const char* blanks = " \t\r\n";
  size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return std::string();
  }
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Keeps the line breaks of element texts while a document is parsed: a model
// text is read line by line. Restores TinyXML's setting afterwards.
class WhiteSpaceKept {
public:
  WhiteSpaceKept() : bWasCondensed(TiXmlBase::IsWhiteSpaceCondensed()) { TiXmlBase::SetCondenseWhiteSpace(false); }
  ~WhiteSpaceKept() { TiXmlBase::SetCondenseWhiteSpace(bWasCondensed); }

private:
  bool bWasCondensed;
};

// Elements nested deeper than any problem document needs. TinyXML parses
// (and frees) nested elements by recursion, so a document nested thousands
// deep would overflow the host's stack; it is refused before TinyXML sees it.
constexpr int MAX_ELEMENT_DEPTH = 100;

// Skips from `p` past the first occurrence of `terminator`, or to the end of the text.
const char* skipPast(const char* p, const char* terminator) {
  const char* found = std::strstr(p, terminator);
  return found != nullptr ? found + std::strlen(terminator) : p + std::strlen(p);
}

// Refuses a text whose elements are nested deeper than MAX_ELEMENT_DEPTH.
// Counts start and end tags the way an XML parser sees them: comments, CDATA
// sections, processing instructions and declarations do not nest, quoted
// attribute values may hold '>', and an empty-element tag opens nothing.
void checkNestingDepth(const char* text) {
  int depth = 0;
  int line = 1;
  const char* p = text;
  while (*p != '\0') {
    if (*p == '\n') {
      line++;
    }
    if (*p != '<') {
      p++;
      continue;
    }
    const char* tag = p;
    if (std::strncmp(p, "<!--", 4) == 0) {
      p = skipPast(p + 4, "-->");
    } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
      p = skipPast(p + 9, "]]>");
    } else if (p[1] == '?') {
      p = skipPast(p + 2, "?>");
    } else if (p[1] == '!') {
      p = skipPast(p + 2, ">");
    } else if (p[1] == '/') {
      p = skipPast(p + 2, ">");
      if (depth > 0) {
        depth--;
      }
    } else if (!(std::isalpha(static_cast<unsigned char>(p[1])) || p[1] == '_' ||
                 static_cast<unsigned char>(p[1]) >= 0x80)) {
      // Not a start tag ("a < b" in a lenient text): nothing opens here.
      p++;
    } else {
      char quote = '\0';
      char last = '\0';
      p++;
      while (*p != '\0' && (quote != '\0' || *p != '>')) {
        if (quote != '\0') {
          if (*p == quote) {
            quote = '\0';
          }
        } else if (*p == '"' || *p == '\'') {
          quote = *p;
        }
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
          last = *p;
        }
        p++;
      }
      if (*p == '>') {
        p++;
      }
      if (last != '/' && ++depth > MAX_ELEMENT_DEPTH) {
        throw std::string("optProblemDescription: elements are nested more than ") +
            std::to_string(MAX_ELEMENT_DEPTH) + " deep (line " + std::to_string(line) + ")";
      }
    }
    for (const char* q = tag + 1; q < p; q++) {
      if (*q == '\n') {
        line++;
      }
    }
  }
}

// The one number rule of the document: the whole text (blanks around it
// aside) is a decimal number, read in the classic locale whatever locale the
// host has set. A floating number must be finite; a whole number is digits
// with an optional sign and must fit an int. Words, "NaN", "Infinity",
// hexadecimal forms and numbers followed by anything else are not numbers.

bool readFiniteNumber(const char* text, double& value) {
  const std::string s = trimmed(text);
  if (s.empty() || s.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return false;
  }
  const char* first = s.c_str() + ((s[0] == '+' && s.size() > 1 && s[1] != '-' && s[1] != '+') ? 1 : 0);
  const char* last = s.c_str() + s.size();
  double number = 0;
  const std::from_chars_result result = std::from_chars(first, last, number);
  if (result.ptr != last || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
    return false;
  }
  if (result.ec == std::errc::result_out_of_range) {
    // Too small a number is read as a stream reads it; too large a one is refused.
    std::istringstream in(s);
    in.imbue(std::locale::classic());
    if (!(in >> number) || in.peek() != std::char_traits<char>::eof()) {
      return false;
    }
  }
  if (!std::isfinite(number)) {
    return false;
  }
  value = number;
  return true;
}

// A whole number may be written as a number whose value is whole ("1",
// "1.0", "1e0"): the value is exact. A fraction is not whole (reading "1.5"
// as 1 would drop its half).
bool readWholeNumber(const char* text, int& value) {
  double number = 0;
  if (!readFiniteNumber(text, number) || number != std::floor(number) ||
      number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(number);
  return true;
}

// A required attribute that must be a whole number.
int requireWholeNumber(TiXmlElement* element, const char* name) {
  const char* text = requireAttribute(element, name);
  int value = 0;
  if (!readWholeNumber(text, value)) {
    throw std::string("optProblemDescription: attribute '") + name + "' of " + where(element) + " is '" + text +
        "', which is not a whole number";
  }
  return value;
}

// Refuses a name met twice among `kind`.
void checkUniqueName(std::set<std::string>& names, const std::string& name, const std::string& kind) {
  if (!names.insert(name).second) {
    throw std::string("optProblemDescription: ") + kind + " '" + name + "' is given twice";
  }
}

// A parameter bound: infinityText stands for infinityValue. With profiles on
// a bound must be finite and positive; the texts name the side ("Lower",
// "lower") and the parameter.
double parseBound(const char* text, const char* infinityText, double infinityValue, const char* side,
                  const char* sideLower, const std::string& name, bool computeProfileDistributions) {
  if (std::strcmp(text, infinityText) == 0) {
    if (computeProfileDistributions) {
      throw std::string(side) + " bound for " + name + " is " + infinityText + ". Infinity is not allowed.";
    }
    return infinityValue;
  }
  // An empty text, "NaN" or other words would pass every later test and end
  // in an optimisation that reports success on nothing.
  double value = 0;
  if (!readFiniteNumber(text, value)) {
    throw std::string(side) + " bound for " + name + " is '" + text + "', which is not a finite number.";
  }
  if (computeProfileDistributions && value <= 0) {
    throw std::string(side) + " bound for " + name + " is 0, all " + sideLower + " bounds must be positive.";
  }
  return value;
}

int countChildren(TiXmlElement* parent, const char* name) {
  int n = 0;
  for (TiXmlElement* e = parent->FirstChildElement(name); e != nullptr; e = e->NextSiblingElement(name)) {
    n++;
  }
  return n;
}

}  // namespace

OptProblemDescription* OptXmlReader2::parseOptProblemDescription(const char* text) {
  if (text == nullptr) {
    throw std::string("optProblemDescription: no document text");
  }
  checkNestingDepth(text);
  TiXmlDocument document;
  {
    WhiteSpaceKept keepLines;
    document.Parse(text, nullptr, TIXML_ENCODING_UNKNOWN);
  }
  if (document.Error()) {
    std::string message = std::string("optProblemDescription is not a well-formed XML document: ") +
        document.ErrorDesc();
    if (document.ErrorRow() > 0) {
      message += " (line " + std::to_string(document.ErrorRow()) + ", column " +
          std::to_string(document.ErrorCol()) + ")";
    }
    throw message;
  }
  TiXmlElement* root = document.RootElement();
  if (root == nullptr || std::strcmp(root->Value(), OptProblemDescription_Tag) != 0) {
    throw std::string("optProblemDescription: the root element must be <") + OptProblemDescription_Tag + ">";
  }
  return parseOptProblemDescription(root);
}

OptProblemDescription* OptXmlReader2::parseOptProblemDescription(TiXmlElement* root) {
  const char* profiles = root->Attribute(ComputeProfileDistributions_Attr);
  bool bComputeProfiles = profiles != nullptr && std::strcmp(profiles, "true") == 0;

  std::unique_ptr<SimpleParameterDescription> parameters(
      parseParameterDescription(requireChild(root, ParameterDescription_Tag), bComputeProfiles));
  std::unique_ptr<ExplicitConstraintDescription> constraints(
      parseConstraintDescription(root->FirstChildElement(ConstraintDescription_Tag), parameters->getSymbolTable()));
  std::unique_ptr<ObjectiveFunction> objective(
      parseObjectiveFunction(requireChild(root, ObjectiveFunction_Tag), parameters.get()));
  OptProblemDescription* problem =
      new OptProblemDescription(parameters.get(), constraints.get(), objective.get(), bComputeProfiles);
  parameters.release();
  constraints.release();
  objective.release();
  return problem;
}

SimpleParameterDescription* OptXmlReader2::parseParameterDescription(TiXmlElement* element,
                                                                     bool computeProfileDistributions) {
  // The numbers of the document have decimal points, whatever locale the host
  // (a Java virtual machine sets the user's) has given the C library.
  const Korvel::CLocaleScope numbersWithPoint;
  std::vector<std::string> names;
  std::vector<double> low, high, init, scale;
  std::set<std::string> seen;
  for (TiXmlElement* p = element->FirstChildElement(Parameter_Tag); p != nullptr;
       p = p->NextSiblingElement(Parameter_Tag)) {
    std::string name = requireAttribute(p, Name_Attr);
    checkUniqueName(seen, name, "parameter");
    const char* lowText = requireAttribute(p, Low_Attr);
    const char* highText = requireAttribute(p, High_Attr);
    const char* initText = requireAttribute(p, Init_Attr);
    const char* scaleText = requireAttribute(p, Scale_Attr);

    double lowValue = parseBound(lowText, "-Infinity", NEGATIVE_INFINITY_BOUND, "Lower", "lower", name,
                                 computeProfileDistributions);
    double highValue = parseBound(highText, "Infinity", POSITIVE_INFINITY_BOUND, "Upper", "upper", name,
                                  computeProfileDistributions);
    if (lowValue >= highValue) {
      throw "Upper bound for " + name + " is less than its lower bound.";
    }
    double scaleValue = 0;
    if (!readFiniteNumber(scaleText, scaleValue)) {
      throw "Scale for " + name + " is '" + scaleText + "', which is not a finite number.";
    }
    // The optimiser works on value / scale: a scale that is zero or negative
    // would give it undefined or crossed bounds.
    if (!(scaleValue > 0)) {
      throw "Scale for " + name + " is " + scaleText + ", scales must be positive and finite.";
    }
    double initValue = 0;
    if (!readFiniteNumber(initText, initValue)) {
      throw "Initial value for " + name + " is '" + initText + "', which is not a finite number.";
    }
    names.push_back(name);
    low.push_back(lowValue);
    high.push_back(highValue);
    init.push_back(initValue);
    scale.push_back(scaleValue);
  }

  int n = static_cast<int>(names.size());
  auto toArray = [n](const std::vector<double>& values) {
    std::unique_ptr<double[]> array(new double[n > 0 ? n : 1]);
    std::copy(values.begin(), values.end(), array.get());
    return array;
  };
  std::unique_ptr<double[]> lowArray = toArray(low), highArray = toArray(high), initArray = toArray(init),
                            scaleArray = toArray(scale);
  SimpleParameterDescription* description = new SimpleParameterDescription(
      n, names, lowArray.get(), highArray.get(), initArray.get(), scaleArray.get());
  lowArray.release();
  highArray.release();
  initArray.release();
  scaleArray.release();
  return description;
}

ExplicitConstraintDescription* OptXmlReader2::parseConstraintDescription(TiXmlElement* element, SymbolTable* symbols) {
  std::vector<Constraint*> constraints;
  try {
    if (element != nullptr) {
      for (TiXmlElement* c = element->FirstChildElement(Constraint_Tag); c != nullptr;
           c = c->NextSiblingElement(Constraint_Tag)) {
        std::string typeText = requireAttribute(c, ConstraintType_Attr);
        ConstraintType type;
        if (typeText == LinearEquality_Value) {
          type = EQUALITY_LINEAR;
        } else if (typeText == NonlinearEquality_Value) {
          type = EQUALITY_NONLINEAR;
        } else if (typeText == LinearInequality_Value) {
          type = INEQUALITY_LINEAR;
        } else if (typeText == NonlinearInequality_Value) {
          type = INEQUALITY_NONLINEAR;
        } else {
          throw std::string("optProblemDescription: unknown constraintType '") + typeText + "'";
        }
        const char* text = c->GetText();
        std::string expression = text != nullptr ? trimmed(text) : std::string();
        constraints.push_back(new Constraint(type, text != nullptr ? expression.c_str() : nullptr));
      }
    }
  } catch (...) {
    for (Constraint* constraint : constraints) {
      delete constraint;
    }
    throw;
  }
  // The description takes the constraints over, also when binding fails.
  return new ExplicitConstraintDescription(constraints, symbols);
}

ObjectiveFunction* OptXmlReader2::parseObjectiveFunction(TiXmlElement* element, ParameterDescription* parameters) {
  std::string type = requireAttribute(element, Type_Attr);
  if (type == ObjectiveExplicit_Value) {
    return parseExplicitObjectiveFunction(element, parameters);
  }
  if (type == ObjectiveExplicitFit_Value) {
    return parseExplicitFitObjectiveFunction(element, parameters);
  }
  if (type == ObjectiveOde_Value) {
    return parseOdeObjectiveFunction(element, parameters);
  }
  if (type == ObjectivePde_Value) {
    throw PDE_NOT_SUPPORTED;
  }
  throw UNKNOWN_OBJECTIVE;
}

ObjectiveFunction* OptXmlReader2::parseExplicitObjectiveFunction(TiXmlElement* element,
                                                                 ParameterDescription* parameters) {
  const char* text = requireText(requireChild(element, Expression_Tag));
  Korvel::Expression* expression = new Korvel::Expression(trimmed(text));
  // The objective takes the expression over, also when binding fails.
  return new ExplicitObjectiveFunction(expression, parameters, parameters->getSymbolTable(), nullptr);
}

ObjectiveFunction* OptXmlReader2::parseExplicitFitObjectiveFunction(TiXmlElement* element,
                                                                    ParameterDescription* parameters) {
  std::vector<Korvel::Expression*> expressions;
  std::vector<int> columnIndices;
  std::unique_ptr<int[]> indexArray;
  std::unique_ptr<OdeResultSetOpt> reference;
  try {
    parseFunctionExpressions(requireChild(element, ExpressionList_Tag), expressions, columnIndices);
    indexArray.reset(new int[columnIndices.empty() ? 1 : columnIndices.size()]);
    std::copy(columnIndices.begin(), columnIndices.end(), indexArray.get());
    TiXmlElement* referenceElement = requireChild(element, SimpleReferenceData_Tag);
    reference.reset(parseOdeResultSet(referenceElement));
    reference->setWeights(parseWeights(requireChild(referenceElement, WeightRows_Tag), reference->getNumColumns(),
                                       reference->getNumRows()));
  } catch (...) {
    for (Korvel::Expression* expression : expressions) {
      delete expression;
    }
    throw;
  }
  // The objective takes the expressions, the indices and the table over, also
  // when its construction fails.
  OdeResultSetOpt* table = reference.release();
  int* indices = indexArray.release();
  return new ExplicitFitObjectiveFunction(expressions, indices, parameters, table, nullptr);
}

ObjectiveFunction* OptXmlReader2::parseOdeObjectiveFunction(TiXmlElement* element, ParameterDescription* parameters) {
  TiXmlElement* model = requireChild(element, Model_Tag);
  std::string modelType = requireAttribute(model, ModelType_Attr);
  if (modelType != ModelTypeIda_Value && modelType != ModelTypeCvode_Value) {
    throw UNEXPECTED_MODEL_TYPE;
  }
  const char* modelText = requireText(model);
  std::unique_ptr<OdeResultSetOpt> reference(parseOdeResultSet(requireChild(element, SimpleReferenceData_Tag)));
  // The model is compared with the data at the times of column "t": without
  // it no evaluation could compare anything.
  if (reference->findColumn(ModelTimeColumn) < 0) {
    throw std::string("optProblemDescription: the reference data of a model fit has no variable '") +
        ModelTimeColumn + "', the time of its rows";
  }
  if (reference->getNumColumns() < 2) {
    throw std::string("optProblemDescription: the reference data of a model fit has no dependent variable to fit");
  }
  // The model fit finds the solution's column of each reference column by
  // its name: a second column of a name would be compared with the first
  // one's column, its own mapping unused.
  std::set<std::string> referenceNames;
  for (int c = 0; c < reference->getNumColumns(); c++) {
    checkUniqueName(referenceNames, reference->getColumnName(c), "reference data variable");
  }
  TiXmlElement* weightRows = element->NextSiblingElement(WeightRows_Tag);
  if (weightRows == nullptr) {
    throw std::string("optProblemDescription: element <") + WeightRows_Tag + "> is missing after " + where(element);
  }
  reference->setWeights(parseWeights(weightRows, reference->getNumColumns(), reference->getNumRows()));

  // Mappings belong to the reference columns by their order; the column a
  // mapping names is looked up and must exist, and does not otherwise matter.
  std::vector<std::string> mappings;
  for (TiXmlElement* m = element->FirstChildElement(ModelMapping_Tag); m != nullptr;
       m = m->NextSiblingElement(ModelMapping_Tag)) {
    const std::string column = requireAttribute(m, DataColumn_Attr);
    if (reference->findColumn(column) < 0) {
      throw std::string("optProblemDescription: modelMapping for dataColumn '") + column +
          "' names no column of the reference data";
    }
    mappings.push_back(trimmed(requireText(m)));
  }
  // The objective takes the table over, also when its construction fails.
  return new OdeObjectiveFunction(parameters, reference.release(), mappings, modelText, nullptr);
}

void OptXmlReader2::parseFunctionExpressions(TiXmlElement* expressionList,
                                             std::vector<Korvel::Expression*>& expressions,
                                             std::vector<int>& columnIndices) {
  for (TiXmlElement* e = expressionList->FirstChildElement(Expression_Tag); e != nullptr;
       e = e->NextSiblingElement(Expression_Tag)) {
    int columnIndex = requireWholeNumber(e, ReferenceDataColIndex_Attr);
    expressions.push_back(new Korvel::Expression(trimmed(requireText(e))));
    columnIndices.push_back(columnIndex);
  }
}

OdeResultSetOpt* OptXmlReader2::parseOdeResultSet(TiXmlElement* simpleReferenceData) {
  std::unique_ptr<OdeResultSetOpt> table(new OdeResultSetOpt());
  bool bFirst = true;
  for (TiXmlElement* v = simpleReferenceData->FirstChildElement(Variable_Tag); v != nullptr;
       v = v->NextSiblingElement(Variable_Tag)) {
    std::string name = requireAttribute(v, Name_Attr);
    std::string type = requireAttribute(v, Type_Attr);
    if (requireWholeNumber(v, Dim_Attr) != 1) {
      throw UNEXPECTED_DIMENSION;
    }
    if (bFirst && type != Independent_Value) {
      throw FIRST_NOT_INDEPENDENT;
    }
    if (!bFirst && type != Dependent_Value) {
      throw REST_NOT_DEPENDENT;
    }
    table->addColumn(name);
    bFirst = false;
  }
  int numColumns = table->getNumColumns();
  if (numColumns == 0) {
    throw std::string("optProblemDescription: ") + where(simpleReferenceData) + " has no <" + Variable_Tag +
        "> elements";
  }
  std::vector<double> row(numColumns);
  int r = 0;
  for (TiXmlElement* rowElement = requireChild(simpleReferenceData, DataRows_Tag)->FirstChildElement(Row_Tag);
       rowElement != nullptr; rowElement = rowElement->NextSiblingElement(Row_Tag)) {
    readNumbers(rowElement, numColumns, row.data(), "reference data row " + std::to_string(r + 1));
    table->addRow(row.data());
    r++;
  }
  return table.release();
}

Weights* OptXmlReader2::parseWeights(TiXmlElement* weightRows, int numColumns, int numRows) {
  std::string weightType = requireAttribute(weightRows, WeightType_Attr);
  int numDependent = numColumns - 1;
  int numWeightRows = countChildren(weightRows, Row_Tag);
  auto rowLabel = [](int k) { return "weight row " + std::to_string(k + 1); };

  if (weightType == TimeWeights_Value) {
    if (numWeightRows != numRows) {
      throw std::string("optProblemDescription: timeWeights has ") + std::to_string(numWeightRows) +
          " rows, expected one per reference row (" + std::to_string(numRows) + ")";
    }
    std::unique_ptr<double[]> data(new double[numRows > 0 ? numRows : 1]);
    int k = 0;
    for (TiXmlElement* row = weightRows->FirstChildElement(Row_Tag); row != nullptr;
         row = row->NextSiblingElement(Row_Tag), k++) {
      readNumbers(row, 1, data.get() + k, rowLabel(k));
    }
    return new TimeWeights(data.release(), numRows);
  }
  if (weightType == VariableWeights_Value) {
    if (numWeightRows == 0) {
      throw std::string("optProblemDescription: variableWeights has no rows");
    }
    std::unique_ptr<double[]> data(new double[numDependent > 0 ? numDependent : 1]);
    int k = 0;
    // Every row is read into the same weights: the last row stands.
    for (TiXmlElement* row = weightRows->FirstChildElement(Row_Tag); row != nullptr;
         row = row->NextSiblingElement(Row_Tag), k++) {
      readNumbers(row, numDependent, data.get(), rowLabel(k));
    }
    return new VariableWeights(data.release(), numDependent);
  }
  if (numWeightRows != numRows) {
    throw std::string("optProblemDescription: element weights have ") + std::to_string(numWeightRows) +
        " rows, expected one per reference row (" + std::to_string(numRows) + ")";
  }
  // The rows were counted against the reference rows, each of which holds
  // numColumns numbers, so the product is bounded by the document; it is
  // formed in 64 bits all the same.
  const int64_t numWeights = static_cast<int64_t>(numRows) * numDependent;
  std::unique_ptr<double[]> data(new double[numWeights > 0 ? static_cast<size_t>(numWeights) : 1]);
  int k = 0;
  for (TiXmlElement* row = weightRows->FirstChildElement(Row_Tag); row != nullptr;
       row = row->NextSiblingElement(Row_Tag), k++) {
    readNumbers(row, numDependent, data.get() + static_cast<int64_t>(k) * numDependent, rowLabel(k));
  }
  return new ElementWeights(data.release(), numRows, numDependent);
}
