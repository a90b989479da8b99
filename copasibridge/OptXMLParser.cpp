#include "OptXMLParser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <expat.h>

#include "NumberText.h"

namespace
{
const char* OptProblemDescription_Tag = "optProblemDescription";
const char* ParameterDescription_Tag = "parameterDescription";
const char* Parameter_Tag = "parameter";
const char* Name_Attr = "name";
const char* ParameterLow_Attr = "low";
const char* ParameterHigh_Attr = "high";
const char* ParameterInit_Attr = "init";
const char* ParameterScale_Attr = "scale";
const char* Variable_Tag = "variable";
const char* VariableType_Attr = "type";
const char* VariableType_Attr_Dependent = "dependent";
const char* VariableType_Attr_Independent = "independent";
const char* CopasiOptimizationMethod_Tag = "CopasiOptimizationMethod";
const char* CopasiOptimizationParameter_Tag = "CopasiOptimizationParameter";
const char* Value_Attr = "value";
const char* DataType_Attr = "dataType";
const char* NumOptimizationRuns_Tag = "NumberOfOptimizationRuns";
const char* MathModelSbmlFile_Tag = "MathModelSbmlFile";
const char* ExperimentalDataFile_Tag = "ExperimentalDataFile";
const char* ExperimentalDataFile_Attr_LastRow = "LastRow";
const char* KorvelOptions_Tag = "KorvelOptions";

/// The attribute's value, or null.
const char* attribute(const char** attributes, const char* name)
{
  for (int i = 0; attributes[i] != nullptr; i += 2)
  {
    if (std::strcmp(attributes[i], name) == 0)
    {
      return attributes[i + 1];
    }
  }
  return nullptr;
}

std::string text(const char* value)
{
  return value ? std::string(value) : std::string();
}

/// Largest unsigned setting the kit takes (its unsigned type has 32 bits).
constexpr double MAX_UNSIGNED_SETTING = 4294967295.0;

/// What a numeric field of the document holds.
enum class NumberKind
{
  real,           ///< any finite number
  count,          ///< a whole number from 0 to 2147483647
  unsignedValue   ///< a finite number from 0 to 4294967295, its fraction dropped by the driver
};

/**
 * The one check of every number the document gives: the whole text is one
 * finite decimal number (NumberText) of the kind the field needs. Returns
 * "" and sets value, or the reason the text is refused.
 */
std::string readNumberField(const std::string& text, NumberKind kind, double& value)
{
  double v = 0.0;
  switch (NumberText::readDecimal(text, v))
  {
    case NumberText::Read::notANumber: return "is not a number";
    case NumberText::Read::notFinite: return "is not a finite number";
    case NumberText::Read::number: break;
  }
  switch (kind)
  {
    case NumberKind::real: break;
    case NumberKind::count:
      if (v != std::floor(v))
      {
        return "is not a whole number";
      }
      if (v < 0.0 || v > static_cast<double>(INT32_MAX))
      {
        return "is out of range (0 to " + std::to_string(INT32_MAX) + ")";
      }
      break;
    case NumberKind::unsignedValue:
      if (v < 0.0 || v >= MAX_UNSIGNED_SETTING + 1.0)
      {
        return "is out of range (0 to " + NumberText::show(MAX_UNSIGNED_SETTING) + ")";
      }
      break;
  }
  value = v;
  return std::string();
}

/// Whether text holds nothing but blanks: such a piece of an element's text is
/// what remains of a line break and its indentation, and sets no number.
bool isBlank(const std::string& text)
{
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

struct ExpatFree
{
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
}

OptXMLParser::OptXMLParser()
{
  // Names this reader knows but takes no action on.
  (void)OptProblemDescription_Tag;
  (void)ParameterDescription_Tag;
  (void)VariableType_Attr_Independent;
  (void)KorvelOptions_Tag;
}

void OptXMLParser::parse(std::istream& in)
{
  std::unique_ptr<XML_ParserStruct, ExpatFree> parser(XML_ParserCreate(nullptr));
  if (!parser)
  {
    throw std::bad_alloc();
  }
  expat = parser.get();
  XML_SetUserData(expat, this);
  XML_SetElementHandler(expat, onStartElement, onEndElement);
  XML_SetCharacterDataHandler(expat, onCharacterData);
  std::string line;
  unsigned long lineNumber = 0;
  while (std::getline(in, line))
  {
    ++lineNumber;
    if (line.empty())
    {
      continue;
    }
    if (XML_Parse(expat, line.data(), static_cast<int>(line.size()), 0) == XML_STATUS_ERROR)
    {
      expat = nullptr;
      if (!refusal.empty())
      {
        throw std::runtime_error(refusal);   // a value a handler refused
      }
      // The line the front end's users know, on standard error; the same text
      // reaches the caller: a library never ends its host process.
      char text[64];
      std::snprintf(text, sizeof text, "Parse error at line %lu:\n", lineNumber);
      const std::string message = text + std::string(XML_ErrorString(XML_GetErrorCode(parser.get())));
      std::fprintf(stderr, "%s\n", message.c_str());
      std::fflush(stderr);
      throw std::runtime_error(message);
    }
  }
  expat = nullptr;
}

void OptXMLParser::refuse(const std::string& message)
{
  if (refusal.empty())
  {
    refusal = message;
  }
  if (expat != nullptr)
  {
    XML_StopParser(expat, XML_FALSE);
  }
}

bool OptXMLParser::readNumber(const std::string& field, const std::string& text, int kind, double& value)
{
  const std::string reason = readNumberField(text, static_cast<NumberKind>(kind), value);
  if (reason.empty())
  {
    return true;
  }
  refuse(field + "\"" + text + "\" " + reason + ".");
  return false;
}

void OptXMLParser::onStartElement(void* userData, const char* name, const char** attributes)
{
  OptXMLParser* self = static_cast<OptXMLParser*>(userData);
  self->currentElement = name;
  if (std::strcmp(name, Variable_Tag) == 0)
  {
    std::string variable = text(attribute(attributes, Name_Attr));
    const char* type = attribute(attributes, VariableType_Attr);
    const bool dependent = type != nullptr && std::strcmp(type, VariableType_Attr_Dependent) == 0;
    if (dependent)
    {
      // Each dependent name stands for one column of the data file; a name
      // given again maps another column to the same quantity (a replicate).
      self->dependentVariables.push_back(variable);
    }
    else
    {
      self->independentVariable = variable;
    }
    std::cout << "name=" << variable << ",type=" << (dependent ? 1 : 0) << "\n";
  }
  else if (std::strcmp(name, Parameter_Tag) == 0)
  {
    OptParameter parameter;
    parameter.name = text(attribute(attributes, Name_Attr));
    parameter.low = text(attribute(attributes, ParameterLow_Attr));
    parameter.high = text(attribute(attributes, ParameterHigh_Attr));
    parameter.scale = text(attribute(attributes, ParameterScale_Attr));
    const std::string field = "Parameter '" + parameter.name + "': ";
    const char* init = attribute(attributes, ParameterInit_Attr);
    if (init != nullptr &&
        !self->readNumber(field + ParameterInit_Attr + "=", init, static_cast<int>(NumberKind::real), parameter.init))
    {
      return;
    }
    for (const OptParameter& other : self->parameters)
    {
      if (other.name == parameter.name)
      {
        self->refuse("Parameter '" + parameter.name + "' is given twice.");
        return;
      }
    }
    self->parameters.push_back(parameter);
  }
  else if (std::strcmp(name, CopasiOptimizationParameter_Tag) == 0)
  {
    OptMethodParameter setting;
    setting.name = text(attribute(attributes, Name_Attr));
    setting.dataType = text(attribute(attributes, DataType_Attr));
    // An "int" setting reaches the kit as an unsigned integer.
    const NumberKind kind = setting.dataType == "int" ? NumberKind::unsignedValue : NumberKind::real;
    const char* value = attribute(attributes, Value_Attr);
    if (value != nullptr && !self->readNumber("Method setting '" + setting.name + "': " + Value_Attr + "=", value,
                                              static_cast<int>(kind), setting.value))
    {
      return;
    }
    self->methodParameters.push_back(setting);
  }
  else if (std::strcmp(name, CopasiOptimizationMethod_Tag) == 0)
  {
    self->methodName = text(attribute(attributes, Name_Attr));
  }
  else if (std::strcmp(name, ExperimentalDataFile_Tag) == 0)
  {
    const char* lastRow = attribute(attributes, ExperimentalDataFile_Attr_LastRow);
    double row = 0.0;
    if (lastRow != nullptr &&
        self->readNumber(std::string(ExperimentalDataFile_Tag) + ": " + ExperimentalDataFile_Attr_LastRow + "=",
                         lastRow, static_cast<int>(NumberKind::count), row))
    {
      self->lastRow = static_cast<int32_t>(row);
    }
  }
}

void OptXMLParser::onEndElement(void* userData, const char* name)
{
  (void)name;
  OptXMLParser* self = static_cast<OptXMLParser*>(userData);
  self->currentElement.clear();
}

void OptXMLParser::onCharacterData(void* userData, const char* text, int length)
{
  OptXMLParser* self = static_cast<OptXMLParser*>(userData);
  const std::string value(text, static_cast<size_t>(length));
  if (self->currentElement == MathModelSbmlFile_Tag)
  {
    self->sbmlFile = value;
  }
  else if (self->currentElement == ExperimentalDataFile_Tag)
  {
    self->dataFile = value;
  }
  else if (self->currentElement == NumOptimizationRuns_Tag && !isBlank(value))
  {
    double runs = 0.0;
    if (self->readNumber(std::string(NumOptimizationRuns_Tag) + ": ", value, static_cast<int>(NumberKind::count), runs))
    {
      self->numRuns = static_cast<int32_t>(runs);
    }
  }
}
