#include "ChomboSemiImplicitScheduler.h"

ChomboSemiImplicitScheduler::ChomboSemiImplicitScheduler(SimulationExpression* simulation, ChomboSpec* settings)
    : ChomboScheduler(simulation, settings)
{
    pout() << "************* Using Chombo SemiImplicit *****************" << std::endl;
}

ChomboSemiImplicitScheduler::~ChomboSemiImplicitScheduler() = default;

void ChomboSemiImplicitScheduler::initValues()
{
    throw "ChomboSemiImplicitScheduler::initValues(), the initial values are not available in this build";
}

void ChomboSemiImplicitScheduler::iterate()
{
    throw "ChomboSemiImplicitScheduler::iterate(), the time step is not available in this build";
}
