package org.korvel.optimization;

/**
 * Receives the progress of a native parameter estimation and carries the
 * front end's stop request to it. The CFSQP solver asks {@link #getStopRequested()}
 * before every objective evaluation and reports every evaluation through
 * {@link #addEvaluation(double[], double)}; the estimation-kit solver asks it at
 * every progress report and reports progress through
 * {@link #setEvaluation(int, double, double, Double, int)}.
 */
public class OptSolverCallbacks {
    private volatile boolean stopRequested = false;
    private double[] bestParameterValues = null;
    private double bestObjectiveValue = Double.MAX_VALUE;
    private int numEvaluations = 0;
    private int numProgressReports = 0;
    private double currentValue = 0;
    private Double endValue = null;
    private int runNumber = 0;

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

    /**
     * Called with the progress of an estimation-kit run: the evaluations so
     * far, the best objective value, the current generation, iteration or
     * temperature, its end value, and the number of the run (from 0).
     */
    public void setEvaluation(int numFunctionEvaluations, double bestValue, double currentValue, Double endValue,
            int runNumber) {
        this.numEvaluations = numFunctionEvaluations;
        this.bestObjectiveValue = bestValue;
        this.currentValue = currentValue;
        this.endValue = endValue;
        this.runNumber = runNumber;
        numProgressReports++;
    }

    /** Number of setEvaluation reports so far. */
    public int getNumProgressReports() {
        return numProgressReports;
    }

    /** Current generation, iteration or temperature reported last. */
    public double getCurrentValue() {
        return currentValue;
    }

    /** End value reported last, or null before the first report. */
    public Double getEndValue() {
        return endValue;
    }

    /** Run number reported last. */
    public int getRunNumber() {
        return runNumber;
    }
}
