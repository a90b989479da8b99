#pragma once

#include <vector>

#include "EbKitImpl.h"

class ChomboGeometry;
class ChomboSpec;
class SimulationExpression;

/// The refined mesh with its phases, volumes and membrane elements, and the
/// time stepping of its subclass. The simulation owns its scheduler and
/// deletes it through this type.
class ChomboScheduler {
public:
    ChomboScheduler(SimulationExpression* simulation, ChomboSpec* settings);
    virtual ~ChomboScheduler();
    ChomboScheduler(const ChomboScheduler&) = delete;
    ChomboScheduler& operator=(const ChomboScheduler&) = delete;

    /// Sets the initial values and prepares the time stepping.
    virtual void initValues() = 0;
    /// Advances the solution by one time step.
    virtual void iterate() = 0;

    /// Cells per direction of every level, filled by the grid set-up.
    const std::vector<IntVect>& getVectNxes() const { return vectNxes; }
    /// Number of membrane elements, final after the grid set-up.
    int getNumMembranePoints() const { return numMembranePoints; }

    static const int phase0 = 0;
    static const int phase1 = 1;

protected:
    SimulationExpression* simulation; ///< not owned
    int numLevels;
    std::vector<int> vectRefRatios;
    ChomboSpec* chomboSpec;           ///< not owned
    ChomboGeometry* chomboGeometry;   ///< not owned
    std::vector<IntVect> vectNxes;
    int numMembranePoints = 0;
};
