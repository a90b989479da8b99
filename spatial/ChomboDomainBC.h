#pragma once

#include "PoissonDomainBC.h"
#include "Structure.h"
#include "VarContext.h"

class ChomboDomainBCValue;
class ChomboSemiImplicitScheduler;
class Feature;
class Variable;

/**
 * The condition of one variable of one volume on the faces of the
 * computational box. For every face asked about it takes the type that the
 * feature declares for that side (value, flux or periodic) and the variable's
 * boundary expression for that side, and hands the question to a kit
 * condition: a constant Dirichlet or Neumann condition when the expression is
 * a constant, else one whose value is the expression at the face point.
 * A periodic side has no condition: the forwarded operations do nothing.
 */
class ChomboDomainBC : public BaseDomainBC {
public:
    ChomboDomainBC(ChomboSemiImplicitScheduler* scheduler, int phase, int volume, Feature* feature,
                   Variable* variable);
    ~ChomboDomainBC() override;
    ChomboDomainBC(const ChomboDomainBC&) = delete;
    ChomboDomainBC& operator=(const ChomboDomainBC&) = delete;

    /// The kit condition of a side, set up for its slot; null for a periodic side.
    BaseDomainBC* getDomainBC(const int& direction, const Side::LoHiSide& side);

    void getFaceFlux(FArrayBox& faceFlux, const FArrayBox& phi, const RealVect& probLo, const RealVect& dx,
                     const int& idir, const Side::LoHiSide& side, const DataIndex& dit, const Real& time,
                     const bool& useHomogeneous) override;
    void getFluxStencil(VoFStencil& stencil, const VolIndex& vof, const int& comp, const RealVect& dx,
                        const int& idir, const Side::LoHiSide& side, const EBISBox& ebisBox) override;
    void getFluxStencil(VoFStencil& stencil, const FaceIndex& face, const int& comp, const RealVect& dx,
                        const int& idir, const Side::LoHiSide& side, const EBISBox& ebisBox) override;
    void getFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi, const RealVect& probLo,
                     const RealVect& dx, const int& idir, const Side::LoHiSide& side, const DataIndex& dit,
                     const Real& time, const bool& useHomogeneous) override;
    /// Whether the domain face between the two VoFs is of value type.
    bool isDirichletDom(const VolIndex& first, const VolIndex& second, const EBCellFAB& phi) const override;
    void getInhomFaceFlux(Real& flux, const VolIndex& vof, const int& comp, const EBCellFAB& phi,
                          const RealVect& probLo, const RealVect& dx, const int& idir, const Side::LoHiSide& side,
                          const DataIndex& dit, const Real& time) override;
    void getFaceGradPhi(Real& faceFlux, const FaceIndex& face, const int& comp, const EBCellFAB& phi,
                        const RealVect& probLo, const RealVect& dx, const int& idir, const Side::LoHiSide& side,
                        const DataIndex& dit, const Real& time, const bool& useAreaFrac, const RealVect& centroid,
                        bool useHomogeneous) override;
    void getFaceVel(Real& faceFlux, const FaceIndex& face, const EBFluxFAB& vel, const RealVect& probLo,
                    const RealVect& dx, const int& idir, const int& icomp, const Real& time,
                    const Side::LoHiSide& side, bool doDivFreeOutflow) override;

    /// The boundary slot of a direction and side.
    static ExpressionIndex getSlot(int direction, Side::LoHiSide side);

private:
    /// The feature's boundary type of a direction and side.
    BoundaryType getBoundaryType(int direction, Side::LoHiSide side) const;

    DirichletPoissonDomainBC constantDirichlet;
    NeumannPoissonDomainBC constantNeumann;
    DirichletPoissonDomainBC functionDirichlet;
    NeumannPoissonDomainBC functionNeumann;
    ChomboDomainBCValue* bcValue; ///< shared by the two function conditions
    ChomboSemiImplicitScheduler* scheduler; ///< not owned
    [[maybe_unused]] int phase;  ///< of the volume the condition belongs to
    [[maybe_unused]] int volume; ///< its index in the phase
    Feature* feature;   ///< not owned
    Variable* variable; ///< not owned
};
