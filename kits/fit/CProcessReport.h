#ifndef KORVEL_FIT_CPROCESSREPORT_H
#define KORVEL_FIT_CPROCESSREPORT_H

#include <string>
#include <vector>

#include "CCopasiParameter.h"
#include "KitTypes.h"

/**
 * One progress item of a running task: a name, a live pointer to the value
 * the task updates, and optionally a pointer to the value at which the item
 * ends. Only unsigned items carry an end value.
 */
class CProcessReportItem
{
public:
  /// An item called name whose value (type DOUBLE or UINT) lives at pValue;
  /// pEndValue may be null. Neither pointer is owned.
  CProcessReportItem(const std::string& name, CCopasiParameter::Type type, const void* pValue,
                     const void* pEndValue);

  /// The item's name.
  const std::string& getObjectName() const { return mName; }
  /// DOUBLE or UINT.
  CCopasiParameter::Type getType() const { return mType; }
  /// The live value pointer (not owned).
  const void* getValuePointer() const { return mpValue; }
  /// The current value read as a double.
  C_FLOAT64 getDoubleValue() const;
  /// The current value read as an unsigned integer.
  unsigned C_INT32 getUIntValue() const;
  /// Whether the item has an end value.
  bool hasEndValue() const { return mpEndValue != nullptr; }
  /// The end value pointer (an unsigned value; not owned), or null.
  const void* getEndValuePointer() const { return mpEndValue; }
  /// The end value as an unsigned integer (0 without one).
  unsigned C_INT32 getEndUIntValue() const;

private:
  std::string mName;
  CCopasiParameter::Type mType;
  const void* mpValue;
  const void* mpEndValue;
};

/**
 * The progress report a task calls while it runs. Tasks register items with
 * addItem (the returned handle is the item's index), call progressItem when
 * an item's value changed and finishItem when it is done; a false answer
 * from either asks the task to stop. The base class only keeps the items and
 * always answers "go on".
 */
class CProcessReport
{
public:
  /// An empty report; maxTime is unused and kept for the kit's signature.
  explicit CProcessReport(const unsigned int& maxTime = 0);
  /// Deletes the items still registered.
  virtual ~CProcessReport();

  /// Called when the task made progress without a specific item.
  virtual bool progress();
  /// Called when the item of handle changed.
  virtual bool progressItem(const size_t& handle);
  /// Whether the task should go on.
  virtual bool proceed();
  /// Resets all items.
  virtual bool reset();
  /// Resets one item.
  virtual bool resetItem(const size_t& handle);
  /// Finishes all items.
  virtual bool finish();
  /// Registers an item and returns its handle.
  virtual size_t addItem(const std::string& name, const CCopasiParameter::Type& type, const void* pValue,
                         const void* pEndValue = nullptr);
  /// Deletes the item of handle, leaves its slot empty and returns proceed().
  virtual bool finishItem(const size_t& handle);
  /// Whether handle lies within the item list.
  virtual bool isValidHandle(const size_t handle) const;
  /// Names the report.
  virtual bool setName(const std::string& name);

  /// Registers a double item (no end value).
  size_t addItem(const std::string& name, const C_FLOAT64& value)
  {
    return addItem(name, CCopasiParameter::DOUBLE, &value, nullptr);
  }
  /// Registers an unsigned item with an optional end value.
  size_t addItem(const std::string& name, const unsigned C_INT32& value, const unsigned C_INT32* pEndValue = nullptr)
  {
    return addItem(name, CCopasiParameter::UINT, &value, pEndValue);
  }

protected:
  /// The registered items, indexed by handle; finished items leave null slots.
  std::vector<CProcessReportItem*> mProcessReportItemList;
  /// The report's name.
  std::string mName;
};

#endif
