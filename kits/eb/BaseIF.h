#ifndef KORVEL_EB_BASEIF_H
#define KORVEL_EB_BASEIF_H

#include "RealVect.h"

#include <iosfwd>

/**
 * An implicit function: negative inside the region it describes, zero on its
 * boundary, positive outside. The kit copies functions through newImplicitFunction.
 */
class BaseIF
{
public:
  virtual ~BaseIF() = default;
  /// The function's value at a physical point.
  virtual Real value(const RealVect& point) const = 0;
  /// A new heap copy; the caller owns it.
  virtual BaseIF* newImplicitFunction() const = 0;
  /// Describes the function (default: nothing).
  virtual void print(std::ostream& os) const;
};

#endif
