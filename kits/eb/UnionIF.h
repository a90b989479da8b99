#ifndef KORVEL_EB_UNIONIF_H
#define KORVEL_EB_UNIONIF_H

#include "BaseIF.h"
#include "Vector.h"

#include <memory>

/// Inside where any of its functions is inside: the minimum of their values. An empty union is outside everywhere.
class UnionIF : public BaseIF
{
public:
  /// Keeps its own copies of the functions.
  explicit UnionIF(const Vector<BaseIF*>& functions);
  UnionIF(const UnionIF& other);
  Real value(const RealVect& point) const override;
  BaseIF* newImplicitFunction() const override;

private:
  Vector<std::unique_ptr<BaseIF>> parts;
};

#endif
