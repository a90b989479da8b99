/*
 * Solves a differential-algebraic model with SUNDIALS IDA, integrating in transformed coordinates
 * y = T x while every value that expressions, events and result rows see is x = M y. Reading fills
 * the variable names, initial-value expressions, both matrices, the differential and algebraic
 * counts and one right-hand side per equation, and initialize() then binds those right-hand sides
 * to the model table. solve() runs prepareSolve, then initIDA, which builds y from the initial
 * values and starts IDA, then the shared integration loop, which calls advance() for each step.
 * advance() wraps callIDASolve and, through onIDAReturn, handles roots and events. After every
 * root or executed event, reInit restarts IDA from consistent values.
 */
#include "KorvelIDASolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>

#include <ida/ida.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "Exception.h"
#include "Expression.h"
#include "OdeInputImpl.h"
#include "OdeResultSet.h"
#include "SimpleSymbolTable.h"

namespace {
/// Internal steps IDA may take within one call.
constexpr long MAX_NUM_STEPS = 5000;
/// The probe after t reaches t + max(endingTime * PROBE_FRACTION, 1e-15).
constexpr double PROBE_FRACTION = 1e-8;
/// Event passes after one integrator return.
constexpr int MAX_EVENT_PASSES = 50;
}  // namespace

KorvelIDASolver::KorvelIDASolver() = default;

KorvelIDASolver::~KorvelIDASolver()
{
    if (integratorMemory != nullptr) {
        IDAFree(&integratorMemory);
    }
    if (derivativeVector != nullptr) {
        N_VDestroy_Serial(derivativeVector);
    }
    if (idVector != nullptr) {
        N_VDestroy_Serial(idVector);
    }
    // The right-hand sides are bound to the model table, so they are released here, before the
    // base destructor resets the tables.
    rhsExpressions.clear();
}

// Errors from reading, whether C strings or Korvel exceptions, come out as one Korvel::Exception
// carrying this prefix as it stands.
void KorvelIDASolver::readEquations(std::istream& in)
{
    try {
        readEquationSection(in);
    } catch (const char* text) {
        throw Korvel::Exception(std::string("KorvelIDASolver::readInput() : ") + text);
    } catch (Korvel::Exception& ex) {
        throw Korvel::Exception("KorvelIDASolver::readInput() : " + ex.getMessage());
    } catch (...) {
        throw Korvel::Exception("KorvelIDASolver::readInput() caught unknown exception");
    }
}

void KorvelIDASolver::readMatrix(std::istream& in, std::vector<double>& matrix, const char* name)
{
    // checkItemsFit runs before any number is read, and the product is formed in 64 bits: at NEQ =
    // 50000 the product is 2.5e9, past the int range.
    odeinput::skipLine(in);
    odeinput::checkItemsFit(in, "NUM_EQUATIONS " + std::to_string(NEQ) + ", " + name + " numbers",
                            static_cast<int64_t>(NEQ) * NEQ);
    // The numbers are kept as they are read.
    matrix.clear();
    // The numbers are stored row after row: with NEQ = 2 the input 1 0 1 1 gives the rows (1, 0)
    // and (1, 1).
    const int64_t count = static_cast<int64_t>(NEQ) * NEQ;
    for (int64_t k = 0; k < count; ++k) {
        matrix.push_back(odeinput::readNumber<double>(in, name));
    }
}

void KorvelIDASolver::readEquationSection(std::istream& in)
{
    using odeinput::readToken;
    rhsExpressions.clear();
    if (readToken(in, "VAR") != "VAR") {
        throw "expecting VAR";
    }
    for (int i = 0; i < NEQ; ++i) {
        const size_t k = static_cast<size_t>(i);
        // The first variable's keyword was consumed by the VAR check above; the keywords of later
        // variables are read but never compared.
        if (i > 0) {
            readToken(in, "the keyword of variable " + std::to_string(i + 1));
        }
        variableNames.push_back(readToken(in, "the name of variable " + std::to_string(i + 1)));
        initialValueExpressions.emplace_back();
        // The word before each initial condition is also read without comparison; readExpression
        // then takes the rest of that line up to its ';'.
        readToken(in, "the keyword before the initial condition of " + variableNames[k]);
        try {
            initialValueExpressions[k].reset(readExpression(in));
        } catch (Korvel::Exception& ex) {
            throw Korvel::Exception("Initial condition expression for [" + variableNames[k] + "] " + ex.getMessage());
        }
    }
    if (readToken(in, "TRANSFORM") != "TRANSFORM") {
        throw "expecting TRANSFORM";
    }
    readMatrix(in, transformMatrix, "TRANSFORM");
    if (readToken(in, "INVERSETRANSFORM") != "INVERSETRANSFORM") {
        throw "expecting INVERSETRANSFORM";
    }
    readMatrix(in, inverseTransformMatrix, "INVERSETRANSFORM");
    if (readToken(in, "RHS") != "RHS") {
        throw "expecting RHS";
    }
    if (readToken(in, "DIFFERENTIAL") != "DIFFERENTIAL") {
        throw "expecting DIFFERENTIAL";
    }
    numDifferential = odeinput::readNumber<int>(in, "DIFFERENTIAL");
    if (readToken(in, "ALGEBRAIC") != "ALGEBRAIC") {
        throw "expecting ALGEBRAIC";
    }
    numAlgebraic = odeinput::readNumber<int>(in, "ALGEBRAIC");
    // The signs first: only two counts that are not negative add up without
    // overflow, and the sum is formed in 64 bits all the same.
    if (numDifferential < 0 || numAlgebraic < 0) {
        throw "numDifferential and numAlgebraic must not be negative";
    }
    if (static_cast<int64_t>(numDifferential) + numAlgebraic != NEQ) {
        throw "numDifferential + numAlgebraic != NEQ";
    }
    // This finishes the line holding the ALGEBRAIC count, so the first right-hand side is read
    // from the next line.
    odeinput::skipLine(in);
    for (int i = 0; i < NEQ; ++i) {
        rhsExpressions.emplace_back();
        try {
            // The order counts: Residual treats the first numDifferential expressions as rates and
            // the rest as algebraic constraints.
            rhsExpressions[static_cast<size_t>(i)].reset(readExpression(in));
        } catch (Korvel::Exception& ex) {
            throw Korvel::Exception("RHS[" + std::to_string(i) + "] " + ex.getMessage());
        }
    }
}

void KorvelIDASolver::initialize()
{
    // The base class builds the tables, y and the dense linear solver; only after that does
    // modelTable exist to bind to.
    KorvelSundialsSolver::initialize();
    for (auto& expression : rhsExpressions) {
        expression->bindExpression(modelTable.get());
    }
    // The derivative vector and the id vector are both the length of the state, and IDA receives
    // both in reInit.
    derivativeVector = N_VNew_Serial(NEQ, sunContext);
    idVector = N_VNew_Serial(NEQ, sunContext);
    if (derivativeVector == nullptr || idVector == nullptr) {
        throw "Out of Memory";
    }
}

// Worked example: with NEQ = 2, M = [[1,0],[1,1]] and v = (2,3), out becomes (2,5). The caller
// must provide room for NEQ values in out.
void KorvelIDASolver::inverseTransform(N_Vector v, double* out) const
{
    const double* data = NV_DATA_S(v);
    const double* row = inverseTransformMatrix.data();
    for (int i = 0; i < NEQ; ++i, row += NEQ) {
        double sum = 0;
        for (int j = 0; j < NEQ; ++j) {
            sum += row[j] * data[j];
        }
        out[i] = sum;
    }
}

void KorvelIDASolver::updateTempRowData(double t)
{
    tempRowData[0] = t;
    // Result rows hold t and x, not the integrator's y. This is why the copy of y made by the base
    // class is replaced here.
    inverseTransform(y, tempRowData.data() + 1);
}

void KorvelIDASolver::updateTandVariableValues(double t, N_Vector v)
{
    values[0] = t;
    // Only t and the variable slots are overwritten; the parameter and discontinuity slots that
    // follow keep their values.
    inverseTransform(v, values.data() + 1);
}

int KorvelIDASolver::Residual(double t, N_Vector v, N_Vector vp, N_Vector r)
{
    return evaluateForIntegrator(t, [&]() {
        updateTandVariableValues(t, v);
        double* residual = NV_DATA_S(r);
        const double* derivative = NV_DATA_S(vp);
        double* symbolValues = values.data();
        for (int i = 0; i < NEQ; ++i) {
            const double rhs = rhsExpressions[static_cast<size_t>(i)]->evaluateVector(symbolValues);
            // Example with NEQ = 2 and numDifferential = 1: r0 = f0(x) - y'0 and r1 = g1(x). IDA
            // drives both of them to zero.
            residual[i] = i < numDifferential ? rhs - derivative[i] : rhs;
        }
    });
}

int KorvelIDASolver::Residual_callback(double t, N_Vector v, N_Vector vp, N_Vector r, void* data)
{
    // data is the this pointer that reInit registers with IDASetUserData.
    return static_cast<KorvelIDASolver*>(data)->Residual(t, v, vp, r);
}

int KorvelIDASolver::RootFn_callback(double t, N_Vector v, N_Vector /*vp*/, double* g, void* data)
{
    // The root functions depend only on t and the state, so y' is ignored.
    return static_cast<KorvelIDASolver*>(data)->rootFnForIntegrator(t, v, g);
}

void KorvelIDASolver::solve(double* params, bool printProgress, FILE* out, CheckStopRequestedFunc checkStop)
{
    prepareSolve(params, checkStop);
    initIDA(params);
    idaSolve(printProgress, out, checkStop);
}

void KorvelIDASolver::initIDA(double* /*params*/)
{
    // The initial values can name only parameters, whose slots in values prepareSolve has already
    // filled; the state is then y = T x0.
    std::vector<double> x0(static_cast<size_t>(NEQ));
    evaluateInitialValues(x0.data());
    double* state = NV_DATA_S(y);
    for (int j = 0; j < NEQ; ++j) {
        // The id vector tells IDACalcIC which components are differential (1) and which are
        // algebraic (0). y' starts at zero, and reInit then sets the differential entries.
        NV_Ith_S(idVector, j) = j < numDifferential ? 1.0 : 0.0;
        NV_Ith_S(derivativeVector, j) = 0.0;
        double sum = 0;
        for (int k = 0; k < NEQ; ++k) {
            sum += transformMatrix[static_cast<size_t>(j) * NEQ + k] * x0[static_cast<size_t>(k)];
        }
        state[j] = sum;
    }
    // The condition values must already be in values before reInit, because the residuals
    // evaluated by IDACalcIC read them. solveInitialDiscontinuities probes with IDASolve, so it
    // needs the integrator that reInit creates.
    if (discontinuityCount > 0) {
        initDiscontinuities();
    }
    reInit(startingTime);
    if (discontinuityCount > 0) {
        solveInitialDiscontinuities(startingTime);
        // Root finding is switched on here in every case, because solveInitialDiscontinuities
        // calls fixInitialDiscontinuities only when a root lies at the start.
        setRootFinding(true);
    }
    // An event due at the start changes the state IDA starts from.
    executeEventPasses(startingTime);
}

void KorvelIDASolver::setRootFinding(bool bOn)
{
    // RootFn writes a pair of functions for each discontinuity, hence twice the count; passing 0
    // and nullptr removes the root functions.
    const int flag = bOn ? IDARootInit(integratorMemory, 2 * discontinuityCount, RootFn_callback)
                         : IDARootInit(integratorMemory, 0, nullptr);
    if (flag != IDA_SUCCESS) {
        throwIDAErrorMessage(flag);
    }
}

void KorvelIDASolver::startDerivativesAtRightHandSides(double t)
{
    // The residual of a differential row is its right-hand side minus y'. With
    // y' equal to the right-hand side at the (re)start those rows hold at once,
    // and the consistent-value search has only the algebraic rows left to solve;
    // from a stale or zero y' its Newton iteration can stall at tight tolerances.
    // A right-hand side that cannot be evaluated here keeps its y': the search
    // then reports the failure through the residual, as it always has.
    updateTandVariableValues(t, y);
    double* derivative = NV_DATA_S(derivativeVector);
    // Only differential rows have a rate to copy, so the algebraic entries of y' keep their
    // values. A right-hand side that is not finite also leaves its entry unchanged.
    for (int i = 0; i < numDifferential; ++i) {
        try {
            const double rhs = rhsExpressions[static_cast<size_t>(i)]->evaluateVector(values.data());
            if (std::isfinite(rhs)) {
                derivative[i] = rhs;
            }
        } catch (DivideByZeroException&) {
        } catch (FunctionDomainException&) {
        } catch (FunctionRangeException&) {
        }
    }
}

void KorvelIDASolver::reInit(double t)
{
    startDerivativesAtRightHandSides(t);
    int flag = IDA_SUCCESS;
    // Later restarts reuse the tolerances, user data, maximum step, linear solver and id vector
    // set when IDA was first created.
    if (integratorMemory != nullptr) {
        flag = IDAReInit(integratorMemory, t, y, derivativeVector);
    } else {
        integratorMemory = IDACreate(sunContext);
        if (integratorMemory == nullptr) {
            throw "Out of memory";
        }
        flag = IDAInit(integratorMemory, Residual_callback, t, y, derivativeVector);
        if (flag == IDA_SUCCESS) {
            flag = IDASStolerances(integratorMemory, relativeTolerance, absoluteTolerance);
        }
        if (flag == IDA_SUCCESS) {
            flag = IDASetUserData(integratorMemory, this);
        }
        if (flag == IDA_SUCCESS) {
            flag = IDASetMaxStep(integratorMemory, maxTimeStep);
        }
        if (flag == IDA_SUCCESS) {
            // The linear-solver interface has its own return codes, which overlap IDA's.
            const int lsFlag = IDASetLinearSolver(integratorMemory, linearSolver, denseMatrix);
            if (lsFlag != IDALS_SUCCESS) {
                throwFlagName(IDAGetLinReturnFlagName(lsFlag));
            }
        }
        if (flag == IDA_SUCCESS) {
            IDASetMaxNumSteps(integratorMemory, MAX_NUM_STEPS);
            flag = IDASetId(integratorMemory, idVector);
        }
    }
    if (flag == IDA_SUCCESS) {
        // IDACalcIC only takes a step size scale from tout1; at the ending time
        // itself (a root or event there) the scale comes from the maximum step.
        const double ahead = (2 * maxTimeStep + t) + 1e-15;
        double tout1 = std::min(ahead, endingTime);
        if (!(tout1 > t)) {
            tout1 = ahead;
        }
        // Given the differential components of y, this computes the algebraic components of y and
        // the derivatives of the differential ones. An exception kept by a callback is rethrown
        // before the flag is checked.
        flag = IDACalcIC(integratorMemory, IDA_YA_YDP_INIT, tout1);
        rethrowCallbackError();
        if (flag == IDA_SUCCESS) {
            // The corrected values are copied back into y and y', so events, output rows and the
            // next restart all start from them.
            flag = IDAGetConsistentIC(integratorMemory, y, derivativeVector);
        }
    }
    if (flag != IDA_SUCCESS) {
        throwIDAErrorMessage(flag);
    }
}

void KorvelIDASolver::idaSolve(bool printProgress, FILE* out, CheckStopRequestedFunc checkStop)
{
    runIntegrationLoop(printProgress, out, checkStop);
}

int KorvelIDASolver::callIDASolve(double tout, double tstop, int mode, double& t)
{
    // The stop time keeps IDA from stepping past a pending event or past 2 * maxTimeStep ahead,
    // which the loop computes in stopTimeFor.
    int flag = IDASetStopTime(integratorMemory, tstop);
    if (flag != IDA_SUCCESS) {
        throwIDAErrorMessage(flag);
    }
    flag = IDASolve(integratorMemory, tout, &t, y, derivativeVector, mode);
    rethrowCallbackError();
    // The error-recovery path sets this flag when IDA keeps failing at the time it has already
    // reached. Reporting IDA_REP_RES_ERR instead makes the message carry lastEvaluationError.
    if (bEvaluationCannotRecover) {
        bEvaluationCannotRecover = false;
        flag = IDA_REP_RES_ERR;
    }
    return flag;
}

bool KorvelIDASolver::advance(double tout, double tstop, bool bOneStep, double& t)
{
    int flag = callIDASolve(tout, tstop, bOneStep ? IDA_ONE_STEP : IDA_NORMAL, t);
    // For these failures, the representable times just after t are probed; if the model fails
    // there, the residual error is reported instead of the generic failure.
    if ((flag == IDA_TOO_MUCH_WORK || flag == IDA_ERR_FAIL || flag == IDA_CONV_FAIL) && evaluationFailsAhead(t)) {
        flag = IDA_REP_RES_ERR;
    }
    if (flag != IDA_SUCCESS && flag != IDA_TSTOP_RETURN && flag != IDA_ROOT_RETURN) {
        throwIDAErrorMessage(flag);
    }
    onIDAReturn(t, flag);
    // Only a root return gives true, so in one-step mode the loop writes a row at each root.
    return flag == IDA_ROOT_RETURN;
}

void KorvelIDASolver::onIDAReturn(double t, int flag)
{
    if (flag == IDA_ROOT_RETURN) {
        // The root flags show which of each discontinuity's pair crossed; updateDiscontinuities
        // uses them to invert or re-evaluate the conditions, and IDA then restarts at t.
        const int rootFlag = IDAGetRootInfo(integratorMemory, rootFlags.data());
        if (rootFlag != IDA_SUCCESS) {
            throwIDAErrorMessage(rootFlag);
        }
        std::cout << std::endl << "idaSolve() : roots found at time " << t << std::endl;
        updateDiscontinuities(t, true);
        reInit(t);
        solveInitialDiscontinuities(t);
    }
    executeEventPasses(t);
    // This check runs only when there was no root; after a root, the conditions were just taken
    // from the root flags.
    if (flag != IDA_ROOT_RETURN) {
        checkDiscontinuityConsistency();
    }
}

void KorvelIDASolver::executeEventPasses(double t)
{
    // Each pass can trigger further events through its assignments. At most 50 passes run, and
    // every executed pass jumps y, so the conditions are updated and IDA restarts.
    for (int pass = 0; pass < MAX_EVENT_PASSES; ++pass) {
        if (!executeEvents(t)) {
            break;
        }
        updateDiscontinuities(t, false);
        reInit(t);
        solveInitialDiscontinuities(t);
    }
}

bool KorvelIDASolver::fixInitialDiscontinuities(double t)
{
    setRootFinding(false);
    std::vector<double> kept(NV_DATA_S(y), NV_DATA_S(y) + NEQ);
    // Example: endingTime = 10 probes to t + 1e-7; endingTime = 0 probes to t + 1e-15.
    const double tstop = t + std::max(endingTime * PROBE_FRACTION, 1e-15);
    double reached = t;
    // Root finding is off during this step, so IDA cannot stop at the roots the probe is meant to
    // step past.
    const int flag = callIDASolve(tstop, tstop, IDA_ONE_STEP, reached);
    if (flag != IDA_SUCCESS && flag != IDA_TSTOP_RETURN) {
        throwIDAErrorMessage(flag);
    }
    updateTandVariableValues(reached, y);
    const bool bChanged = adoptProbedConditions(t, "");
    // The probe only learns the condition values just after t; the state at t is restored
    // unchanged.
    std::copy(kept.begin(), kept.end(), NV_DATA_S(y));
    // The zeroed derivatives are then replaced by reInit: the differential ones from their
    // right-hand sides, and all of them through IDACalcIC.
    N_VConst(0.0, derivativeVector);
    reInit(t);
    setRootFinding(true);
    // solveInitialDiscontinuities calls this again while it returns true, up to 2^count probes,
    // with the exponent capped at 30.
    return bChanged;
}

int KorvelIDASolver::denseMatrixCopies() const
{
    // The matrix; the transforms read from the text are held already.
    return 1;
}

void KorvelIDASolver::getIntegratorProgress(long& steps, double& reached)
{
    // If either query fails, the step count is reported as 0. recoverFromEvaluationError then
    // treats the error as recoverable.
    steps = 0;
    reached = 0;
    if (IDAGetNumSteps(integratorMemory, &steps) != IDA_SUCCESS ||
        IDAGetCurrentTime(integratorMemory, &reached) != IDA_SUCCESS) {
        steps = 0;
    }
}

void KorvelIDASolver::throwNoProgress()
{
    // The message depends on whether the model fails to evaluate just after the time IDA has
    // reached.
    throwIDAErrorMessage(stalledBeforeFailingEvaluation() ? IDA_REP_RES_ERR : IDA_TOO_MUCH_WORK);
}

int KorvelIDASolver::evaluateModel(double t, N_Vector out)
{
    // A nonzero result means that the residual could not be evaluated at t from the current y and
    // y'.
    return Residual(t, y, derivativeVector, out);
}

void KorvelIDASolver::throwOutputLimitExceeded()
{
    throw Korvel::Exception("output exceeded 1000000000 bytes\n");
}

void KorvelIDASolver::throwIDAErrorMessage(int flag)
{
    // Most flags throw a fixed C string. The two residual-failure flags append lastEvaluationError
    // as a std::string, and flags without a case go through throwFlagName with IDA's own flag
    // name.
    switch (flag) {
    case IDA_SUCCESS:
        throw "IDA_SUCCESS: IDASolve succeeded and no roots were found";
    case IDA_TSTOP_RETURN:
        throw "IDA_TSTOP_RETURN: IDASolve returns computed results for the independent variable value tstop. That "
              "is, tstop was reached.";
    case IDA_ROOT_RETURN:
        throw "IDA_ROOT_RETURN: IDASolve succeeded, and found one or more roots. If nrtfn > 1, call IDAGetRootInfo "
              "to see which g_i were found to have a root at (*tret).";
    case IDA_MEM_NULL:
        throw "IDA_MEM_NULL: The IDA_mem argument was NULL";
    case IDA_ILL_INPUT:
        throw "IDA_ILL_INPUT: One of the inputs to IDASolve is illegal";
    case IDA_NO_MALLOC:
        throw "IDA_NO_MALLOC: The allocation function IDAMalloc has not been called.";
    case IDA_TOO_MUCH_WORK:
        throw "IDA_TOO_MUCH_WORK: The solver took mxstep internal steps but could not reach tout.\n\nTry reducing "
              "maximum time step.";
    case IDA_TOO_MUCH_ACC:
        throw "IDA_TOO_MUCH_ACC: The solver could not satisfy the accuracy demanded by the user for some internal "
              "step.";
    case IDA_ERR_FAIL:
        throw "IDA_ERR_FAIL: Error test failures occurred too many times (=MXETF = 10) during one internal step";
    case IDA_CONV_FAIL:
        throw "IDA_CONV_FAIL: Convergence test failures occurred too many times (= MXNCF = 10) during one internal "
              "step.";
    case IDA_LINIT_FAIL:
        throw "IDA_LINIT_FAIL: The linear solver's initialization function failed.";
    case IDA_LSETUP_FAIL:
        throw "IDA_LSETUP_FAIL: The linear solver's setup routine failed in an unrecoverable manner.";
    case IDA_LSOLVE_FAIL:
        throw "IDA_LSOLVE_FAIL: The linear solver's solve routine failed in an unrecoverable manner.";
    case IDA_RES_FAIL:
        throw "IDA_RES_FAIL: The user's residual function returned a nonrecoverable error flag.";
    case IDA_CONSTR_FAIL:
        throw "IDA_CONSTR_FAIL: The inequality constraints were violated, and the solver was unable to recover.";
    case IDA_REP_RES_ERR:
        throw std::string("IDA_REP_RES_ERR: The user's residual function repeatedly returned a recoverable error "
                          "flag, but the solver was unable to recover. ") +
            lastEvaluationError;
    case IDA_MEM_FAIL:
        throw "IDA_MEM_FAIL: A memory allocation request has failed.";
    case IDA_BAD_T:
        throw "IDA_BAD_T: ";
    case IDA_BAD_EWT:
        throw "IDA_BAD_EWT: Some component of the error weight vector is zero (illegal).";
    case IDA_FIRST_RES_FAIL:
        throw std::string("IDA_FIRST_RES_FAIL: The user's residual function returned a recoverable error flag on "
                          "the first call, but IDA was unable to recover. ") +
            lastEvaluationError;
    case IDA_LINESEARCH_FAIL:
        throw "IDA_LINESEARCH_FAIL: The linesearch algorithm failed to find a solution with a step larger than "
              "steptol in weighted RMS norm.";
    case IDA_NO_RECOVERY:
        throw "IDA_NO_RECOVERY: The user's residual function, or the linear solver's setup or solve function had a "
              "recoverable error, but IDA was unable to recover.";
    case IDA_RTFUNC_FAIL:
        throw "IDA_RTFUNC_FAIL: The rootfinding function failed.";
    default:
        throwFlagName(IDAGetReturnFlagName(flag));
    }
}
