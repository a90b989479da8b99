#ifndef KORVEL_FIT_CCOPASIVECTOR_H
#define KORVEL_FIT_CCOPASIVECTOR_H

#include <memory>
#include <string>
#include <vector>

/// An ordered list of kit objects that owns them; elements are handed out as
/// pointers.
template <class CType>
class CCopasiVector
{
public:
  CCopasiVector() = default;
  CCopasiVector(const CCopasiVector&) = delete;
  CCopasiVector& operator=(const CCopasiVector&) = delete;

  /// Number of elements.
  size_t size() const { return mElements.size(); }
  /// The element at index (not owned by the caller), or null past the end.
  CType* operator[](size_t index) const { return index < mElements.size() ? mElements[index].get() : nullptr; }
  /// Appends an element; the vector takes ownership.
  void add(CType* pElement) { mElements.emplace_back(pElement); }
  /// Deletes every element.
  void clear() { mElements.clear(); }

private:
  std::vector<std::unique_ptr<CType>> mElements;
};

/// A CCopasiVector whose elements can also be found by object name.
template <class CType>
class CCopasiVectorN : public CCopasiVector<CType>
{
public:
  using CCopasiVector<CType>::operator[];
  /// The first element with that object name, or null.
  CType* operator[](const std::string& name) const
  {
    for (size_t i = 0; i < this->size(); ++i)
    {
      CType* element = CCopasiVector<CType>::operator[](i);
      if (element->getObjectName() == name)
      {
        return element;
      }
    }
    return nullptr;
  }
};

#endif
