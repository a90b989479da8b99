#pragma once

#include <memory>
#include <vector>

#include "KorvelSundialsSolver.h"

/**
 * ODE model driver over CVODE: x' = f(t, x, parameters, discontinuities),
 * integrated by variable-order BDF with Newton iteration and a dense direct
 * linear solver, scalar tolerances and at most 5000 internal steps per call.
 * The state vector holds the model variables directly.
 */
class KorvelCVodeSolver : public KorvelSundialsSolver {
public:
    KorvelCVodeSolver();
    ~KorvelCVodeSolver() override;

    void solve(double* params, bool printProgress, FILE* out, CheckStopRequestedFunc checkStop) override;
    std::string getSolverName() override { return "CVODE"; }

protected:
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
    [[noreturn]] void throwCVodeErrorMessage(int flag);
    int RHS(double t, N_Vector v, N_Vector ydot);
    void initCVode(double* params);
    void cvodeSolve(bool printProgress, FILE* out, CheckStopRequestedFunc checkStop);
    void reInit(double t);
    void onCVodeReturn(double t, int flag);
    /// Up to 50 passes of the events due at t, the discontinuities updated after
    /// each; true when any event was executed (the caller then restarts CVODE).
    bool executeEventPasses(double t);
    /// One CVode call after setting the stop time; rethrows callback exceptions.
    int callCVode(double tout, double tstop, int mode, double& t);

    static int RHS_callback(double t, N_Vector v, N_Vector ydot, void* data);
    static int RootFn_callback(double t, N_Vector v, double* g, void* data);

    /// The rate of each variable, bound to the model table. Owned.
    std::vector<std::unique_ptr<Korvel::Expression>> derivativeExpressions;
};
