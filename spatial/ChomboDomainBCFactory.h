#pragma once

#include "BaseDomainBC.h"

class ChomboSemiImplicitScheduler;
class Feature;
class Variable;

/// Makes the domain condition of one variable of one volume, one per mesh level.
class ChomboDomainBCFactory : public BaseDomainBCFactory {
public:
    ChomboDomainBCFactory(ChomboSemiImplicitScheduler* scheduler, int phase, int volume, Feature* feature,
                          Variable* variable);
    /// A new condition (owned by the caller); the arguments are not used.
    BaseDomainBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx) override;

private:
    ChomboSemiImplicitScheduler* scheduler; ///< not owned
    int phase;
    int volume;
    Feature* feature;   ///< not owned
    Variable* variable; ///< not owned
};
