package dastra.korvel.solvers;

import dastra.korvel.math.RowColumnResultSet;

/**
 * Solves an ODE model given as an OdeSolverInput text with CVODE, in the
 * native library libodeopt (which the caller loads).
 * One solve at a time per class: the native side keeps the current call's receiver.
 */
public class NativeCVODESolver {
    private volatile boolean stopRequested = false;

    /**
     * Integrates the model and returns its time courses ("t", then the variables).
     * parameterValues holds one value per declared parameter, or is null without parameters.
     * Every failure, a stop request included, arrives as a java.lang.Exception.
     */
    public native RowColumnResultSet nativeSolve(String input, double[] parameterValues) throws Exception;

    /** The native unit's version text. */
    public static native String jniLibraryVersion();

    /** Asked by the native solver at the start and before every integrator call. */
    public boolean isStopRequested() {
        return stopRequested;
    }

    /** Makes the running or next solve stop at its next check. */
    public void requestStop() {
        stopRequested = true;
    }
}
