#pragma once

#include <memory>

#include "AMRMultiGrid.h"
#include "AggStencil.h"
#include "BaseIndex.h"
#include "ChomboScheduler.h"
#include "EBAMRPoissonOpFactory.h"
#include "EBCoarseAverage.h"
#include "EBLevelGrid.h"

/**
 * The scheduler of the semi-implicit time step: reactions, membrane fluxes
 * and membrane variables explicit from the values at the start of the step,
 * diffusion implicit (multigrid for steady variables, backward Euler for
 * time-dependent ones), then the fast systems, and finally the extrapolation
 * of every volume variable to the membrane points.
 *
 * Data is indexed [phase][volume][level]; component c of a volume's data is
 * the c-th variable that the volume's feature defines.
 */
class ChomboSemiImplicitScheduler : public ChomboScheduler {
public:
    /// Announces the scheduler on the output stream.
    ChomboSemiImplicitScheduler(SimulationExpression* simulation, ChomboSpec* settings);
    ~ChomboSemiImplicitScheduler() override;

    /// Creates the level data, gives the initial values, sizes the solver lists and builds the stencils.
    void initValues() override;
    /// One time step of the current time interval; the first one defines the solvers.
    void iterate() override;

    /// Defines the multigrid solvers and backward-Euler integrators of every diffusing variable.
    void defineSolver();
    /// The operator factory of variable ivar of one volume.
    void createConstantCoeffOpFactory(RefCountedPtr<EBAMRPoissonOpFactory>& factory, int iphase, int ivol,
                                      Feature* feature, int ivar);
    /// The level grids of one volume on every level and its coarse-fine interpolators for nvar components.
    void getEBLGAndQuadCFI(Vector<EBLevelGrid>& eblgs, Vector<RefCountedPtr<EBQuadCFInterp>>& quadCFIs, int iphase,
                           int ivol, int nvar);
    /// Creates the value array and the level data and fills in the initial values.
    void setInitialConditions();
    /// Builds the extrapolation stencils of every volume with variables.
    void initStencils();
    /// One destination VoF and one stencil per irregular cell of a box, in the same order.
    void getExtrapStencils(Vector<RefCountedPtr<BaseIndex>>& destinations,
                           Vector<RefCountedPtr<BaseStencil>>& stencils, const IntVectSet& cfivs,
                           const DataIndex& dit, int iphase, int ivol, int ilev, double h);
    /// Extrapolates the current values of every volume variable to the membrane points (extrapValues).
    void extrapolateDataToBoundary();
    /// The explicit pass: sources, explicit Euler of non-diffusing and membrane variables, membrane values.
    void updateSource();
    /// Relaxes the fast system of every volume whose feature has one.
    void solveFastSystem();

    /// The old solution of every volume and level.
    const PerVolumeLevel<LevelData<EBCellFAB>*>& getOldCellData() const { return oldCellData; }
    /// The source terms of the last step.
    const PerVolumeLevel<LevelData<EBCellFAB>*>& getSourceCellData() const { return sourceCellData; }
    /// Old membrane-variable values, [phase-0 volume][level].
    const std::vector<std::vector<RefCountedPtr<LevelData<BaseIVFAB<double>>>>>& getOldMembraneData() const
    {
        return oldMembraneData;
    }
    const PerVolumeLevel<RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>>>& getMultigridSolvers() const
    {
        return multigridSolvers;
    }
    const PerVolumeLevel<RefCountedPtr<EBBackwardEuler>>& getEulerIntegrators() const { return eulerIntegrators; }

private:
    using BoundaryStencil = AggStencil<EBCellFAB, BaseIVFAB<double>>;

    /// The data of one volume on every level, as the kit's solvers take it.
    static Vector<LevelData<EBCellFAB>*> levels(PerVolumeLevel<LevelData<EBCellFAB>*>& data, int iphase, int ivol);
    /// The tiny-volume rule of one solved variable: tiny cut cells take their best neighbour's value.
    void correctTinyVolumes(int iphase, int ivol, int ivar);

    PerVolumeLevel<LevelData<EBCellFAB>*> newWork;        ///< owned
    PerVolumeLevel<LevelData<EBCellFAB>*> sourceCellData; ///< owned
    PerVolumeLevel<LevelData<EBCellFAB>*> sourceWork;     ///< owned
    PerVolumeLevel<LevelData<EBCellFAB>*> oldCellData;    ///< owned
    PerVolumeLevel<LevelData<EBCellFAB>*> oldWork;        ///< owned
    /// [phase-0 volume][level]
    std::vector<std::vector<RefCountedPtr<LevelData<BaseIVFAB<double>>>>> oldMembraneData;
    /// [phase][volume][variable]; set for diffusing variables that are not steady
    PerVolumeLevel<RefCountedPtr<EBBackwardEuler>> eulerIntegrators;
    /// [phase][volume][variable]; set for every diffusing variable
    PerVolumeLevel<RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>>> multigridSolvers;
    /// Per box the aggregated extrapolation stencils; owned
    PerVolumeLevel<LayoutData<RefCountedPtr<BoundaryStencil>>*> boundaryStencils;
    IntVect sourceGhosts;
    /// The bottom solvers handed to the multigrid solvers, freed with the scheduler.
    std::vector<std::unique_ptr<BiCGStabSolver<LevelData<EBCellFAB>>>> bottomSolvers;
    /// Whether the next step is this scheduler's first (it defines the solvers).
    bool bFirstTime = true;
};
