#pragma once

#include <istream>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ChomboScheduler;
class ChomboSpec;
class FastSystemExpression;
class Feature;
class Membrane;
class SimTool;
class SimulationExpression;
class Structure;
class Variable;
namespace Korvel {
class Expression;
}

/// Removes blanks, carriage returns and line feeds (not tabs) at both ends.
void trimString(std::string& text);

/**
 * The reader of the spatial solver's input text. It creates the run-control
 * and messaging singletons and reads the whole text, block by block, into
 * the model, the simulation and the settings in its constructor; every
 * failure propagates out of it.
 */
class FVSolver {
public:
    /// The mesh layer's scheduler creation with its grid set-up, run when the
    /// variables block starts; the scheduler it returns is final.
    typedef ChomboScheduler* (*GridSetUp)(SimulationExpression* simulation, ChomboSpec* settings);
    /// Installs the scheduler creation used by the variables block; none
    /// restores the semi-implicit scheduler with the real grid set-up.
    static void setGridSetUp(GridSetUp gridSetUp);
    /// The semi-implicit scheduler with the real grid set-up, attached to the
    /// simulation before the set-up runs (the default of setGridSetUp).
    static ChomboScheduler* semiImplicitGridSetUp(SimulationExpression* simulation, ChomboSpec* settings);

    FVSolver(std::istream& input, int taskID);

    /// Reports the end of preprocessing and starts the run.
    void solve(bool convert);

    /// The rest of the current line with the prefix before it, trimmed; it
    /// must end with ';'. The caller owns the new expression.
    static Korvel::Expression* readExpression(std::istream& source, std::string& name, std::string prefix);

private:
    void createSimTool(std::istream& input, int taskID);
    void loadJMSInfo(std::istream& input, int taskID);
    void loadSimulationParameters(std::istream& input);
    void loadModel(std::istream& input);
    void loadChomboSpec(std::istream& input);
    void loadSimulation(std::istream& input);
    void loadPostProcessingBlock(std::istream& input);
    void loadParameters(std::istream& input, int count);
    void loadSerialScanParameters(std::istream& input, int count);
    void loadSerialScanParameterValues(std::istream& input, int count);
    void loadFieldData(std::istream& input);

    void loadFeature(std::istream& input, Feature* feature);
    void loadMembrane(std::istream& input, Membrane* membrane);
    void loadVarContext(std::istream& input, Structure* structure, Variable* variable);
    void loadJumpCondition(std::istream& input, Membrane* membrane, std::string& variableName);
    void loadFastSystem(std::istream& input, FastSystemExpression* fastSystem);
    void loadPseudoConstants(std::istream& input, FastSystemExpression* fastSystem);
    void loadFastRates(std::istream& input, FastSystemExpression* fastSystem);
    void loadFastDependencies(std::istream& input, FastSystemExpression* fastSystem);
    void loadJacobians(std::istream& input, FastSystemExpression* fastSystem);
    /// Refuses a volume variable left without a jump condition at a membrane where the text gave it one.
    void checkJumpConditionsKept();

    SimTool* simTool = nullptr;
    /// Every volume variable and membrane the text gave a jump condition for, in text order (not owned).
    std::vector<std::pair<Variable*, Membrane*>> jumpConditionsGiven;
    std::set<std::pair<Variable*, Membrane*>> jumpConditionsSeen; ///< the same pairs, for lookup
};
