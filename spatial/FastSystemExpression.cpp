/*
 * Solves each structure's fast subsystem cell by cell: at every cell that is neither covered nor
 * refined by a finer level, the values of n independent variables are relaxed by the
 * algebraic-system base, and m dependent variables are then recomputed from them. The setters take
 * ownership of name and expression arrays and map variable names to component indices of the
 * owning structure. bindAllExpressions, reached through resolveReferences, must run after all of
 * them. Two value arrays share one layout and carry point and state: scratchArray feeds the pseudo
 * constants, and valueArray feeds everything evaluated during and after the solve.
 */
#include "FastSystemExpression.h"

#include <sstream>
#include <vector>

#include "ChomboGeometry.h"
#include "ChomboScheduler.h"
#include "ExpressionImpl.h"
#include "SimulationExpression.h"
#include "Structure.h"
#include "Variable.h"

namespace {
/// Newton tolerance of the fast systems.
constexpr double FAST_SYSTEM_TOLERANCE = 1e-7;
/// Slots t, x, y, z before the variables in both value arrays.
constexpr int POINT_SLOTS = 4;

// Deletes each of count expressions and then the array itself. A null array is ignored, so a
// section never set costs nothing, and a count of zero or below deletes only the array.
void deleteExpressions(Korvel::Expression** expressions, int count)
{
    if (expressions == nullptr) {
        return;
    }
    for (int i = 0; i < count; i++) {
        delete expressions[i];
    }
    delete[] expressions;
}
} // namespace

// A negative m counts as zero for every allocation, but dependentCount keeps m as given, so loops
// over it simply run zero times. Each value array holds 4 point slots, n independents and m
// further slots. For example, n = 2 and m = 1 gives 7 doubles: t, x, y, z, u0, u1, then one
// dependent (scratchArray) or pseudo constant (valueArray).
FastSystemExpression::FastSystemExpression(Structure* structure, int n, int m, SimulationExpression* simulation)
    : AlgebraicSystem(n), ownerStructure(structure), dependentCount(m), ownerSimulation(simulation),
      independentVariables(new Variable*[n]()), independentComponents(new int[n]()),
      dependentVariables(new Variable*[m > 0 ? m : 0]()), dependentComponents(new int[m > 0 ? m : 0]()),
      valueArray(new double[n + (m > 0 ? m : 0) + POINT_SLOTS]()),
      scratchArray(new double[n + (m > 0 ? m : 0) + POINT_SLOTS]())
{
    // Every fast system uses this tolerance, set after the base constructor has run.
    convergenceTolerance = FAST_SYSTEM_TOLERANCE;
}

// Owns every array the setters installed and both symbol tables; expression arrays are freed with
// the counts they were sized by: n, n*n and m.
FastSystemExpression::~FastSystemExpression()
{
    deleteExpressions(fastRateExpressions, unknownCount);
    deleteExpressions(jacobianExpressions, unknownCount * unknownCount);
    deleteExpressions(pseudoConstantExpressions, dependentCount);
    deleteExpressions(fastDependencyExpressions, dependentCount);
    delete[] pseudoConstantNames;
    delete[] independentVariables;
    delete[] independentComponents;
    delete[] dependentVariables;
    delete[] dependentComponents;
    delete[] valueArray;
    delete[] scratchArray;
    delete inputSymbolTable;
    delete fastSymbolTable;
}

// Matches each name against the owning structure's defined variables in order, taking the first
// variable with that name. The stored component is that variable's position k, which solve uses as
// the component in the cell data. A name with no match throws a std::string, whereas the other
// checks here throw a string literal, so callers must catch both.
void FastSystemExpression::resolveVariables(std::string* names, int count, Variable** variables, int* components)
{
    for (int i = 0; i < count; i++) {
        bool bFound = false;
        for (int k = 0; k < ownerStructure->getNumDefinedVariables(); k++) {
            if (ownerStructure->getDefinedVariable(k)->getName() == names[i]) {
                variables[i] = ownerStructure->getDefinedVariable(k);
                components[i] = k;
                bFound = true;
                break;
            }
        }
        if (!bFound) {
            throw std::string("could not resolve variable ") + names[i];
        }
    }
}

// names must hold unknownCount entries; if a later name fails, the earlier entries stay resolved.
void FastSystemExpression::setIndependentVariables(std::string* names)
{
    resolveVariables(names, unknownCount, independentVariables, independentComponents);
}

void FastSystemExpression::setDependentVariables(std::string* names)
{
    resolveVariables(names, dependentCount, dependentVariables, dependentComponents);
}

// Takes ownership of both arrays. The old ones are freed only when a different pointer is passed,
// so installing the same array twice keeps it alive. The names become the symbols for the last m
// slots of the fast table.
void FastSystemExpression::setPseudoConstants(std::string* names, Korvel::Expression** expressions)
{
    if (pseudoConstantNames != names) {
        delete[] pseudoConstantNames;
    }
    if (pseudoConstantExpressions != expressions) {
        deleteExpressions(pseudoConstantExpressions, dependentCount);
    }
    pseudoConstantNames = names;
    pseudoConstantExpressions = expressions;
}

void FastSystemExpression::setFastRateExpressions(Korvel::Expression** expressions)
{
    if (fastRateExpressions != expressions) {
        deleteExpressions(fastRateExpressions, unknownCount);
    }
    fastRateExpressions = expressions;
}

// The names must list the dependent variables in exactly the order setDependentVariables gave, so
// expression i writes component dependentComponents[i]. This setter must therefore come after that
// one, and on a mismatch nothing is installed.
void FastSystemExpression::setFastDependencyExpressions(std::string* names, Korvel::Expression** expressions)
{
    for (int i = 0; i < dependentCount; i++) {
        if (dependentVariables[i] == nullptr || names[i] != dependentVariables[i]->getName()) {
            throw "Fast dependency is out of order";
        }
    }
    if (fastDependencyExpressions != expressions) {
        deleteExpressions(fastDependencyExpressions, dependentCount);
    }
    fastDependencyExpressions = expressions;
}

// The n*n expressions are read row by row: entry (i, j) sits at i*n + j, so with n = 2, row 1,
// column 0 is at index 2.
void FastSystemExpression::setJacobianExpressions(Korvel::Expression** expressions)
{
    if (jacobianExpressions != expressions) {
        deleteExpressions(jacobianExpressions, unknownCount * unknownCount);
    }
    jacobianExpressions = expressions;
}

// The symbol order is t, x, y, z, the independents, then the pseudo-constant names, matching
// valueArray slot for slot; pseudoConstantNames must already be set when m > 0.
SymbolTable* FastSystemExpression::createFastSymbolTable()
{
    for (int i = 0; i < unknownCount; i++) {
        if (independentVariables[i] == nullptr) {
            throw "No independent variables defined";
        }
    }
    std::vector<std::string> names = {"t", "x", "y", "z"};
    for (int i = 0; i < unknownCount; i++) {
        names.push_back(independentVariables[i]->getName());
    }
    for (int i = 0; i < dependentCount; i++) {
        names.push_back(pseudoConstantNames[i]);
    }
    return new SimpleSymbolTable(names.data(), static_cast<int>(names.size()), nullptr);
}

// Must run after every setter, because it rejects any missing section and binds each expression to
// tables built from the variables resolved so far. Calling it again replaces both tables.
void FastSystemExpression::bindAllExpressions()
{
    // These first checks look only at entry 0 and throw a literal; the loops below catch later
    // gaps with a message naming the structure.
    if (unknownCount <= 0 || independentVariables[0] == nullptr) {
        throw "No independent variables defined in Fast System";
    }
    if (dependentCount > 0 && dependentVariables[0] == nullptr) {
        throw "No dependent variables defined in Fast System";
    }
    // A block whose sections were left out cannot be bound or solved.
    auto requireSection = [&](bool bPresent, const char* section) {
        if (!bPresent) {
            std::stringstream ss;
            ss << "The fast system of " << ownerStructure->getName() << " has no " << section;
            throw ss.str();
        }
    };
    for (int i = 0; i < unknownCount; i++) {
        requireSection(independentVariables[i] != nullptr, "complete list of independent variables");
    }
    for (int i = 0; i < dependentCount; i++) {
        requireSection(dependentVariables[i] != nullptr, "complete list of dependent variables");
    }
    requireSection(dependentCount <= 0 || pseudoConstantExpressions != nullptr, "pseudo constants");
    requireSection(fastRateExpressions != nullptr, "fast rates");
    requireSection(dependentCount <= 0 || fastDependencyExpressions != nullptr, "fast dependencies");
    requireSection(jacobianExpressions != nullptr, "Jacobian");

    std::vector<std::string> inputNames = {"t", "x", "y", "z"};
    for (int i = 0; i < unknownCount; i++) {
        inputNames.push_back(independentVariables[i]->getName());
    }
    for (int i = 0; i < dependentCount; i++) {
        inputNames.push_back(dependentVariables[i]->getName());
    }
    // Pseudo constants are bound against the pre-solve state (t, x, y, z, the independents and the
    // dependents), matching scratchArray's layout.
    delete inputSymbolTable;
    inputSymbolTable = new SimpleSymbolTable(inputNames.data(), static_cast<int>(inputNames.size()), nullptr);
    for (int i = 0; i < dependentCount; i++) {
        pseudoConstantExpressions[i]->bindExpression(inputSymbolTable);
    }

    // Rates, dependencies and the Jacobian see the pseudo constants instead of the dependents, so
    // during the solve the dependents enter only through those fixed values.
    delete fastSymbolTable;
    fastSymbolTable = createFastSymbolTable();
    for (int i = 0; i < unknownCount; i++) {
        fastRateExpressions[i]->bindExpression(fastSymbolTable);
    }
    for (int i = 0; i < dependentCount; i++) {
        fastDependencyExpressions[i]->bindExpression(fastSymbolTable);
    }
    for (int i = 0; i < unknownCount * unknownCount; i++) {
        jacobianExpressions[i]->bindExpression(fastSymbolTable);
    }
}

void FastSystemExpression::resolveReferences() { bindAllExpressions(); }

// Fills an n by n+1 augmented matrix from the current iterate. Columns 0 to n-1 hold the Jacobian,
// and column n holds the negated fast rate as the right-hand side. Slots 0-3 and the pseudo
// constants in valueArray stay as relaxPoint set them.
void FastSystemExpression::updateMatrix()
{
    const int n = unknownCount;
    for (int i = 0; i < n; i++) {
        valueArray[POINT_SLOTS + i] = currentValues[i];
    }
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            setMatrix(i, j, jacobianExpressions[i * n + j]->evaluateVector(valueArray));
        }
        setMatrix(i, n, -fastRateExpressions[i]->evaluateVector(valueArray));
    }
}

// Relaxes one cell in place: independent holds the start values on entry and the solved values on
// return, and dependent is overwritten by the fast dependency expressions evaluated at the solved
// state.
void FastSystemExpression::relaxPoint(double time, const double point[3], double* independent, double* dependent)
{
    const int n = unknownCount;
    scratchArray[0] = time;
    valueArray[0] = time;
    for (int d = 0; d < 3; d++) {
        scratchArray[1 + d] = point[d];
        valueArray[1 + d] = point[d];
    }
    // setX seeds the solver's start values with the cell's current values.
    for (int i = 0; i < n; i++) {
        scratchArray[POINT_SLOTS + i] = independent[i];
        setX(i, independent[i]);
    }
    for (int i = 0; i < dependentCount; i++) {
        scratchArray[POINT_SLOTS + n + i] = dependent[i];
    }
    // The pseudo constants stay at their values before the solve.
    for (int j = 0; j < dependentCount; j++) {
        // scratchArray is not touched by the solve, so each value is computed once per cell from
        // the old state.
        valueArray[POINT_SLOTS + n + j] = pseudoConstantExpressions[j]->evaluateVector(scratchArray);
    }
    solveSystem();
    // Copying the solution into valueArray first makes the dependencies see the solved
    // independents together with the fixed pseudo constants.
    for (int i = 0; i < n; i++) {
        independent[i] = currentValues[i];
        valueArray[POINT_SLOTS + i] = currentValues[i];
    }
    for (int i = 0; i < dependentCount; i++) {
        dependent[i] = fastDependencyExpressions[i]->evaluateVector(valueArray);
    }
}

// Returns at once for a structure with no defined variables. The time is read once, so every cell
// in one call uses the same t.
void FastSystemExpression::solve(ChomboScheduler* scheduler, int phase, int volume)
{
    if (ownerStructure->getNumDefinedVariables() == 0) {
        return;
    }
    const double time = ownerSimulation->getTime_sec();
    const RealVect& origin = scheduler->getChomboGeometry()->getDomainOrigin();
    std::vector<double> independent(unknownCount);
    std::vector<double> dependent(dependentCount > 0 ? dependentCount : 0);
    for (int level = 0; level < scheduler->getNumLevels(); level++) {
        LevelData<EBCellFAB>* data = scheduler->getVolSoln()[phase][volume][level];
        const DisjointBoxLayout& grids = scheduler->getVectGrids()[level];
        const RealVect& dx = scheduler->getVectDxes()[level];
        for (DataIterator dit = grids.dataIterator(); dit.ok(); ++dit) {
            const EBISBox& ebisBox = scheduler->getVectEbisl()[phase][volume][level][dit()];
            EBCellFAB& cells = (*data)[dit()];
            for (BoxIterator bit(grids[dit()]); bit.ok(); ++bit) {
                const IntVect& cell = bit();
                // Covered cells and cells that a finer level also holds are skipped, so each
                // location is relaxed once, on its finest level.
                if (ebisBox.isCovered(cell) || scheduler->isInNextFinerLevel(level, cell)) {
                    continue;
                }
                // Only the first volume in each cell, index 0, is read and written.
                VolIndex vof(cell, 0);
                // The cell centre supplies x, y and z to the expressions.
                RealVect centre = EBArith::getIVLocation(cell, dx, origin);
                double point[3];
                ChomboGeometry::fillPointValues(point, centre);
                for (int i = 0; i < unknownCount; i++) {
                    independent[i] = cells(vof, independentComponents[i]);
                }
                for (int i = 0; i < dependentCount; i++) {
                    dependent[i] = cells(vof, dependentComponents[i]);
                }
                relaxPoint(time, point, independent.data(), dependent.data());
                for (int i = 0; i < unknownCount; i++) {
                    cells(vof, independentComponents[i]) = independent[i];
                }
                for (int i = 0; i < dependentCount; i++) {
                    cells(vof, dependentComponents[i]) = dependent[i];
                }
            }
        }
    }
}
