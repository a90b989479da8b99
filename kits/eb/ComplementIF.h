#ifndef KORVEL_EB_COMPLEMENTIF_H
#define KORVEL_EB_COMPLEMENTIF_H

#include "BaseIF.h"

#include <memory>

/// With complement true, inside where the given function is outside (its negated value).
class ComplementIF : public BaseIF
{
public:
  /// Keeps its own copy of the function.
  explicit ComplementIF(const BaseIF& function, bool complement = true);
  ComplementIF(const ComplementIF& other);
  Real value(const RealVect& point) const override;
  BaseIF* newImplicitFunction() const override;

private:
  std::unique_ptr<BaseIF> inner;
  bool bComplement;
};

#endif
