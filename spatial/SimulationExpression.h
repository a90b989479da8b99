#pragma once

#include <string>
#include <vector>

#include "TimeInterval.h"

class ChomboScheduler;
class MembraneVariable;
class PostProcessingBlock;
class SimTool;
class SymbolTable;
class Variable;
class VolumeVariable;

/// The spatial simulation: the variables (owned), the time intervals, the
/// iteration count, the symbol table every model expression is bound to, the
/// scheduler (owned) and the optional post-processing block (owned).
class SimulationExpression {
public:
    explicit SimulationExpression(SimTool* simTool);
    virtual ~SimulationExpression();
    SimulationExpression(const SimulationExpression&) = delete;
    SimulationExpression& operator=(const SimulationExpression&) = delete;

    /// Appends the variable (owned) and counts it by kind.
    void addVariable(Variable* variable);
    Variable* getVariable(int index);
    Variable* getVariableFromName(const std::string& name);
    Variable* getVariableFromName(const char* name) { return getVariableFromName(std::string(name)); }
    int getNumVariables() const { return static_cast<int>(variables.size()); }
    int getNumVolumeVariables() const { return numVolumeVariables; }
    VolumeVariable* getVolumeVariable(int index) { return volumeVariables[index]; }
    int getNumMembraneVariables() const { return numMembraneVariables; }
    MembraneVariable* getMembraneVariable(int index) { return membraneVariables[index]; }
    int getNumVolumeRegionVariables() const { return numVolumeRegionVariables; }
    int getNumMembraneRegionVariables() const { return numMembraneRegionVariables; }
    int getNumVolumePde() const { return numVolumePde; }
    int getNumMembranePde() const { return numMembranePde; }
    int getIteration() const { return iteration; }
    ChomboScheduler* getScheduler() { return scheduler; }
    /// Takes ownership.
    void setScheduler(ChomboScheduler* s) { scheduler = s; }
    SymbolTable* getSymbolTable() { return symbolTable; }
    void addTimeInterval(const TimeInterval& interval) { timeIntervals.push_back(interval); }
    /// Removes every time interval (before the run starts).
    void clearTimeIntervals() { timeIntervals.clear(); }
    int getNumTimeIntervals() const { return static_cast<int>(timeIntervals.size()); }
    TimeInterval& getTimeInterval(int index) { return timeIntervals[index]; }
    /// The current interval; fails when the input gave none.
    TimeInterval& getCurrentTimeInterval();
    int getCurrentIntervalIndex() const { return currentInterval; }
    double getTimeStep() { return getCurrentTimeInterval().dt; }
    /// stepsDone * dt + start of the current interval.
    double getTime_sec();
    /**
     * Whether the next step ends no later than the ending time: within an
     * interval that the ending time reaches, by the interval's step count;
     * otherwise by the time after the step, which may pass the ending time
     * by rounding only (TimeInterval::tolerance).
     */
    bool nextStepEndsBy(double endTime);

    /// One step: the scheduler advances when solve is set, then the counters.
    void iterate(bool solve);
    /// Builds the symbol table t, x, y, z, the volume variables each followed
    /// by one membrane value per feature, the membrane variables, and the
    /// region variables.
    void createSymbolTable();
    /// Symbol table, binding of the whole model, initial values.
    void initSimulation();
    int getNumSymbols() const { return numSymbols; }

    std::string* getOutputVarNames();
    int getOutputVarCount();
    int* getOutputVarTypes();

    PostProcessingBlock* createPostProcessingBlock();
    PostProcessingBlock* getPostProcessingBlock() { return postProcessingBlock; }

    bool bHasEllipticVariables = false;
    bool bHasParabolicVariables = false;
    bool bHasFastSystems = false;

private:
    void buildOutputVarList();

    int iteration = 0;
    ChomboScheduler* scheduler = nullptr;
    std::vector<Variable*> variables;
    SymbolTable* symbolTable = nullptr;
    int numSymbols = 0;
    VolumeVariable** volumeVariables = nullptr;
    int numVolumeVariables = 0;
    MembraneVariable** membraneVariables = nullptr;
    int numMembraneVariables = 0;
    Variable** volumeRegionVariables = nullptr;
    int numVolumeRegionVariables = 0;
    Variable** membraneRegionVariables = nullptr;
    int numMembraneRegionVariables = 0;
    int numVolumePde = 0;
    int numMembranePde = 0;
    std::string* outputVarNames = nullptr;
    int outputVarCount = 0;
    int* outputVarTypes = nullptr;
    PostProcessingBlock* postProcessingBlock = nullptr;
    SimTool* simTool;
    std::vector<TimeInterval> timeIntervals;
    int currentInterval = 0;
};
