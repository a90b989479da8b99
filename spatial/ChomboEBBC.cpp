/*
 * Applies one variable's condition on the embedded boundary of one volume, one object per mesh
 * level. The constructor chooses a single kit condition from the feature's own boundary type, and
 * define and getFluxStencil forward to it. applyEBFlux walks the volume's neighbouring volumes.
 * For each one it applies, in the cut cells the scheduler tagged with their shared membrane, the
 * condition that membrane calls for. Dirichlet values come from the scheduler's stored membrane
 * values for the level and box.
 */
#include "ChomboEBBC.h"

#include "ChomboSemiImplicitScheduler.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "SimTool.h"

ChomboEBBC::ChomboEBBC(ChomboSemiImplicitScheduler* scheduler, int phase, int volume, Feature* feature,
                       int variableIndex, const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx,
                       const IntVect* ghostPhi, const IntVect* ghostRhs)
    : scheduler(scheduler), phase(phase), volume(volume), feature(feature), variableIndex(variableIndex),
      variable(feature->getDefinedVariable(variableIndex)), domain(domain), layout(layout), dx(dx),
      ghostPhi(ghostPhi != nullptr ? *ghostPhi : IntVect::Zero), ghostRhs(ghostRhs != nullptr ? *ghostRhs : IntVect::Zero)
{
    // The value 0 set on the Dirichlet object is replaced cell by cell in applyEBFlux; the Neumann
    // value 0 stays for the whole run.
    if (feature->getEbBcType() == BOUNDARY_VALUE) {
        dirichletBC = new DirichletPoissonEBBC(domain, layout, dx, &this->ghostPhi, &this->ghostRhs);
        dirichletBC->setValue(0);
        dirichletBC->setOrder(2);
        activeBC = dirichletBC;
    } else {
        neumannBC = new NeumannPoissonEBBC(domain, layout, dx);
        neumannBC->setValue(0);
        activeBC = neumannBC;
    }
}

ChomboEBBC::~ChomboEBBC()
{
    delete dirichletBC;
    delete neumannBC;
}

void ChomboEBBC::define(const LayoutData<IntVectSet>& cfivs, const Real& factor) { activeBC->define(cfivs, factor); }

LayoutData<BaseIVFAB<VoFStencil>>* ChomboEBBC::getFluxStencil(int ivar) { return activeBC->getFluxStencil(ivar); }

void ChomboEBBC::applyEBFlux(EBCellFAB& lphi, const EBCellFAB& phi, VoFIterator& vofit,
                             const LayoutData<IntVectSet>& cfivs, const DataIndex& dit, const RealVect& probLo,
                             const RealVect& cellSize, const Real& factor, const bool& useHomogeneous,
                             const Real& time)
{
    int level = scheduler->findLevel(phi.getEBISBox().getDomain());
    int numVolumes = scheduler->getNumConnectedComponents();
    KorvelModel* model = SimTool::getInstance()->getModel();
    ConnectedComponent* self = scheduler->getConnectedComponents(phase)[volume];
    const BaseIVFAB<int>& membraneIDs = (*scheduler->getIrregularPointMembraneIDs()[phase][volume][level])[dit];
    for (ConnectedComponent* neighbour : self->adjacentVolumes) {
        int neighbourIndex = neighbour->volumeIndexInPhase;
        // The id puts the phase-0 volume first, so both sides of a membrane get the same id. With
        // 3 volumes, phase-0 volume 1 beside phase-1 volume 2 gives 3*1+2 = 5 from either side.
        int id = phase == ChomboScheduler::phase0 ? numVolumes * volume + neighbourIndex
                                                  : neighbourIndex * numVolumes + volume;
        Membrane* membrane = model->getMembrane(feature, neighbour->feature);
        bool bValue = feature->getEbBcType(membrane) == BOUNDARY_VALUE;
        for (vofit.reset(); vofit.ok(); ++vofit) {
            const VolIndex& vof = vofit();
            // Cells tagged with another membrane id are handled in that neighbour's pass.
            if (membraneIDs(vof, 0) != id) {
                continue;
            }
            if (bValue) {
                // A value-type membrane on a feature whose own type built only a Neumann condition
                // has no Dirichlet object, so these cells are skipped.
                if (dirichletBC == nullptr) {
                    continue;
                }
                const BaseIVFAB<double>& values = (*scheduler->getExtrapValues()[phase][volume][level])[dit];
                // The single Dirichlet object is given this cell's stored value for variableIndex
                // just before applyEBFluxPoint reads it.
                dirichletBC->setValue(values(vof, variableIndex));
                dirichletBC->applyEBFluxPoint(vof, lphi, phi, vofit, cfivs, dit, probLo, cellSize, factor,
                                              useHomogeneous, time);
            } else if (neumannBC != nullptr) {
                neumannBC->applyEBFluxPoint(vof, lphi, phi, vofit, cfivs, dit, probLo, cellSize, factor,
                                            useHomogeneous, time);
            }
        }
    }
}
