/*
 * Adapts one variable's boundary settings to the kit's domain-condition interface. Every forwarded
 * query calls getDomainBC, which reads the feature's boundary type for the face's direction and
 * side. For value or flux types it picks one of four member conditions: a constant Dirichlet or
 * Neumann one when the variable's context holds a constant for that side's slot, otherwise a
 * function one backed by the shared value object. The chosen condition is reconfigured on each
 * call, so it reflects only the latest side asked and must be used before getDomainBC runs again.
 * Sides of any other type yield null, and the query does nothing.
 */
#include "ChomboDomainBC.h"

#include "ChomboDomainBCValue.h"
#include "ChomboSemiImplicitScheduler.h"
#include "Feature.h"
#include "Variable.h"

ChomboDomainBC::ChomboDomainBC(ChomboSemiImplicitScheduler* scheduler, int phase, int volume, Feature* feature,
                               Variable* variable)
    : bcValue(new ChomboDomainBCValue()), scheduler(scheduler), phase(phase), volume(volume), feature(feature),
      variable(variable)
{
    // One RefCountedPtr is made and copied into both function conditions so that they share a
    // single count. The raw bcValue member keeps pointing at the object, which stays alive as long
    // as those member conditions do.
    RefCountedPtr<BaseBCValue> shared(bcValue);
    functionDirichlet.setFunction(shared);
    functionNeumann.setFunction(shared);
}

// The value object goes with the last of the two function conditions.
ChomboDomainBC::~ChomboDomainBC() = default;

ExpressionIndex ChomboDomainBC::getSlot(int direction, Side::LoHiSide side)
{
    // Rows are directions 0 to 2 and columns are the low and high sides; direction must lie in
    // that range.
    static const ExpressionIndex slots[3][2] = {{BOUNDARY_XM_EXP, BOUNDARY_XP_EXP},
                                                {BOUNDARY_YM_EXP, BOUNDARY_YP_EXP},
                                                {BOUNDARY_ZM_EXP, BOUNDARY_ZP_EXP}};
    return slots[direction][side == Side::Lo ? 0 : 1];
}

BoundaryType ChomboDomainBC::getBoundaryType(int direction, Side::LoHiSide side) const
{
    bool bLow = side == Side::Lo;
    switch (direction) {
    case 0:
        return bLow ? feature->getXmBoundaryType() : feature->getXpBoundaryType();
    case 1:
        return bLow ? feature->getYmBoundaryType() : feature->getYpBoundaryType();
    // Any direction other than 0 or 1 reads the z sides.
    default:
        return bLow ? feature->getZmBoundaryType() : feature->getZpBoundaryType();
    }
}

BaseDomainBC* ChomboDomainBC::getDomainBC(const int& direction, const Side::LoHiSide& side)
{
    ExpressionIndex slot = getSlot(direction, side);
    BoundaryType type = getBoundaryType(direction, side);
    // Any other type, such as periodic, has no condition and gives null.
    if (type != BOUNDARY_VALUE && type != BOUNDARY_FLUX) {
        return nullptr;
    }
    // A slot without a constant takes the function form; asking the context
    // first spares the failure that the constant lookup would throw.
    if (variable->getVarContext()->hasConstantValue(slot)) {
        double constant = scheduler->getExpressionConstantValue(variable, slot, feature);
        if (type == BOUNDARY_VALUE) {
            // The same member serves every side, so its value is overwritten here; a pointer
            // returned earlier now carries this side's constant.
            constantDirichlet.setValue(constant);
            return &constantDirichlet;
        }
        constantNeumann.setValue(constant);
        return &constantNeumann;
    }
    // Retargets the value object that both function conditions read, so either one now takes its
    // values for this feature, variable and slot.
    bcValue->setBCValueInfo(feature, variable, slot);
    if (type == BOUNDARY_VALUE) {
        return &functionDirichlet;
    }
    return &functionNeumann;
}

void ChomboDomainBC::getFaceFlux(FArrayBox& faceFlux, const FArrayBox& phi, const RealVect& probLo,
                                 const RealVect& dx, const int& idir, const Side::LoHiSide& side,
                                 const DataIndex& dit, const Real& time, const bool& useHomogeneous)
{
    // With a null condition, faceFlux is left as it was.
    if (BaseDomainBC* bc = getDomainBC(idir, side)) {
        bc->getFaceFlux(faceFlux, phi, probLo, dx, idir, side, dit, time, useHomogeneous);
    }
}

void ChomboDomainBC::getFluxStencil(VoFStencil& stencil, const VolIndex& vof, const int& comp, const RealVect& dx,
                                    const int& idir, const Side::LoHiSide& side, const EBISBox& ebisBox)
{
    if (BaseDomainBC* bc = getDomainBC(idir, side)) {
        bc->getFluxStencil(stencil, vof, comp, dx, idir, side, ebisBox);
    }
}

void ChomboDomainBC::getFluxStencil(VoFStencil& stencil, const FaceIndex& face, const int& comp,
                                    const RealVect& dx, const int& idir, const Side::LoHiSide& side,
                                    const EBISBox& ebisBox)
{
    if (BaseDomainBC* bc = getDomainBC(idir, side)) {
        bc->getFluxStencil(stencil, face, comp, dx, idir, side, ebisBox);
    }
}

void ChomboDomainBC::getFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi,
                                 const RealVect& probLo, const RealVect& dx, const int& idir,
                                 const Side::LoHiSide& side, const DataIndex& dit, const Real& time,
                                 const bool& useHomogeneous)
{
    if (BaseDomainBC* bc = getDomainBC(idir, side)) {
        bc->getFaceFlux(flux, vof, comp, phi, probLo, dx, idir, side, dit, time, useHomogeneous);
    }
}

bool ChomboDomainBC::isDirichletDom(const VolIndex& first, const VolIndex& second, const EBCellFAB&) const
{
    // For neighboring VoFs the indices differ along one axis. The loop keeps the last nonzero
    // axis, and equal indices leave -1.
    IntVect diff = second.gridIndex() - first.gridIndex();
    int direction = -1;
    for (int d = 0; d < SpaceDim; d++) {
        if (diff[d] != 0) {
            direction = d;
        }
    }
    if (direction < 0) {
        return false;
    }
    FaceIndex face(first, second, direction);
    // The first VoF below the face: the face is on the high side of the box; above it, on the low side.
    Side::LoHiSide side = face.faceSign(first) > 0 ? Side::Hi : Side::Lo;
    // Flux and all other types count as not Dirichlet.
    return getBoundaryType(direction, side) == BOUNDARY_VALUE;
}

void ChomboDomainBC::getInhomFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi,
                                      const RealVect& probLo, const RealVect& dx, const int& idir,
                                      const Side::LoHiSide& side, const DataIndex& dit, const Real& time)
{
    if (BaseDomainBC* bc = getDomainBC(idir, side)) {
        bc->getInhomFaceFlux(flux, vof, comp, phi, probLo, dx, idir, side, dit, time);
    }
}

void ChomboDomainBC::getFaceGradPhi(Real& faceFlux, const FaceIndex& face, const int& comp, const EBCellFAB& phi,
                                    const RealVect& probLo, const RealVect& dx, const int& idir,
                                    const Side::LoHiSide& side, const DataIndex& dit, const Real& time,
                                    const bool& useAreaFrac, const RealVect& centroid, bool useHomogeneous)
{
    if (BaseDomainBC* bc = getDomainBC(idir, side)) {
        bc->getFaceGradPhi(faceFlux, face, comp, phi, probLo, dx, idir, side, dit, time, useAreaFrac, centroid,
                           useHomogeneous);
    }
}

void ChomboDomainBC::getFaceVel(Real& faceFlux, const FaceIndex& face, const EBFluxFAB& vel, const RealVect& probLo,
                                const RealVect& dx, const int& idir, const int& icomp, const Real& time,
                                const Side::LoHiSide& side, bool doDivFreeOutflow)
{
    // As in every forwarder, only idir and side choose the condition; the remaining arguments pass
    // through unchanged.
    if (BaseDomainBC* bc = getDomainBC(idir, side)) {
        bc->getFaceVel(faceFlux, face, vel, probLo, dx, idir, icomp, time, side, doDivFreeOutflow);
    }
}
