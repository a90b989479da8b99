#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <istream>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>

#include "Event.h"
#include "OdeDiscontinuity.h"

class OdeResultSet;
class SimpleSymbolTable;
namespace Korvel {
class Expression;
}

/**
 * Stop check shared by the solvers and the estimation: called with the current
 * time (or best objective value) and the number of integrator calls (or
 * evaluations) so far. It returns to let the work go on and throws to stop it;
 * the thrown object leaves `solve` unchanged.
 */
typedef void (*CheckStopRequestedFunc)(double, long);

/// Removes blanks, carriage returns and line feeds from both ends of `str` (tabs stay).
void trimString(std::string& str);

namespace odeinput {
/// The k-th output time of a fixed step from start: start + k*step, the
/// product and the sum rounded as they come.
inline double stepTime(double start, double step, int64_t k)
{
    return start + static_cast<double>(k) * step;
}

/// The first k in 2..count (count below 2^31) whose time stepTime(start,
/// step, k) equals the one before it, or 0 when none does; found from the
/// step without listing the times. A step within 2^-20 of the spacing of its
/// times that is not that spacing is not decided here (0).
int64_t firstRepeatedStepTime(double start, double step, int64_t count);
}  // namespace odeinput

/**
 * Base of the ODE (CVODE) and DAE (IDA) model drivers.
 *
 * Reads an OdeSolverInput text, builds the symbol tables and the one value
 * array over which every model expression is evaluated
 * (t, variables, parameters, discontinuity values), owns the model's
 * expressions, discontinuities, events and the solution table, and runs the
 * integration loop shared by both integrators:
 *  - with output times, one row at the start and one at each output time;
 *  - without, one row at the start, one every `keepEvery` integrator steps,
 *    one at every root and one at the end.
 * Every integrator call is bounded by a stop time: the least of
 * t + 2*maxTimeStep + 1e-15, the call's output time and the next pending event.
 */
class KorvelSundialsSolver {
public:
    KorvelSundialsSolver();
    virtual ~KorvelSundialsSolver();
    KorvelSundialsSolver(const KorvelSundialsSolver&) = delete;
    KorvelSundialsSolver& operator=(const KorvelSundialsSolver&) = delete;

    /**
     * Integrates from the starting to the ending time into the result table.
     * `params` holds one value per parameter (may be null only without parameters);
     * `checkStop` may be null. Throws on any failure or stop request.
     */
    virtual void solve(double* params, bool printProgress, FILE* out, CheckStopRequestedFunc checkStop) = 0;

    /// Reads the whole OdeSolverInput text and binds the model; once per driver.
    void readInput(std::istream& in);

    /// "CVODE" or "IDA".
    virtual std::string getSolverName() = 0;

    /// The solution table ("t" and the variables). Owned by the driver.
    OdeResultSet* getResultSet() { return resultTable.get(); }
    int getNumEquations() const { return NEQ; }
    int getNumParameters() const { return NPARAM; }
    int getNumDiscontinuities() const { return discontinuityCount; }
    int getNumEvents() const { return eventCount; }
    const std::vector<std::string>& getParameterNames() const { return parameterNames; }
    const std::vector<std::string>& getVariableNames() const { return variableNames; }
    double getStartingTime() const { return startingTime; }
    double getEndingTime() const { return endingTime; }
    /// The output times in order (listed here: a fixed step may give many).
    std::vector<double> getOutputTimes() const;

    /// Due time of the earliest pending event execution, or the largest double.
    double getNextEventTime() const;

protected:
    /// Fills tempRowData with t and the stored model variables.
    virtual void updateTempRowData(double t);
    /// Reads the integrator's own equation section, right after NUM_EQUATIONS.
    virtual void readEquations(std::istream& in) = 0;
    /// Binds the model; derived drivers run this first, then bind their own expressions.
    virtual void initialize();
    /// Probes one short step after t and adopts the conditions' values there; true on a change.
    virtual bool fixInitialDiscontinuities(double t) = 0;
    /// Writes t and the model variables computed from v into `values`.
    virtual void updateTandVariableValues(double t, N_Vector v) = 0;

    /// One integrator call towards `tout` (normal or one-step mode) never past `tstop`,
    /// followed by the driver's root and event handling. Returns true at a root return.
    virtual bool advance(double tout, double tstop, bool bOneStep, double& t) = 0;
    /// Raises the driver's text for a table that would grow beyond the output limit.
    [[noreturn]] virtual void throwOutputLimitExceeded() = 0;

    /// Reads the rest of the current line as an expression that must end with ';'.
    Korvel::Expression* readExpression(std::istream& in);
    /// Stores a row at t (and writes it to `out` when given).
    void writeData(double t, FILE* out);

    /// The first steps of every solve: the stop check at the start, the rows
    /// removed, the run settings checked, `values` set up and the events reset.
    void prepareSolve(double* params, CheckStopRequestedFunc checkStop);
    /// The integration loop shared by both drivers (see class comment).
    void runIntegrationLoop(bool printProgress, FILE* out, CheckStopRequestedFunc checkStop);
    /// The initial-condition values, evaluated on the parameters.
    void evaluateInitialValues(double* x0);

    // Discontinuities and events.
    void initDiscontinuities();
    int RootFn(double t, N_Vector v, double* g);
    /// RootFn for the integrator: an exception is kept and -1 returned.
    int rootFnForIntegrator(double t, N_Vector v, double* g);
    bool updateDiscontinuities(double t, bool bAfterRoot);
    void checkDiscontinuityConsistency();
    void solveInitialDiscontinuities(double t);
    void testEventTriggers(double t);
    bool executeEvents(double t);
    /// Copies conditionValues into their slots of `values`.
    void copyConditionValues();
    /// After a probe step: takes every condition's value at the probe (from `values`) as its
    /// assumed value, printing each change after `linePrefix`; true when any changed.
    bool adoptProbedConditions(double t, const char* linePrefix);

    /**
     * Runs `evaluate` (a right-hand side or residual at time t) for the
     * integrator: 0 on success; 1 (recoverable: the integrator retries with a
     * smaller step) on a division by zero, domain or range error; -1 with the
     * exception kept for any other failure.
     *
     * A recoverable failure at a time that lies within a few units in the last
     * place of the time the integrator has reached cannot be retried: no
     * smaller step moves t, so the integrator would take "steps" that land on
     * the time it stands at and fail again just ahead, for ever (a rate
     * singular in t, or a state that overflows). Such a failure returns -1 and
     * marks `bEvaluationCannotRecover`; the driver then ends the call with the
     * integrator's repeated-recoverable-failure error and the evaluation's message.
     */
    template <class Evaluation>
    int evaluateForIntegrator(double t, Evaluation&& evaluate);

    /// The integrator's steps since its last (re)start and the last time it reached.
    virtual void getIntegratorProgress(long& steps, double& reached) = 0;
    /// Raises the driver's text for integrator calls that no longer move t.
    [[noreturn]] virtual void throwNoProgress() = 0;
    /// The right-hand side (or residual) at t on the current state into `out`;
    /// the integrator callback's result (0 on success).
    virtual int evaluateModel(double t, N_Vector out) = 0;
    /// Evaluates the model at t on the current state; false (with the failure
    /// printed and kept in lastEvaluationError) when it fails.
    bool evaluatesAt(double t);
    /// After integrator calls that no longer move t: true when the model fails
    /// just ahead of the time reached (see evaluationFailsAhead).
    bool stalledBeforeFailingEvaluation();
    /**
     * After the integrator gave up at t (its steps no longer move t, or it
     * took too many steps without reaching the output time): true when the
     * right-hand side fails at one of the representable times just after t,
     * on the state reached, the evaluation's message then being in
     * lastEvaluationError. The run then ends as the repeated recoverable
     * evaluation failure it is: the integrator stood before a singularity.
     */
    bool evaluationFailsAhead(double t);
    /// A few units in the last place of the larger of |a| and |b|: times closer than this are one time.
    static double timeResolution(double a, double b);

    /// Copies of the dense NEQ x NEQ matrix the integrator keeps (the matrix and any saved Jacobian).
    virtual int denseMatrixCopies() const = 0;
    /// Creates the dense NEQ x NEQ matrix and its direct linear solver; raises
    /// "Out of Memory" when they, with the integrator's copies, cannot be held.
    void createDenseLinearSolver();
    /// Raises a SUNDIALS flag name (malloc'd by SUNDIALS, freed here) as a plain text.
    [[noreturn]] static void throwFlagName(char* name);

    // Callback failures: an exception inside an integrator callback must not
    // unwind through the C integrator, so it is kept and rethrown after the call.
    /// Keeps the exception in flight; returns -1 (unrecoverable for the integrator).
    int keepCallbackError();
    /// Rethrows a kept callback exception, if any.
    void rethrowCallbackError();

    SUNContext sunContext = nullptr;
    std::vector<double> values;
    std::vector<std::unique_ptr<Korvel::Expression>> initialValueExpressions;
    std::unique_ptr<SimpleSymbolTable> parameterTable;
    std::unique_ptr<OdeResultSet> resultTable;
    /// Integrator memory; created by the derived driver's first restart, freed by it.
    void* integratorMemory = nullptr;
    std::string lastEvaluationError;
    int NEQ = 0;
    int NPARAM = 0;
    double startingTime = 0;
    double endingTime = 0;
    double relativeTolerance = 0;
    double absoluteTolerance = 0;
    int64_t keepEvery = 0;
    double maxTimeStep = 0;
    std::vector<double> outputTimes;
    /// Output times at a fixed step, kept as the step that gives them (a short
    /// text may ask for many): `count` times start + k*step (k = 1..count)
    /// that go before the listed output time at `position`.
    struct OutputTimeRun {
        size_t position;
        double start;
        double step;
        int64_t count;
    };
    std::vector<OutputTimeRun> outputTimeRuns;
    std::vector<double> tempRowData;
    int discontinuityCount = 0;
    std::vector<OdeDiscontinuity> discontinuityRecords;
    std::unique_ptr<SimpleSymbolTable> conditionTable;
    std::vector<double> conditionValues;
    std::vector<int> rootFlags;
    std::vector<std::string> parameterNames;
    std::vector<std::string> variableNames;
    std::vector<std::string> symbolNames;
    int symbolCount = 0;
    std::unique_ptr<SimpleSymbolTable> modelTable;
    /// The integrator's state vector. Owned.
    N_Vector y = nullptr;
    /// Dense Jacobian and its direct linear solver, attached to the integrator. Owned.
    SUNMatrix denseMatrix = nullptr;
    SUNLinearSolver linearSolver = nullptr;
    std::vector<std::unique_ptr<Event>> events;
    int eventCount = 0;
    std::list<PendingExecution> pendingExecutions;
    std::exception_ptr callbackError;
    /// Set by an evaluation failure that no smaller step can get past (see evaluateForIntegrator).
    bool bEvaluationCannotRecover = false;

private:
    int recoverFromEvaluationError(const std::string& message, double t);
    /// Refuses a name given to two symbols (t, variables, parameters, discontinuities).
    void checkSymbolNamesUnique() const;
    void readKeywords(std::istream& in);
    void readOutputTimeStep(std::istream& in);
    void readOutputTimes(std::istream& in);
    /// Output times given so far, listed or at a fixed step.
    int64_t outputTimeCount() const;
    /// Calls visit(time) for the output times in order while it returns true.
    template <class Visit>
    void forEachOutputTime(Visit&& visit) const;
    /// Checks that the solution table of all output times fits a table and the
    /// memory, and that the times increase within the run.
    void checkOutputTimes() const;
    void readDiscontinuities(std::istream& in);
    void readEvents(std::istream& in);
    std::unique_ptr<Event> readEvent(std::istream& in, int eventIndex);
};

template <class Visit>
void KorvelSundialsSolver::forEachOutputTime(Visit&& visit) const
{
    size_t next = 0;
    for (const OutputTimeRun& run : outputTimeRuns) {
        for (; next < run.position; ++next) {
            if (!visit(outputTimes[next])) {
                return;
            }
        }
        double last = 0;
        for (int64_t k = 1; k <= run.count; ++k) {
            const double time = odeinput::stepTime(run.start, run.step, k);
            // A step within the rounding of its times' spacing may round two
            // of them to one double, which is one output time.
            if (k > 1 && !(time > last)) {
                continue;
            }
            last = time;
            if (!visit(time)) {
                return;
            }
        }
    }
    for (; next < outputTimes.size(); ++next) {
        if (!visit(outputTimes[next])) {
            return;
        }
    }
}

#include "DivideByZeroException.h"
#include "FunctionDomainException.h"
#include "FunctionRangeException.h"

template <class Evaluation>
int KorvelSundialsSolver::evaluateForIntegrator(double t, Evaluation&& evaluate)
{
    try {
        evaluate();
        lastEvaluationError.clear();
        return 0;
    } catch (DivideByZeroException& ex) {
        return recoverFromEvaluationError(ex.getMessage(), t);
    } catch (FunctionDomainException& ex) {
        return recoverFromEvaluationError(ex.getMessage(), t);
    } catch (FunctionRangeException& ex) {
        return recoverFromEvaluationError(ex.getMessage(), t);
    } catch (...) {
        return keepCallbackError();
    }
}
