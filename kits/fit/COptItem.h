#ifndef KORVEL_FIT_COPTITEM_H
#define KORVEL_FIT_COPTITEM_H

#include <string>

#include "CCopasiParameter.h"

/**
 * One optimised quantity: the common name of the value it changes, its start
 * value and its bounds. Bounds are texts: a number, or "inf"/"Infinity" with
 * an optional sign; they are checked when the problem is initialised.
 */
class COptItem : public CCopasiParameterGroup
{
public:
  /// An item called name below pParent (not owned).
  explicit COptItem(const CCopasiContainer* pParent, const std::string& name = "OptimizationItem");

  bool setObjectCN(const CCopasiObjectName& cn);
  const CCopasiObjectName& getObjectCN() const { return mObjectCN; }
  bool setLowerBound(const CCopasiObjectName& bound);
  bool setUpperBound(const CCopasiObjectName& bound);
  const std::string& getLowerBound() const { return mLower; }
  const std::string& getUpperBound() const { return mUpper; }
  bool setStartValue(const C_FLOAT64& value);
  const C_FLOAT64& getStartValue() const { return mStartValue; }

  /// The object the item changes, resolved when the problem is initialised; null before.
  const CCopasiObject* getObject() const { return mpObject; }
  /// An object below the item, by its common name (the container's lookup).
  using CCopasiParameterGroup::getObject;
  /// Sets the resolved object (not owned).
  void setObject(const CCopasiObject* pObject) { mpObject = pObject; }

  /// Reads a bound text; false when it is not a number or an infinity.
  static bool parseBound(const std::string& text, C_FLOAT64& value);

private:
  CCopasiObjectName mObjectCN;
  std::string mLower = "-inf";
  std::string mUpper = "inf";
  C_FLOAT64 mStartValue = 0.0;
  const CCopasiObject* mpObject = nullptr;
};

/// A fit item: an optimisation item of a parameter-estimation problem.
class CFitItem : public COptItem
{
public:
  /// An item called name below pParent (not owned).
  explicit CFitItem(const CCopasiContainer* pParent, const std::string& name = "FitItem");
};

#endif
