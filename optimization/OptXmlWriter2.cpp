/*
 * Builds a TinyXML element tree from an OptResultSet. The root first lists every parameter name,
 * then holds the best run, then, only when profiles exist, a list of profile distributions, each
 * holding its runs. Every run element comes from getOptRunResultSet, which names each value by its
 * position in the result's parameter name list. Children are attached with LinkEndChild, so the
 * tree owns them and deleting the root frees the whole tree.
 */
#include "OptXmlWriter2.h"

#include <sstream>
#include <string>

#include <tinyxml.h>

#include "OptXmlTags.h"

namespace {

// A number as a default-formatted standard stream writes it (six significant
// digits, general notation).
std::string formatNumber(double value) {
  std::ostringstream out;
  // A value of 0.000123456789 is written as 1.23457e-04, and 1234567.0 as 1.23457e+06.
  out << value;
  return out.str();
}

}  // namespace

TiXmlElement* OptXmlWriter2::getXML(OptResultSet* result) {
  return getOptResultSet(result);
}

TiXmlElement* OptXmlWriter2::getOptResultSet(OptResultSet* result) {
  TiXmlElement* root = new TiXmlElement(OptSolverResultSet_Tag);
  for (const std::string& name : result->parameterNameList) {
    TiXmlElement* parameter = new TiXmlElement(Parameter_Tag);
    parameter->SetAttribute(Name_Attr, name);
    root->LinkEndChild(parameter);
  }

  // The best run is built like any other run and renamed afterwards, so it carries the same
  // attributes and parameter children.
  TiXmlElement* best = getOptRunResultSet(result, result->bestRun);
  best->SetValue(BestOptRunResultSet_Tag);
  root->LinkEndChild(best);

  // With no profiles the distribution list element is left out entirely rather than written empty.
  if (!result->profileList.empty()) {
    TiXmlElement* list = new TiXmlElement(ProfileDistributionList_Tag);
    for (ProfileDistribution& profile : result->profileList) {
      TiXmlElement* distribution = new TiXmlElement(ProfileDistribution_Tag);
      distribution->SetAttribute(FixedParameter_Attr, profile.fixedParameterName);
      for (OptRunResultSet& run : profile.runList) {
        distribution->LinkEndChild(getOptRunResultSet(result, run));
      }
      list->LinkEndChild(distribution);
    }
    root->LinkEndChild(list);
  }
  return root;
}

TiXmlElement* OptXmlWriter2::getOptRunResultSet(OptResultSet* result, OptRunResultSet& run) {
  TiXmlElement* element = new TiXmlElement(OptRunResultSet_Tag);
  element->SetAttribute(BestObjectiveFunction_Attr, formatNumber(run.objectiveFunctionValue));
  element->SetAttribute(NumObjectiveFunctionEvaluations_Attr, std::to_string(run.numObjFuncEvals));
  element->SetAttribute(Status_Attr, optSolverStatusText(run.status));
  for (size_t k = 0; k < run.runValues.size(); k++) {
    TiXmlElement* parameter = new TiXmlElement(Parameter_Tag);
    // Producers give one value per name; an unnamed surplus value gets an
    // empty name rather than a read past the list.
    parameter->SetAttribute(Name_Attr, k < result->parameterNameList.size() ? result->parameterNameList[k] : std::string());
    parameter->SetAttribute(BestValue_Attr, formatNumber(run.runValues[k]));
    element->LinkEndChild(parameter);
  }
  return element;
}
