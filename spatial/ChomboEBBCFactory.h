#pragma once

#include "BaseEBBC.h"

class ChomboSemiImplicitScheduler;
class Feature;

/// Makes the embedded-boundary condition of one variable of one volume, one per mesh level.
class ChomboEBBCFactory : public BaseEBBCFactory {
public:
    ChomboEBBCFactory(ChomboSemiImplicitScheduler* scheduler, int phase, int volume, Feature* feature,
                      int variableIndex);
    /// A new condition (owned by the caller) for the level.
    BaseEBBC* create(const ProblemDomain& domain, const EBISLayout& layout, const RealVect& dx,
                     const IntVect* ghostPhi = nullptr, const IntVect* ghostRhs = nullptr) override;

private:
    ChomboSemiImplicitScheduler* scheduler; ///< not owned
    int phase;
    int volume;
    Feature* feature; ///< not owned
    int variableIndex;
};
