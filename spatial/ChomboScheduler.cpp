#include "ChomboScheduler.h"

#include "ChomboSpec.h"

ChomboScheduler::ChomboScheduler(SimulationExpression* simulation, ChomboSpec* spec)
    : simulation(simulation), numLevels(spec->getNumLevels()), chomboSpec(spec),
      chomboGeometry(spec->getChomboGeometry())
{
    for (int i = 0; i < numLevels; i++) {
        vectRefRatios.push_back(spec->getRefRatios()[i]);
    }
}

ChomboScheduler::~ChomboScheduler() = default;
