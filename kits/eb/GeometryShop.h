#ifndef KORVEL_EB_GEOMETRYSHOP_H
#define KORVEL_EB_GEOMETRYSHOP_H

#include "BaseIF.h"

#include <memory>

/// A source of geometry for an index space: here always an implicit function.
class GeometryService
{
public:
  virtual ~GeometryService() = default;
  virtual const BaseIF& implicitFunction() const = 0;
  /// The phase this service describes (set by the caller after construction).
  int m_phase = 0;
};

/**
 * Geometry from an implicit function (negative inside the fluid). The cut
 * cells' moments come from the function sampled at the cell corners.
 */
class GeometryShop : public GeometryService
{
public:
  /// Keeps its own copy of the function; verbosity and threshold are accepted for compatibility.
  GeometryShop(const BaseIF& function, int verbosity, const RealVect& dx = RealVect::Unit, Real threshold = 0.0);
  const BaseIF& implicitFunction() const override { return *fn; }

private:
  std::unique_ptr<BaseIF> fn;
};

#endif
