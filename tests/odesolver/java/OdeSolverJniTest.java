import dastra.korvel.math.RowColumnResultSet;
import dastra.korvel.solvers.NativeCVODESolver;
import dastra.korvel.solvers.NativeIDASolver;

/**
 * Drives libodeopt through the real JVM the way the front end does: loads the
 * library, calls nativeSolve on the solver classes, reads the RowColumnResultSet
 * and the exceptions. Solutions are compared with closed forms and with
 * published Robertson reference values.
 * Argument: the absolute path of libodeopt.
 */
public class OdeSolverJniTest {
    private static int passed = 0;
    private static int failed = 0;

    private static void check(String name, boolean condition, String detail) {
        if (condition) {
            passed++;
        } else {
            failed++;
            System.out.println("FAILED: " + name + (detail.isEmpty() ? "" : " (" + detail + ")"));
        }
    }

    private static void near(String name, double actual, double expected, double tolerance) {
        check(name, Math.abs(actual - expected) <= tolerance, "got " + actual + ", expected " + expected);
    }

    private static String settings(String solver, double start, double end, double rtol, double atol,
                                   double maxStep, String output) {
        return "SOLVER " + solver + "\nSTARTING_TIME " + start + "\nENDING_TIME " + end
            + "\nRELATIVE_TOLERANCE " + rtol + "\nABSOLUTE_TOLERANCE " + atol + "\nMAX_TIME_STEP " + maxStep
            + "\n" + output + "\n";
    }

    private interface Solve {
        void run() throws Exception;
    }

    /** The message of the exception the solve throws, or null when it returns. */
    private static String solveError(String solverName, Solve solve) {
        try {
            solve.run();
            return null;
        } catch (Exception e) {
            check(solverName + " error is a java.lang.Exception", e.getClass() == Exception.class,
                e.getClass().getName());
            return e.getMessage();
        }
    }

    private static String cvodeError(NativeCVODESolver solver, String input, double[] params) {
        return solveError("CVODE", () -> solver.nativeSolve(input, params));
    }

    private static String idaError(NativeIDASolver solver, String input, double[] params) {
        return solveError("IDA", () -> solver.nativeSolve(input, params));
    }

    // ---- closed form: A -> B -> C ----------------------------------------------------------

    private static final String CHAIN = "NUM_PARAMETERS 2\nk1 k2\nNUM_EQUATIONS 3\n"
        + "ODE A INIT 1.0;\n RATE -k1*A;\nODE B INIT 0.0;\n RATE k1*A - k2*B;\nODE C INIT 0.0;\n RATE k2*B;\n";

    private static void checkChain(String name, RowColumnResultSet rs, double k1, double k2, double tol) {
        check(name + " columns", rs.getColumnCount() == 4 && rs.getColumnName(0).equals("t")
            && rs.getColumnName(1).equals("A") && rs.getColumnName(2).equals("B") && rs.getColumnName(3).equals("C"),
            String.join(",", rs.getColumnNames()));
        boolean ok = rs.getRowCount() > 1;
        String detail = "";
        for (int r = 0; r < rs.getRowCount(); r++) {
            double[] row = rs.getRow(r);
            double t = row[0];
            double a = Math.exp(-k1 * t);
            double b = k1 / (k2 - k1) * (Math.exp(-k1 * t) - Math.exp(-k2 * t));
            double c = 1 - a - b;
            if (Math.abs(row[1] - a) > tol || Math.abs(row[2] - b) > tol || Math.abs(row[3] - c) > tol) {
                ok = false;
                detail = "t=" + t + " A=" + row[1] + " B=" + row[2] + " C=" + row[3];
                break;
            }
        }
        check(name + " matches the closed form", ok, detail);
    }

    private static void decayChain() throws Exception {
        double[] k = {0.7, 0.2};
        String[][] modes = {
            {"every step", "KEEP_EVERY 1"},
            {"every 5th step", "KEEP_EVERY 5"},
            {"fixed interval", "OUTPUT_TIME_STEP 0.5"},
            {"listed times", "OUTPUT_TIMES 3 1 2.5 7"},
        };
        for (String[] mode : modes) {
            RowColumnResultSet rs = new NativeCVODESolver().nativeSolve(
                settings("CVODE", 0, 10, 1e-9, 1e-12, 0.5, mode[1]) + CHAIN, k);
            checkChain("decay chain, " + mode[0], rs, k[0], k[1], 1e-6);
            near("decay chain, " + mode[0] + " starts at 0", rs.getValue(0, 0), 0, 0);
            near("decay chain, " + mode[0] + " ends at 10", rs.getValue(rs.getRowCount() - 1, 0), 10, 0);
        }
        RowColumnResultSet fixed = new NativeCVODESolver().nativeSolve(
            settings("CVODE", 0, 10, 1e-9, 1e-12, 0.5, "OUTPUT_TIME_STEP 0.5") + CHAIN, k);
        boolean onGrid = fixed.getRowCount() == 21;
        for (int r = 0; onGrid && r < 21; r++) {
            onGrid = Math.abs(fixed.getValue(r, 0) - 0.5 * r) < 1e-12;
        }
        check("fixed interval gives one row per interval", onGrid, "rows " + fixed.getRowCount());
        RowColumnResultSet listed = new NativeCVODESolver().nativeSolve(
            settings("CVODE", 0, 10, 1e-9, 1e-12, 0.5, "OUTPUT_TIMES 5 0 1 2.5 7 12") + CHAIN, k);
        double[] times = listed.extractColumn(0);
        check("listed times keep those inside the run and add the end",
            java.util.Arrays.equals(times, new double[] {0, 1, 2.5, 7, 10}), java.util.Arrays.toString(times));

        RowColumnResultSet every = new NativeCVODESolver().nativeSolve(
            settings("CVODE", 0, 10, 1e-6, 1e-9, 0.5, "KEEP_EVERY 1") + CHAIN, k);
        RowColumnResultSet fifth = new NativeCVODESolver().nativeSolve(
            settings("CVODE", 0, 10, 1e-6, 1e-9, 0.5, "KEEP_EVERY 5") + CHAIN, k);
        double[] all = every.extractColumn(0);
        double[] kept = fifth.extractColumn(0);
        int expectedRows = (all.length - 1) / 5 + 1 + ((all.length - 1) % 5 == 0 ? 0 : 1);
        boolean subset = kept.length == expectedRows;
        for (int i = 0; subset && i < kept.length - 1; i++) {
            subset = kept[i] == all[5 * i];
        }
        check("every 5th step keeps rows 0, 5, 10, ... of every step and the end",
            subset && kept[kept.length - 1] == all[all.length - 1], kept.length + " of " + all.length);
    }

    // ---- Robertson -------------------------------------------------------------------------

    /** Published reference values of the Robertson kinetics at t = 0.4, 4, 40, 400. */
    private static final double[][] ROBERTSON = {
        {0.4, 9.8517e-01, 3.3864e-05, 1.4794e-02},
        {4.0, 9.0552e-01, 2.2405e-05, 9.4464e-02},
        {40.0, 7.1583e-01, 9.1855e-06, 2.8416e-01},
        {400.0, 4.5052e-01, 3.2229e-06, 5.4947e-01},
    };

    private static void checkRobertson(String name, RowColumnResultSet rs) {
        check(name + " rows", rs.getRowCount() == 5, "rows " + rs.getRowCount());
        for (int r = 1; r < Math.min(5, rs.getRowCount()); r++) {
            double[] ref = ROBERTSON[r - 1];
            double[] row = rs.getRow(r);
            near(name + " t", row[0], ref[0], 0);
            for (int i = 1; i <= 3; i++) {
                near(name + " y" + i + " at " + ref[0], row[i], ref[i], 2e-4 * ref[i]);
            }
        }
    }

    private static void robertson() throws Exception {
        String ode = settings("CVODE", 0, 400, 1e-8, 1e-14, 100, "OUTPUT_TIMES 4 0.4 4 40 400")
            + "NUM_EQUATIONS 3\nODE y1 INIT 1;\n RATE -0.04*y1 + 1e4*y2*y3;\n"
            + "ODE y2 INIT 0;\n RATE 0.04*y1 - 1e4*y2*y3 - 3e7*y2^2;\nODE y3 INIT 0;\n RATE 3e7*y2^2;\n";
        checkRobertson("Robertson with CVODE", new NativeCVODESolver().nativeSolve(ode, null));

        for (String y3 : new String[] {"0", "0.25"}) {
            String dae = settings("IDA", 0, 400, 1e-8, 1e-14, 100, "OUTPUT_TIMES 4 0.4 4 40 400")
                + "NUM_EQUATIONS 3\nVAR y1 INIT 1;\nVAR y2 INIT 0;\nVAR y3 INIT " + y3 + ";\n"
                + "TRANSFORM\n1 0 0\n0 1 0\n0 0 1\nINVERSETRANSFORM\n1 0 0\n0 1 0\n0 0 1\n"
                + "RHS DIFFERENTIAL 2 ALGEBRAIC 1\n-0.04*y1 + 1e4*y2*y3;\n0.04*y1 - 1e4*y2*y3 - 3e7*y2^2;\n"
                + "y1 + y2 + y3 - 1;\n";
            RowColumnResultSet rs = new NativeIDASolver().nativeSolve(dae, new double[0]);
            checkRobertson("Robertson DAE with IDA, y3(0) = " + y3, rs);
            near("Robertson DAE, y3(0) = " + y3 + " made consistent", rs.getValue(0, 3), 0, 1e-10);
        }
    }

    // ---- consistent DAEs at tight tolerances ------------------------------------------------

    /** y1' = -k y1, 0 = 1 - y1 - y2, written as the front end writes it (parameter name on the count line). */
    private static String decayDae(String atol, String output) {
        return "SOLVER IDA\nSTARTING_TIME 0.0\nENDING_TIME 1.0\nRELATIVE_TOLERANCE 1.0E-8\nABSOLUTE_TOLERANCE " + atol
            + "\nMAX_TIME_STEP 0.1\nKEEP_EVERY 1\n" + output + "\nNUM_PARAMETERS 1 k\nNUM_EQUATIONS 2\n"
            + "VAR y1 INIT 1.0;\nVAR y2 INIT 0.0;\nTRANSFORM\n1.0 0.0\n0.0 1.0\nINVERSETRANSFORM\n1.0 0.0\n0.0 1.0\n"
            + "RHS DIFFERENTIAL 1 ALGEBRAIC 1\n- (k * y1);\n((1.0 - y1) - y2);\n";
    }

    /** Every row against y1 = exp(-k t) (or `y1`), y2 = 1 - y1. */
    private static void checkAgainst(String name, RowColumnResultSet rs, java.util.function.DoubleUnaryOperator y1,
                                     double[] expectedTimes) {
        double[] times = rs.extractColumn(0);
        check(name + ": rows at " + java.util.Arrays.toString(expectedTimes),
            java.util.Arrays.equals(times, expectedTimes), java.util.Arrays.toString(times));
        boolean ok = true;
        String detail = "";
        for (int r = 0; ok && r < rs.getRowCount(); r++) {
            double[] row = rs.getRow(r);
            double exact = y1.applyAsDouble(row[0]);
            ok = Math.abs(row[1] - exact) <= 1e-7 * Math.abs(exact) + 1e-10 && Math.abs(row[1] + row[2] - 1) <= 1e-10;
            detail = "t=" + row[0] + " y1=" + row[1] + " y2=" + row[2] + ", expected y1=" + exact;
        }
        check(name + ": y1 = exp(-k t), y2 = 1 - y1", ok, detail);
    }

    private static void consistentDae() throws Exception {
        double k = 0.5;
        java.util.function.DoubleUnaryOperator decay = t -> Math.exp(-k * t);
        String[][] variants = {
            {"1.0E-12", "OUTPUT_TIMES 1 1.0"},
            {"1.0E-10", "OUTPUT_TIMES 1 1.0"},
            {"1.0E-12", "OUTPUT_TIMES 2 0.5 1.0"},
            {"1.0E-12", "OUTPUT_TIME_STEP 0.25"},
        };
        double[][] times = {{0, 1}, {0, 1}, {0, 0.5, 1}, {0, 0.25, 0.5, 0.75, 1}};
        for (int v = 0; v < variants.length; v++) {
            String name = "consistent DAE, atol " + variants[v][0] + ", " + variants[v][1];
            // The same input again and again must give the same rows.
            double[] first = null;
            for (int run = 0; run < 3; run++) {
                String message = idaError(new NativeIDASolver(), decayDae(variants[v][0], variants[v][1]), new double[] {k});
                check(name + " solves (run " + run + ")", message == null, String.valueOf(message));
                if (message != null) {
                    break;
                }
                RowColumnResultSet rs = new NativeIDASolver().nativeSolve(decayDae(variants[v][0], variants[v][1]),
                    new double[] {k});
                double[] last = rs.getRow(rs.getRowCount() - 1);
                if (first == null) {
                    first = last;
                    checkAgainst(name, rs, decay, times[v]);
                } else {
                    check(name + " gives the same rows every run", java.util.Arrays.equals(first, last),
                        java.util.Arrays.toString(last));
                }
            }
        }
        // Every step stored: each row on the analytic solution.
        String message = idaError(new NativeIDASolver(), decayDae("1.0E-12", ""), new double[] {k});
        check("consistent DAE, every step stored, solves", message == null, String.valueOf(message));
        if (message != null) {
            return;
        }
        RowColumnResultSet steps = new NativeIDASolver().nativeSolve(decayDae("1.0E-12", ""), new double[] {k});
        boolean ok = steps.getRowCount() > 10;
        String detail = "rows " + steps.getRowCount();
        for (int r = 0; ok && r < steps.getRowCount(); r++) {
            double t = steps.getValue(r, 0);
            ok = Math.abs(steps.getValue(r, 1) - Math.exp(-k * t)) < 1e-7
                && Math.abs(steps.getValue(r, 1) + steps.getValue(r, 2) - 1) < 1e-10;
            detail = "t=" + t + " y1=" + steps.getValue(r, 1);
        }
        check("consistent DAE, every step on the analytic solution", ok, detail);
    }

    /**
     * IDA restarts after a root or an event from newly computed consistent values; the
     * derivative it holds then belongs to the old right-hand side. At tight tolerances
     * the restart must still succeed and follow the new right-hand side.
     */
    private static void daeRestarts() throws Exception {
        double k = 0.5;
        String head = "SOLVER IDA\nSTARTING_TIME 0\nENDING_TIME 1\nRELATIVE_TOLERANCE 1e-8\nABSOLUTE_TOLERANCE 1e-12\n"
            + "MAX_TIME_STEP 0.1\nOUTPUT_TIMES 4 0.25 0.5 0.75 1\nNUM_PARAMETERS 1\nk\n";
        String pair = "VAR y1 INIT 1;\nVAR y2 INIT 0;\nTRANSFORM\n1 0\n0 1\nINVERSETRANSFORM\n1 0\n0 1\n"
            + "RHS DIFFERENTIAL 1 ALGEBRAIC 1\n";
        double[] times = {0, 0.25, 0.5, 0.75, 1};

        // A rate that switches on at t = 0.4 (a root between output times): y1 = 1 before,
        // exp(-k (t - 0.4)) after; before the switch y' = 0 is consistent, after it y' = -k y1.
        String switched = head + "DISCONTINUITIES 1\nD1 t > 0.4; t - 0.4;\nNUM_EQUATIONS 2\n" + pair
            + "-k*y1*D1;\n1 - y1 - y2;\n";
        String message = idaError(new NativeIDASolver(), switched, new double[] {k});
        check("DAE restart after a discontinuity solves", message == null, String.valueOf(message));
        if (message == null) {
            checkAgainst("DAE restart after a discontinuity", new NativeIDASolver().nativeSolve(switched, new double[] {k}),
                t -> t <= 0.4 ? 1 : Math.exp(-k * (t - 0.4)), times);
        }

        // An event at t = 0.5 switches the decay on (a differential switch variable goes from 0 to 1):
        // y1 = 1 before, exp(-k (t - 0.5)) after; the y' that IDA holds at the event is 0.
        String switchedOn = head + "NUM_EQUATIONS 3\nVAR y1 INIT 1;\nVAR on INIT 0;\nVAR y2 INIT 0;\n"
            + "TRANSFORM\n1 0 0\n0 1 0\n0 0 1\nINVERSETRANSFORM\n1 0 0\n0 1 0\n0 0 1\n"
            + "RHS DIFFERENTIAL 2 ALGEBRAIC 1\n-k*y1*on;\n0;\n1 - y1 - y2;\n"
            + "EVENTS 1\nEVENT switchOn\nTRIGGER t >= 0.5;\nEVENTASSIGNMENTS 1\n1 1;\n";
        message = idaError(new NativeIDASolver(), switchedOn, new double[] {k});
        check("DAE restart after an event solves", message == null, String.valueOf(message));
        if (message == null) {
            RowColumnResultSet rs = new NativeIDASolver().nativeSolve(switchedOn, new double[] {k});
            boolean ok = java.util.Arrays.equals(rs.extractColumn(0), times);
            String detail = java.util.Arrays.toString(rs.extractColumn(0));
            for (int r = 0; ok && r < rs.getRowCount(); r++) {
                double[] row = rs.getRow(r);
                double exact = row[0] < 0.5 ? 1 : Math.exp(-k * (row[0] - 0.5));
                ok = Math.abs(row[1] - exact) <= 1e-7 && Math.abs(row[1] + row[3] - 1) <= 1e-10
                    && row[2] == (row[0] < 0.5 ? 0 : 1);
                detail = "t=" + row[0] + " y1=" + row[1] + " on=" + row[2] + " y2=" + row[3] + ", expected y1=" + exact;
            }
            check("DAE restart after an event: y1 = exp(-k (t - 0.5)) from the event on, y2 = 1 - y1", ok, detail);
        }
    }

    // ---- discontinuities and events --------------------------------------------------------

    private static void discontinuity() throws Exception {
        String model = "DISCONTINUITIES 1\nD1 t > 5; t - 5;\nNUM_EQUATIONS 1\nODE x INIT 0;\n RATE 1 - 3*D1;\n";
        RowColumnResultSet rs = new NativeCVODESolver().nativeSolve(
            settings("CVODE", 0, 10, 1e-9, 1e-12, 1, "KEEP_EVERY 100000") + model, null);
        int last = rs.getRowCount() - 1;
        check("piecewise rate stores the start, the root and the end", last == 2 || last == 3, "rows " + (last + 1));
        near("piecewise rate: root at t = 5", rs.getValue(1, 0), 5, 1e-9);
        near("piecewise rate: x at the root", rs.getValue(1, 1), 5, 1e-6);
        near("piecewise rate: ends at 10", rs.getValue(last, 0), 10, 0);
        near("piecewise rate: x at the end", rs.getValue(last, 1), -5, 1e-6);
    }

    private static void events() throws Exception {
        String decay = "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\n";
        String[][] cases = {
            {"values at trigger", "true", String.valueOf(2 * Math.exp(-2))},
            {"values at execution", "false", String.valueOf(2 * Math.exp(-3))},
        };
        for (String[] c : cases) {
            String events = "EVENTS 1\nEVENT e1\nTRIGGER t >= 2;\nDELAY " + c[1] + " 1;\nEVENTASSIGNMENTS 1\n0 2*x;\n";
            RowColumnResultSet rs = new NativeCVODESolver().nativeSolve(
                settings("CVODE", 0, 5, 1e-9, 1e-12, 0.25, "OUTPUT_TIME_STEP 0.5") + decay + events, null);
            double after = Double.parseDouble(c[2]);
            boolean ok = rs.getRowCount() == 11;
            String detail = "rows " + rs.getRowCount();
            for (int r = 0; ok && r < rs.getRowCount(); r++) {
                double t = rs.getValue(r, 0);
                double exact = t < 3 ? Math.exp(-t) : after * Math.exp(-(t - 3));
                ok = Math.abs(rs.getValue(r, 1) - exact) < 1e-6;
                detail = "t=" + t + " x=" + rs.getValue(r, 1) + " expected " + exact;
            }
            check("delayed event, " + c[0] + ", executes at t = 3", ok, detail);
        }
    }

    // ---- stop requests ---------------------------------------------------------------------

    /** Answers true from its n-th question on. */
    static class StoppingCVODE extends NativeCVODESolver {
        private final int stopAt;
        int asked = 0;
        StoppingCVODE(int stopAt) {
            this.stopAt = stopAt;
        }
        @Override
        public boolean isStopRequested() {
            return ++asked >= stopAt;
        }
    }

    static class StoppingIDA extends NativeIDASolver {
        @Override
        public boolean isStopRequested() {
            return true;
        }
    }

    /** A front end whose stop question fails. */
    static class FailingStopQuestion extends NativeCVODESolver {
        @Override
        public boolean isStopRequested() {
            throw new IllegalStateException("stop question failed");
        }
    }

    private static void stopRequests() {
        String ode = settings("CVODE", 0, 10, 1e-6, 1e-9, 0.5, "KEEP_EVERY 1") + CHAIN;
        double[] k = {0.7, 0.2};
        check("stop at once", "Exception : Solver stopped by user at time 0.000000, 0 timesteps"
            .equals(cvodeError(new StoppingCVODE(1), ode, k)), String.valueOf(cvodeError(new StoppingCVODE(1), ode, k)));
        StoppingCVODE later = new StoppingCVODE(10);
        String message = cvodeError(later, ode, k);
        check("stop during the run", message != null && message.matches(
            "Exception : Solver stopped by user at time \\d+\\.\\d{6}, \\d+ timesteps") && !message.contains("time 0.000000"),
            String.valueOf(message));
        check("stop during the run asks before every step", later.asked == 10, "asked " + later.asked);
        NativeCVODESolver flagged = new NativeCVODESolver();
        flagged.requestStop();
        check("requestStop stops the next solve", cvodeError(flagged, ode, k) != null, "");

        try {
            new FailingStopQuestion().nativeSolve(ode, k);
            check("a Java exception in isStopRequested reaches the caller", false, "no exception");
        } catch (IllegalStateException e) {
            check("a Java exception in isStopRequested reaches the caller", "stop question failed".equals(e.getMessage()),
                e.getMessage());
        } catch (Exception e) {
            check("a Java exception in isStopRequested reaches the caller", false, e.toString());
        }

        String dae = settings("IDA", 0, 1, 1e-6, 1e-9, 0.1, "KEEP_EVERY 1")
            + "NUM_EQUATIONS 1\nVAR x INIT 1;\nTRANSFORM\n1\nINVERSETRANSFORM\n1\nRHS DIFFERENTIAL 1 ALGEBRAIC 0\n-x;\n";
        check("IDA stop at once", "Exception : Solver stopped by user at time 0.000000, 0 timesteps"
            .equals(idaError(new StoppingIDA(), dae, null)), String.valueOf(idaError(new StoppingIDA(), dae, null)));
    }

    // ---- errors ----------------------------------------------------------------------------

    private static void errors() {
        String prefix = "Exception : KorvelSundialsSolver::readInput() : ";
        String base = settings("CVODE", 0, 1, 1e-6, 1e-8, 0.1, "KEEP_EVERY 1");
        String decay = "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\n";
        NativeCVODESolver cvode = new NativeCVODESolver();
        String[][] cases = {
            {"unknown keyword", base + "TOLERANCE 1\n" + decay,
                prefix + "Exception : Unexpected token \"TOLERANCE\" in the input file!"},
            {"missing ';'", base + "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x\n",
                prefix + "Exception : KorvelCVodeSolver::readInput() : Exception : Rate expression for [x] "
                    + "Exception :  is not terminated by ';'"},
            {"wrong solver", "SOLVER IDA\n" + base + decay, prefix + "Wrong solver"},
        };
        for (String[] c : cases) {
            String message = cvodeError(cvode, c[1], null);
            check("error: " + c[0], c[2].equals(message), String.valueOf(message));
        }
        String undefined = cvodeError(cvode, base + "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -kx*x;\n", null);
        check("error: undefined symbol", undefined != null && undefined.startsWith(prefix + "ExpressionBindingException")
            && undefined.contains("kx"), String.valueOf(undefined));
        String tooFew = cvodeError(cvode, base + "NUM_EQUATIONS 2\nODE x INIT 1;\n RATE -x;\n", null);
        check("error: fewer equations than counted", tooFew != null && tooFew.startsWith(prefix), String.valueOf(tooFew));
        String params = cvodeError(cvode, base + CHAIN, new double[] {1});
        check("error: too few parameter values", "Exception : the model has 2 parameters but 1 parameter values were given"
            .equals(params), String.valueOf(params));
        String noParams = cvodeError(cvode, base + CHAIN, null);
        check("error: parameters missing", noParams != null && noParams.contains("no values given for the 2 parameters"),
            String.valueOf(noParams));
        String nullInput = cvodeError(cvode, null, null);
        check("error: null input", "Exception : the input text is null".equals(nullInput), String.valueOf(nullInput));
        String failing = cvodeError(cvode, base + "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE sqrt(x - 2);\n", null);
        check("error: right-hand side failing at the first call", failing != null && failing.startsWith(
            "CV_FIRST_RHSFUNC_ERR: The right-hand side routine failed at the first call : FunctionDomainException")
            && failing.contains("sqrt"), String.valueOf(failing));
        String nanLater = cvodeError(cvode, settings("CVODE", 0, 2, 1e-6, 1e-8, 0.1, "OUTPUT_TIME_STEP 0.5")
            + "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -1 + 0*log(x);\n", null);
        check("error: right-hand side failing during the run", nanLater != null, "");

        NativeIDASolver ida = new NativeIDASolver();
        String ida1 = idaError(ida, "SOLVER IDA\nNUM_EQUATIONS 1\nVARS x INIT 1;\n", null);
        check("IDA error: expecting VAR", (prefix + "Exception : KorvelIDASolver::readInput() : expecting VAR").equals(ida1),
            String.valueOf(ida1));
        String ida2 = idaError(ida, "SOLVER CVODE\n", null);
        check("IDA error: wrong solver", (prefix + "Wrong solver").equals(ida2), String.valueOf(ida2));
    }

    /**
     * Inputs whose counts would make the library allocate without bound: each is refused with a
     * java.lang.Exception naming the count, and the JVM goes on (the next case runs).
     * Argument: the folder of the fixtures.
     */
    private static void oversizedCounts(String folder) throws Exception {
        String prefix = "Exception : KorvelSundialsSolver::readInput() : Exception : ";
        String[][] cases = {
            {"ode_num_equations_intmax.cvode", prefix + "NUM_EQUATIONS 2147483647: more than the rest of the input holds"},
            {"ode_eventassignments_intmax.cvode",
                prefix + "EVENTASSIGNMENTS 2147483647: more than the rest of the input holds"},
            {"ode_output_steps_huge.cvode", prefix + "OUTPUT_TIME_STEP 0.5 from 0 to 1e+23 gives 2e+23 output times, "
                + "more rows than a solution table holds (2147483647)"},
        };
        for (String[] c : cases) {
            String input = new String(java.nio.file.Files.readAllBytes(java.nio.file.Paths.get(folder, c[0])),
                java.nio.charset.StandardCharsets.UTF_8);
            String message = cvodeError(new NativeCVODESolver(), input, new double[] {0.04, 3e7, 1e4});
            check("refused: " + c[0], message != null && message.startsWith(c[1]), String.valueOf(message));
        }
        String huge = settings("CVODE", 0, 1e308, 1e-6, 1e-9, 0.25, "OUTPUT_TIME_STEP 0.5")
            + "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\n";
        String message = cvodeError(new NativeCVODESolver(), huge, null);
        check("refused: ENDING_TIME 1e308 with a small OUTPUT_TIME_STEP", message != null
            && message.contains("more rows than a solution table holds"), String.valueOf(message));
        String dae = "SOLVER IDA\nNUM_EQUATIONS 2147483647\nVAR x INIT 1;\n";
        message = idaError(new NativeIDASolver(), dae, null);
        check("refused: IDA NUM_EQUATIONS 2147483647", message != null
            && message.contains("NUM_EQUATIONS 2147483647: more than the rest of the input holds"), String.valueOf(message));
        // The library still solves after the refusals.
        RowColumnResultSet rs = new NativeCVODESolver().nativeSolve(
            settings("CVODE", 0, 1, 1e-9, 1e-12, 0.1, "OUTPUT_TIMES 1 1") + "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\n",
            null);
        near("a solve after the refusals", rs.getValue(1, 1), Math.exp(-1), 1e-7);
    }

    /**
     * Every field of the text goes through the same reading rules: a number is a whole text of the
     * kind the field takes, counts add up without overflow, names are unique. Each input is refused
     * with a java.lang.Exception naming the field and the text; the JVM goes on.
     */
    private static void strictReading(String folder) throws Exception {
        String prefix = "Exception : KorvelSundialsSolver::readInput() : Exception : ";
        String ida = new String(java.nio.file.Files.readAllBytes(
            java.nio.file.Paths.get(folder, "ode_ida_dae_count_overflow.ida")), java.nio.charset.StandardCharsets.UTF_8);
        String message = idaError(new NativeIDASolver(), ida, new double[] {0.04, 3e7, 1e4});
        check("refused: RHS DIFFERENTIAL 2 ALGEBRAIC 2147483647", (prefix
            + "KorvelIDASolver::readInput() : numDifferential + numAlgebraic != NEQ").equals(message), String.valueOf(message));
        message = idaError(new NativeIDASolver(), ida.replace("ALGEBRAIC 2147483647", "ALGEBRAIC 2147483648"),
            new double[] {0.04, 3e7, 1e4});
        check("refused: ALGEBRAIC beyond an int", message != null && message.contains(
            "could not read a number for ALGEBRAIC: '2147483648' lies outside the whole numbers this field takes"),
            String.valueOf(message));

        String decay = "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\n";
        String head = settings("CVODE", 0, 1, 1e-9, 1e-12, 0.1, "OUTPUT_TIMES 1 1");
        String[][] cases = {
            // {text, what the message holds}
            {head.replace("ENDING_TIME 1.0", "ENDING_TIME 1.0x") + decay,
                "could not read a number for ENDING_TIME: '1.0x' is not a finite number"},
            {head.replace("ENDING_TIME 1.0", "ENDING_TIME nan") + decay,
                "could not read a number for ENDING_TIME: 'nan' is not a finite number"},
            {head.replace("ENDING_TIME 1.0", "ENDING_TIME 1e999") + decay,
                "could not read a number for ENDING_TIME: '1e999' is not a finite number"},
            {head.replace("ENDING_TIME 1.0", "ENDING_TIME 1..2") + decay,
                "could not read a number for ENDING_TIME: '1..2' is not a finite number"},
            {head + "KEEP_EVERY 99999999999999999999\n" + decay, "could not read a number for KEEP_EVERY: "
                + "'99999999999999999999' lies outside the whole numbers this field takes"},
            {head + "NUM_EQUATIONS 1.5\nODE x INIT 1;\n RATE -x;\n",
                "could not read a number for NUM_EQUATIONS: '1.5' is not a whole number"},
            {head + decay + "EVENTS 1\nEVENT e\nTRIGGER t > 0.5;\nEVENTASSIGNMENTS 1\n0x1 2;\n",
                "could not read a number for an event assignment index: '0x1' is not a whole number"},
            {head + "NUM_PARAMETERS 1\nx\n" + decay,
                "the name \"x\" is given to a variable and to a parameter"},
            {head + "NUM_PARAMETERS 2\nk k\n" + decay, "the name \"k\" is given to a parameter and to a parameter"},
            {head + "NUM_PARAMETERS 1\nt\n" + decay, "the name \"t\" is given to the time and to a parameter"},
        };
        for (String[] c : cases) {
            message = cvodeError(new NativeCVODESolver(), c[0], new double[] {1, 1});
            check("refused: " + c[1], message != null && message.startsWith(prefix) && message.contains(c[1]),
                String.valueOf(message));
        }
        // The library still solves after the refusals.
        RowColumnResultSet rs = new NativeCVODESolver().nativeSolve(head + decay, null);
        near("a solve after the refusals", rs.getValue(1, 1), Math.exp(-1), 1e-7);
    }

    // ---- singular models -------------------------------------------------------------------

    /** A model of one variable x (IDA: with an algebraic copy z = x) over [0, 10]. */
    private static String singularModel(String solver, String init, String rate, String output) {
        String text = settings(solver, 0, 10, 1e-6, 1e-9, 1, output);
        if (solver.equals("CVODE")) {
            return text + "NUM_EQUATIONS 1\nODE x INIT " + init + ";\n RATE " + rate + ";\n";
        }
        return text + "NUM_EQUATIONS 2\nVAR x INIT " + init + ";\nVAR z INIT 0;\nTRANSFORM\n1 0\n0 1\n"
            + "INVERSETRANSFORM\n1 0\n0 1\nRHS DIFFERENTIAL 1 ALGEBRAIC 1\n" + rate + ";\nz - x;\n";
    }

    private static final String CV_REPEATED = "CV_REPTD_RHSFUNC_ERR: repeated recoverable right-hand side function errors : ";
    private static final String IDA_REPEATED = "IDA_REP_RES_ERR: The user's residual function repeatedly returned a "
        + "recoverable error flag, but the solver was unable to recover. ";

    /**
     * Models whose rates become singular during the run, the time or a state driving it, with every
     * way of storing rows: each solve ends with a java.lang.Exception whose text is the integrator's
     * failure as the error tables give it, the evaluation's message after the repeated-failure texts.
     * {solver, initial x, rate, output, text the message starts with, text it holds}
     */
    private static final String[][] SINGULAR = {
        {"CVODE", "0", "1/(t-1)", "KEEP_EVERY 2", CV_REPEATED + "DivideByZeroException", "divide by zero"},
        {"CVODE", "0", "1/(t-1)", "KEEP_EVERY 1", CV_REPEATED + "DivideByZeroException", "(1 / (t - 1))"},
        {"CVODE", "0", "1/(t-1)", "OUTPUT_TIME_STEP 0.5", CV_REPEATED + "DivideByZeroException", "t = 1.0"},
        {"CVODE", "0", "1/(t-1)", "OUTPUT_TIMES 1 10", CV_REPEATED + "DivideByZeroException", "divide by zero"},
        {"CVODE", "0", "1/(t-1)^2", "KEEP_EVERY 1", CV_REPEATED + "DivideByZeroException", "divide by zero"},
        {"CVODE", "1", "-x + exp(1000*t)", "KEEP_EVERY 1", CV_REPEATED + "FunctionRangeException", "infinity"},
        {"CVODE", "1", "-x + exp(1000*t)", "OUTPUT_TIME_STEP 0.5", CV_REPEATED + "FunctionRangeException", "exp"},
        {"CVODE", "1", "log(1-t)", "KEEP_EVERY 1", CV_REPEATED + "FunctionDomainException", "log"},
        {"CVODE", "1", "sqrt(1-t)", "OUTPUT_TIME_STEP 0.5", CV_REPEATED + "FunctionDomainException", "sqrt"},
        {"CVODE", "0", "1 + 0*log(2-x)", "KEEP_EVERY 1", CV_REPEATED + "FunctionDomainException", "log"},
        {"CVODE", "0", "1 + 0*sqrt(2-x)", "OUTPUT_TIMES 1 10", CV_REPEATED + "FunctionDomainException", "sqrt"},
        {"CVODE", "1", "x^2", "KEEP_EVERY 1", "CV_", ""},
        {"CVODE", "1", "x^2", "OUTPUT_TIME_STEP 0.5", "CV_", ""},
        {"CVODE", "1", "tan(1.5707963267948966*t)", "KEEP_EVERY 1", "CV_", ""},
        {"IDA", "0", "1/(t-1)", "KEEP_EVERY 1", IDA_REPEATED + "DivideByZeroException", "divide by zero"},
        {"IDA", "0", "1/(t-1)", "OUTPUT_TIME_STEP 0.5", IDA_REPEATED + "DivideByZeroException", "(1 / (t - 1))"},
        {"IDA", "0", "1/(t-1)^2", "KEEP_EVERY 5", IDA_REPEATED + "DivideByZeroException", "divide by zero"},
        {"IDA", "1", "-x + exp(1000*t)", "KEEP_EVERY 1", IDA_REPEATED + "FunctionRangeException", "infinity"},
        {"IDA", "1", "log(1-t)", "OUTPUT_TIMES 1 10", IDA_REPEATED + "FunctionDomainException", "log"},
        {"IDA", "0", "1 + 0*sqrt(2-x)", "OUTPUT_TIME_STEP 0.5", IDA_REPEATED + "FunctionDomainException", "sqrt"},
        {"IDA", "0", "1 + 0*log(2-x)", "KEEP_EVERY 3", IDA_REPEATED + "FunctionDomainException", "log"},
        {"IDA", "1", "x^2", "KEEP_EVERY 1", "IDA_", ""},
        {"IDA", "0", "1/(2-x)", "KEEP_EVERY 1", "IDA_", ""},
        {"IDA", "0", "1/(2-x)", "OUTPUT_TIME_STEP 0.5", "IDA_", ""},
    };

    private static String singularError(String[] c) {
        String input = singularModel(c[0], c[1], c[2], c[3]);
        return c[0].equals("CVODE") ? cvodeError(new NativeCVODESolver(), input, null)
                                    : idaError(new NativeIDASolver(), input, null);
    }

    private static void singularModels() throws Exception {
        for (String[] c : SINGULAR) {
            String message = singularError(c);
            check("singular " + c[0] + " x' = " + c[2] + ", " + c[3] + " ends with its failure",
                message != null && message.startsWith(c[4]) && message.contains(c[5]), String.valueOf(message));
        }
        // A valid model solves after them.
        RowColumnResultSet rs = new NativeCVODESolver().nativeSolve(
            settings("CVODE", 0, 1, 1e-9, 1e-12, 0.1, "OUTPUT_TIMES 1 1") + "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\n",
            null);
        near("a solve after the singular models", rs.getValue(1, 1), Math.exp(-1), 1e-7);
    }

    /**
     * The same singular solves in a child JVM whose standard output (where the library prints
     * "failed to evaluate residual: ") is read here: each solve prints the line a bounded number
     * of times. Argument: the library.
     */
    private static void singularModelsPrintBoundedLines(String library) throws Exception {
        String javaCommand = java.nio.file.Paths.get(System.getProperty("java.home"), "bin", "java").toString();
        Process child = new ProcessBuilder(javaCommand, "-cp", System.getProperty("java.class.path"), "OdeSolverJniTest",
            library, "--singular-child").redirectErrorStream(false).start();
        child.getOutputStream().close();
        Thread drain = new Thread(() -> {
            try {
                child.getErrorStream().transferTo(java.io.OutputStream.nullOutputStream());
            } catch (java.io.IOException ignored) {
            }
        });
        drain.start();
        int[] lines = new int[SINGULAR.length];
        int current = -1;
        try (java.io.BufferedReader out = new java.io.BufferedReader(
                new java.io.InputStreamReader(child.getInputStream(), java.nio.charset.StandardCharsets.UTF_8))) {
            for (String line = out.readLine(); line != null; line = out.readLine()) {
                if (line.startsWith("@@case ")) {
                    current = Integer.parseInt(line.substring(7).trim());
                } else if (line.startsWith("failed to evaluate residual: ") && current >= 0) {
                    lines[current]++;
                }
            }
        }
        drain.join();
        check("the child JVM ran every singular solve", child.waitFor() == 0 && current == SINGULAR.length - 1,
            "exit " + child.exitValue() + ", last case " + current);
        for (int i = 0; i < SINGULAR.length; i++) {
            check("singular " + SINGULAR[i][0] + " x' = " + SINGULAR[i][2] + ", " + SINGULAR[i][3]
                + " prints the evaluation failure a bounded number of times", lines[i] <= 200, lines[i] + " lines");
        }
    }

    private static void singularChild() {
        for (int i = 0; i < SINGULAR.length; i++) {
            System.out.println("@@case " + i);
            System.out.flush();
            singularError(SINGULAR[i]);
        }
        System.out.flush();
    }

    // ---- sizes the text sets ----------------------------------------------------------------

    private static String manyEquations(int n, String rate) {
        StringBuilder text = new StringBuilder("NUM_EQUATIONS ").append(n).append('\n');
        for (int i = 0; i < n; i++) {
            text.append("ODE x").append(i).append(" INIT 1;\n RATE ").append(rate.replace("#", String.valueOf(i)))
                .append(";\n");
        }
        return text.toString();
    }

    /**
     * Sizes that only the text and the memory bound: more equations than any fixed count the
     * library once took, a million output times, and the Part's "Out of Memory" for a dense
     * matrix that cannot be held; the JVM goes on after each.
     */
    private static void sizesTheTextSets() throws Exception {
        // 10,000 equations (the library once refused more than 8192) are read and set up, dense
        // matrices included; the first evaluation of the last rate fails, which ends the solve at once
        // (a whole solve of this size takes half a minute: see the ODE benchmark).
        String large = settings("CVODE", 0, 1, 1e-6, 1e-9, 1, "OUTPUT_TIMES 1 1") + manyEquations(10000, "-x#");
        String message = cvodeError(new NativeCVODESolver(), large.replace("RATE -x9999;", "RATE sqrt(x9999 - 2);"), null);
        check("10,000 equations are read and set up", message != null
            && message.startsWith("CV_FIRST_RHSFUNC_ERR") && message.contains("x9999"), String.valueOf(message));

        String huge = settings("CVODE", 0, 1, 1e-6, 1e-9, 1, "OUTPUT_TIMES 1 1") + manyEquations(150000, "0");
        message = cvodeError(new NativeCVODESolver(), huge, null);
        check("150,000 equations (180 GB per dense matrix) end with Out of Memory",
            "Exception : KorvelSundialsSolver::readInput() : Out of Memory".equals(message), String.valueOf(message));
        String hugeDae = "SOLVER IDA\nSTARTING_TIME 0\nENDING_TIME 1\nRELATIVE_TOLERANCE 1e-6\nABSOLUTE_TOLERANCE 1e-9\n"
            + "MAX_TIME_STEP 1\nOUTPUT_TIME_STEP 1e-9\nNUM_EQUATIONS 1\nVAR x INIT 1;\nTRANSFORM\n1\nINVERSETRANSFORM\n1\n"
            + "RHS DIFFERENTIAL 1 ALGEBRAIC 0\n-x;\n";
        message = idaError(new NativeIDASolver(), hugeDae.replace("NUM_EQUATIONS 1\n", "NUM_EQUATIONS 1\n")
            .replace("ENDING_TIME 1\n", "ENDING_TIME 2000000\n"), null);
        check("IDA: more output times than a table's rows are refused", message != null
            && message.contains("more rows than a solution table holds (2147483647)"), String.valueOf(message));

        // A million output times from a short text (the reader tests read them for 100 variables, past
        // the limit of a table filled without output times, which does not apply to them).
        String outputs = settings("CVODE", 0, 100000, 1e-6, 1e-9, 1, "OUTPUT_TIME_STEP 0.1") + manyEquations(1, "0");
        RowColumnResultSet rs = new NativeCVODESolver().nativeSolve(outputs, null);
        check("a million output times solve", rs.getRowCount() == 1000001, "rows " + rs.getRowCount());
        near("a million output times: the last row at the end", rs.getValue(rs.getRowCount() - 1, 0), 100000, 1e-6);
        near("a million output times: row 500000 at 50000", rs.getValue(500000, 0), 50000, 1e-9);
    }

    /**
     * Output times at a fixed step of a huge count are read from the step without listing them:
     * refused or accepted as the times are, and an accepted run goes on until a stop request.
     */
    private static void hugeFixedSteps() throws Exception {
        String decay = "NUM_EQUATIONS 1\nODE x INIT 1;\n RATE -x;\n";
        String prefix = "Exception : KorvelSundialsSolver::readInput() : Exception : ";
        // {case, starting time, ending time, step, further keywords, the message's start}
        String[][] refused = {
            {"three billion steps", "0", "3e9", "1", "",
                prefix + "OUTPUT_TIME_STEP 1 from 0 to 3e+09 gives 3e+09 output times, more rows than a solution table"},
            {"a time repeated after half a billion", "4503599252370496", "4503599627370506", "0.75", "",
                prefix + "output times must increase: 4.5036e+15 follows 4.5036e+15"},
            {"a billion steps cut by a later ending time", "0", "1e9", "1", "ENDING_TIME 5e8\n",
                prefix + "output time 5e+08 lies outside the run from 0 to 5e+08"},
        };
        for (String[] c : refused) {
            String input = "STARTING_TIME " + c[1] + "\nENDING_TIME " + c[2] + "\nRELATIVE_TOLERANCE 1e-6\n"
                + "ABSOLUTE_TOLERANCE 1e-9\nMAX_TIME_STEP 1\nOUTPUT_TIME_STEP " + c[3] + "\n" + c[4] + decay;
            String message = cvodeError(new NativeCVODESolver(), input, null);
            check("refused: " + c[0], message != null && message.startsWith(c[5]), String.valueOf(message));
        }
        StoppingCVODE stopping = new StoppingCVODE(20);
        String message = cvodeError(stopping, settings("CVODE", 0, 1e9, 1e-6, 1e-9, 0.5, "OUTPUT_TIME_STEP 1") + decay,
            null);
        check("a billion fixed steps run until the stop request", message != null
            && message.matches("Exception : Solver stopped by user at time \\d+\\.\\d{6}, \\d+ timesteps"),
            String.valueOf(message));
        RowColumnResultSet rs = new NativeCVODESolver().nativeSolve(
            settings("CVODE", 1e9 - 2, 1e9, 1e-6, 1e-9, 0.5, "OUTPUT_TIME_STEP 1") + decay, null);
        check("the last of a billion fixed steps", rs.getRowCount() == 3 && rs.getValue(2, 0) == 1e9,
            "rows " + rs.getRowCount());
    }

    private static void versions() {
        String cvode = NativeCVODESolver.jniLibraryVersion();
        String ida = NativeIDASolver.jniLibraryVersion();
        check("CVODE version text", cvode != null && cvode.startsWith("NativeCVODESolver version "), String.valueOf(cvode));
        check("IDA version text", ida != null && ida.startsWith("NativeIDASolver version "), String.valueOf(ida));
    }

    public static void main(String[] args) {
        System.load(args[0]);
        if (args.length > 1 && args[1].equals("--singular-child")) {
            singularChild();
            System.exit(0);
        }
        try {
            versions();
            decayChain();
            robertson();
            consistentDae();
            daeRestarts();
            discontinuity();
            events();
            stopRequests();
            errors();
            oversizedCounts(args[1]);
            hugeFixedSteps();
            strictReading(args[1]);
            singularModels();
            sizesTheTextSets();
            singularModelsPrintBoundedLines(args[0]);
        } catch (Throwable e) {
            failed++;
            System.out.println("FAILED with " + e);
            e.printStackTrace(System.out);
        }
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
