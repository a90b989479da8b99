#ifndef KORVEL_EB_BASEDOMAINBC_H
#define KORVEL_EB_BASEDOMAINBC_H

#include "EBForward.h"
#include "FaceIndex.h"
#include "LoHiSide.h"
#include "ProblemDomain.h"
#include "RealVect.h"

/**
 * A condition on the faces of the computational box, asked by the Poisson
 * operators for fluxes and flux stencils.
 *
 * Conventions: a face flux is the gradient component d(phi)/dx_dir at the
 * face, positive along +dir, whichever side of the box the face lies on.
 * A flux stencil gives the homogeneous part of that flux as weights on
 * VoF values; the inhomogeneous part (from the boundary value) comes from
 * getInhomFaceFlux. getFaceFlux gives the whole flux, or only the
 * homogeneous part when useHomogeneous is true.
 */
class BaseDomainBC
{
public:
  virtual ~BaseDomainBC() = default;

  /// Face fluxes for every cell of the box side: faceFlux(iv) for the boundary face of cell iv of phi's box.
  virtual void getFaceFlux(FArrayBox& faceFlux, const FArrayBox& phi, const RealVect& probLo, const RealVect& dx,
                           const int& idir, const Side::LoHiSide& side, const DataIndex& dit, const Real& time,
                           const bool& useHomogeneous) = 0;
  /// Homogeneous flux stencil at the boundary face of a VoF.
  virtual void getFluxStencil(VoFStencil& stencil, const VolIndex& vof, const int& comp, const RealVect& dx,
                              const int& idir, const Side::LoHiSide& side, const EBISBox& ebisBox) = 0;
  /// Homogeneous flux stencil at a boundary face.
  virtual void getFluxStencil(VoFStencil& stencil, const FaceIndex& face, const int& comp, const RealVect& dx,
                              const int& idir, const Side::LoHiSide& side, const EBISBox& ebisBox) = 0;
  /// The flux at the boundary face of one VoF.
  virtual void getFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi,
                           const RealVect& probLo, const RealVect& dx, const int& idir,
                           const Side::LoHiSide& side, const DataIndex& dit, const Real& time,
                           const bool& useHomogeneous) = 0;
  /// Whether the condition at the domain face between the two VoFs is of value (Dirichlet) type.
  virtual bool isDirichletDom(const VolIndex& ivof, const VolIndex& jvof, const EBCellFAB& phi) const = 0;
  /// The inhomogeneous part of the flux at the boundary face of one VoF.
  virtual void getInhomFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi,
                                const RealVect& probLo, const RealVect& dx, const int& idir,
                                const Side::LoHiSide& side, const DataIndex& dit, const Real& time) = 0;
  /// The gradient component at a boundary face.
  virtual void getFaceGradPhi(Real& faceFlux, const FaceIndex& face, const int& comp, const EBCellFAB& phi,
                              const RealVect& probLo, const RealVect& dx, const int& idir,
                              const Side::LoHiSide& side, const DataIndex& dit, const Real& time,
                              const bool& useAreaFrac, const RealVect& centroid, bool useHomogeneous) = 0;
  /// A velocity at a boundary face (the Poisson conditions give 0).
  virtual void getFaceVel(Real& faceFlux, const FaceIndex& face, const EBFluxFAB& vel, const RealVect& probLo,
                          const RealVect& dx, const int& idir, const int& icomp, const Real& time,
                          const Side::LoHiSide& side, bool doDivFreeOutflow) = 0;
};

/// Makes one domain condition per mesh level; the kit owns what create returns.
class BaseDomainBCFactory
{
public:
  virtual ~BaseDomainBCFactory() = default;
  virtual BaseDomainBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx) = 0;
};

#endif
