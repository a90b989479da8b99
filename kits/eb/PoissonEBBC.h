#ifndef KORVEL_EB_POISSONEBBC_H
#define KORVEL_EB_POISSONEBBC_H

#include "BaseEBBC.h"
#include "BaseIVFAB.h"
#include "EBISLayout.h"
#include "LayoutData.h"
#include "VoFStencil.h"

#include <memory>

/**
 * Shared part of the kit's two Poisson conditions on the embedded boundary:
 * per cut VoF a homogeneous stencil and a coefficient c such that the
 * boundary's contribution to the kappa-weighted Laplacian is
 * stencil(phi) + c * value.
 */
class PoissonEBBC : public BaseEBBC
{
public:
  PoissonEBBC(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx);
  void setValue(Real v) { value = v; }
  LayoutData<BaseIVFAB<VoFStencil>>* getFluxStencil(int ivar) override;
  void applyEBFlux(EBCellFAB& lphi, const EBCellFAB& phi, VoFIterator& vofit, const LayoutData<IntVectSet>& cfivs,
                   const DataIndex& dit, const RealVect& probLo, const RealVect& dx, const Real& factor,
                   const bool& useHomogeneous, const Real& time) override;
  /// Adds factor * c * value at one VoF unless useHomogeneous (the inhomogeneous part only).
  void applyEBFluxPoint(const VolIndex& vof, EBCellFAB& lphi, const EBCellFAB& phi, VoFIterator& vofit,
                        const LayoutData<IntVectSet>& cfivs, const DataIndex& dit, const RealVect& probLo,
                        const RealVect& dx, const Real& factor, const bool& useHomogeneous, const Real& time);
  /// The coefficient of the boundary value at a cut VoF of a box.
  Real valueCoefficient(const DataIndex& dit, const VolIndex& vof) const;

protected:
  /// Fills the stencil and value coefficient of one cut VoF.
  virtual void vofStencil(VoFStencil& stencil, Real& coefficient, const VolIndex& vof, const EBISBox& ebisBox,
                          const IntVectSet& cfivs) const = 0;
  void buildStencils(const LayoutData<IntVectSet>* cfivs);

  ProblemDomain domain;
  EBISLayout ebisl;
  RealVect dx;
  Real value = 0.0;
  std::unique_ptr<LayoutData<BaseIVFAB<VoFStencil>>> stencils;
  std::unique_ptr<LayoutData<BaseIVFAB<Real>>> coefficients;
};

/// Zero-homogeneous condition: value is the outward normal derivative on the boundary.
class NeumannPoissonEBBC : public PoissonEBBC
{
public:
  NeumannPoissonEBBC(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx);
  void define(const LayoutData<IntVectSet>& cfivs, const Real& factor) override;

protected:
  void vofStencil(VoFStencil& stencil, Real& coefficient, const VolIndex& vof, const EBISBox& ebisBox,
                  const IntVectSet& cfivs) const override;
};

/**
 * Prescribed value on the boundary. The normal derivative comes from the
 * boundary value and values on the normal line (EBArith::johanStencil), taken
 * in order of distance along the normal while their cells are usable (in the
 * level, not covered, not coarse-fine): with order 2 a quadratic through the
 * two crossings one and two cells away; where the second crossing needs an
 * unusable cell, and with order 1, the difference to the first crossing;
 * where that one does too, the difference to the cell centre over its
 * distance from the boundary centroid.
 */
class DirichletPoissonEBBC : public PoissonEBBC
{
public:
  DirichletPoissonEBBC(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx,
                       const IntVect* ghostPhi = nullptr, const IntVect* ghostRhs = nullptr);
  void setOrder(int order) { this->order = order; }
  void define(const LayoutData<IntVectSet>& cfivs, const Real& factor) override;

protected:
  void vofStencil(VoFStencil& stencil, Real& coefficient, const VolIndex& vof, const EBISBox& ebisBox,
                  const IntVectSet& cfivs) const override;

private:
  int order = 2;
};

class NeumannPoissonEBBCFactory : public BaseEBBCFactory
{
public:
  void setValue(Real v) { value = v; }
  BaseEBBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx,
                   const IntVect* ghostCellsPhi = nullptr, const IntVect* ghostCellsRhs = nullptr) override;

private:
  Real value = 0.0;
};

class DirichletPoissonEBBCFactory : public BaseEBBCFactory
{
public:
  void setValue(Real v) { value = v; }
  void setOrder(int o) { order = o; }
  BaseEBBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx,
                   const IntVect* ghostCellsPhi = nullptr, const IntVect* ghostCellsRhs = nullptr) override;

private:
  Real value = 0.0;
  int order = 2;
};

#endif
