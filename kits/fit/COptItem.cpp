#include "COptItem.h"

#include <cmath>
#include <cstdlib>

COptItem::COptItem(const CCopasiContainer* pParent, const std::string& name) : CCopasiParameterGroup(name, pParent)
{
}

bool COptItem::setObjectCN(const CCopasiObjectName& cn)
{
  mObjectCN = cn;
  mpObject = nullptr;
  return true;
}

bool COptItem::setLowerBound(const CCopasiObjectName& bound)
{
  mLower = bound;
  return true;
}

bool COptItem::setUpperBound(const CCopasiObjectName& bound)
{
  mUpper = bound;
  return true;
}

bool COptItem::setStartValue(const C_FLOAT64& value)
{
  mStartValue = value;
  return true;
}

bool COptItem::parseBound(const std::string& text, C_FLOAT64& value)
{
  size_t first = text.find_first_not_of(" \t\r\n");
  size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos)
  {
    return false;
  }
  std::string trimmed = text.substr(first, last - first + 1);
  char* end = nullptr;
  value = std::strtod(trimmed.c_str(), &end);
  return end == trimmed.c_str() + trimmed.size() && !std::isnan(value);
}

CFitItem::CFitItem(const CCopasiContainer* pParent, const std::string& name) : COptItem(pParent, name) {}
