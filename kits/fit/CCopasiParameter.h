#ifndef KORVEL_FIT_CCOPASIPARAMETER_H
#define KORVEL_FIT_CCOPASIPARAMETER_H

#include <memory>
#include <string>
#include <vector>

#include "CCopasiObject.h"
#include "KitTypes.h"

/// A named setting of the kit: a number, a text or a group of settings.
class CCopasiParameter : public CCopasiContainer
{
public:
  /// The parameter types; the numbers are part of the kit's interface.
  enum Type { DOUBLE = 0, UDOUBLE = 1, INT = 2, UINT = 3, BOOL = 4, GROUP = 5, STRING = 6, CN = 7, INVALID = 8 };

  /// A parameter called name of the given type with value 0 or "".
  CCopasiParameter(const std::string& name, Type type, const CCopasiContainer* pParent = nullptr);

  /// The parameter's type.
  Type getType() const { return mType; }
  /// The value as a double (an unsigned value converted).
  C_FLOAT64 getDoubleValue() const;
  /// The value as an unsigned integer: a double value is truncated, negative
  /// and non-finite ones give 0.
  unsigned C_INT32 getUIntValue() const;
  /// The text value.
  const std::string& getStringValue() const { return mString; }

  /// Sets a numeric value (stored as the parameter's type demands).
  void setValue(C_FLOAT64 value);
  /// Sets an unsigned value.
  void setValue(unsigned C_INT32 value);
  /// Sets a text value.
  void setValue(const std::string& value);

private:
  Type mType;
  C_FLOAT64 mDouble = 0.0;
  unsigned C_INT32 mUInt = 0;
  std::string mString;
};

/// A parameter that holds an ordered list of parameters, which it owns.
class CCopasiParameterGroup : public CCopasiParameter
{
public:
  /// An empty group called name.
  explicit CCopasiParameterGroup(const std::string& name, const CCopasiContainer* pParent = nullptr,
                                 const std::string& type = "ParameterGroup");
  ~CCopasiParameterGroup() override;

  /// Adds a double setting.
  bool addParameter(const std::string& name, const CCopasiParameter::Type& type, C_FLOAT64 value);
  /// Adds an unsigned setting.
  bool addParameter(const std::string& name, const CCopasiParameter::Type& type, unsigned C_INT32 value);
  /// Adds a text setting.
  bool addParameter(const std::string& name, const CCopasiParameter::Type& type, const std::string& value);
  /// Appends a parameter; the group takes ownership.
  virtual bool addParameter(CCopasiParameter* pParameter);
  /// Removes and deletes the first parameter called name; false when none.
  bool removeParameter(const std::string& name);

  /// The first parameter called name, or null.
  CCopasiParameter* getParameter(const std::string& name) const;
  /// The parameter at index, or null.
  CCopasiParameter* getParameter(size_t index) const;
  /// The first parameter called name that is itself a group, or null.
  CCopasiParameterGroup* getGroup(const std::string& name) const;
  /// Number of parameters in the group.
  size_t size() const { return mParameters.size(); }

  /// The numeric setting called name, or def when there is none.
  C_FLOAT64 getDouble(const std::string& name, C_FLOAT64 def) const;
  /// The unsigned setting called name (coerced from a double), or def.
  unsigned C_INT32 getUInt(const std::string& name, unsigned C_INT32 def) const;

private:
  std::vector<std::unique_ptr<CCopasiParameter>> mParameters;
};

#endif
