/*
 * Semi-implicit time stepping of the volume and membrane variables on the refined
 * embedded-boundary mesh. initValues must run first: setInitialConditions allocates the value
 * array and every per-volume, per-level array, and initStencils then binds extrapolation stencils
 * to the old data and the extrapolated boundary values. On the first iterate, defineSolver builds
 * one multigrid solver per diffusing variable, plus a backward-Euler integrator for each parabolic
 * one. Each iterate then computes reaction sources and membrane jumps explicitly from the old data
 * (updateSource). It solves the elliptic and parabolic variables one component at a time through
 * single-component work arrays, runs the fast systems, and copies the new values into the old
 * ones. Last, it extrapolates the old values to the membrane points so the next step's jump
 * conditions can read them.
 */
#include "ChomboSemiImplicitScheduler.h"

#include <cmath>
#include <sstream>

#include "ChomboDomainBCFactory.h"
#include "ChomboEBBCFactory.h"
#include "ChomboGeometry.h"
#include "ChomboSpec.h"
#include "FastSystemExpression.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "Membrane.h"
#include "MembraneVariable.h"
#include "PoissonEBBC.h"
#include "SimTool.h"
#include "SimulationExpression.h"
#include "VarContext.h"
#include "Variable.h"
#include "VolumeVariable.h"

namespace {
/// Relaxation type of the embedded-boundary Poisson operator.
constexpr int relaxType = 2;
/// Preconditioner iterations of that operator.
constexpr int numPreCondIters = 4;
/// Largest number of multigrid iterations of one solve.
constexpr int maxIter = 400;
/// Smoothing steps before, after and at the bottom of each multigrid cycle.
constexpr int numSmooth = 3;
/// Multigrid cycles per iteration.
constexpr int numMGCycles = 1;
/// The multigrid solver's hang threshold.
constexpr double hang = 1e-15;
/// The multigrid solver's norm threshold.
constexpr double normThresh = 1e-30;
/// Verbosity of the multigrid solvers and backward-Euler integrators.
constexpr int solverVerbosity = 3;
/// Slots t, x, y, z at the start of every value array.
constexpr int POINT_SLOTS = 4;

/// The point handed to expressions: (x, y, z), z fixed in the two-dimensional build.
void setPoint(double* values, const RealVect& point) { ChomboGeometry::fillPointValues(values + 1, point); }

/// Visits the cells of a box z outermost, then y, then x innermost.
template <class F>
void forEachCell(const Box& box, F&& visit)
{
    for (BoxIterator bit(box); bit.ok(); ++bit) {
        visit(bit());
    }
}
} // namespace

// Only the base grid set-up runs here; the level data, solvers and stencils come later from
// initValues and the first call to iterate.
ChomboSemiImplicitScheduler::ChomboSemiImplicitScheduler(SimulationExpression* simulation, ChomboSpec* settings)
    : ChomboScheduler(simulation, settings)
{
    pout() << "************* Using Chombo SemiImplicit *****************" << std::endl;
    // The source arrays are allocated with no ghost cells, and the same count is handed to every
    // Poisson operator factory, so the two must stay equal.
    sourceGhosts = IntVect::Zero;
}

// The five companion arrays are indexed by volSoln's sizes, which is in range because
// setInitialConditions shapes all six together; a volume without variables has an empty level
// vector, so nothing is deleted for it.
ChomboSemiImplicitScheduler::~ChomboSemiImplicitScheduler()
{
    for (int iphase = 0; iphase < static_cast<int>(volSoln.size()); iphase++) {
        for (int ivol = 0; ivol < static_cast<int>(volSoln[iphase].size()); ivol++) {
            for (int ilev = 0; ilev < static_cast<int>(volSoln[iphase][ivol].size()); ilev++) {
                delete volSoln[iphase][ivol][ilev];
                delete newWork[iphase][ivol][ilev];
                delete sourceCellData[iphase][ivol][ilev];
                delete sourceWork[iphase][ivol][ilev];
                delete oldCellData[iphase][ivol][ilev];
                delete oldWork[iphase][ivol][ilev];
            }
        }
    }
    // Volumes without variables keep null stencil entries, and deleting a null pointer does
    // nothing.
    for (auto& phase : boundaryStencils) {
        for (auto& volume : phase) {
            for (auto* stencils : volume) {
                delete stencils;
            }
        }
    }
    volSoln.clear();
    newWork.clear();
    sourceCellData.clear();
    sourceWork.clear();
    oldCellData.clear();
    oldWork.clear();
    boundaryStencils.clear();
    memSoln.clear();
    oldMembraneData.clear();
    // The integrators hold their solvers; release them before the bottom solvers go.
    eulerIntegrators.clear();
    // The multigrid solvers hold raw pointers to the bottom solvers, so they go before
    // bottomSolvers releases those.
    multigridSolvers.clear();
    bottomSolvers.clear();
    // Allocated by setInitialConditions; reset to null so a second release does nothing.
    delete[] valueArray;
    valueArray = nullptr;
}

// Only the level pointers are copied, so the returned Vector shares the LevelData with the
// scheduler's arrays, and writes through it change them.
Vector<LevelData<EBCellFAB>*> ChomboSemiImplicitScheduler::levels(PerVolumeLevel<LevelData<EBCellFAB>*>& data,
                                                                    int iphase, int ivol)
{
    return data[iphase][ivol];
}

// ---------------------------------------------------------------------------
// Solver definition
// ---------------------------------------------------------------------------

void ChomboSemiImplicitScheduler::getEBLGAndQuadCFI(Vector<EBLevelGrid>& eblgs,
                                                    Vector<RefCountedPtr<EBQuadCFInterp>>& quadCFIs, int iphase,
                                                    int ivol, int nvar)
{
    // Every level gets an embedded-boundary level grid built from this volume's index-space
    // layout.
    eblgs.resize(numLevels);
    // Entry 0 stays null because the coarsest level has no coarser level to interpolate from.
    quadCFIs.assign(numLevels, RefCountedPtr<EBQuadCFInterp>());
    for (int ilev = 0; ilev < numLevels; ilev++) {
        eblgs[ilev].define(vectGrids[ilev], vectEbisl[iphase][ivol][ilev], vectDomains[ilev]);
    }
    const EBIndexSpace* ebis = vectConnectedComponents[iphase][ivol]->volume.getPtr();
    for (int ilev = 1; ilev < numLevels; ilev++) {
        // Each interpolator fills level ilev's coarse-fine ghost cells from level ilev-1 for nvar
        // components, using the refinement ratio between the two levels.
        quadCFIs[ilev] = RefCountedPtr<EBQuadCFInterp>(new EBQuadCFInterp(
            vectGrids[ilev], vectGrids[ilev - 1], vectEbisl[iphase][ivol][ilev], vectEbisl[iphase][ivol][ilev - 1],
            vectDomains[ilev - 1], vectRefRatios[ilev - 1], nvar, *eblgs[ilev].getCFIVS(), ebis, true));
    }
}

// Builds the Poisson operator factory for one variable of one volume, with the diffusion rate
// frozen as a constant at the current time.
void ChomboSemiImplicitScheduler::createConstantCoeffOpFactory(RefCountedPtr<EBAMRPoissonOpFactory>& factory,
                                                               int iphase, int ivol, Feature* feature, int ivar)
{
    Variable* variable = feature->getDefinedVariable(ivar);
    RefCountedPtr<BaseDomainBCFactory> domainBCFactory(
        new ChomboDomainBCFactory(this, iphase, ivol, feature, variable));
    RefCountedPtr<BaseEBBCFactory> ebBCFactory;
    // With membranes in the model, the embedded-boundary condition comes from the membrane
    // factory; without them the boundary gets a zero Neumann value, that is no flux.
    if (SimTool::getInstance()->getModel()->getNumMembranes() > 0) {
        ebBCFactory = RefCountedPtr<BaseEBBCFactory>(new ChomboEBBCFactory(this, iphase, ivol, feature, ivar));
    } else {
        auto* neumann = new NeumannPoissonEBBCFactory();
        neumann->setValue(0);
        ebBCFactory = RefCountedPtr<BaseEBBCFactory>(neumann);
    }
    Vector<EBLevelGrid> eblgs;
    Vector<RefCountedPtr<EBQuadCFInterp>> quadCFIs;
    // A single component is used because the solvers work on the one-component work arrays.
    getEBLGAndQuadCFI(eblgs, quadCFIs, iphase, ivol, 1);
    Real time = simulation->getTime_sec();
    Real diffusion = getExpressionConstantValue(variable, DIFF_RATE_EXP, feature);
    Real alpha = 1;
    Real beta = diffusion;
    // The operator is alpha times phi plus beta times the Laplacian. A parabolic variable gets
    // alpha 1 and beta D for backward Euler. An elliptic one gets alpha 0 and beta -D: with D =
    // 0.5 the solve becomes -0.5 Laplacian(phi) = source.
    if (variable->isElliptic()) {
        alpha = 0;
        beta = -diffusion;
    }
    factory = RefCountedPtr<EBAMRPoissonOpFactory>(new EBAMRPoissonOpFactory(
        eblgs, vectRefRatios, quadCFIs, vectDxes[0], chomboGeometry->getDomainOrigin(), numPreCondIters, relaxType,
        domainBCFactory, ebBCFactory, alpha, beta, time, numGhostSoln, sourceGhosts, numLevels));
}

// Runs once, on the first call to iterate, and needs the solver slots sized by initValues and the
// work arrays allocated by setInitialConditions. Non-diffusing variables keep null solver and
// integrator slots.
void ChomboSemiImplicitScheduler::defineSolver()
{
    pout() << "Entry " << "(ChomboSemiImplicitScheduler::defineSolver())" << std::endl;
    for (int iphase = 0; iphase < 2; iphase++) {
        for (int ivol = 0; ivol < static_cast<int>(vectConnectedComponents[iphase].size()); ivol++) {
            Feature* feature = vectConnectedComponents[iphase][ivol]->feature;
            for (int ivar = 0; ivar < feature->getNumDefinedVariables(); ivar++) {
                Variable* variable = feature->getDefinedVariable(ivar);
                if (!variable->isDiffusing()) {
                    continue;
                }
                RefCountedPtr<AMRMultiGrid<LevelData<EBCellFAB>>> solver(new AMRMultiGrid<LevelData<EBCellFAB>>());
                multigridSolvers[iphase][ivol][ivar] = solver;
                // The bottom solver is kept in bottomSolvers because the multigrid solver only
                // receives its raw pointer.
                bottomSolvers.emplace_back(new BiCGStabSolver<LevelData<EBCellFAB>>());
                BiCGStabSolver<LevelData<EBCellFAB>>* bottomSolver = bottomSolvers.back().get();
                RefCountedPtr<EBAMRPoissonOpFactory> factory;
                createConstantCoeffOpFactory(factory, iphase, ivol, feature, ivar);
                // The hierarchy is defined from the coarsest domain over all numLevels levels.
                solver->define(vectDomains[0], *factory, bottomSolver, numLevels);
                solver->setSolverParameters(numSmooth, numSmooth, numSmooth, numMGCycles, maxIter,
                                            chomboSpec->getRelativeTolerance(), hang, normThresh);
                solver->m_verbosity = solverVerbosity;
                // oldWork and sourceWork serve as the templates for the solver's internal data,
                // from level 0 up to the finest level.
                solver->init(oldWork[iphase][ivol], sourceWork[iphase][ivol], numLevels - 1, 0);
                // Elliptic variables are solved directly by the multigrid solver in iterate; only
                // the parabolic ones get a backward-Euler integrator wrapped around it.
                if (!variable->isElliptic()) {
                    eulerIntegrators[iphase][ivol][ivar] = RefCountedPtr<EBBackwardEuler>(new EBBackwardEuler(
                        solver, *factory, vectDomains[0], vectRefRatios, numLevels, solverVerbosity));
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboSemiImplicitScheduler::defineSolver())" << std::endl;
}

// ---------------------------------------------------------------------------
// Initial values and extrapolation stencils
// ---------------------------------------------------------------------------

void ChomboSemiImplicitScheduler::initValues()
{
    pout() << "Entry " << "(ChomboSemiImplicitScheduler::initValues())" << std::endl;
    // Must come first: it allocates the level data that the solvers and stencils later bind to.
    setInitialConditions();
    pout() << "Initializing integrators and solvers" << std::endl;
    // Sized [phase][volume][variable] with null entries; defineSolver fills them on the first
    // iterate.
    eulerIntegrators.assign(2, {});
    multigridSolvers.assign(2, {});
    for (int iphase = 0; iphase < 2; iphase++) {
        int numVolumes = static_cast<int>(vectConnectedComponents[iphase].size());
        eulerIntegrators[iphase].resize(numVolumes);
        multigridSolvers[iphase].resize(numVolumes);
        for (int ivol = 0; ivol < numVolumes; ivol++) {
            int numVars = vectConnectedComponents[iphase][ivol]->feature->getNumDefinedVariables();
            eulerIntegrators[iphase][ivol].resize(numVars);
            multigridSolvers[iphase][ivol].resize(numVars);
        }
    }
    // The stencils reference oldCellData and extrapValues, so they can only be built after
    // setInitialConditions has allocated those.
    initStencils();
    pout() << "Exit " << "(ChomboSemiImplicitScheduler::initValues())" << std::endl;
}

void ChomboSemiImplicitScheduler::setInitialConditions()
{
    pout() << "Entry " << "(ChomboSemiImplicitScheduler:: setInitialConditions)" << std::endl;
    KorvelModel* model = SimTool::getInstance()->getModel();
    // Releasing the previous array keeps a repeated call from leaking it.
    delete[] valueArray;
    // One slot per expression symbol; updateSource lays out time, point, volume variables and
    // membrane variables inside this array.
    valueArraySize = simulation->getNumSymbols();
    valueArray = new double[valueArraySize];
    std::fill(valueArray, valueArray + valueArraySize, 0.0);
    const RealVect& origin = chomboGeometry->getDomainOrigin();
    const double time = simulation->getTime_sec();

    // Each per-volume array is reset to two empty phases before it is resized per volume, so a
    // repeated call starts from scratch.
    for (PerVolumeLevel<LevelData<EBCellFAB>*>* data :
         {&volSoln, &newWork, &oldCellData, &oldWork, &sourceCellData, &sourceWork}) {
        data->assign(2, {});
    }
    extrapValues.assign(2, {});
    for (int iphase = 0; iphase < 2; iphase++) {
        int numVolumes = static_cast<int>(vectConnectedComponents[iphase].size());
        for (PerVolumeLevel<LevelData<EBCellFAB>*>* data :
             {&volSoln, &newWork, &oldCellData, &oldWork, &sourceCellData, &sourceWork}) {
            (*data)[iphase].resize(numVolumes);
        }
        extrapValues[iphase].resize(numVolumes);
        if (iphase == phase0) {
            memSoln.assign(numVolumes, {});
            oldMembraneData.assign(numVolumes, {});
        }
        for (int ivol = 0; ivol < numVolumes; ivol++) {
            Feature* feature = vectConnectedComponents[iphase][ivol]->feature;
            int numVars = feature->getNumDefinedVariables();
            int numMemVars = static_cast<int>(feature->getMembraneVariableIndexes().size());
            // A volume with neither volume nor membrane variables keeps empty level vectors, and
            // every later loop skips it on its variable count.
            if (numVars == 0 && numMemVars == 0) {
                continue;
            }
            pout() << "iphase:" << iphase << ", ivol:" << ivol << ", initializing volume solution level data"
                   << std::endl;
            if (numVars > 0) {
                for (PerVolumeLevel<LevelData<EBCellFAB>*>* data :
                     {&volSoln, &newWork, &oldCellData, &oldWork, &sourceCellData, &sourceWork}) {
                    (*data)[iphase][ivol].assign(numLevels, nullptr);
                }
                extrapValues[iphase][ivol].resize(numLevels);
            }
            // Membrane data lives only on phase-0 volumes, indexed [volume][level].
            if (iphase == phase0) {
                memSoln[ivol].resize(numLevels);
                oldMembraneData[ivol].resize(numLevels);
            }
            for (int ilev = 0; ilev < numLevels; ilev++) {
                const DisjointBoxLayout& grids = vectGrids[ilev];
                const EBISLayout& ebisl = vectEbisl[iphase][ivol][ilev];
                const RealVect& dx = vectDxes[ilev];
                if (numVars > 0) {
                    EBCellFactory factory(ebisl);
                    // Solution and old data hold every variable of the feature; the work arrays
                    // have one component, because each solve handles one variable.
                    volSoln[iphase][ivol][ilev] = new LevelData<EBCellFAB>(grids, numVars, numGhostSoln, factory);
                    newWork[iphase][ivol][ilev] = new LevelData<EBCellFAB>(grids, 1, numGhostSoln, factory);
                    oldCellData[iphase][ivol][ilev] = new LevelData<EBCellFAB>(grids, numVars, numGhostSoln, factory);
                    oldWork[iphase][ivol][ilev] = new LevelData<EBCellFAB>(grids, 1, numGhostSoln, factory);
                    sourceCellData[iphase][ivol][ilev] =
                        new LevelData<EBCellFAB>(grids, numVars, sourceGhosts, factory);
                    sourceWork[iphase][ivol][ilev] = new LevelData<EBCellFAB>(grids, 1, sourceGhosts, factory);
                }
                LayoutData<IntVectSet> irregular(grids);
                for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                    if (numVars > 0) {
                        EBCellFAB& newCells = (*volSoln[iphase][ivol][ilev])[dit()];
                        EBCellFAB& oldCells = (*oldCellData[iphase][ivol][ilev])[dit()];
                        // The box is grown by the solution ghosts, so ghost cells also start with
                        // the initial values. Each cell is evaluated at its centre as its first
                        // VoF, cut or not.
                        forEachCell(Box(grids[dit()]).grow(numGhostSoln), [&](const IntVect& cell) {
                            valueArray[0] = time;
                            setPoint(valueArray, EBArith::getIVLocation(cell, dx, origin));
                            VolIndex vof(cell, 0);
                            for (int j = 0; j < numVars; j++) {
                                double e = feature->getDefinedVariable(j)->getVarContext()->evaluateExpression(
                                    INITIAL_VALUE_EXP, valueArray);
                                // New and old data start equal, so the first source update reads
                                // the initial values as old.
                                newCells(vof, j) = e;
                                oldCells(vof, j) = e;
                            }
                        });
                    }
                    // The cut cells of the box's valid region; they define where the per-cut-cell
                    // data exists.
                    irregular[dit()] = ebisl[dit()].getIrregIVS(grids[dit()]);
                }
                BaseIVFactory<double> irregularFactory(ebisl, irregular);
                if (numVars > 0) {
                    extrapValues[iphase][ivol][ilev] = RefCountedPtr<LevelData<BaseIVFAB<double>>>(
                        new LevelData<BaseIVFAB<double>>(grids, numVars, IntVect::Zero, irregularFactory));
                }
                if (iphase == phase0 && numMemVars > 0) {
                    pout() << "iphase:" << iphase << ", ivol:" << ivol
                           << ", initializing membrane solution level data" << std::endl;
                    memSoln[ivol][ilev] = RefCountedPtr<LevelData<BaseIVFAB<double>>>(
                        new LevelData<BaseIVFAB<double>>(grids, numMemVars, IntVect::Zero, irregularFactory));
                    oldMembraneData[ivol][ilev] = RefCountedPtr<LevelData<BaseIVFAB<double>>>(
                        new LevelData<BaseIVFAB<double>>(grids, numMemVars, IntVect::Zero, irregularFactory));
                } else if (numVars == 0) {
                    continue;
                }
                for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                    const EBISBox& ebisBox = ebisl[dit()];
                    for (VoFIterator vit(irregular[dit()], ebisBox.getEBGraph()); vit.ok(); ++vit) {
                        const VolIndex& vof = vit();
                        // The membrane point of the cut cell: the VoF's location plus the boundary
                        // centroid, which is in cell units, times dx. For example, a centre x of
                        // 0.35 with centroid offset 0.2 and dx 0.1 gives 0.37.
                        RealVect point = EBArith::getVofLocation(vof, dx, origin) + ebisBox.bndryCentroid(vof) * dx;
                        // Cleared for each cut cell so that no value from the previous cell stays
                        // in the array.
                        std::fill(valueArray, valueArray + valueArraySize, 0.0);
                        valueArray[0] = time;
                        setPoint(valueArray, point);
                        for (int j = 0; j < numVars; j++) {
                            (*extrapValues[iphase][ivol][ilev])[dit()](vof, j) =
                                feature->getDefinedVariable(j)->getVarContext()->evaluateExpression(INITIAL_VALUE_EXP,
                                                                                                    valueArray);
                        }
                        if (iphase != phase0 || numMemVars == 0) {
                            continue;
                        }
                        // A negative ID means the cut cell has no membrane element of a phase-1
                        // neighbour, so no membrane value is set.
                        int id = (*irregularPointMembraneIDs[iphase][ivol][ilev])[dit()](vof, 0);
                        if (id < 0) {
                            continue;
                        }
                        // The ID is phase-0 volume times numConnectedComponents plus phase-1
                        // volume, the encoding updateSource uses. With 3 components and volumes 1
                        // and 2, the ID is 5, and 5 % 3 gives phase-1 volume 2.
                        Feature* neighbour = vectConnectedComponents[phase1][id % numConnectedComponents]->feature;
                        Membrane* membrane = model->getMembrane(feature, neighbour);
                        for (int k = 0; k < numMemVars; k++) {
                            MembraneVariable* memVar =
                                simulation->getMembraneVariable(feature->getMembraneVariableIndexes()[k]);
                            // A membrane variable gets an initial value only where a membrane
                            // exists between the two features and defines it; other entries keep
                            // what the factory gave them.
                            if (membrane == nullptr || !membrane->isVariableDefined(memVar)) {
                                continue;
                            }
                            double e = memVar->getVarContext()->evaluateExpression(INITIAL_VALUE_EXP, valueArray);
                            (*oldMembraneData[ivol][ilev])[dit()](vof, k) = e;
                            (*memSoln[ivol][ilev])[dit()](vof, k) = e;
                        }
                    }
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboSemiImplicitScheduler:: setInitialConditions)" << std::endl;
}

void ChomboSemiImplicitScheduler::initStencils()
{
    pout() << "Entry " << "(ChomboSemiImplicitScheduler::initStencils())" << std::endl;
    // Volumes without variables keep null entries, which the destructor skips.
    boundaryStencils.assign(2, {});
    for (int iphase = 0; iphase < 2; iphase++) {
        int numVolumes = static_cast<int>(vectConnectedComponents[iphase].size());
        boundaryStencils[iphase].resize(numVolumes);
        for (int ivol = 0; ivol < numVolumes; ivol++) {
            boundaryStencils[iphase][ivol].assign(numLevels, nullptr);
        }
    }
    for (int iphase = 0; iphase < 2; iphase++) {
        for (int ivol = 0; ivol < static_cast<int>(vectConnectedComponents[iphase].size()); ivol++) {
            int numVars = vectConnectedComponents[iphase][ivol]->feature->getNumDefinedVariables();
            if (numVars == 0) {
                continue;
            }
            Vector<EBLevelGrid> eblgs;
            Vector<RefCountedPtr<EBQuadCFInterp>> quadCFIs;
            getEBLGAndQuadCFI(eblgs, quadCFIs, iphase, ivol, numVars);
            // The stencil cell size starts from level 0's x cell size and is divided by each
            // refinement ratio in turn, so a size of 0.1 with ratio 2 becomes 0.05 on level 1;
            // only the x size is used for every direction.
            double h = vectDxes[0][0];
            for (int ilev = 0; ilev < numLevels; ilev++) {
                const DisjointBoxLayout& grids = vectGrids[ilev];
                // Owned by boundaryStencils and deleted in the destructor.
                auto* stencils = new LayoutData<RefCountedPtr<BoundaryStencil>>(grids);
                boundaryStencils[iphase][ivol][ilev] = stencils;
                for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                    Vector<RefCountedPtr<BaseIndex>> destinations;
                    Vector<RefCountedPtr<BaseStencil>> vofStencils;
                    getExtrapStencils(destinations, vofStencils, (*eblgs[ilev].getCFIVS())[dit()], dit(), iphase,
                                      ivol, ilev, h);
                    (*stencils)[dit()] = RefCountedPtr<BoundaryStencil>(
                        new BoundaryStencil(destinations, vofStencils, (*oldCellData[iphase][ivol][ilev])[dit()],
                                            (*extrapValues[iphase][ivol][ilev])[dit()]));
                }
                // The finest level needs no next cell size.
                if (ilev < numLevels - 1) {
                    h /= vectRefRatios[ilev];
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboSemiImplicitScheduler::initStencils())" << std::endl;
}

// Builds, for each cut cell of one box, a stencil that extrapolates the cell values of the volume
// to the cell's boundary centroid; destinations[i] and stencils[i] belong to the same VoF.
void ChomboSemiImplicitScheduler::getExtrapStencils(Vector<RefCountedPtr<BaseIndex>>& destinations,
                                                    Vector<RefCountedPtr<BaseStencil>>& stencils,
                                                    const IntVectSet& cfivs, const DataIndex& dit, int iphase,
                                                    int ivol, int ilev, double h)
{
    const EBISBox& ebisBox = vectEbisl[iphase][ivol][ilev][dit];
    IntVectSet irregular = ebisBox.getIrregIVS(vectGrids[ilev][dit]);
    VoFIterator vit(irregular, ebisBox.getEBGraph());
    // Counted first so both output vectors can be sized before the VoFs are filled in iteration
    // order.
    int count = static_cast<int>(vit.getVector().size());
    destinations.resize(count);
    stencils.resize(count);
    RealVect cellSize = RealVect::Unit * h;
    for (int i = 0; vit.ok(); ++vit, i++) {
        const VolIndex& vof = vit();
        // The boundary centroid's physical offset from the cell centre, used only by the fallback
        // stencil.
        RealVect distance = ebisBox.bndryCentroid(vof) * h;
        bool bDropOrder = false;
        Vector<VoFStencil> pointStencils;
        Vector<Real> distanceAlongLine;
        EBArith::johanStencil(bDropOrder, pointStencils, distanceAlongLine, vof, ebisBox, cellSize, cfivs, 0);
        auto* stencil = new VoFStencil();
        // Two points along the line from the boundary give linear extrapolation to distance 0,
        // with weights d1/(d1-d0) and -d0/(d1-d0). For d0 = 1 and d1 = 2 this gives 2 u0 - u1.
        if (!bDropOrder) {
            VoFStencil first = pointStencils[0];
            VoFStencil second = pointStencils[1];
            Real d0 = distanceAlongLine[0];
            Real d1 = distanceAlongLine[1];
            first *= d1 / (d1 - d0);
            second *= -d0 / (d1 - d0);
            *stencil += first;
            *stencil += second;
        } else {
            // When the line stencil cannot be built at full order, the general extrapolation
            // stencil toward the boundary centroid is used instead.
            EBArith::getExtrapolationStencil(*stencil, distance, cellSize, vof, ebisBox, -1, cfivs, 0);
        }
        // The result is stored at the cut cell's own entry in extrapValues.
        destinations[i] = RefCountedPtr<BaseIndex>(new VolIndex(vof));
        stencils[i] = RefCountedPtr<BaseStencil>(stencil);
    }
}

// Fills extrapValues with every variable's old value at the membrane point of each cut cell, level
// by level from coarse to fine.
void ChomboSemiImplicitScheduler::extrapolateDataToBoundary()
{
    pout() << "Entry " << "(ChomboSemiImplicitScheduler::extrapolateDataToBoundary())" << std::endl;
    for (int iphase = 0; iphase < 2; iphase++) {
        for (int ivol = 0; ivol < static_cast<int>(vectConnectedComponents[iphase].size()); ivol++) {
            int numVars = vectConnectedComponents[iphase][ivol]->feature->getNumDefinedVariables();
            if (numVars == 0) {
                continue;
            }
            Vector<EBLevelGrid> eblgs;
            Vector<RefCountedPtr<EBQuadCFInterp>> quadCFIs;
            // The interpolators are rebuilt on each call with one component per variable of the
            // volume.
            getEBLGAndQuadCFI(eblgs, quadCFIs, iphase, ivol, numVars);
            Interval all(0, numVars - 1);
            for (int ilev = 0; ilev < numLevels; ilev++) {
                LevelData<EBCellFAB>& old = *oldCellData[iphase][ivol][ilev];
                // Ghost cells are filled from neighbouring boxes first, because the stencils may
                // reach into them.
                old.exchange(all);
                LevelData<BaseIVFAB<double>>& extrap = *extrapValues[iphase][ivol][ilev];
                for (DataIterator dit = vectGrids[ilev].dataIterator(); dit.ok(); ++dit) {
                    (*boundaryStencils[iphase][ivol][ilev])[dit()]->apply(extrap[dit()], old[dit()], 0, 0, numVars,
                                                                          false);
                }
                if (ilev + 1 < numLevels) {
                    // This level's old data fills the next finer level's coarse-fine ghost cells
                    // before that level's stencils are applied in the next pass, which is why the
                    // levels must run from coarse to fine.
                    quadCFIs[ilev + 1]->interpolate(*oldCellData[iphase][ivol][ilev + 1], old, all, false);
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboSemiImplicitScheduler::extrapolateDataToBoundary())" << std::endl;
}

// ---------------------------------------------------------------------------
// The time step
// ---------------------------------------------------------------------------

void ChomboSemiImplicitScheduler::iterate()
{
    const double time = simulation->getTime_sec();
    pout() << "Entry " << "(ChomboSemiImplicitScheduler::iterate)" << std::endl;
    pout() << std::endl;
    pout() << "time = " << time << std::endl;
    // The operators read the time through this static, so the boundary conditions are evaluated at
    // the current time.
    EBAMRPoissonOp::s_time = time;
    if (bFirstTime) {
        // Deferred until here so the solvers are built after the initial values and the work
        // arrays exist.
        defineSolver();
    }
    const double dt = simulation->getTimeStep();
    // Sources, non-diffusing variables, membrane variables and jump conditions are all computed
    // explicitly from the old data before any diffusion solve.
    updateSource();

    if (simulation->bHasEllipticVariables) {
        pout() << "Solving elliptic variables starting" << std::endl;
        for (int iphase = 0; iphase < 2; iphase++) {
            for (int ivol = 0; ivol < static_cast<int>(vectConnectedComponents[iphase].size()); ivol++) {
                Feature* feature = vectConnectedComponents[iphase][ivol]->feature;
                for (int ivar = 0; ivar < feature->getNumDefinedVariables(); ivar++) {
                    Variable* variable = feature->getDefinedVariable(ivar);
                    if (!variable->isElliptic()) {
                        continue;
                    }
                    pout() << "solving elliptic variable '" << variable->getName() << "'" << std::endl;
                    for (int ilev = 0; ilev < numLevels; ilev++) {
                        // The variable's component is moved into the single-component work arrays
                        // that its solver was defined on.
                        volSoln[iphase][ivol][ilev]->copyTo(Interval(ivar, ivar), *newWork[iphase][ivol][ilev],
                                                            Interval(0, 0));
                        sourceCellData[iphase][ivol][ilev]->copyTo(Interval(ivar, ivar),
                                                                   *sourceWork[iphase][ivol][ilev], Interval(0, 0));
                    }
                    Vector<LevelData<EBCellFAB>*> phi = levels(newWork, iphase, ivol);
                    Vector<LevelData<EBCellFAB>*> rhs = levels(sourceWork, iphase, ivol);
                    multigridSolvers[iphase][ivol][ivar]->solve(phi, rhs, numLevels - 1, 0, true, false);
                    Vector<LevelData<EBCellFAB>*> target = levels(volSoln, iphase, ivol);
                    // The solved values go back into the variable's component of the solution on
                    // every level.
                    EBAMRDataOps::assign(target, phi, Interval(ivar, ivar), Interval(0, 0));
                }
            }
        }
        pout() << "Solving elliptic variables complete" << std::endl;
    }

    if (simulation->bHasParabolicVariables) {
        pout() << "Solving parabolic variables starting" << std::endl;
        for (int iphase = 0; iphase < 2; iphase++) {
            for (int ivol = 0; ivol < static_cast<int>(vectConnectedComponents[iphase].size()); ivol++) {
                Feature* feature = vectConnectedComponents[iphase][ivol]->feature;
                for (int ivar = 0; ivar < feature->getNumDefinedVariables(); ivar++) {
                    Variable* variable = feature->getDefinedVariable(ivar);
                    if (!variable->isDiffusing() || variable->isElliptic()) {
                        continue;
                    }
                    pout() << "solving parabolic variable '" << variable->getName() << "'" << std::endl;
                    for (int ilev = 0; ilev < numLevels; ilev++) {
                        oldCellData[iphase][ivol][ilev]->copyTo(Interval(ivar, ivar), *oldWork[iphase][ivol][ilev],
                                                                Interval(0, 0));
                        volSoln[iphase][ivol][ilev]->copyTo(Interval(ivar, ivar), *newWork[iphase][ivol][ilev],
                                                            Interval(0, 0));
                        sourceCellData[iphase][ivol][ilev]->copyTo(Interval(ivar, ivar),
                                                                   *sourceWork[iphase][ivol][ilev], Interval(0, 0));
                        const DisjointBoxLayout& grids = vectGrids[ilev];
                        for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                            const EBISBox& ebisBox = vectEbisl[iphase][ivol][ilev][dit()];
                            EBCellFAB& old = (*oldWork[iphase][ivol][ilev])[dit()];
                            for (VoFIterator vit(ebisBox.getIrregIVS(grids[dit()]), ebisBox.getEBGraph()); vit.ok();
                                 ++vit) {
                                // In cut cells the old value is scaled by the volume fraction,
                                // just as updateSource scales the source there, so both terms of
                                // the step are weighted the same way.
                                old(vit(), 0) *= ebisBox.volFrac(vit());
                            }
                        }
                    }
                    Vector<LevelData<EBCellFAB>*> phiNew = levels(newWork, iphase, ivol);
                    Vector<LevelData<EBCellFAB>*> phiOld = levels(oldWork, iphase, ivol);
                    Vector<LevelData<EBCellFAB>*> src = levels(sourceWork, iphase, ivol);
                    eulerIntegrators[iphase][ivol][ivar]->oneStep(phiNew, phiOld, src, dt, 0, numLevels - 1, true,
                                                                  true);
                    // Runs before the copy back, so tiny cut cells receive their neighbour's new
                    // value in the solution.
                    if (chomboSpec->getSmallVolfracThreshold() > 0 && hasTinyVols && numLevels > 0) {
                        correctTinyVolumes(iphase, ivol, ivar);
                    }
                    Vector<LevelData<EBCellFAB>*> target = levels(volSoln, iphase, ivol);
                    EBAMRDataOps::assign(target, phiNew, Interval(ivar, ivar), Interval(0, 0));
                }
            }
        }
        pout() << "Solving parabolic variables complete" << std::endl;
    }

    if (simulation->bHasFastSystems) {
        // Fast systems see the volume values after both the elliptic and the parabolic solves.
        solveFastSystem();
    }
    bFirstTime = false;

    for (int iphase = 0; iphase < 2; iphase++) {
        for (int ivol = 0; ivol < static_cast<int>(vectConnectedComponents[iphase].size()); ivol++) {
            Feature* feature = vectConnectedComponents[iphase][ivol]->feature;
            if (feature->getNumDefinedVariables() > 0) {
                // The new values become the old ones for every level, then the membrane values do
                // the same.
                Vector<LevelData<EBCellFAB>*> old = levels(oldCellData, iphase, ivol);
                EBAMRDataOps::assign(old, levels(volSoln, iphase, ivol));
            }
            if (iphase == phase0 && !feature->getMembraneVariableIndexes().empty()) {
                for (int ilev = 0; ilev < numLevels; ilev++) {
                    memSoln[ivol][ilev]->copyTo(*oldMembraneData[ivol][ilev]);
                }
            }
        }
    }
    // Must follow the copy into the old data, because the stencils read oldCellData; the next
    // step's jump conditions then see the current values.
    extrapolateDataToBoundary();
    pout() << "Exit " << "(ChomboSemiImplicitScheduler::iterate)" << std::endl;
}

// For each tiny cut cell listed for a box, copies into its new value the new value of the
// neighbour across its largest open face. The boxes are counted in DataIterator order, so
// tinyVolumes must list them in that order. On equal face areas the first face found wins, which
// is x-low first; with no open face the value stays unchanged. Only the work array changes, and
// old values are read only for the printout.
void ChomboSemiImplicitScheduler::correctTinyVolumes(int iphase, int ivol, int ivar)
{
    for (int ilev = 0; ilev < numLevels; ilev++) {
        const DisjointBoxLayout& grids = vectGrids[ilev];
        int ibox = 0;
        for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit, ibox++) {
            pout() << "(iphase, ivol, ilev)=(" << iphase << "," << ivol << "," << ilev << "), ibox=" << ibox
                   << std::endl;
            const EBISBox& ebisBox = vectEbisl[iphase][ivol][ilev][dit()];
            const EBCellFAB& old = (*oldCellData[iphase][ivol][ilev])[dit()];
            EBCellFAB& work = (*newWork[iphase][ivol][ilev])[dit()];
            for (const VolIndex& vof : tinyVolumes[iphase][ivol][ilev][ibox]) {
                double bestArea = 0;
                VolIndex best;
                for (int idir = 0; idir < SpaceDim; idir++) {
                    for (SideIterator sit; sit.ok(); ++sit) {
                        Vector<FaceIndex> faces = ebisBox.getFaces(vof, idir, sit());
                        // One neighbour per direction and side is expected; more than one aborts
                        // with a thrown string.
                        if (faces.size() > 1) {
                            std::stringstream ss;
                            ss << "multiple faces found @" << vof << ", idir " << idir << ", sit " << sit()
                               << std::endl;
                            throw ss.str();
                        }
                        if (faces.empty()) {
                            pout() << "no faces found @" << vof << ", idir " << idir << ", sit " << sit()
                                   << std::endl;
                            continue;
                        }
                        double area = ebisBox.areaFrac(faces[0]);
                        if (area > bestArea) {
                            bestArea = area;
                            best = faces[0].getVoF(sit());
                        }
                    }
                }
                if (bestArea > 0) {
                    double oldValue = old(vof, ivar);
                    double newValue = work(vof, 0);
                    double neighbourOld = old(best, ivar);
                    double neighbourNew = work(best, 0);
                    work(vof, 0) = neighbourNew;
                    pout() << "tiny volume@" << vof << "(old=" << oldValue << ", new=" << newValue
                           << "), best neighbor@" << best << "(old=" << neighbourOld << ", new=" << neighbourNew
                           << "), solution changed from " << newValue << " to " << neighbourNew << std::endl;
                }
            }
        }
    }
}

void ChomboSemiImplicitScheduler::updateSource()
{
    pout() << "Entry " << "(ChomboSemiImplicitScheduler::updateSource)" << std::endl;
    KorvelModel* model = SimTool::getInstance()->getModel();
    const double time = simulation->getTime_sec();
    const double dt = simulation->getTimeStep();
    const RealVect& origin = chomboGeometry->getDomainOrigin();
    const int numFeatures = model->getNumFeatures();
    const int numVolVars = simulation->getNumVolumeVariables();
    // The value array holds t, x, y, z, then numFeatures+1 slots for each volume variable (the
    // cell value, then one slot per feature handle), then the membrane variables. With 2 features
    // and 3 volume variables, variable i starts at 4 + 3i and membrane variables start at 13.
    const int memVarSlot = POINT_SLOTS + numVolVars * (numFeatures + 1);
    valueArray[0] = time;

    for (int iphase = 0; iphase < 2; iphase++) {
        for (int ivol = 0; ivol < static_cast<int>(vectConnectedComponents[iphase].size()); ivol++) {
            ConnectedComponent* volume = vectConnectedComponents[iphase][ivol];
            Feature* feature = volume->feature;
            const int numVars = feature->getNumDefinedVariables();
            const int numMemVars =
                iphase == phase0 ? static_cast<int>(feature->getMembraneVariableIndexes().size()) : 0;
            if (numVars == 0 && numMemVars == 0) {
                continue;
            }
            // Slots after the time are reset per volume, so variables not defined in this feature
            // read as unset instead of the previous volume's values.
            std::fill(valueArray + 1, valueArray + valueArraySize, UNSET_VALUE);
            // Simulation index of each of the feature's variables, in component order.
            std::vector<int> volVarIndexes;
            for (int i = 0; i < numVolVars; i++) {
                if (feature->isVariableDefined(simulation->getVolumeVariable(i))) {
                    volVarIndexes.push_back(i);
                }
            }
            for (int ilev = 0; ilev < numLevels; ilev++) {
                const RealVect& dx = vectDxes[ilev];
                // Turns a boundary area fraction into a flux per unit cell volume: dx.max^(D-1)
                // over the cell volume. With 2D dx = (0.1, 0.1) the factor is 0.1 / 0.01 = 10.
                const double areaFactor = std::pow(dx.max(), SpaceDim - 1) / dx.product();
                const DisjointBoxLayout& grids = vectGrids[ilev];
                for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
                    const EBISBox& ebisBox = vectEbisl[iphase][ivol][ilev][dit()];
                    if (numVars > 0) {
                        EBCellFAB& source = (*sourceCellData[iphase][ivol][ilev])[dit()];
                        EBCellFAB& newCells = (*volSoln[iphase][ivol][ilev])[dit()];
                        const EBCellFAB& oldCells = (*oldCellData[iphase][ivol][ilev])[dit()];
                        // Sources are rebuilt from zero each step; only uncovered cells of the
                        // valid box are filled below.
                        source.setVal(0);
                        forEachCell(grids[dit()], [&](const IntVect& cell) {
                            if (ebisBox.isCovered(cell)) {
                                return;
                            }
                            VolIndex vof(cell, 0);
                            setPoint(valueArray, EBArith::getIVLocation(cell, dx, origin));
                            for (int c = 0; c < numVars; c++) {
                                valueArray[POINT_SLOTS + volVarIndexes[c] * (numFeatures + 1)] = oldCells(vof, c);
                            }
                            for (int j = 0; j < numVars; j++) {
                                Variable* variable = feature->getDefinedVariable(j);
                                double rate = variable->getVarContext()->evaluateExpression(REACT_RATE_EXP, valueArray);
                                // A diffusing variable's rate feeds the solver as a source. A
                                // non-diffusing variable has no solve, so it is advanced directly
                                // here by forward Euler.
                                if (variable->isDiffusing()) {
                                    source(vof, j) = rate;
                                } else {
                                    newCells(vof, j) = oldCells(vof, j) + dt * rate;
                                }
                            }
                        });
                    }

                    IntVectSet irregular = ebisBox.getIrregIVS(grids[dit()]);
                    if (irregular.isEmpty()) {
                        continue;
                    }
                    const BaseIVFAB<int>& membraneIndexes = (*irregularPointMembraneIndex[iphase][ivol][ilev])[dit()];
                    const BaseIVFAB<int>& membraneIDs = (*irregularPointMembraneIDs[iphase][ivol][ilev])[dit()];
                    for (ConnectedComponent* neighbour : volume->adjacentVolumes) {
                        int iw = neighbour->volumeIndexInPhase;
                        Feature* neighbourFeature = neighbour->feature;
                        Membrane* membrane = model->getMembrane(feature, neighbourFeature);
                        // The same encoding setInitialConditions decodes: phase-0 volume times
                        // numConnectedComponents plus phase-1 volume, whichever side is being
                        // stepped.
                        int id = iphase == phase0 ? ivol * numConnectedComponents + iw
                                                  : iw * numConnectedComponents + ivol;
                        // Membrane data is stored on the phase-0 side, so a phase-1 volume reads
                        // its neighbour's membrane values.
                        int phaseZeroVolume = iphase == phase0 ? ivol : iw;
                        Feature* phaseZeroFeature = iphase == phase0 ? feature : neighbourFeature;
                        const std::vector<int>& memVarIndexes = phaseZeroFeature->getMembraneVariableIndexes();
                        for (VoFIterator vit(irregular, ebisBox.getEBGraph()); vit.ok(); ++vit) {
                            const VolIndex& vof = vit();
                            // Cells covered by a finer level carry no membrane element here, and a
                            // cut cell whose ID belongs to another neighbour is handled in that
                            // neighbour's pass.
                            if (membraneIndexes(vof, 0) == MEMBRANE_INDEX_IN_FINER_LEVEL ||
                                membraneIDs(vof, 0) != id) {
                                continue;
                            }
                            RealVect point = EBArith::getVofLocation(vof, dx, origin) + ebisBox.bndryCentroid(vof) * dx;
                            double area = ebisBox.bndryArea(vof);
                            // Cleared to zero, so only this membrane point's time, position,
                            // extrapolated values and membrane values are present.
                            std::fill(valueArray, valueArray + valueArraySize, 0.0);
                            valueArray[0] = time;
                            setPoint(valueArray, point);
                            // Each count is a component index into one feature's extrapolated
                            // values. It advances in simulation order, the same order that maps
                            // components in volVarIndexes.
                            int ownCount = 0;
                            int neighbourCount = 0;
                            for (int i = 0; i < numVolVars; i++) {
                                Variable* variable = simulation->getVolumeVariable(i);
                                int slot = POINT_SLOTS + i * (numFeatures + 1) + 1;
                                if (feature->isVariableDefined(variable)) {
                                    valueArray[slot + feature->getHandle()] =
                                        (*extrapValues[iphase][ivol][ilev])[dit()](vof, ownCount++);
                                }
                                // The neighbour's extrapolated values are read at the same box and
                                // VoF, since both volumes share the level's box layout and the
                                // membrane element lies in the same cell on both sides.
                                if (neighbourFeature->isVariableDefined(variable)) {
                                    valueArray[slot + neighbourFeature->getHandle()] =
                                        (*extrapValues[neighbour->phase][iw][ilev])[dit()](vof, neighbourCount++);
                                }
                            }
                            for (int k = 0; k < static_cast<int>(memVarIndexes.size()); k++) {
                                int q = memVarIndexes[k];
                                if (membrane->isVariableDefined(simulation->getMembraneVariable(q))) {
                                    valueArray[memVarSlot + q] =
                                        (*oldMembraneData[phaseZeroVolume][ilev])[dit()](vof, k);
                                }
                            }
                            if (numVars > 0) {
                                EBCellFAB& source = (*sourceCellData[iphase][ivol][ilev])[dit()];
                                bool bValue = feature->getEbBcType(membrane) == BOUNDARY_VALUE;
                                for (int j = 0; j < numVars; j++) {
                                    Variable* variable = feature->getDefinedVariable(j);
                                    if (!variable->isDiffusing()) {
                                        continue;
                                    }
                                    // Each cut cell carries one membrane ID, so this scaling
                                    // happens once per cell; it matches the volume-fraction
                                    // scaling of the old value in iterate.
                                    source(vof, j) *= ebisBox.volFrac(vof);
                                    double jump = variable->getVarContext()->evaluateJumpCondition(membrane, valueArray);
                                    // A value-type boundary condition stores the jump as the
                                    // boundary value. Otherwise the jump is a flux added to the
                                    // source: jump 2, area 0.5 and factor 10 add 10.
                                    if (bValue) {
                                        (*extrapValues[iphase][ivol][ilev])[dit()](vof, j) = jump;
                                    } else {
                                        source(vof, j) += jump * area * areaFactor;
                                    }
                                }
                            }
                            // numMemVars is zero on phase 1, so membrane variables are only
                            // stepped from the phase-0 side, by forward Euler from the old
                            // membrane data.
                            for (int k = 0; k < numMemVars; k++) {
                                int q = feature->getMembraneVariableIndexes()[k];
                                MembraneVariable* memVar = simulation->getMembraneVariable(q);
                                if (!membrane->isVariableDefined(memVar)) {
                                    continue;
                                }
                                double rate = memVar->getVarContext()->evaluateExpression(REACT_RATE_EXP, valueArray);
                                (*memSoln[ivol][ilev])[dit()](vof, k) =
                                    (*oldMembraneData[ivol][ilev])[dit()](vof, k) + dt * rate;
                            }
                        }
                    }
                }
            }
        }
    }
    pout() << "Exit " << "(ChomboSemiImplicitScheduler::updateSource)" << std::endl;
}

// Runs after the diffusion solves; each volume whose feature has a fast system solves it through
// this scheduler for that phase and volume.
void ChomboSemiImplicitScheduler::solveFastSystem()
{
    for (int iphase = 0; iphase < 2; iphase++) {
        for (int ivol = 0; ivol < static_cast<int>(vectConnectedComponents[iphase].size()); ivol++) {
            FastSystemExpression* fastSystem = vectConnectedComponents[iphase][ivol]->feature->getFastSystem();
            if (fastSystem != nullptr) {
                fastSystem->solve(this, iphase, ivol);
            }
        }
    }
}
