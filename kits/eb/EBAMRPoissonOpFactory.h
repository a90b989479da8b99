#ifndef KORVEL_EB_EBAMRPOISSONOPFACTORY_H
#define KORVEL_EB_EBAMRPOISSONOPFACTORY_H

#include "EBPoissonSystem.h"
#include "RefCountedPtr.h"

class EBQuadCFInterp;

/// Base of operator factories handed to the AMR solvers.
template <class T>
class AMRLevelOpFactory
{
public:
  virtual ~AMRLevelOpFactory() = default;
};

/// The time at which the Poisson operators evaluate their boundary conditions.
class EBAMRPoissonOp
{
public:
  static Real s_time;
};

/**
 * Describes the kappa-weighted Helmholtz operator alpha kappa u + beta kappa Lap u
 * of one volume over its AMR levels, with its domain and embedded-boundary
 * conditions. The assembled system is built on first use; the solvers made
 * from this factory share its ownership, so they keep working after the
 * factory itself is gone. The ghost-cell vectors of the unknown and of the
 * right-hand side stay in the factory (and in the assembled system, which
 * copies them): the embedded-boundary condition factory receives their
 * addresses, never null.
 */
class EBAMRPoissonOpFactory : public AMRLevelOpFactory<LevelData<EBCellFAB>>
{
public:
  /// numPreCondIters and relaxType have no effect (the solve is an assembled one); the time is not used.
  EBAMRPoissonOpFactory(const Vector<EBLevelGrid>& eblgs, const Vector<int>& refRatio,
                        const Vector<RefCountedPtr<EBQuadCFInterp>>& quadCFI, const RealVect& dxCoarse,
                        const RealVect& origin, const int& numPreCondIters, const int& relaxType,
                        RefCountedPtr<BaseDomainBCFactory> domainBCFactory,
                        RefCountedPtr<BaseEBBCFactory> ebBCFactory, const Real& alpha, const Real& beta,
                        const Real& time, const IntVect& ghostPhi, const IntVect& ghostRhs, int numLevels = -1);
  Real getAlpha() const { return alpha; }
  Real getBeta() const { return beta; }
  int numLevels() const { return nlevels; }
  /// The assembled operator (built on first call).
  EBPoissonSystem& system();
  /// The assembled operator (built on first call), shared with the caller.
  RefCountedPtr<EBPoissonSystem> systemPtr();
  const IntVect& ghostPhi() const { return ghostCellsPhi; }
  const IntVect& ghostRhs() const { return ghostCellsRhs; }

private:
  Vector<EBLevelGrid> eblgs;
  Vector<int> ratios;
  RealVect dxCoarse;
  RealVect origin;
  RefCountedPtr<BaseDomainBCFactory> domainBC;
  RefCountedPtr<BaseEBBCFactory> ebBC;
  Real alpha;
  Real beta;
  IntVect ghostCellsPhi;
  IntVect ghostCellsRhs;
  int nlevels;
  RefCountedPtr<EBPoissonSystem> assembled;
};

#endif
