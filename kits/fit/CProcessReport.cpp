/*
 * Keeps the progress items a task registers and answers whether the task should go on; the base
 * answers yes every time. Items are heap-allocated, owned by the list and addressed by their
 * index, which finishItem turns into a null slot rather than removing, so later handles keep their
 * meaning.
 */
#include "CProcessReport.h"

CProcessReportItem::CProcessReportItem(const std::string& name, CCopasiParameter::Type type, const void* pValue,
                                       const void* pEndValue)
  : mName(name), mType(type), mpValue(pValue), mpEndValue(type == CCopasiParameter::UINT ? pEndValue : nullptr)
{
}

C_FLOAT64 CProcessReportItem::getDoubleValue() const
{
  if (mpValue == nullptr)
  {
    return 0.0;
  }
  if (mType == CCopasiParameter::UINT)
  {
    return static_cast<C_FLOAT64>(*static_cast<const unsigned C_INT32*>(mpValue));
  }
  return *static_cast<const C_FLOAT64*>(mpValue);
}

unsigned C_INT32 CProcessReportItem::getUIntValue() const
{
  if (mpValue == nullptr)
  {
    return 0;
  }
  if (mType == CCopasiParameter::UINT)
  {
    return *static_cast<const unsigned C_INT32*>(mpValue);
  }
  C_FLOAT64 value = *static_cast<const C_FLOAT64*>(mpValue);
  // A double is truncated toward zero, e.g. 3.9 gives 3; negative values and NaN give 0 since the
  // comparison fails.
  return value > 0.0 ? static_cast<unsigned C_INT32>(value) : 0;
}

unsigned C_INT32 CProcessReportItem::getEndUIntValue() const
{
  return mpEndValue ? *static_cast<const unsigned C_INT32*>(mpEndValue) : 0;
}

CProcessReport::CProcessReport(const unsigned int& maxTime)
{
  (void)maxTime;
}

CProcessReport::~CProcessReport()
{
  for (CProcessReportItem* item : mProcessReportItemList)
  {
    delete item;
  }
}

bool CProcessReport::progress()
{
  return proceed();
}

bool CProcessReport::progressItem(const size_t& handle)
{
  (void)handle;
  return proceed();
}

bool CProcessReport::proceed()
{
  return true;
}

bool CProcessReport::reset()
{
  return proceed();
}

bool CProcessReport::resetItem(const size_t& handle)
{
  (void)handle;
  return proceed();
}

bool CProcessReport::finish()
{
  bool goOn = true;
  for (size_t i = 0; i < mProcessReportItemList.size(); ++i)
  {
    if (mProcessReportItemList[i] != nullptr)
    {
      // finishItem is called before the && so every remaining item is finished even after one
      // answered false.
      goOn = finishItem(i) && goOn;
    }
  }
  return goOn;
}

size_t CProcessReport::addItem(const std::string& name, const CCopasiParameter::Type& type, const void* pValue,
                               const void* pEndValue)
{
  mProcessReportItemList.push_back(new CProcessReportItem(name, type, pValue, pEndValue));
  return mProcessReportItemList.size() - 1;
}

bool CProcessReport::finishItem(const size_t& handle)
{
  // Only the range is checked: finishing the same handle twice deletes a null pointer, which does
  // nothing, and returns proceed().
  if (!isValidHandle(handle))
  {
    return false;
  }
  delete mProcessReportItemList[handle];
  mProcessReportItemList[handle] = nullptr;
  return proceed();
}

bool CProcessReport::isValidHandle(const size_t handle) const
{
  return handle < mProcessReportItemList.size();
}

bool CProcessReport::setName(const std::string& name)
{
  mName = name;
  return true;
}
