#ifndef KORVEL_EB_BASEBCVALUE_H
#define KORVEL_EB_BASEBCVALUE_H

#include "RealVect.h"

/// A boundary value as a function of position and time, for the function forms of the domain conditions.
class BaseBCValue
{
public:
  virtual ~BaseBCValue() = default;
  /// The value at a boundary point with the outward normal there, at a time, for one component.
  virtual Real value(const RealVect& point, const RealVect& normal, const Real& time, const int& comp) const = 0;
};

#endif
