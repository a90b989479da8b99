package org.korvel.optimization;

/**
 * Parameter estimation with the native CFSQP optimiser of libodeopt. The
 * library must be loaded (System.load) before the first call.
 */
public class NativeOptSolver {
    /**
     * Solves the optProblemDescription document and returns the
     * optSolverResultSet document. A stop request through the callbacks ends
     * the estimation normally with the status "stoppedByUser".
     *
     * @throws Exception for a malformed or inconsistent problem or a failed estimation
     */
    public native String nativeSolve_CFSQP(String optProblemXml, OptSolverCallbacks callbacks) throws Exception;
}
