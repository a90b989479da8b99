/*
 * Keeps the grids, ratios, spacing, coefficients, boundary-condition factories and ghost vectors
 * given at construction, and from them builds one EBPoissonSystem on first request, which later
 * calls return again.
 */
#include "EBAMRPoissonOpFactory.h"

// The boundary-condition time starts at 0.
Real EBAMRPoissonOp::s_time = 0.0;

EBAMRPoissonOpFactory::EBAMRPoissonOpFactory(const Vector<EBLevelGrid>& levelGrids, const Vector<int>& refRatio,
                                             const Vector<RefCountedPtr<EBQuadCFInterp>>&, const RealVect& dx0,
                                             const RealVect& o, const int&, const int&,
                                             RefCountedPtr<BaseDomainBCFactory> domainBCFactory,
                                             RefCountedPtr<BaseEBBCFactory> ebBCFactory, const Real& a,
                                             const Real& b, const Real&, const IntVect& ghostPhi,
                                             const IntVect& ghostRhs, int numLevels)
  : eblgs(levelGrids), ratios(refRatio), dxCoarse(dx0), origin(o), domainBC(domainBCFactory), ebBC(ebBCFactory),
    alpha(a), beta(b), ghostCellsPhi(ghostPhi), ghostCellsRhs(ghostRhs),
    nlevels(numLevels < 0 ? static_cast<int>(levelGrids.size()) : numLevels)
{
}

RefCountedPtr<EBPoissonSystem> EBAMRPoissonOpFactory::systemPtr()
{
  // The system is built once; later calls, through either accessor, return the same shared object.
  if (assembled.isNull()) {
    assembled = RefCountedPtr<EBPoissonSystem>(new EBPoissonSystem(
      eblgs, ratios, dxCoarse, origin, *domainBC, *ebBC, alpha, beta, nlevels, ghostCellsPhi, ghostCellsRhs));
  }
  return assembled;
}

// The reference stays valid at least as long as the factory, which keeps its share of the system.
EBPoissonSystem& EBAMRPoissonOpFactory::system() { return *systemPtr(); }
