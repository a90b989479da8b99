#include "OptXMLParser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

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
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, this);
  XML_SetElementHandler(parser, onStartElement, onEndElement);
  XML_SetCharacterDataHandler(parser, onCharacterData);
  std::string line;
  unsigned long lineNumber = 0;
  while (std::getline(in, line))
  {
    ++lineNumber;
    if (line.empty())
    {
      continue;
    }
    if (XML_Parse(parser, line.data(), static_cast<int>(line.size()), 0) == XML_STATUS_ERROR)
    {
      std::fprintf(stderr, "Parse error at line %lu:\n%s\n", lineNumber, XML_ErrorString(XML_GetErrorCode(parser)));
      std::exit(-1);
    }
  }
  XML_ParserFree(parser);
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
    readNumber(text(attribute(attributes, ParameterInit_Attr)), parameter.init);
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
