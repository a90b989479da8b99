#ifndef KORVEL_EB_BASEEBBC_H
#define KORVEL_EB_BASEEBBC_H

#include "EBForward.h"
#include "ProblemDomain.h"
#include "RealVect.h"
#include "VolIndex.h"

/**
 * A condition on the embedded boundary inside cut cells, asked by the Poisson
 * operators.
 *
 * Conventions: the embedded-boundary contribution of a cut VoF to the
 * kappa-weighted Laplacian is (boundary area / cell volume) * dphi/dn, n the
 * unit normal pointing out of the VoF's fluid. getFluxStencil gives the
 * homogeneous part of that contribution as weights on VoF values (one stencil
 * per cut VoF of every box); applyEBFlux adds factor times its inhomogeneous
 * part to lphi, and nothing when useHomogeneous is true.
 */
class BaseEBBC
{
public:
  virtual ~BaseEBBC() = default;
  /// Prepares the condition for a level: coarse-fine cells per box and the operator's scaling factor.
  virtual void define(const LayoutData<IntVectSet>& cfivs, const Real& factor) = 0;
  /// Homogeneous stencils of every cut VoF of every box; owned by the condition.
  virtual LayoutData<BaseIVFAB<VoFStencil>>* getFluxStencil(int ivar) = 0;
  /// Adds factor times the inhomogeneous boundary contribution to lphi at every VoF of vofit.
  virtual void applyEBFlux(EBCellFAB& lphi, const EBCellFAB& phi, VoFIterator& vofit,
                           const LayoutData<IntVectSet>& cfivs, const DataIndex& dit, const RealVect& probLo,
                           const RealVect& dx, const Real& factor, const bool& useHomogeneous,
                           const Real& time) = 0;
};

/// Makes one embedded-boundary condition per mesh level; the kit owns what create returns.
class BaseEBBCFactory
{
public:
  virtual ~BaseEBBCFactory() = default;
  virtual BaseEBBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx,
                           const IntVect* ghostCellsPhi = nullptr, const IntVect* ghostCellsRhs = nullptr) = 0;
};

#endif
