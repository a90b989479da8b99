#ifndef KORVEL_COPASIBRIDGE_OPTXMLPARSER_H
#define KORVEL_COPASIBRIDGE_OPTXMLPARSER_H

#include <climits>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

struct XML_ParserStruct;

/// One fitted parameter of the problem document.
struct OptParameter
{
  std::string name;
  double init = 0.0;   ///< start value (0 when the document gives none; text that is no number is refused)
  std::string high;    ///< upper bound as written
  std::string low;     ///< lower bound as written
  std::string scale;   ///< kept, not used
};

/// One method setting of the problem document.
struct OptMethodParameter
{
  std::string name;
  double value = 0.0;     ///< 0 when the document gives none; "int" settings lie in 0 .. 4294967295
  std::string dataType;   ///< "int" selects an unsigned-integer setting
};

/// What the estimation bridge takes from an optProblemDescription document.
struct OptInfo
{
  std::string sbmlFile;
  std::string dataFile;
  int32_t numRuns = 1;          ///< 1 when the document gives none; never negative
  int32_t lastRow = INT32_MAX;  ///< all rows when the document gives none; never negative
  std::string independentVariable;
  std::vector<std::string> dependentVariables;
  std::string methodName;
  std::vector<OptMethodParameter> methodParameters;
  std::vector<OptParameter> parameters;
};

/**
 * Streaming reader of the problem document over expat. It reacts to a few
 * element names wherever they stand and passes over everything else.
 * The document is fed to expat line by line without the line ends, so an
 * element's text must stand on one line with its tags.
 */
class OptXMLParser : public OptInfo
{
public:
  /// An empty problem.
  OptXMLParser();
  /**
   * Reads the whole document. Malformed XML prints "Parse error at line N:"
   * and expat's text on standard error and throws std::runtime_error with
   * the same two lines (without the last line end).
   *
   * Every number the document gives (a parameter's init, a setting's value,
   * LastRow, the run count) passes one rule: the whole text, blanks around it
   * aside, is a finite decimal number of the kind the field needs (init and
   * "float" values any finite number; "int" values 0 to 4294967295, their
   * fraction dropped later; LastRow and the run count whole numbers from 0 to
   * 2147483647). Otherwise std::runtime_error names the field and the text.
   * So does a parameter name given twice.
   */
  void parse(std::istream& in);
  /// The problem read.
  const OptInfo& getOptInfo() const { return *this; }

  static void onStartElement(void* userData, const char* name, const char** attributes);
  static void onEndElement(void* userData, const char* name);
  static void onCharacterData(void* userData, const char* text, int length);

private:
  /// Keeps the first refusal of a handler and stops expat; parse throws it.
  void refuse(const std::string& message);
  /// Reads a numeric field by the document's one rule for numbers (kind: what
  /// the field holds); refuses field, the quoted text and the reason otherwise.
  bool readNumber(const std::string& field, const std::string& text, int kind, double& value);

  std::string currentElement;
  XML_ParserStruct* expat = nullptr;   ///< the running parser, during parse only
  std::string refusal;
};

#endif
