/*
 * Holds an optimisation item's settings. The setters only record values; the object is resolved
 * later, and parseBound reads the bound texts.
 */
#include "COptItem.h"

#include <cmath>
#include <cstdlib>

#include "NumberText.h"

COptItem::COptItem(const CCopasiContainer* pParent, const std::string& name) : CCopasiParameterGroup(name, pParent)
{
}

bool COptItem::setObjectCN(const CCopasiObjectName& cn)
{
  mObjectCN = cn;
  // The resolved object is cleared, so a new common name is never paired with an object found for
  // the old one.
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
  // A finite number by the kit's one rule, or an infinity word.
  return NumberText::readDecimal(text, value) == NumberText::Read::number ||
         NumberText::readInfinityWord(text, value);
}

CFitItem::CFitItem(const CCopasiContainer* pParent, const std::string& name) : COptItem(pParent, name) {}
