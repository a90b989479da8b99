#ifndef KORVEL_OPTIMIZATION_OPTXMLREADER2_H
#define KORVEL_OPTIMIZATION_OPTXMLREADER2_H

#include <vector>

namespace Korvel {
class Expression;
}
class TiXmlElement;
class OptProblemDescription;
class SimpleParameterDescription;
class ExplicitConstraintDescription;
class ObjectiveFunction;
class ParameterDescription;
class OdeResultSetOpt;
class SymbolTable;
class Weights;

/// Reads an optProblemDescription document into an OptProblemDescription.
/// Stateless; every operation is static. Failures are thrown (standard
/// strings, plain texts or expression exceptions); nothing is returned then
/// and nothing already built is leaked.
class OptXmlReader2 {
public:
  /// Parses text as a document; the caller owns the result and releases it
  /// with deleteOptProblemDescription.
  static OptProblemDescription* parseOptProblemDescription(const char* text);
  static OptProblemDescription* parseOptProblemDescription(TiXmlElement* root);
  static SimpleParameterDescription* parseParameterDescription(TiXmlElement* element,
                                                               bool computeProfileDistributions);
  /// element may be null: an empty constraint set.
  static ExplicitConstraintDescription* parseConstraintDescription(TiXmlElement* element, SymbolTable* symbols);
  static ObjectiveFunction* parseObjectiveFunction(TiXmlElement* element, ParameterDescription* parameters);
  static ObjectiveFunction* parseExplicitObjectiveFunction(TiXmlElement* element, ParameterDescription* parameters);
  static ObjectiveFunction* parseExplicitFitObjectiveFunction(TiXmlElement* element,
                                                              ParameterDescription* parameters);
  static ObjectiveFunction* parseOdeObjectiveFunction(TiXmlElement* element, ParameterDescription* parameters);
  /// Appends one new expression (owned by the caller) and one column index per
  /// expression child, in document order.
  static void parseFunctionExpressions(TiXmlElement* expressionList, std::vector<Korvel::Expression*>& expressions,
                                       std::vector<int>& columnIndices);
  static OdeResultSetOpt* parseOdeResultSet(TiXmlElement* simpleReferenceData);
  static Weights* parseWeights(TiXmlElement* weightRows, int numColumns, int numRows);
};

#endif
