/*
 * Holds the scheduler, phase, volume, feature and variable index, and builds a new ChomboEBBC from
 * them for each mesh level's domain, layout and cell size; the caller owns each result.
 */
#include "ChomboEBBCFactory.h"

#include "ChomboEBBC.h"

ChomboEBBCFactory::ChomboEBBCFactory(ChomboSemiImplicitScheduler* scheduler, int phase, int volume, Feature* feature,
                                     int variableIndex)
    : scheduler(scheduler), phase(phase), volume(volume), feature(feature), variableIndex(variableIndex)
{
}

BaseEBBC* ChomboEBBCFactory::create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx,
                                    const IntVect* ghostPhi, const IntVect* ghostRhs)
{
    return new ChomboEBBC(scheduler, phase, volume, feature, variableIndex, domain, layout, dx, ghostPhi, ghostRhs);
}
