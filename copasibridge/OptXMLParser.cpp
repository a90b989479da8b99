#include "OptXMLParser.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <expat.h>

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

/// Reads a number as a stream does (leading blanks, longest prefix); keeps
/// target when none can be read.
template <class T>
void readNumber(const std::string& value, T& target)
{
  std::istringstream in(value);
  T number;
  if (in >> number)
  {
    target = number;
  }
}

/// Whether the whole text (blanks around it aside) is one finite number; sets target.
bool readWholeNumber(const std::string& value, double& target)
{
  std::istringstream in(value);
  double number = 0.0;
  if (!(in >> number) || !std::isfinite(number))
  {
    return false;
  }
  in >> std::ws;
  if (!in.eof())
  {
    return false;
  }
  target = number;
  return true;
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
    const char* init = attribute(attributes, ParameterInit_Attr);
    if (init != nullptr && !readWholeNumber(init, parameter.init))
    {
      self->refuse("Parameter '" + parameter.name + "': init=\"" + init + "\" is not a number.");
      return;
    }
    self->parameters.push_back(parameter);
  }
  else if (std::strcmp(name, CopasiOptimizationParameter_Tag) == 0)
  {
    OptMethodParameter setting;
    setting.name = text(attribute(attributes, Name_Attr));
    setting.dataType = text(attribute(attributes, DataType_Attr));
    readNumber(text(attribute(attributes, Value_Attr)), setting.value);
    self->methodParameters.push_back(setting);
  }
  else if (std::strcmp(name, CopasiOptimizationMethod_Tag) == 0)
  {
    self->methodName = text(attribute(attributes, Name_Attr));
  }
  else if (std::strcmp(name, ExperimentalDataFile_Tag) == 0)
  {
    readNumber(text(attribute(attributes, ExperimentalDataFile_Attr_LastRow)), self->lastRow);
  }
}

void OptXMLParser::onEndElement(void* userData, const char* name)
{
  (void)name;
  static_cast<OptXMLParser*>(userData)->currentElement.clear();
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
  else if (self->currentElement == NumOptimizationRuns_Tag)
  {
    readNumber(value, self->numRuns);
  }
}
