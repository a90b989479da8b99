/*
 * Stores typed settings and nested groups of them. A parameter keeps a double, an unsigned and a
 * text slot: the integral types (UINT, INT, BOOL) read from the unsigned slot, and the others read
 * from the double slot. A group owns its parameters in insertion order and finds them by name or
 * index. Its getters fall back to a caller's default when a name is absent.
 */
#include "CCopasiParameter.h"

#include <cmath>
#include <limits>

CCopasiParameter::CCopasiParameter(const std::string& name, Type type, const CCopasiContainer* pParent)
  : CCopasiContainer(name, pParent, "Parameter"), mType(type)
{
}

C_FLOAT64 CCopasiParameter::getDoubleValue() const
{
  if (mType == UINT || mType == INT || mType == BOOL)
  {
    return static_cast<C_FLOAT64>(mUInt);
  }
  return mDouble;
}

unsigned C_INT32 CCopasiParameter::getUIntValue() const
{
  if (mType == UINT || mType == INT || mType == BOOL)
  {
    return mUInt;
  }
  // The negated test also catches NaN and zero, so every non-positive or NaN double reads as 0.
  if (!(mDouble > 0.0))
  {
    return 0;
  }
  // Values at or above the largest unsigned, +infinity included, are clamped to it, so the cast
  // below only sees values inside its range.
  if (mDouble >= static_cast<C_FLOAT64>(std::numeric_limits<unsigned C_INT32>::max()))
  {
    return std::numeric_limits<unsigned C_INT32>::max();
  }
  return static_cast<unsigned C_INT32>(mDouble);
}

void CCopasiParameter::setValue(C_FLOAT64 value)
{
  mDouble = value;
  if (mType == UINT || mType == INT || mType == BOOL)
  {
    // The double slot keeps the value as given, and the unsigned slot gets it truncated;
    // negatives, NaN and infinities give 0.
    mUInt = (value > 0.0 && std::isfinite(value)) ? static_cast<unsigned C_INT32>(value) : 0;
  }
}

void CCopasiParameter::setValue(unsigned C_INT32 value)
{
  mUInt = value;
  // Both slots are set, so either getter returns the same number.
  mDouble = static_cast<C_FLOAT64>(value);
}

void CCopasiParameter::setValue(const std::string& value)
{
  mString = value;
}

CCopasiParameterGroup::CCopasiParameterGroup(const std::string& name, const CCopasiContainer* pParent,
                                             const std::string& type)
  : CCopasiParameter(name, GROUP, pParent)
{
  (void)type;
}

CCopasiParameterGroup::~CCopasiParameterGroup() = default;

bool CCopasiParameterGroup::addParameter(const std::string& name, const CCopasiParameter::Type& type,
                                         C_FLOAT64 value)
{
  auto parameter = std::make_unique<CCopasiParameter>(name, type, this);
  parameter->setValue(value);
  mParameters.push_back(std::move(parameter));
  return true;
}

bool CCopasiParameterGroup::addParameter(const std::string& name, const CCopasiParameter::Type& type,
                                         unsigned C_INT32 value)
{
  auto parameter = std::make_unique<CCopasiParameter>(name, type, this);
  // Integral types take the unsigned setter. The others go through the double setter, which leaves
  // the unsigned slot at 0.
  if (type == UINT || type == INT || type == BOOL)
  {
    parameter->setValue(value);
  }
  else
  {
    parameter->setValue(static_cast<C_FLOAT64>(value));
  }
  mParameters.push_back(std::move(parameter));
  return true;
}

bool CCopasiParameterGroup::addParameter(const std::string& name, const CCopasiParameter::Type& type,
                                         const std::string& value)
{
  auto parameter = std::make_unique<CCopasiParameter>(name, type, this);
  parameter->setValue(value);
  mParameters.push_back(std::move(parameter));
  return true;
}

bool CCopasiParameterGroup::addParameter(CCopasiParameter* pParameter)
{
  if (pParameter == nullptr)
  {
    return false;
  }
  // The group takes ownership and becomes the parent, so the parameter's common name now runs
  // through the group.
  pParameter->setObjectParent(this);
  mParameters.emplace_back(pParameter);
  return true;
}

bool CCopasiParameterGroup::removeParameter(const std::string& name)
{
  for (auto it = mParameters.begin(); it != mParameters.end(); ++it)
  {
    if ((*it)->getObjectName() == name)
    {
      // Erasing destroys the parameter, so pointers to it obtained earlier from getParameter no
      // longer point to a live object.
      mParameters.erase(it);
      return true;
    }
  }
  return false;
}

CCopasiParameter* CCopasiParameterGroup::getParameter(const std::string& name) const
{
  for (const auto& parameter : mParameters)
  {
    if (parameter->getObjectName() == name)
    {
      return parameter.get();
    }
  }
  return nullptr;
}

CCopasiParameter* CCopasiParameterGroup::getParameter(size_t index) const
{
  return index < mParameters.size() ? mParameters[index].get() : nullptr;
}

CCopasiParameterGroup* CCopasiParameterGroup::getGroup(const std::string& name) const
{
  for (const auto& parameter : mParameters)
  {
    // A parameter of the same name that is not a group is passed over, and the search goes on.
    if (parameter->getObjectName() == name)
    {
      if (auto* group = dynamic_cast<CCopasiParameterGroup*>(parameter.get()))
      {
        return group;
      }
    }
  }
  return nullptr;
}

C_FLOAT64 CCopasiParameterGroup::getDouble(const std::string& name, C_FLOAT64 def) const
{
  const CCopasiParameter* parameter = getParameter(name);
  return parameter ? parameter->getDoubleValue() : def;
}

unsigned C_INT32 CCopasiParameterGroup::getUInt(const std::string& name, unsigned C_INT32 def) const
{
  const CCopasiParameter* parameter = getParameter(name);
  return parameter ? parameter->getUIntValue() : def;
}
