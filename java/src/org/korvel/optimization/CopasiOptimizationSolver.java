package org.korvel.optimization;

/**
 * Parameter estimation through the native estimation kit of libcopasiopt:
 * the problem document names an SBML model, an experimental data file and
 * the method. The library must be loaded (System.load) before the first call.
 */
public class CopasiOptimizationSolver {
    /**
     * Runs the estimation of the optProblemDescription document and returns
     * the optSolverResultSet document of the best run. Progress reaches
     * {@link OptSolverCallbacks#setEvaluation}, and
     * {@link OptSolverCallbacks#getStopRequested} is asked at every progress
     * report.
     *
     * @throws Exception naming the cause when the estimation cannot be run
     */
    public native String solve(String optProblemXml, OptSolverCallbacks callbacks) throws Exception;
}
