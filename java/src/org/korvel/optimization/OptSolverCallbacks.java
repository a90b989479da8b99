package org.korvel.optimization;

/**
 * Receives the progress of a native parameter estimation and carries the
 * front end's stop request to it. The native solver asks {@link #getStopRequested()}
 * before every objective evaluation and reports every evaluation through
 * {@link #addEvaluation(double[], double)}.
 */
public class OptSolverCallbacks {
    private volatile boolean stopRequested = false;
    private double[] bestParameterValues = null;
    private double bestObjectiveValue = Double.MAX_VALUE;
    private int numEvaluations = 0;

    /** True once the front end asked the running estimation to stop. */
    public boolean getStopRequested() {
        return stopRequested;
    }

    /** Asks the running estimation to stop with the best values found so far. */
    public void setStopRequested(boolean stopRequested) {
        this.stopRequested = stopRequested;
    }

    /**
     * Called after each objective evaluation with the best parameter values
     * and the best objective value found so far.
     */
    public void addEvaluation(double[] parameterValues, double objectiveValue) {
        bestParameterValues = parameterValues.clone();
        bestObjectiveValue = objectiveValue;
        numEvaluations++;
    }

    /** Best parameter values reported last, or null before the first report. */
    public double[] getBestParameterValues() {
        return bestParameterValues == null ? null : bestParameterValues.clone();
    }

    /** Best objective value reported last. */
    public double getBestObjectiveValue() {
        return bestObjectiveValue;
    }

    /** Number of evaluations reported so far. */
    public int getNumEvaluations() {
        return numEvaluations;
    }
}
