#pragma once

#include "EBISLayout.h"
#include "PoissonEBBC.h"

class ChomboSemiImplicitScheduler;
class Feature;
class Variable;

/**
 * The condition of one variable of one volume on the membranes inside its
 * cut cells. A feature whose membranes are of value type gets a second-order
 * Dirichlet condition whose value, cell by cell, is the membrane value that
 * the time step stored for the cell; any other feature gets a Neumann
 * condition of value 0 (membrane fluxes reach the solve through the source).
 */
class ChomboEBBC : public BaseEBBC {
public:
    /// Null ghost vectors count as no ghost cells.
    ChomboEBBC(ChomboSemiImplicitScheduler* scheduler, int phase, int volume, Feature* feature, int variableIndex,
               const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx, const IntVect* ghostPhi,
               const IntVect* ghostRhs);
    ~ChomboEBBC() override;
    ChomboEBBC(const ChomboEBBC&) = delete;
    ChomboEBBC& operator=(const ChomboEBBC&) = delete;

    void define(const LayoutData<IntVectSet>& cfivs, const Real& factor) override;
    LayoutData<BaseIVFAB<VoFStencil>>* getFluxStencil(int ivar) override;
    /// Applies, per cell of vofit on a membrane with a neighbouring volume, the condition of that membrane.
    void applyEBFlux(EBCellFAB& lphi, const EBCellFAB& phi, VoFIterator& vofit, const LayoutData<IntVectSet>& cfivs,
                     const DataIndex& dit, const RealVect& probLo, const RealVect& dx, const Real& factor,
                     const bool& useHomogeneous, const Real& time) override;

    /// The active kit condition (Dirichlet for a value-type feature, else Neumann).
    BaseEBBC* getActiveBC() { return activeBC; }

private:
    ChomboSemiImplicitScheduler* scheduler; ///< not owned
    int phase;
    int volume;
    Feature* feature; ///< not owned
    int variableIndex;
    Variable* variable; ///< not owned
    DirichletPoissonEBBC* dirichletBC = nullptr; ///< owned; value-type features only
    NeumannPoissonEBBC* neumannBC = nullptr;     ///< owned; other features only
    BaseEBBC* activeBC = nullptr;
    ProblemDomain domain;
    EBISLayout layout;
    RealVect dx;
    IntVect ghostPhi;
    IntVect ghostRhs;
};
