#pragma once

#include <string>

#include "AlgebraicSystem.h"

class ChomboScheduler;
class SimulationExpression;
class Structure;
class SymbolTable;
class Variable;
namespace Korvel {
class Expression;
}

/**
 * The fast (quasi-steady) subsystem of a feature. After a step its n
 * independent variables are moved to the state where the n fast rates
 * vanish (Newton iteration with the given Jacobian), with the m pseudo
 * constants held at their values before the solve; the m dependent variables
 * then follow from their fast-dependency expressions.
 *
 * Symbols: the pseudo constants are expressions of t, x, y, z, the
 * independent and the dependent variables; the fast rates, fast dependencies
 * and Jacobian entries are expressions of t, x, y, z, the independent
 * variables and the pseudo constants.
 */
class FastSystemExpression final : public AlgebraicSystem {
public:
    FastSystemExpression(Structure* structure, int n, int m, SimulationExpression* simulation);
    ~FastSystemExpression() override;

    /// Looks up the n independent variables among the structure's variables.
    void setIndependentVariables(std::string* names);
    /// Looks up the m dependent variables among the structure's variables.
    void setDependentVariables(std::string* names);
    /// Takes ownership of both arrays (m entries each).
    void setPseudoConstants(std::string* names, Korvel::Expression** expressions);
    /// Takes ownership of the n fast rates.
    void setFastRateExpressions(Korvel::Expression** expressions);
    /// Requires the names in the order of the dependent variables; takes
    /// ownership of the m expressions (the names stay the caller's).
    void setFastDependencyExpressions(std::string* names, Korvel::Expression** expressions);
    /// Takes ownership of the n*n entries, row-major (row = fast rate,
    /// column = independent variable).
    void setJacobianExpressions(Korvel::Expression** expressions);

    /// t, x, y, z, the independent variables, the pseudo constants.
    SymbolTable* createFastSymbolTable();
    /// Binds the pseudo constants to the input table and every other
    /// expression to the fast table.
    void bindAllExpressions();
    virtual void resolveReferences();
    void updateMatrix() override;

    /**
     * Relaxes the system at one point: independent[0..n) and dependent[0..m)
     * hold the point's current values and receive the relaxed ones.
     */
    void relaxPoint(double time, const double point[3], double* independent, double* dependent);

    /**
     * Relaxes every cell of one volume that neither the embedded boundary
     * nor a finer level covers, in the scheduler's volume solution, at the
     * cell centre and the current time. Newton failures propagate; cells
     * relaxed before keep their new values.
     */
    void solve(ChomboScheduler* scheduler, int phase, int volume);

    Structure* getStructure() { return ownerStructure; }
    int getNumIndependentVariables() const { return unknownCount; }
    int getNumDependentVariables() const { return dependentCount; }
    Variable* getIndependentVariable(int i) { return independentVariables[i]; }
    Variable* getDependentVariable(int i) { return dependentVariables[i]; }
    int getIndependentComponent(int i) const { return independentComponents[i]; }
    int getDependentComponent(int i) const { return dependentComponents[i]; }
    const std::string* getPseudoConstantNames() const { return pseudoConstantNames; }
    Korvel::Expression* getPseudoConstantExpression(int i) { return pseudoConstantExpressions[i]; }
    Korvel::Expression* getFastRateExpression(int i) { return fastRateExpressions[i]; }
    Korvel::Expression* getFastDependencyExpression(int i) { return fastDependencyExpressions[i]; }
    Korvel::Expression* getJacobianExpression(int i) { return jacobianExpressions[i]; }

private:
    void resolveVariables(std::string* names, int count, Variable** variables, int* components);

    Structure* ownerStructure;
    int dependentCount;
    SimulationExpression* ownerSimulation;
    Variable** independentVariables;
    int* independentComponents;
    Variable** dependentVariables;
    int* dependentComponents;
    std::string* pseudoConstantNames = nullptr;
    Korvel::Expression** pseudoConstantExpressions = nullptr;
    Korvel::Expression** fastRateExpressions = nullptr;
    Korvel::Expression** fastDependencyExpressions = nullptr;
    Korvel::Expression** jacobianExpressions = nullptr;
    double* valueArray;   ///< t, x, y, z, independent, pseudo constants
    double* scratchArray; ///< t, x, y, z, independent, dependent
    SymbolTable* inputSymbolTable = nullptr;
    SymbolTable* fastSymbolTable = nullptr;
};
