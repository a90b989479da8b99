#ifndef KORVEL_EB_POISSONDOMAINBC_H
#define KORVEL_EB_POISSONDOMAINBC_H

#include "BaseBCValue.h"
#include "BaseDomainBC.h"
#include "RefCountedPtr.h"

/**
 * Shared part of the kit's two Poisson domain conditions: a constant value
 * or a function of position and time (evaluated at the face centre).
 */
class PoissonDomainBC : public BaseDomainBC
{
public:
  void setValue(Real v);
  void setFunction(RefCountedPtr<BaseBCValue> f);
  /// The boundary value at the face of cell iv on (idir, side) at a time.
  Real boundaryValue(const IntVect& iv, const RealVect& probLo, const RealVect& dx, int idir,
                     Side::LoHiSide side, Real time, int comp) const;

  void getFaceFlux(FArrayBox& faceFlux, const FArrayBox& phi, const RealVect& probLo, const RealVect& dx,
                   const int& idir, const Side::LoHiSide& side, const DataIndex& dit, const Real& time,
                   const bool& useHomogeneous) override;
  void getFluxStencil(VoFStencil& stencil, const FaceIndex& face, const int& comp, const RealVect& dx,
                      const int& idir, const Side::LoHiSide& side, const EBISBox& ebisBox) override;
  using BaseDomainBC::getFluxStencil;
  void getFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi, const RealVect& probLo,
                   const RealVect& dx, const int& idir, const Side::LoHiSide& side, const DataIndex& dit,
                   const Real& time, const bool& useHomogeneous) override;
  void getFaceGradPhi(Real& faceFlux, const FaceIndex& face, const int& comp, const EBCellFAB& phi,
                      const RealVect& probLo, const RealVect& dx, const int& idir, const Side::LoHiSide& side,
                      const DataIndex& dit, const Real& time, const bool& useAreaFrac, const RealVect& centroid,
                      bool useHomogeneous) override;
  void getFaceVel(Real& faceFlux, const FaceIndex& face, const EBFluxFAB& vel, const RealVect& probLo,
                  const RealVect& dx, const int& idir, const int& icomp, const Real& time,
                  const Side::LoHiSide& side, bool doDivFreeOutflow) override;

protected:
  /// Flux d(phi)/dx_idir at the boundary face from the cell value (0 when homogeneous terms are left out).
  virtual Real faceFlux(Real phiCell, Real value, Real h, Side::LoHiSide side, bool useHomogeneous) const = 0;

private:
  Real constant = 0.0;
  RefCountedPtr<BaseBCValue> function;
};

/// Prescribed value on the domain face, reached at half a cell from the cell centre.
class DirichletPoissonDomainBC : public PoissonDomainBC
{
public:
  void getFluxStencil(VoFStencil& stencil, const VolIndex& vof, const int& comp, const RealVect& dx,
                      const int& idir, const Side::LoHiSide& side, const EBISBox& ebisBox) override;
  using PoissonDomainBC::getFluxStencil;
  bool isDirichletDom(const VolIndex& ivof, const VolIndex& jvof, const EBCellFAB& phi) const override;
  void getInhomFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi,
                        const RealVect& probLo, const RealVect& dx, const int& idir, const Side::LoHiSide& side,
                        const DataIndex& dit, const Real& time) override;

protected:
  Real faceFlux(Real phiCell, Real value, Real h, Side::LoHiSide side, bool useHomogeneous) const override;
};

/// Prescribed outward normal derivative on the domain face (a positive value lets material in).
class NeumannPoissonDomainBC : public PoissonDomainBC
{
public:
  void getFluxStencil(VoFStencil& stencil, const VolIndex& vof, const int& comp, const RealVect& dx,
                      const int& idir, const Side::LoHiSide& side, const EBISBox& ebisBox) override;
  using PoissonDomainBC::getFluxStencil;
  bool isDirichletDom(const VolIndex& ivof, const VolIndex& jvof, const EBCellFAB& phi) const override;
  void getInhomFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi,
                        const RealVect& probLo, const RealVect& dx, const int& idir, const Side::LoHiSide& side,
                        const DataIndex& dit, const Real& time) override;

protected:
  Real faceFlux(Real phiCell, Real value, Real h, Side::LoHiSide side, bool useHomogeneous) const override;
};

/// Factories of the two conditions with one constant value or function for every face.
class DirichletPoissonDomainBCFactory : public BaseDomainBCFactory
{
public:
  void setValue(Real v) { value = v; bFunction = false; }
  void setFunction(RefCountedPtr<BaseBCValue> f) { function = f; bFunction = true; }
  BaseDomainBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx) override;

private:
  Real value = 0.0;
  RefCountedPtr<BaseBCValue> function;
  bool bFunction = false;
};

class NeumannPoissonDomainBCFactory : public BaseDomainBCFactory
{
public:
  void setValue(Real v) { value = v; bFunction = false; }
  void setFunction(RefCountedPtr<BaseBCValue> f) { function = f; bFunction = true; }
  BaseDomainBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx) override;

private:
  Real value = 0.0;
  RefCountedPtr<BaseBCValue> function;
  bool bFunction = false;
};

#endif
