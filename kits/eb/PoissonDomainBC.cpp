/*
 * Implements the Poisson domain conditions and their factories. boundaryValue returns either the
 * stored constant or the function's value at the boundary face centre. The shared flux methods
 * pass that value to the subclass's faceFlux. The Dirichlet and Neumann subclasses also supply a
 * linear stencil on the cell value (getFluxStencil) and a separate inhomogeneous part
 * (getInhomFaceFlux); together these give the flux for the operator's linear solve.
 */
#include "PoissonDomainBC.h"

#include "EBCellFAB.h"
#include "VoFStencil.h"

void PoissonDomainBC::setValue(Real v)
{
  constant = v;
  // Dropping the function makes boundaryValue return the constant from now on.
  function.reset();
}

// The constant is kept but unused while a function is set.
void PoissonDomainBC::setFunction(RefCountedPtr<BaseBCValue> f) { function = f; }

Real PoissonDomainBC::boundaryValue(const IntVect& iv, const RealVect& probLo, const RealVect& dx, int idir,
                                    Side::LoHiSide side, Real time, int comp) const
{
  if (function.isNull()) {
    return constant;
  }
  // Worked example: with probLo 0, dx 0.1, iv[0] 3, idir 0 and side Hi, the cell centre is 0.35
  // and the face point is 0.4. The normal is +e0 on Hi and -e0 on Lo.
  RealVect point = probLo + (RealVect(iv) + RealVect::Unit * 0.5) * dx;
  point[idir] += 0.5 * sign(side) * dx[idir];
  RealVect normal = RealVect::basis(idir) * static_cast<Real>(sign(side));
  return function->value(point, normal, time, comp);
}

void PoissonDomainBC::getFaceFlux(FArrayBox& flux, const FArrayBox& phi, const RealVect& probLo, const RealVect& dx,
                                  const int& idir, const Side::LoHiSide& side, const DataIndex&, const Real& time,
                                  const bool& useHomogeneous)
{
  // Only cells in both boxes are visited, and only components present in both arrays.
  for (BoxIterator bit(flux.box() & phi.box()); bit.ok(); ++bit) {
    for (int c = 0; c < flux.nComp() && c < phi.nComp(); ++c) {
      Real g = boundaryValue(bit(), probLo, dx, idir, side, time, c);
      flux(bit(), c) = faceFlux(phi(bit(), c), g, dx[idir], side, useHomogeneous);
    }
  }
}

void PoissonDomainBC::getFluxStencil(VoFStencil& stencil, const FaceIndex& face, const int& comp, const RealVect& dx,
                                     const int& idir, const Side::LoHiSide& side, const EBISBox& ebisBox)
{
  // The VoF inside the domain is on the opposite side of the face from the boundary side.
  getFluxStencil(stencil, face.getVoF(flip(side)), comp, dx, idir, side, ebisBox);
}

void PoissonDomainBC::getFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi,
                                  const RealVect& probLo, const RealVect& dx, const int& idir,
                                  const Side::LoHiSide& side, const DataIndex&, const Real& time,
                                  const bool& useHomogeneous)
{
  Real g = boundaryValue(vof.gridIndex(), probLo, dx, idir, side, time, comp);
  flux = faceFlux(phi(vof, comp), g, dx[idir], side, useHomogeneous);
}

void PoissonDomainBC::getFaceGradPhi(Real& faceFlux, const FaceIndex& face, const int& comp, const EBCellFAB& phi,
                                     const RealVect& probLo, const RealVect& dx, const int& idir,
                                     const Side::LoHiSide& side, const DataIndex& dit, const Real& time, const bool&,
                                     const RealVect&, bool useHomogeneous)
{
  // The area fraction and centroid are ignored; the gradient is the cell-based face flux of the
  // VoF inside the domain.
  getFaceFlux(faceFlux, face.getVoF(flip(side)), comp, phi, probLo, dx, idir, side, dit, time, useHomogeneous);
}

void PoissonDomainBC::getFaceVel(Real& faceFlux, const FaceIndex&, const EBFluxFAB&, const RealVect&,
                                 const RealVect&, const int&, const int&, const Real&, const Side::LoHiSide&, bool)
{
  // Velocity on every domain face is set to zero.
  faceFlux = 0.0;
}

void DirichletPoissonDomainBC::getFluxStencil(VoFStencil& stencil, const VolIndex& vof, const int& comp,
                                              const RealVect& dx, const int& idir, const Side::LoHiSide& side,
                                              const EBISBox&)
{
  stencil.clear();
  // (g - phi)/(h/2) on the high side, (phi - g)/(h/2) on the low side.
  stencil.add(vof, -sign(side) * 2.0 / dx[idir], comp);
}

bool DirichletPoissonDomainBC::isDirichletDom(const VolIndex&, const VolIndex&, const EBCellFAB&) const
{
  return true;
}

void DirichletPoissonDomainBC::getInhomFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB&,
                                                const RealVect& probLo, const RealVect& dx, const int& idir,
                                                const Side::LoHiSide& side, const DataIndex&, const Real& time)
{
  Real g = boundaryValue(vof.gridIndex(), probLo, dx, idir, side, time, comp);
  // With h 0.1 on the high side, the stencil gives -20 phi and this gives +20 g. Their sum equals
  // faceFlux's 2(g - phi)/h.
  flux = sign(side) * 2.0 * g / dx[idir];
}

Real DirichletPoissonDomainBC::faceFlux(Real phiCell, Real value, Real h, Side::LoHiSide side,
                                        bool useHomogeneous) const
{
  Real g = useHomogeneous ? 0.0 : value;
  // Homogeneous mode zeroes only the boundary value; the cell term stays.
  return sign(side) * 2.0 * (g - phiCell) / h;
}

void NeumannPoissonDomainBC::getFluxStencil(VoFStencil& stencil, const VolIndex&, const int&, const RealVect&,
                                            const int&, const Side::LoHiSide&, const EBISBox&)
{
  // The Neumann flux does not depend on any cell value, so the stencil is empty and the whole flux
  // comes from getInhomFaceFlux.
  stencil.clear();
}

bool NeumannPoissonDomainBC::isDirichletDom(const VolIndex&, const VolIndex&, const EBCellFAB&) const
{
  return false;
}

void NeumannPoissonDomainBC::getInhomFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB&,
                                              const RealVect& probLo, const RealVect& dx, const int& idir,
                                              const Side::LoHiSide& side, const DataIndex&, const Real& time)
{
  // On the low side the flux is minus the boundary value.
  flux = sign(side) * boundaryValue(vof.gridIndex(), probLo, dx, idir, side, time, comp);
}

Real NeumannPoissonDomainBC::faceFlux(Real, Real value, Real, Side::LoHiSide side, bool useHomogeneous) const
{
  // The cell value and h are not used; homogeneous mode gives zero flux.
  return useHomogeneous ? 0.0 : sign(side) * value;
}

BaseDomainBC* DirichletPoissonDomainBCFactory::create(const ProblemDomain&, const EBISLayout&, const RealVect&)
{
  auto* bc = new DirichletPoissonDomainBC();
  // Whichever of setValue or setFunction was called last decides; every condition created shares
  // the same function object.
  if (bFunction) {
    bc->setFunction(function);
  } else {
    bc->setValue(value);
  }
  return bc;
}

BaseDomainBC* NeumannPoissonDomainBCFactory::create(const ProblemDomain&, const EBISLayout&, const RealVect&)
{
  auto* bc = new NeumannPoissonDomainBC();
  if (bFunction) {
    bc->setFunction(function);
  } else {
    bc->setValue(value);
  }
  return bc;
}
