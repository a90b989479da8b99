/*
 * Wraps std::shared_ptr behind the kit's pointer interface. Copies share one object, which is
 * deleted with the last copy. operator-> and operator* call MayDay::Error on an empty pointer,
 * while getPtr returns null without a check.
 */
#ifndef KORVEL_EB_REFCOUNTEDPTR_H
#define KORVEL_EB_REFCOUNTEDPTR_H

#include "MayDay.h"

#include <memory>

/// Shared ownership of a heap object; dereferencing an empty pointer stops the program.
template <class T>
class RefCountedPtr
{
public:
  RefCountedPtr() = default;
  /// Takes ownership of p (may be null).
  explicit RefCountedPtr(T* p) : ptr(p) {}
  // Implicit, so a shared_ptr can be passed wherever a RefCountedPtr is expected.
  RefCountedPtr(std::shared_ptr<T> p) : ptr(std::move(p)) {}
  // Shares ownership with o, which needs U* to convert to T*.
  template <class U>
  RefCountedPtr(const RefCountedPtr<U>& o) : ptr(o.sharedPtr()) {}

  T* operator->() const
  {
    if (!ptr) {
      MayDay::Error("RefCountedPtr<T>::operator ->() on null pointer");
    }
    return ptr.get();
  }
  T& operator*() const
  {
    if (!ptr) {
      MayDay::Error("RefCountedPtr<T>::operator *() on null pointer");
    }
    return *ptr;
  }
  T* getPtr() const { return ptr.get(); }
  bool isNull() const { return !ptr; }
  // 0 for an empty pointer.
  long refCount() const { return ptr.use_count(); }
  void reset(T* p = nullptr) { ptr.reset(p); }
  // Compares which object is held, not the objects' values.
  bool operator==(const RefCountedPtr& o) const { return ptr == o.ptr; }
  bool operator!=(const RefCountedPtr& o) const { return ptr != o.ptr; }
  const std::shared_ptr<T>& sharedPtr() const { return ptr; }

private:
  std::shared_ptr<T> ptr;
};

#endif
