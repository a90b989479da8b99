#include "ChomboScheduler.h"

#include "ChomboSpec.h"

ChomboScheduler::ChomboScheduler(SimulationExpression* simulation, ChomboSpec* settings)
    : simulation(simulation), numLevels(settings->getNumLevels()), chomboSpec(settings),
      chomboGeometry(settings->getChomboGeometry())
{
    for (int i = 0; i < numLevels; i++) {
        vectRefRatios.push_back(settings->getRefRatios()[i]);
    }
}

ChomboScheduler::~ChomboScheduler() = default;
