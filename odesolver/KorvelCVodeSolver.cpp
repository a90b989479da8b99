/*
 * Integrates the ODE system read by readEquations with the CVODE library (BDF method, dense linear
 * solver), handling discontinuities by root finding and events by re-initializing the integrator.
 * The expected order is readEquations, initialize, then solve, which calls prepareSolve, initCVode
 * and cvodeSolve in turn. The state vector y, the symbol value array `values` and integratorMemory
 * are shared by every step. CVODE calls back through RHS_callback and RootFn_callback with this
 * object as user data. After each CVode call, advance checks the flag and onCVodeReturn runs any
 * due events before integration continues.
 */
#include "KorvelCVodeSolver.h"

#include <algorithm>
#include <iostream>
#include <string>

#include <cvode/cvode.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "Exception.h"
#include "Expression.h"
#include "OdeInputImpl.h"
#include "OdeResultSet.h"
#include "SimpleSymbolTable.h"

namespace {
/// Internal steps CVODE may take within one call.
constexpr long MAX_NUM_STEPS = 5000;
/// The probe after t reaches t + max(endingTime * PROBE_FRACTION, 1e-15).
constexpr double PROBE_FRACTION = 1e-10;
}  // namespace

KorvelCVodeSolver::KorvelCVodeSolver() = default;

// integratorMemory is created lazily by reInit, so it is freed only when a solve got that far.
KorvelCVodeSolver::~KorvelCVodeSolver()
{
    if (integratorMemory != nullptr) {
        CVodeFree(&integratorMemory);
    }
    derivativeExpressions.clear();
}

// For each of the NEQ variables this reads a keyword, the name, a keyword and the initial-value
// expression, then a keyword and the rate expression. Expression errors are rethrown with the
// variable name and then with a method prefix. Any other exception becomes a const char*.
void KorvelCVodeSolver::readEquations(std::istream& in)
{
    using odeinput::readToken;
    try {
        derivativeExpressions.clear();
        for (int i = 0; i < NEQ; ++i) {
            const size_t k = static_cast<size_t>(i);
            readToken(in, "the keyword of variable " + std::to_string(i + 1));
            variableNames.push_back(readToken(in, "the name of variable " + std::to_string(i + 1)));
            initialValueExpressions.emplace_back();
            derivativeExpressions.emplace_back();
            readToken(in, "the keyword before the initial condition of " + variableNames[k]);
            try {
                initialValueExpressions[k].reset(readExpression(in));
            } catch (Korvel::Exception& ex) {
                throw Korvel::Exception("Initial condition expression for [" + variableNames[k] + "] " +
                                        ex.getMessage());
            }
            readToken(in, "the keyword before the rate of " + variableNames[k]);
            try {
                derivativeExpressions[k].reset(readExpression(in));
            } catch (Korvel::Exception& ex) {
                throw Korvel::Exception("Rate expression for [" + variableNames[k] + "] " + ex.getMessage());
            }
        }
    } catch (Korvel::Exception& ex) {
        throw Korvel::Exception("KorvelCVodeSolver::readInput() : " + ex.getMessage());
    } catch (...) {
        throw "KorvelCVodeSolver::readInput() : caught unknown exception";
    }
}

// Binds each rate expression to modelTable so that evaluateVector can read symbol values by
// position. The base initialize runs first.
void KorvelCVodeSolver::initialize()
{
    KorvelSundialsSolver::initialize();
    for (auto& expression : derivativeExpressions) {
        expression->bindExpression(modelTable.get());
    }
}

// `values` holds t in slot 0 and the state in slots 1..NEQ. For example, with NEQ = 2, y = (3, 4)
// and t = 0.5, it begins 0.5, 3, 4.
void KorvelCVodeSolver::updateTandVariableValues(double t, N_Vector v)
{
    values[0] = t;
    const double* data = NV_DATA_S(v);
    std::copy(data, data + NEQ, values.begin() + 1);
}

int KorvelCVodeSolver::RHS(double t, N_Vector v, N_Vector ydot)
{
    // The rates are computed inside evaluateForIntegrator, whose result becomes the return code
    // CVODE sees from the right-hand side.
    return evaluateForIntegrator(t, [&]() {
        updateTandVariableValues(t, v);
        double* rates = NV_DATA_S(ydot);
        double* symbolValues = values.data();
        for (int i = 0; i < NEQ; ++i) {
            rates[i] = derivativeExpressions[static_cast<size_t>(i)]->evaluateVector(symbolValues);
        }
    });
}

// reInit registers this object as CVODE user data, so the cast recovers the solver.
int KorvelCVodeSolver::RHS_callback(double t, N_Vector v, N_Vector ydot, void* data)
{
    return static_cast<KorvelCVodeSolver*>(data)->RHS(t, v, ydot);
}

int KorvelCVodeSolver::RootFn_callback(double t, N_Vector v, double* g, void* data)
{
    return static_cast<KorvelCVodeSolver*>(data)->rootFnForIntegrator(t, v, g);
}

void KorvelCVodeSolver::solve(double* params, bool printProgress, FILE* out, CheckStopRequestedFunc checkStop)
{
    prepareSolve(params, checkStop);
    initCVode(params);
    cvodeSolve(printProgress, out, checkStop);
}

// The order matters: initial values go into y, discontinuities are set up, and the integrator is
// created or reset. Initial discontinuities are then probed with root finding off, and only after
// that are root functions enabled.
void KorvelCVodeSolver::initCVode(double* /*params*/)
{
    evaluateInitialValues(NV_DATA_S(y));
    if (discontinuityCount > 0) {
        initDiscontinuities();
    }
    reInit(startingTime);
    if (discontinuityCount > 0) {
        // A repeated solve must probe like the first one: without root functions.
        int flag = CVodeRootInit(integratorMemory, 0, nullptr);
        if (flag != CV_SUCCESS) {
            throwCVodeErrorMessage(flag);
        }
        solveInitialDiscontinuities(startingTime);
        // Two root functions are registered for each discontinuity.
        flag = CVodeRootInit(integratorMemory, 2 * discontinuityCount, RootFn_callback);
        if (flag != CV_SUCCESS) {
            throwCVodeErrorMessage(flag);
        }
    }
    // An event due at the start changes the state CVODE starts from.
    if (executeEventPasses(startingTime)) {
        reInit(startingTime);
    }
}

// The first call creates the BDF integrator and sets tolerances, user data, the dense linear
// solver and the step limit. The steps run in order, and the first failing flag skips the rest and
// is thrown. Later calls only reset CVODE to time t and the current y, keeping those settings.
void KorvelCVodeSolver::reInit(double t)
{
    int flag = CV_SUCCESS;
    if (integratorMemory != nullptr) {
        flag = CVodeReInit(integratorMemory, t, y);
    } else {
        integratorMemory = CVodeCreate(CV_BDF, sunContext);
        if (integratorMemory == nullptr) {
            throw "KorvelCVodeSolver:: Out of memory";
        }
        flag = CVodeInit(integratorMemory, RHS_callback, t, y);
        if (flag == CV_SUCCESS) {
            flag = CVodeSStolerances(integratorMemory, relativeTolerance, absoluteTolerance);
        }
        if (flag == CV_SUCCESS) {
            flag = CVodeSetUserData(integratorMemory, this);
        }
        if (flag == CV_SUCCESS) {
            // The linear-solver interface has its own return codes, which overlap CVODE's.
            const int lsFlag = CVodeSetLinearSolver(integratorMemory, linearSolver, denseMatrix);
            if (lsFlag != CVLS_SUCCESS) {
                throwFlagName(CVodeGetLinReturnFlagName(lsFlag));
            }
        }
        if (flag == CV_SUCCESS) {
            flag = CVodeSetMaxNumSteps(integratorMemory, MAX_NUM_STEPS);
        }
    }
    if (flag != CV_SUCCESS) {
        throwCVodeErrorMessage(flag);
    }
}

void KorvelCVodeSolver::cvodeSolve(bool printProgress, FILE* out, CheckStopRequestedFunc checkStop)
{
    runIntegrationLoop(printProgress, out, checkStop);
}

// The stop time is set on every call so that CVODE never steps past tstop. Errors stored by
// callbacks are rethrown once CVode returns. A pending unrecoverable-evaluation mark is cleared
// and reported as CV_REPTD_RHSFUNC_ERR.
int KorvelCVodeSolver::callCVode(double tout, double tstop, int mode, double& t)
{
    int flag = CVodeSetStopTime(integratorMemory, tstop);
    if (flag != CV_SUCCESS) {
        throwCVodeErrorMessage(flag);
    }
    flag = CVode(integratorMemory, tout, y, &t, mode);
    rethrowCallbackError();
    if (bEvaluationCannotRecover) {
        bEvaluationCannotRecover = false;
        flag = CV_REPTD_RHSFUNC_ERR;
    }
    return flag;
}

// Step failures are reported as repeated right-hand-side errors when evaluationFailsAhead(t) says
// the evaluation fails beyond t. Returns true only when CVODE stopped at a root.
bool KorvelCVodeSolver::advance(double tout, double tstop, bool bOneStep, double& t)
{
    int flag = callCVode(tout, tstop, bOneStep ? CV_ONE_STEP : CV_NORMAL, t);
    // These three failure kinds can come from an evaluation that cannot succeed.
    if ((flag == CV_TOO_MUCH_WORK || flag == CV_ERR_FAILURE || flag == CV_CONV_FAILURE) &&
        evaluationFailsAhead(t)) {
        flag = CV_REPTD_RHSFUNC_ERR;
    }
    if (flag != CV_SUCCESS && flag != CV_TSTOP_RETURN && flag != CV_ROOT_RETURN) {
        throwCVodeErrorMessage(flag);
    }
    onCVodeReturn(t, flag);
    return flag == CV_ROOT_RETURN;
}

// Runs event passes at t until a pass executes nothing, with at most 50 passes. After each pass
// that executed something, the discontinuities are updated because the assignments may change
// them. Returns whether any pass executed.
bool KorvelCVodeSolver::executeEventPasses(double t)
{
    constexpr int MAX_EVENT_PASSES = 50;
    bool bExecuted = false;
    for (int pass = 0; pass < MAX_EVENT_PASSES; ++pass) {
        if (!executeEvents(t)) {
            break;
        }
        bExecuted = true;
        updateDiscontinuities(t, false);
    }
    return bExecuted;
}

void KorvelCVodeSolver::onCVodeReturn(double t, int flag)
{
    // At a root, the root flags are read and the discontinuities updated before events run. CVODE
    // is always re-initialized because a condition has switched.
    if (flag == CV_ROOT_RETURN) {
        const int rootFlag = CVodeGetRootInfo(integratorMemory, rootFlags.data());
        if (rootFlag != CV_SUCCESS) {
            throwCVodeErrorMessage(rootFlag);
        }
        std::cout << std::endl << "cvodeSolve() : roots found at time " << t << std::endl;
        updateDiscontinuities(t, true);
        executeEventPasses(t);
        reInit(t);
        return;
    }
    // Without a root, CVODE is re-initialized only if an event changed the state.
    if (executeEventPasses(t)) {
        reInit(t);
    }
    checkDiscontinuityConsistency();
}

// Takes one step to a tiny horizon past t to see which discontinuity conditions hold just after t.
// For example, endingTime 100 gives t + 1e-8, and endingTime 0 gives t + 1e-15. The state is then
// restored and CVODE reset to t. Returns whether the probed conditions were adopted as changes.
bool KorvelCVodeSolver::fixInitialDiscontinuities(double t)
{
    std::vector<double> kept(NV_DATA_S(y), NV_DATA_S(y) + NEQ);
    const double tstop = t + std::max(endingTime * PROBE_FRACTION, 1e-15);
    double reached = t;
    const int flag = callCVode(tstop, tstop, CV_ONE_STEP, reached);
    if (flag != CV_SUCCESS && flag != CV_TSTOP_RETURN) {
        throwCVodeErrorMessage(flag);
    }
    updateTandVariableValues(reached, y);
    const bool bChanged = adoptProbedConditions(t, "fixInitialDiscontinuities() : ");
    // The probe step must not advance the solution, so y is put back before reInit.
    std::copy(kept.begin(), kept.end(), NV_DATA_S(y));
    reInit(t);
    return bChanged;
}

int KorvelCVodeSolver::denseMatrixCopies() const
{
    // The matrix and the Jacobian CVODE saves for later steps.
    return 2;
}

// If either query fails, steps is reported as 0.
void KorvelCVodeSolver::getIntegratorProgress(long& steps, double& reached)
{
    steps = 0;
    reached = 0;
    if (CVodeGetNumSteps(integratorMemory, &steps) != CV_SUCCESS ||
        CVodeGetCurrentTime(integratorMemory, &reached) != CV_SUCCESS) {
        steps = 0;
    }
}

void KorvelCVodeSolver::throwNoProgress()
{
    // Reports the stall as a repeated right-hand-side error when an evaluation failure lies just
    // ahead, and as too much work otherwise.
    throwCVodeErrorMessage(stalledBeforeFailingEvaluation() ? CV_REPTD_RHSFUNC_ERR : CV_TOO_MUCH_WORK);
}

int KorvelCVodeSolver::evaluateModel(double t, N_Vector out)
{
    // Evaluates the rates at the current state y.
    return RHS(t, y, out);
}

void KorvelCVodeSolver::throwOutputLimitExceeded()
{
    throw Korvel::Exception("output exceeded maximum 1000000000 bytes");
}

// Always throws, even for the success codes. The messages for the three right-hand-side codes
// append lastEvaluationError. Codes not listed here are reported by the name CVODE gives them.
void KorvelCVodeSolver::throwCVodeErrorMessage(int flag)
{
    switch (flag) {
    case CV_SUCCESS:
        throw "CV_SUCCESS: CVode succeeded and no roots were found.";
    case CV_TSTOP_RETURN:
        throw "CV_TSTOP_RETURN: CVode succeeded and returned at tstop.";
    case CV_ROOT_RETURN:
        throw "CV_ROOT_RETURN: CVode succeeded, and found one or more roots. If nrtfn > 1, call CVodeGetRootInfo "
              "to see which g_i were found to have a root at (*tret).";
    case CV_TOO_MUCH_WORK:
        throw "CV_TOO_MUCH_WORK: took mxstep internal steps but could not reach tout.\n\nTry reducing maximum "
              "time step.";
    case CV_TOO_MUCH_ACC:
        throw "CV_TOO_MUCH_ACC: could not satisfy the accuracy demanded by the user for some internal step";
    case CV_ERR_FAILURE:
        throw "CV_ERR_FAILURE: error test failures occurred too many times during one internal step";
    case CV_CONV_FAILURE:
        throw "CV_CONV_FAILURE: convergence test failures occurred too many times during one internal step";
    case CV_LINIT_FAIL:
        throw "CV_LINIT_FAIL: the linear solver's initialization function failed.";
    case CV_LSETUP_FAIL:
        throw "CV_LSETUP_FAIL: the linear solver's setup routine failed in an unrecoverable manner.";
    case CV_LSOLVE_FAIL:
        throw "CV_LSOLVE_FAIL: the linear solver's solve routine failed in an unrecoverable manner";
    case CV_FIRST_RHSFUNC_ERR:
        throw std::string("CV_FIRST_RHSFUNC_ERR: The right-hand side routine failed at the first call : ") +
            lastEvaluationError;
    case CV_REPTD_RHSFUNC_ERR:
        throw std::string("CV_REPTD_RHSFUNC_ERR: repeated recoverable right-hand side function errors : ") +
            lastEvaluationError;
    case CV_UNREC_RHSFUNC_ERR:
        throw std::string("CV_UNREC_RHSFUNC_ERR: the right-hand side failed in a recoverable manner, but no "
                          "recovery is possible : ") +
            lastEvaluationError;
    case CV_MEM_NULL:
        throw "CV_MEM_NULL: mem argument was null";
    case CV_ILL_INPUT:
        throw "CV_ILL_INPUT: one of the inputs to CVode is illegal";
    default:
        throwFlagName(CVodeGetReturnFlagName(flag));
    }
}
