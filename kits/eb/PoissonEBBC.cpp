/*
 * Builds and applies the embedded-boundary terms of the Poisson operator for a Neumann and a
 * Dirichlet condition. buildStencils walks every box of the layout and asks the subclass's
 * vofStencil, for each irregular VoF, for a homogeneous stencil and a coefficient of the boundary
 * value. It stores both in per-box containers that replace any earlier ones. getFluxStencil hands
 * out the stencils, building them without coarse-fine information if none exist yet. applyEBFlux
 * adds only factor times coefficient times value.
 */
#include "PoissonEBBC.h"

#include "EBArith.h"
#include "EBCellFAB.h"

#include <algorithm>
#include <cmath>

namespace
{
/// Smallest distance, in cell sizes, used by the first-order boundary gradient.
constexpr Real MIN_GRADIENT_DISTANCE = 1.0e-3;
}

PoissonEBBC::PoissonEBBC(const ProblemDomain& d, const EBISLayout& layout, const RealVect& h)
  : domain(d), ebisl(layout), dx(h)
{
}

// Resetting the two pointers frees any earlier stencils and coefficients. A null cfivs counts as
// an empty coarse-fine set for every box.
void PoissonEBBC::buildStencils(const LayoutData<IntVectSet>* cfivs)
{
  const DisjointBoxLayout& grids = ebisl.getDisjointLayout();
  stencils.reset(new LayoutData<BaseIVFAB<VoFStencil>>(grids));
  coefficients.reset(new LayoutData<BaseIVFAB<Real>>(grids));
  IntVectSet none;
  for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
    const EBISBox& e = ebisl[dit()];
    IntVectSet irreg = e.getIrregIVS(grids[dit()]);
    (*stencils)[dit()].define(irreg, e.getEBGraph(), 1);
    (*coefficients)[dit()].define(irreg, e.getEBGraph(), 1);
    const IntVectSet& cf = cfivs ? (*cfivs)[dit()] : none;
    for (VoFIterator vit(irreg, e.getEBGraph()); vit.ok(); ++vit) {
      // Each irregular VoF gets one stencil and one coefficient, both in component 0.
      vofStencil((*stencils)[dit()](vit(), 0), (*coefficients)[dit()](vit(), 0), vit(), e, cf);
    }
  }
}

// The component argument is ignored, so one stencil set serves every variable.
LayoutData<BaseIVFAB<VoFStencil>>* PoissonEBBC::getFluxStencil(int)
{
  if (!stencils) {
    buildStencils(nullptr);
  }
  return stencils.get();
}

Real PoissonEBBC::valueCoefficient(const DataIndex& dit, const VolIndex& vof) const
{
  // Before any stencils are built the coefficient is 0, so the boundary value then adds nothing.
  return coefficients ? (*coefficients)[dit](vof, 0) : 0.0;
}

void PoissonEBBC::applyEBFlux(EBCellFAB& lphi, const EBCellFAB& phi, VoFIterator& vofit,
                              const LayoutData<IntVectSet>& cfivs, const DataIndex& dit, const RealVect& probLo,
                              const RealVect& h, const Real& factor, const bool& useHomogeneous, const Real& time)
{
  // The iterator is reset first, so every VoF it covers is visited once, whatever position the
  // caller left it at.
  for (vofit.reset(); vofit.ok(); ++vofit) {
    applyEBFluxPoint(vofit(), lphi, phi, vofit, cfivs, dit, probLo, h, factor, useHomogeneous, time);
  }
}

void PoissonEBBC::applyEBFluxPoint(const VolIndex& vof, EBCellFAB& lphi, const EBCellFAB&, VoFIterator&,
                                   const LayoutData<IntVectSet>&, const DataIndex& dit, const RealVect&,
                                   const RealVect&, const Real& factor, const bool& useHomogeneous, const Real&)
{
  // phi is not read here, so only the inhomogeneous part is added and the stencil part comes from
  // getFluxStencil. VoFs without a coefficient, such as regular cells, are left unchanged.
  if (useHomogeneous || !coefficients) {
    return;
  }
  const BaseIVFAB<Real>& c = (*coefficients)[dit];
  if (c.contains(vof)) {
    lphi(vof, 0) += factor * c(vof, 0) * value;
  }
}

NeumannPoissonEBBC::NeumannPoissonEBBC(const ProblemDomain& d, const EBISLayout& layout, const RealVect& h)
  : PoissonEBBC(d, layout, h)
{
  buildStencils(nullptr);
}

void NeumannPoissonEBBC::define(const LayoutData<IntVectSet>& cfivs, const Real&) { buildStencils(&cfivs); }

void NeumannPoissonEBBC::vofStencil(VoFStencil& stencil, Real& coefficient, const VolIndex& vof,
                                    const EBISBox& ebisBox, const IntVectSet&) const
{
  stencil.clear();
  // The stencil stays empty: the flux is the given normal derivative times the boundary area, per
  // cell volume. For a 3D cell of size 0.1 with area 0.01 the coefficient is 0.01 / 0.001 = 10.
  coefficient = ebisBox.bndryAreaPhysical(vof) / dx.product();
}

DirichletPoissonEBBC::DirichletPoissonEBBC(const ProblemDomain& d, const EBISLayout& layout, const RealVect& h,
                                           const IntVect*, const IntVect*)
  : PoissonEBBC(d, layout, h)
{
  buildStencils(nullptr);
}

void DirichletPoissonEBBC::define(const LayoutData<IntVectSet>& cfivs, const Real&) { buildStencils(&cfivs); }

void DirichletPoissonEBBC::vofStencil(VoFStencil& stencil, Real& coefficient, const VolIndex& vof,
                                      const EBISBox& ebisBox, const IntVectSet& cfivs) const
{
  stencil.clear();
  const Real areaPerVolume = ebisBox.bndryAreaPhysical(vof) / dx.product();
  // The crossings of the normal line one and two cells away, each from its own square of cells or,
  // where a cell of that square is not usable, from the nearest usable square next to it.
  VoFStencil points[2];
  Real dist[2] = {0.0, 0.0};
  bool bPoint[2] = {false, false};
  // With order 1 only the first crossing is sought, and with order below 1 none, which leads to
  // the cell-centre case. The second normalLinePoint call runs only when the first fails. A
  // crossing counts only at a positive distance, which keeps the divisions below finite.
  for (int k = 0; k < std::min(order, 2); ++k) {
    bPoint[k] = EBArith::normalLinePoint(points[k], dist[k], k + 1, vof, ebisBox, dx, cfivs, 0, false) ||
                EBArith::normalLinePoint(points[k], dist[k], k + 1, vof, ebisBox, dx, cfivs, 0, true);
    bPoint[k] = bPoint[k] && dist[k] > 0.0;
  }
  if (bPoint[0] && bPoint[1]) {
    // du/ds at the boundary from the quadratic through (0, u_b), (s1, u1), (s2, u2); s runs into the fluid.
    Real s1 = dist[0], s2 = dist[1];
    // Example with s1 = 1, s2 = 2 and A = areaPerVolume: den = 2, the weight on u1 is -2A, on u2
    // 0.5A, and the coefficient is 1.5A. The three sum to zero, so a constant field gives no flux.
    Real den = s1 * s2 * (s2 - s1);
    VoFStencil p1 = points[0], p2 = points[1];
    p1 *= -areaPerVolume * s2 * s2 / den;
    p2 *= areaPerVolume * s1 * s1 / den;
    stencil += p1;
    stencil += p2;
    coefficient = areaPerVolume * (s1 + s2) / (s1 * s2);
    return;
  }
  if (bPoint[0]) {
    // The nearer crossing alone: du/ds = (u1 - u_b) / s1.
    VoFStencil p1 = points[0];
    // The weight -A/s1 and the coefficient A/s1 likewise cancel for a constant field.
    p1 *= -areaPerVolume / dist[0];
    stencil += p1;
    coefficient = areaPerVolume / dist[0];
    return;
  }
  RealVect centre = RealVect::Zero;
  RealVect offset = (centre - ebisBox.bndryCentroid(vof)) * dx;
  // The distance from the boundary centroid to the cell centre, scaled by dx, is floored at a
  // thousandth of the smallest cell size. This keeps the weight finite when the centroid sits on
  // the centre.
  Real d = std::max(offset.vectorLength(), MIN_GRADIENT_DISTANCE * dx.min());
  stencil.add(vof, -areaPerVolume / d, 0);
  coefficient = areaPerVolume / d;
}

BaseEBBC* NeumannPoissonEBBCFactory::create(const ProblemDomain& domain, const EBISLayout& layout,
                                            const RealVect& dx, const IntVect*, const IntVect*)
{
  // The boundary value is read only when the flux is applied, so setting it after construction is
  // enough.
  auto* bc = new NeumannPoissonEBBC(domain, layout, dx);
  bc->setValue(value);
  return bc;
}

BaseEBBC* DirichletPoissonEBBCFactory::create(const ProblemDomain& domain, const EBISLayout& layout,
                                              const RealVect& dx, const IntVect* gp, const IntVect* gr)
{
  auto* bc = new DirichletPoissonEBBC(domain, layout, dx, gp, gr);
  bc->setValue(value);
  // The constructor has already built stencils with the default order; the order set here shapes
  // the stencils built by the next define.
  bc->setOrder(order);
  return bc;
}
