/*
 * Holds a simulation's variables, time intervals, symbol table and output list, and advances time.
 * Variables are added one at a time, counted by type and owned; createSymbolTable and
 * buildOutputVarList build their arrays once, from the list as it stands. Time is kept per
 * interval as a step count. iterate adds a step and moves on when an interval is full, except from
 * the last one, and nextStepEndsBy decides whether one more step stays within the ending time.
 */
#include "SimulationExpression.h"

#include <algorithm>
#include <sstream>

#include "ChomboScheduler.h"
#include "ExpressionImpl.h"
#include "Feature.h"
#include "KorvelModel.h"
#include "MembraneVariable.h"
#include "PostProcessingBlock.h"
#include "SimTool.h"
#include "VolumeVariable.h"

SimulationExpression::SimulationExpression(SimTool* simTool) : simTool(simTool) {}

SimulationExpression::~SimulationExpression()
{
    delete scheduler;
    delete postProcessingBlock;
    for (Variable* variable : variables) {
        delete variable;
    }
    delete symbolTable;
    delete[] volumeVariables;
    delete[] membraneVariables;
    delete[] volumeRegionVariables;
    delete[] membraneRegionVariables;
    delete[] outputVarNames;
    delete[] outputVarTypes;
}

void SimulationExpression::addVariable(Variable* variable)
{
    // The variable is appended before its type is checked, so one of an unsupported type stays in
    // the list when the throw is raised, and the destructor deletes it with the others.
    variables.push_back(variable);
    switch (variable->getVarType()) {
    case VARIABLE_TYPE_VOLUME:
        numVolumeVariables++;
        if (variable->isDiffusing()) {
            numVolumePde++;
        }
        break;
    case VARIABLE_TYPE_MEMBRANE:
        numMembraneVariables++;
        if (variable->isDiffusing()) {
            numMembranePde++;
        }
        break;
    case VARIABLE_TYPE_VOLUME_REGION:
        numVolumeRegionVariables++;
        break;
    case VARIABLE_TYPE_MEMBRANE_REGION:
        numMembraneRegionVariables++;
        break;
    default: {
        std::stringstream ss;
        ss << "Variable type " << variable->getVarType() << " is not supported yet";
        throw ss.str();
    }
    }
}

Variable* SimulationExpression::getVariable(int index)
{
    if (index < 0 || index >= getNumVariables()) {
        throw "Simulation: getVariable(index) : index out of bounds";
    }
    return variables[index];
}

Variable* SimulationExpression::getVariableFromName(const std::string& name)
{
    for (Variable* variable : variables) {
        if (variable->getName() == name) {
            return variable;
        }
    }
    return nullptr;
}

TimeInterval& SimulationExpression::getCurrentTimeInterval()
{
    if (timeIntervals.empty()) {
        throw "SimulationExpression: no time interval is defined";
    }
    return timeIntervals[currentInterval];
}

double SimulationExpression::getTime_sec()
{
    TimeInterval& interval = getCurrentTimeInterval();
    // Time is the step count times dt from the interval start rather than a running sum; start 1,
    // dt 0.25 and 6 steps give exactly 2.5.
    return static_cast<double>(interval.stepsDone) * interval.dt + interval.start;
}

bool SimulationExpression::nextStepEndsBy(double endTime)
{
    TimeInterval& interval = getCurrentTimeInterval();
    // Within the rounding of the times, but never half a step (steps of picoseconds).
    double reach = std::min(TimeInterval::tolerance(interval.end, endTime), 0.5 * interval.dt);
    bool bReachesEnd = endTime >= interval.end - reach;
    // Example: an interval from 0 to 1 with dt 0.25 and 4 steps. With endTime 1 this branch runs
    // all four steps. With endTime 0.6 the end is never reached, and the test below allows steps
    // to 0.25 and 0.5 but stops before 0.75.
    if (bReachesEnd && interval.stepsDone < interval.numSteps) {
        return true;
    }
    // The ending time lies inside this interval, or beyond the end of the last one.
    double next = (static_cast<double>(interval.stepsDone) + 1) * interval.dt + interval.start;
    double slack = std::min(TimeInterval::tolerance(next, endTime), 0.5 * interval.dt);
    // When endTime lies beyond the last interval's end, the first branch fails once that
    // interval's steps are done, and this test keeps stepping past the end, as checkStepCount
    // allows.
    return next <= endTime + slack;
}

void SimulationExpression::iterate(bool solve)
{
    if (solve) {
        scheduler->iterate();
    }
    iteration++;
    TimeInterval& interval = getCurrentTimeInterval();
    interval.stepsDone++;
    // The last interval is never left, so its stepsDone can grow past numSteps while the loop
    // continues to a later ending time.
    if (interval.stepsDone >= interval.numSteps && currentInterval < getNumTimeIntervals() - 1) {
        currentInterval++;
    }
}

void SimulationExpression::createSymbolTable()
{
    // Built once, with each array sized by the count that addVariable kept for its type.
    if (symbolTable != nullptr) {
        return;
    }
    volumeVariables = new VolumeVariable*[numVolumeVariables];
    membraneVariables = new MembraneVariable*[numMembraneVariables];
    volumeRegionVariables = new Variable*[numVolumeRegionVariables];
    membraneRegionVariables = new Variable*[numMembraneRegionVariables];
    int volumeCount = 0;
    int membraneCount = 0;
    int volumeRegionCount = 0;
    int membraneRegionCount = 0;
    for (Variable* variable : variables) {
        switch (variable->getVarType()) {
        case VARIABLE_TYPE_VOLUME:
            volumeVariables[volumeCount++] = static_cast<VolumeVariable*>(variable);
            break;
        case VARIABLE_TYPE_MEMBRANE:
            membraneVariables[membraneCount++] = static_cast<MembraneVariable*>(variable);
            break;
        case VARIABLE_TYPE_VOLUME_REGION:
            volumeRegionVariables[volumeRegionCount++] = variable;
            break;
        case VARIABLE_TYPE_MEMBRANE_REGION:
            membraneRegionVariables[membraneRegionCount++] = variable;
            break;
        default:
            break;
        }
    }

    KorvelModel* model = simTool->getModel();
    int numFeatures = model->getNumFeatures();
    // Symbol order is t, x, y, z, then each volume variable followed by one
    // "<name>_<feature>_membrane" per feature, then the membrane variables, then the volume region
    // variables with the same feature names, then the membrane region variables.
    std::vector<std::string> names = {"t", "x", "y", "z"};
    auto addWithMembraneValues = [&](Variable* variable) {
        names.push_back(variable->getName());
        for (int f = 0; f < numFeatures; f++) {
            names.push_back(variable->getName() + "_" + model->getFeatureFromIndex(f)->getName() + "_membrane");
        }
    };
    for (int i = 0; i < numVolumeVariables; i++) {
        addWithMembraneValues(volumeVariables[i]);
    }
    for (int i = 0; i < numMembraneVariables; i++) {
        names.push_back(membraneVariables[i]->getName());
    }
    for (int i = 0; i < numVolumeRegionVariables; i++) {
        addWithMembraneValues(volumeRegionVariables[i]);
    }
    for (int i = 0; i < numMembraneRegionVariables; i++) {
        names.push_back(membraneRegionVariables[i]->getName());
    }
    // Example: 2 volume variables and 1 membrane variable with 3 features give 4 + 2 * 4 + 1 = 13
    // symbols, which is the length of names.
    numSymbols = 4 + (numVolumeVariables + numVolumeRegionVariables) * (numFeatures + 1) + numMembraneVariables +
                 numMembraneRegionVariables;
    symbolTable = new SimpleSymbolTable(names.data(), numSymbols, nullptr);
}

void SimulationExpression::initSimulation()
{
    createSymbolTable();
    simTool->getModel()->resolveReferences();
    if (postProcessingBlock != nullptr) {
        postProcessingBlock->resolveReferences();
    }
    // The scheduler is checked only after the symbol table and the references are built.
    // initValues then sets the starting values, and the iteration count restarts at 0.
    if (scheduler == nullptr) {
        throw "SimulationExpression::initSimulation(), the simulation has no mesh scheduler";
    }
    scheduler->initValues();
    iteration = 0;
}

void SimulationExpression::buildOutputVarList()
{
    // Built on first use; variables added after that are not listed.
    if (outputVarNames != nullptr) {
        return;
    }
    int count = 0;
    for (Variable* variable : variables) {
        // A variable with an error variable adds three entries, all with its type: itself, its
        // error variable and its relative error variable. So A with errors and B give A, A's
        // error, A's relative error, B.
        count += variable->getErrorVariable() != nullptr ? 3 : 1;
    }
    outputVarNames = new std::string[count];
    outputVarTypes = new int[count];
    int k = 0;
    for (Variable* variable : variables) {
        outputVarNames[k] = variable->getQualifiedName();
        outputVarTypes[k++] = variable->getVarType();
        if (variable->getErrorVariable() != nullptr) {
            outputVarNames[k] = variable->getErrorVariable()->getQualifiedName();
            outputVarTypes[k++] = variable->getVarType();
            outputVarNames[k] = variable->getRelativeErrorVariable()->getQualifiedName();
            outputVarTypes[k++] = variable->getVarType();
        }
    }
    outputVarCount = count;
}

std::string* SimulationExpression::getOutputVarNames()
{
    buildOutputVarList();
    return outputVarNames;
}

int SimulationExpression::getOutputVarCount()
{
    buildOutputVarList();
    return outputVarCount;
}

int* SimulationExpression::getOutputVarTypes()
{
    buildOutputVarList();
    return outputVarTypes;
}

PostProcessingBlock* SimulationExpression::createPostProcessingBlock()
{
    // Made on the first call; later calls return the same block, which the destructor deletes.
    if (postProcessingBlock == nullptr) {
        postProcessingBlock = new PostProcessingBlock(this);
    }
    return postProcessingBlock;
}
