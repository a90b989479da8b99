/*
 * Builds the two-phase index spaces of one geometry. Both define overloads end in the
 * per-direction one, which picks a single service's implicit function, builds one geometry from
 * it, and makes one index space per service over that shared geometry.
 */
#include "MFIndexSpace.h"

#include "MayDay.h"

// The trailing flag is ignored, and the scalar cell size is copied to every direction.
void MFIndexSpace::define(const Box& finestDomain, const RealVect& origin, const Real& dx,
                          const Vector<GeometryService*>& services, int nCellMax, int maxCoarsenings, bool)
{
  define(finestDomain, origin, RealVect::Unit * dx, services, nCellMax, maxCoarsenings);
}

void MFIndexSpace::define(const Box& finestDomain, const RealVect& origin, const RealVect& dx,
                          const Vector<GeometryService*>& services, int, int maxCoarsenings)
{
  if (services.empty() || services.size() > 2) {
    MayDay::Error("MFIndexSpace::define: one or two geometry services are needed");
  }
  // Use the last service whose m_phase is 0, or the first service if none is.
  const GeometryService* first = services[0];
  for (const GeometryService* s : services) {
    if (s->m_phase == 0) {
      first = s;
    }
  }
  auto geometry = EBIndexSpace::buildGeometry(first->implicitFunction(), finestDomain, origin, dx, maxCoarsenings);
  phases.clear();
  for (std::size_t p = 0; p < services.size(); ++p) {
    // Phase numbers follow the services' order in the vector, not their m_phase values.
    phases.emplace_back(new EBIndexSpace(geometry, static_cast<int>(p), -1));
  }
}
