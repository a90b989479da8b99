#pragma once

#include <memory>
#include <vector>

#include "KorvelSundialsSolver.h"

/**
 * DAE model driver over IDA.
 *
 * The model variables x are integrated in transformed coordinates y = T x
 * (T after "TRANSFORM"); everything the caller sees is x = M y (M after
 * "INVERSETRANSFORM"). The first `numDifferential` components obey
 * y_i' = f_i(t, x); the others obey 0 = g_i(t, x). IDA runs variable-order BDF
 * with a dense direct linear solver, scalar tolerances, a maximum step and at
 * most 5000 internal steps per call; consistent initial conditions (algebraic
 * components of y and the derivatives of the differential ones) are computed
 * at every (re)start.
 */
class KorvelIDASolver : public KorvelSundialsSolver {
public:
    KorvelIDASolver();
    ~KorvelIDASolver() override;

    void solve(double* params, bool printProgress, FILE* out, CheckStopRequestedFunc checkStop) override;
    std::string getSolverName() override { return "IDA"; }

protected:
    void updateTempRowData(double t) override;
    void readEquations(std::istream& in) override;
    void initialize() override;
    bool fixInitialDiscontinuities(double t) override;
    void updateTandVariableValues(double t, N_Vector v) override;
    bool advance(double tout, double tstop, bool bOneStep, double& t) override;
    [[noreturn]] void throwOutputLimitExceeded() override;
    void getIntegratorProgress(long& steps, double& reached) override;
    [[noreturn]] void throwNoProgress() override;
    int evaluateModel(double t, N_Vector out) override;
    int denseMatrixCopies() const override;

private:
    void readEquationSection(std::istream& in);
    void readMatrix(std::istream& in, std::vector<double>& matrix, const char* name);
    [[noreturn]] void throwIDAErrorMessage(int flag);
    int Residual(double t, N_Vector v, N_Vector vp, N_Vector r);
    void initIDA(double* params);
    void idaSolve(bool printProgress, FILE* out, CheckStopRequestedFunc checkStop);
    /// Restarts IDA at t from `y` with consistent values (IDACalcIC); the
    /// derivatives of the differential components start at their right-hand sides.
    void reInit(double t);
    void startDerivativesAtRightHandSides(double t);
    void onIDAReturn(double t, int flag);
    /// Up to 50 passes of the events due at t; after each pass that executed
    /// any, the discontinuities are updated and IDA restarts from consistent values.
    void executeEventPasses(double t);
    /// One IDASolve call after setting the stop time; rethrows callback exceptions.
    int callIDASolve(double tout, double tstop, int mode, double& t);
    void setRootFinding(bool bOn);
    /// x = M v into `out` (NEQ values).
    void inverseTransform(N_Vector v, double* out) const;

    static int Residual_callback(double t, N_Vector v, N_Vector vp, N_Vector r, void* data);
    static int RootFn_callback(double t, N_Vector v, N_Vector vp, double* g, void* data);

    /// Right-hand sides, differential ones first, bound to the model table. Owned.
    std::vector<std::unique_ptr<Korvel::Expression>> rhsExpressions;
    /// T, row after row (NEQ x NEQ).
    std::vector<double> transformMatrix;
    /// M, row after row (NEQ x NEQ).
    std::vector<double> inverseTransformMatrix;
    int numDifferential = 0;
    int numAlgebraic = 0;
    /// IDA's y'. Owned.
    N_Vector derivativeVector = nullptr;
    /// 1 for differential components, 0 for algebraic ones. Owned.
    N_Vector idVector = nullptr;
};
