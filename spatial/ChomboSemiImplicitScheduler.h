#pragma once

#include "ChomboScheduler.h"

/// The scheduler of the semi-implicit time step: implicit diffusion,
/// explicit reactions and Newton solves of the fast systems.
class ChomboSemiImplicitScheduler : public ChomboScheduler {
public:
    /// Announces the scheduler on the output stream.
    ChomboSemiImplicitScheduler(SimulationExpression* simulation, ChomboSpec* settings);
    ~ChomboSemiImplicitScheduler() override;

    void initValues() override;
    void iterate() override;
};
