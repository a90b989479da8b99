/*
 * Keeps the scheduler, phase, volume, feature and variable, and gives each create call a fresh
 * ChomboDomainBC built from them, ignoring the domain, layout and spacing passed in.
 */
#include "ChomboDomainBCFactory.h"

#include "ChomboDomainBC.h"

ChomboDomainBCFactory::ChomboDomainBCFactory(ChomboSemiImplicitScheduler* scheduler, int phase, int volume,
                                             Feature* feature, Variable* variable)
    : scheduler(scheduler), phase(phase), volume(volume), feature(feature), variable(variable)
{
}

BaseDomainBC* ChomboDomainBCFactory::create(const ProblemDomain&, const EBISLayout&, const RealVect&)
{
    return new ChomboDomainBC(scheduler, phase, volume, feature, variable);
}
