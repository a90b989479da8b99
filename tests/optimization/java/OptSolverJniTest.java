import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

import javax.xml.parsers.DocumentBuilderFactory;

import org.korvel.optimization.NativeOptSolver;
import org.korvel.optimization.OptSolverCallbacks;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;

/**
 * Parameter estimation through the native CFSQP solver of libodeopt, called
 * from Java. Argument: the absolute path of the library.
 */
public class OptSolverJniTest {
    // Printed results carry six significant digits.
    private static final double PRINT_TOLERANCE = 1e-5;

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        if (args.length > 1 && args[1].equals(CHILD_STOP_RUN)) {
            childStopRun();
            return;
        }
        JniTestSupport.run("odeFitRecoversKnownRates", OptSolverJniTest::odeFitRecoversKnownRates);
        JniTestSupport.run("odeFitWithNoiseReachesTheNoiseFloor", OptSolverJniTest::odeFitWithNoiseReachesTheNoiseFloor);
        JniTestSupport.run("daeFitRecoversKnownParameters", OptSolverJniTest::daeFitRecoversKnownParameters);
        JniTestSupport.run("explicitFitRecoversKnownParameters", OptSolverJniTest::explicitFitRecoversKnownParameters);
        JniTestSupport.run("constrainedMinimumSitsOnTheConstraint", OptSolverJniTest::constrainedMinimumSitsOnTheConstraint);
        JniTestSupport.run("weightsGiveTheWeightedOptimum", OptSolverJniTest::weightsGiveTheWeightedOptimum);
        JniTestSupport.run("modelFitTimeWeights", OptSolverJniTest::modelFitTimeWeights);
        JniTestSupport.run("boundsAndScalesKeepEveryPointInside", OptSolverJniTest::boundsAndScalesKeepEveryPointInside);
        JniTestSupport.run("addEvaluationOncePerEvaluation", OptSolverJniTest::addEvaluationOncePerEvaluation);
        JniTestSupport.run("profileDistributions", OptSolverJniTest::profileDistributions);
        JniTestSupport.run("stopAtFirstCheck", OptSolverJniTest::stopAtFirstCheck);
        JniTestSupport.run("stopAfterSomeEvaluations", OptSolverJniTest::stopAfterSomeEvaluations);
        JniTestSupport.run("stopDuringModelFit", OptSolverJniTest::stopDuringModelFit);
        JniTestSupport.run("standardOutputListsTheResultBetweenSeparators",
                () -> standardOutputListsTheResultBetweenSeparators(args[0]));
        JniTestSupport.run("rowsReadTheNumbersTheyCarry", OptSolverJniTest::rowsReadTheNumbersTheyCarry);
        JniTestSupport.run("malformedDocumentsThrowExceptions", OptSolverJniTest::malformedDocumentsThrowExceptions);
        JniTestSupport.run("badDocumentsAreRefusedAndTheJvmLives", OptSolverJniTest::badDocumentsAreRefusedAndTheJvmLives);
        JniTestSupport.run("javaExceptionInCallbackReachesCaller", OptSolverJniTest::javaExceptionInCallbackReachesCaller);
        JniTestSupport.run("javaExceptionInStopCheckDuringModelSolve", OptSolverJniTest::javaExceptionInStopCheckDuringModelSolve);
        JniTestSupport.finish();
    }

    private static void check(boolean condition, String what) {
        JniTestSupport.expect(condition, what);
    }

    private static void near(double actual, double expected, double tolerance, String what) {
        check(Math.abs(actual - expected) <= tolerance,
                what + ": expected " + expected + " +- " + tolerance + ", got " + actual);
    }

    // ---- documents ----

    static String param(String name, String low, String high, String init, String scale) {
        return "<parameter name=\"" + name + "\" low=\"" + low + "\" high=\"" + high + "\" init=\"" + init
                + "\" scale=\"" + scale + "\"/>";
    }

    static String root(String attributes, String parameters, String constraints, String objective, String after) {
        return "<optProblemDescription" + attributes + "><parameterDescription>" + parameters
                + "</parameterDescription>" + constraints + objective + after + "</optProblemDescription>";
    }

    static String referenceData(String[] names, double[][] rows, String weights) {
        StringBuilder b = new StringBuilder("<SimpleReferenceData>");
        for (int i = 0; i < names.length; i++) {
            b.append("<variable name=\"").append(names[i]).append("\" type=\"")
                    .append(i == 0 ? "independent" : "dependent").append("\" dim=\"1\"/>");
        }
        b.append("<dataRows>");
        appendRows(b, rows);
        b.append("</dataRows>").append(weights).append("</SimpleReferenceData>");
        return b.toString();
    }

    static String weightRows(String type, double[][] rows) {
        StringBuilder b = new StringBuilder("<weightRows weightType=\"" + type + "\">");
        appendRows(b, rows);
        return b.append("</weightRows>").toString();
    }

    /** Each row as a row element of space-separated values. */
    static void appendRows(StringBuilder b, double[][] rows) {
        for (double[] row : rows) {
            b.append("<row>");
            for (double v : row) {
                b.append(Double.toString(v)).append(' ');
            }
            b.append("</row>");
        }
    }

    static double[][] ones(int rows, int columns) {
        double[][] w = new double[rows][columns];
        for (double[] row : w) {
            java.util.Arrays.fill(row, 1.0);
        }
        return w;
    }

    // A -> B -> (out): A' = -k1 A, B' = k1 A - k2 B, A(0) = 1, B(0) = 0.
    static final String CHAIN_MODEL = "SOLVER CVODE\n"
            + "STARTING_TIME 0\n"
            + "ENDING_TIME 4\n"
            + "RELATIVE_TOLERANCE 1e-10\n"
            + "ABSOLUTE_TOLERANCE 1e-12\n"
            + "MAX_TIME_STEP 0.1\n"
            + "KEEP_EVERY 1\n"
            + "OUTPUT_TIME_STEP 0.25\n"
            + "NUM_PARAMETERS 2\n"
            + "k1\n"
            + "k2\n"
            + "NUM_EQUATIONS 2\n"
            + "ODE A INIT 1.0;\n"
            + "    RATE -k1*A;\n"
            + "ODE B INIT 0.0;\n"
            + "    RATE k1*A - k2*B;\n";

    static double chainA(double k1, double t) {
        return Math.exp(-k1 * t);
    }

    static double chainB(double k1, double k2, double t) {
        return k1 / (k2 - k1) * (Math.exp(-k1 * t) - Math.exp(-k2 * t));
    }

    // Deterministic noise in [-1, 1].
    static double[] noise(int n, long seed) {
        double[] e = new double[n];
        long s = seed;
        for (int i = 0; i < n; i++) {
            s = (s * 6364136223846793005L + 1442695040888963407L);
            e[i] = ((s >>> 11) / (double) (1L << 53)) * 2 - 1;
        }
        return e;
    }

    static String chainProblem(double[][] rows, String init1, String init2) {
        String objective = "<objectiveFunction type=\"ode\"><model modelType=\"cvode\">" + CHAIN_MODEL + "</model>"
                + referenceData(new String[] {"t", "A", "B"}, rows, "")
                + "</objectiveFunction>";
        return root("", param("k1", "0.01", "10", init1, "1") + param("k2", "0.01", "10", init2, "1"), "",
                objective, weightRows("elementWeights", ones(rows.length, 2)));
    }

    // ---- results ----

    static Document parse(String xml) throws Exception {
        return DocumentBuilderFactory.newInstance().newDocumentBuilder()
                .parse(new ByteArrayInputStream(xml.getBytes(StandardCharsets.UTF_8)));
    }

    static List<Element> children(Node parent, String name) {
        List<Element> list = new ArrayList<>();
        NodeList nodes = parent.getChildNodes();
        for (int i = 0; i < nodes.getLength(); i++) {
            if (nodes.item(i) instanceof Element && ((Element) nodes.item(i)).getTagName().equals(name)) {
                list.add((Element) nodes.item(i));
            }
        }
        return list;
    }

    static Element bestRun(Document d) {
        return children(d.getDocumentElement(), "bestOptRunResultSet").get(0);
    }

    static double bestValue(Element run, String name) {
        for (Element p : children(run, "parameter")) {
            if (p.getAttribute("name").equals(name)) {
                return Double.parseDouble(p.getAttribute("bestValue"));
            }
        }
        throw new IllegalStateException("no parameter " + name);
    }

    static double objective(Element run) {
        return Double.parseDouble(run.getAttribute("bestObjectiveFunction"));
    }

    static int evaluations(Element run) {
        return Integer.parseInt(run.getAttribute("numObjectiveFunctionEvaluations"));
    }

    /** Records every evaluation report; may ask to stop after a number of stop checks. */
    static class Recorder extends OptSolverCallbacks {
        final List<double[]> values = new ArrayList<>();
        final List<Double> objectives = new ArrayList<>();
        int checks = 0;
        int stopAfterChecks = Integer.MAX_VALUE;

        @Override
        public boolean getStopRequested() {
            checks++;
            return checks > stopAfterChecks || super.getStopRequested();
        }

        @Override
        public void addEvaluation(double[] parameterValues, double objectiveValue) {
            super.addEvaluation(parameterValues, objectiveValue);
            values.add(parameterValues.clone());
            objectives.add(objectiveValue);
        }
    }

    static String solve(String xml, OptSolverCallbacks callbacks) throws Exception {
        return new NativeOptSolver().nativeSolve_CFSQP(xml, callbacks);
    }

    // ---- cases ----

    static void odeFitRecoversKnownRates() throws Exception {
        double k1 = 0.7, k2 = 0.3;
        double[][] rows = new double[16][];
        for (int i = 0; i < 16; i++) {
            double t = 0.25 * (i + 1);
            rows[i] = new double[] {t, chainA(k1, t), chainB(k1, k2, t)};
        }
        Recorder callbacks = new Recorder();
        Document d = parse(solve(chainProblem(rows, "0.2", "1.5"), callbacks));
        Element root = d.getDocumentElement();
        check(root.getTagName().equals("optSolverResultSet"), "root element");
        List<Element> names = children(root, "parameter");
        check(names.size() == 2 && names.get(0).getAttribute("name").equals("k1")
                && names.get(1).getAttribute("name").equals("k2"), "parameter names");
        Element best = bestRun(d);
        check(best.getAttribute("status").equals("normalTermination"), "status " + best.getAttribute("status"));
        near(bestValue(best, "k1"), k1, 1e-4, "k1");
        near(bestValue(best, "k2"), k2, 1e-4, "k2");
        near(objective(best), 0, 1e-8, "objective");
        check(evaluations(best) == callbacks.values.size(),
                "evaluations " + evaluations(best) + " vs reports " + callbacks.values.size());
    }

    static void odeFitWithNoiseReachesTheNoiseFloor() throws Exception {
        double k1 = 0.7, k2 = 0.3;
        double[] e = noise(32, 12345);
        double noiseSquares = 0;
        double[][] rows = new double[16][];
        for (int i = 0; i < 16; i++) {
            double t = 0.25 * (i + 1);
            double a = 0.01 * e[2 * i], b = 0.01 * e[2 * i + 1];
            noiseSquares += a * a + b * b;
            rows[i] = new double[] {t, chainA(k1, t) + a, chainB(k1, k2, t) + b};
        }
        Document d = parse(solve(chainProblem(rows, "0.2", "1.5"), new OptSolverCallbacks()));
        Element best = bestRun(d);
        // The least-squares fit is at least as good as the true rates, whose
        // error is the noise alone, and lies close to them.
        check(objective(best) <= noiseSquares * (1 + 1e-4), "objective " + objective(best) + " <= " + noiseSquares);
        near(bestValue(best, "k1"), k1, 0.02, "k1");
        near(bestValue(best, "k2"), k2, 0.02, "k2");
    }

    static void daeFitRecoversKnownParameters() throws Exception {
        // A' = -k A, 0 = c A - B: A = exp(-k t), B = c exp(-k t).
        String model = "SOLVER IDA\n"
                + "STARTING_TIME 0\n"
                + "ENDING_TIME 3\n"
                + "RELATIVE_TOLERANCE 1e-10\n"
                + "ABSOLUTE_TOLERANCE 1e-12\n"
                + "MAX_TIME_STEP 0.1\n"
                + "KEEP_EVERY 1\n"
                + "OUTPUT_TIME_STEP 0.5\n"
                + "NUM_PARAMETERS 2\n"
                + "k\n"
                + "c\n"
                + "NUM_EQUATIONS 2\n"
                + "VAR A INIT 1.0;\n"
                + "VAR B INIT c;\n"
                + "TRANSFORM\n"
                + "1 0\n"
                + "0 1\n"
                + "INVERSETRANSFORM\n"
                + "1 0\n"
                + "0 1\n"
                + "RHS DIFFERENTIAL 1 ALGEBRAIC 1\n"
                + "-k*A;\n"
                + "c*A - B;\n";
        double k = 0.8, c = 2.5;
        double[][] rows = new double[6][];
        for (int i = 0; i < 6; i++) {
            double t = 0.5 * (i + 1);
            rows[i] = new double[] {t, Math.exp(-k * t), c * Math.exp(-k * t)};
        }
        String objectiveXml = "<objectiveFunction type=\"ode\"><model modelType=\"ida\">" + model + "</model>"
                + referenceData(new String[] {"t", "A", "B"}, rows, "") + "</objectiveFunction>";
        String xml = root("", param("k", "0.1", "5", "0.3", "1") + param("c", "0.1", "10", "1", "1"), "",
                objectiveXml, weightRows("variableWeights", new double[][] {{1, 1}}));
        Element best = bestRun(parse(solve(xml, new OptSolverCallbacks())));
        near(bestValue(best, "k"), k, 1e-4, "k");
        near(bestValue(best, "c"), c, 1e-4, "c");
        near(objective(best), 0, 1e-8, "objective");
    }

    static void explicitFitRecoversKnownParameters() throws Exception {
        // y = a exp(-b t) with a = 3, b = 0.5.
        double a = 3, b = 0.5;
        double[][] rows = new double[10][];
        for (int i = 0; i < 10; i++) {
            double t = 0.4 * i;
            rows[i] = new double[] {t, a * Math.exp(-b * t)};
        }
        String objectiveXml = "<objectiveFunction type=\"explicitFit\"><expressionList>"
                + "<expression referenceDataColIndex=\"1\">amp*exp(-rate*t)</expression></expressionList>"
                + referenceData(new String[] {"t", "y"}, rows, weightRows("timeWeights", ones(10, 1)))
                + "</objectiveFunction>";
        String xml = root("", param("amp", "0.1", "10", "1", "1") + param("rate", "0.01", "5", "2", "1"), "",
                objectiveXml, "");
        Element best = bestRun(parse(solve(xml, new OptSolverCallbacks())));
        check(best.getAttribute("status").equals("normalTermination"), "status");
        near(bestValue(best, "amp"), a, 1e-4, "amp");
        near(bestValue(best, "rate"), b, 1e-4, "rate");
    }

    static void constrainedMinimumSitsOnTheConstraint() throws Exception {
        // Nearest point of the unit disc to (2, 2).
        String constraints = "<constraintDescription>"
                + "<constraint constraintType=\"nonlinearInequality\">x^2 + y^2 - 1</constraint>"
                + "</constraintDescription>";
        String objectiveXml = "<objectiveFunction type=\"explicit\"><expression>(x - 2)^2 + (y - 2)^2</expression>"
                + "</objectiveFunction>";
        String xml = root("", param("x", "-3", "3", "0", "1") + param("y", "-3", "3", "0", "1"), constraints,
                objectiveXml, "");
        Element best = bestRun(parse(solve(xml, new OptSolverCallbacks())));
        double h = Math.sqrt(0.5);
        near(bestValue(best, "x"), h, 1e-5, "x");
        near(bestValue(best, "y"), h, 1e-5, "y");
        near(objective(best), 2 * (2 - h) * (2 - h), PRINT_TOLERANCE * 5, "objective");
    }

    /** Fits c (and d) to constant data: the optimum is the weighted mean. */
    static void weightsGiveTheWeightedOptimum() throws Exception {
        double[][] rows = {{0, 1, 10}, {1, 2, 20}, {2, 6, 60}};
        String[] names = {"t", "x", "y"};

        // Time weights 1, 2, 3 on x: c = (1 + 4 + 18) / 6, objective sum w (c - x)^2.
        String fitX = "<expressionList><expression referenceDataColIndex=\"1\">c</expression></expressionList>";
        double c = 23.0 / 6;
        double expected = 1 * sq(c - 1) + 2 * sq(c - 2) + 3 * sq(c - 6);
        Element best = bestRun(parse(solve(explicitFit(fitX, referenceData(names, rows,
                weightRows("timeWeights", new double[][] {{1}, {2}, {3}}))), new OptSolverCallbacks())));
        near(bestValue(best, "c"), c, 1e-5, "time-weighted c");
        near(objective(best), expected, expected * PRINT_TOLERANCE, "time-weighted objective");

        // Variable weights 4 (x) and 1 (y), c fitted to both columns.
        String fitBoth = "<expressionList><expression referenceDataColIndex=\"1\">c</expression>"
                + "<expression referenceDataColIndex=\"2\">c</expression></expressionList>";
        c = (4 * 9 + 1 * 90) / 15.0;
        expected = 0;
        for (double[] r : rows) {
            expected += 4 * sq(c - r[1]) + sq(c - r[2]);
        }
        best = bestRun(parse(solve(explicitFit(fitBoth, referenceData(names, rows,
                weightRows("variableWeights", new double[][] {{4, 1}}))), new OptSolverCallbacks())));
        near(bestValue(best, "c"), c, 1e-5, "variable-weighted c");
        near(objective(best), expected, expected * PRINT_TOLERANCE, "variable-weighted objective");

        // Element weights: x rows 1, 0, 0 and y rows 0, 0, 1 -> c = (1 + 60) / 2.
        c = 30.5;
        expected = sq(c - 1) + sq(c - 60);
        best = bestRun(parse(solve(explicitFit(fitBoth, referenceData(names, rows,
                weightRows("elementWeights", new double[][] {{1, 0}, {0, 0}, {0, 1}}))), new OptSolverCallbacks())));
        near(bestValue(best, "c"), c, 1e-5, "element-weighted c");
        near(objective(best), expected, expected * PRINT_TOLERANCE, "element-weighted objective");
    }

    static double sq(double v) {
        return v * v;
    }

    static String explicitFit(String expressionList, String reference) {
        return root("", param("c", "-100", "100", "0", "1"), "",
                "<objectiveFunction type=\"explicitFit\">" + expressionList + reference + "</objectiveFunction>", "");
    }

    static void modelFitTimeWeights() throws Exception {
        // x' = 0, x(0) = c: the fit of c to x data is the time-weighted mean.
        String model = "SOLVER CVODE\nSTARTING_TIME 0\nENDING_TIME 3\nRELATIVE_TOLERANCE 1e-10\n"
                + "ABSOLUTE_TOLERANCE 1e-12\nMAX_TIME_STEP 0.5\nKEEP_EVERY 1\nOUTPUT_TIME_STEP 1\n"
                + "NUM_PARAMETERS 1\nc\nNUM_EQUATIONS 1\nODE x INIT c;\n RATE 0;\n";
        double[][] rows = {{1, 2}, {2, 4}, {3, 9}};
        String objectiveXml = "<objectiveFunction type=\"ode\"><model modelType=\"cvode\">" + model + "</model>"
                + referenceData(new String[] {"t", "x"}, rows, "") + "</objectiveFunction>";
        String xml = root("", param("c", "-50", "50", "0", "1"), "", objectiveXml,
                weightRows("timeWeights", new double[][] {{3}, {1}, {1}}));
        double c = (6 + 4 + 9) / 5.0;
        double expected = 3 * sq(c - 2) + sq(c - 4) + sq(c - 9);
        Element best = bestRun(parse(solve(xml, new OptSolverCallbacks())));
        near(bestValue(best, "c"), c, 1e-5, "c");
        near(objective(best), expected, expected * PRINT_TOLERANCE, "objective");
    }

    static void boundsAndScalesKeepEveryPointInside() throws Exception {
        // The unconstrained minimum (-5, 40) lies outside the box [1, 8] x [-2, 3].
        String objectiveXml = "<objectiveFunction type=\"explicit\"><expression>(p + 5)^2 + (q - 40)^2</expression>"
                + "</objectiveFunction>";
        String xml = root("", param("p", "1", "8", "4", "100") + param("q", "-2", "3", "0", "0.01"), "",
                objectiveXml, "");
        Recorder callbacks = new Recorder();
        Element best = bestRun(parse(solve(xml, callbacks)));
        near(bestValue(best, "p"), 1, 1e-6, "p");
        near(bestValue(best, "q"), 3, 1e-6, "q");
        for (double[] v : callbacks.values) {
            check(v[0] >= 1 - 1e-12 && v[0] <= 8 + 1e-12 && v[1] >= -2 - 1e-12 && v[1] <= 3 + 1e-12,
                    "reported point (" + v[0] + ", " + v[1] + ") inside the bounds");
        }
    }

    static void addEvaluationOncePerEvaluation() throws Exception {
        String xml = root("", param("a", "-10", "10", "7", "1") + param("b", "-10", "10", "-7", "1"), "",
                "<objectiveFunction type=\"explicit\"><expression>(a - 1)^2 + 3*(b + 2)^2 + 1</expression>"
                        + "</objectiveFunction>", "");
        Recorder callbacks = new Recorder();
        Element best = bestRun(parse(solve(xml, callbacks)));
        check(callbacks.values.size() == evaluations(best),
                "reports " + callbacks.values.size() + " vs evaluations " + evaluations(best));
        check(callbacks.checks == evaluations(best), "stop checks " + callbacks.checks);
        // The first report is the starting point: (7-1)^2 + 3*(-5)^2 + 1.
        near(callbacks.objectives.get(0), 112, 1e-9, "first report");
        near(callbacks.values.get(0)[0], 7, 1e-12, "first report a");
        for (int i = 1; i < callbacks.objectives.size(); i++) {
            check(callbacks.objectives.get(i) <= callbacks.objectives.get(i - 1), "best so far never grows");
            check(callbacks.values.get(i).length == 2, "two values per report");
        }
        double[] last = callbacks.values.get(callbacks.values.size() - 1);
        near(last[0], bestValue(best, "a"), 1e-5 * Math.max(1, Math.abs(last[0])), "last report a");
        near(callbacks.objectives.get(callbacks.objectives.size() - 1), 1, 1e-9, "last report objective");
    }

    static void profileDistributions() throws Exception {
        String xml = root(" ComputeProfileDistributions=\"true\"",
                param("a", "1", "100", "10", "1") + param("b", "1", "100", "10", "1"), "",
                "<objectiveFunction type=\"explicit\"><expression>(a - 2)^2 + (b - 3)^2</expression>"
                        + "</objectiveFunction>", "");
        Recorder callbacks = new Recorder();
        Document d = parse(solve(xml, callbacks));
        List<Element> lists = children(d.getDocumentElement(), "ProfileDistibutionList");
        check(lists.size() == 1, "one profile list");
        List<Element> profiles = children(lists.get(0), "ProfileDistibution");
        check(profiles.size() == 2, "two profiles");
        String[] names = {"a", "b"};
        double[] targets = {2, 3};
        for (int i = 0; i < 2; i++) {
            check(profiles.get(i).getAttribute("fixedParameter").equals(names[i]), "fixed parameter " + names[i]);
            List<Element> runs = children(profiles.get(i), "OptRunResultSet");
            check(runs.size() == 51, "51 runs, got " + runs.size());
            for (int k = 0; k < runs.size(); k++) {
                double held = Math.pow(10, 2.0 * k / 50);
                Element run = runs.get(k);
                near(bestValue(run, names[i]), held, held * PRINT_TOLERANCE, names[i] + " held at point " + k);
                near(bestValue(run, names[1 - i]), targets[1 - i], 1e-4, "free parameter at point " + k);
                double expected = sq(held - targets[i]);
                near(objective(run), expected, 1e-4 + expected * PRINT_TOLERANCE, "profile objective " + k);
            }
        }
        // Profile runs report one value fewer than the main run.
        check(callbacks.values.get(0).length == 2, "main run reports two values");
        check(callbacks.values.get(callbacks.values.size() - 1).length == 1, "profile runs report one value");
    }

    static void stopAtFirstCheck() throws Exception {
        String xml = root("", param("a", "-10", "10", "7", "1") + param("b", "-10", "10", "-7", "1"), "",
                "<objectiveFunction type=\"explicit\"><expression>a*a + b*b</expression></objectiveFunction>", "");
        OptSolverCallbacks callbacks = new OptSolverCallbacks();
        callbacks.setStopRequested(true);
        Element best = bestRun(parse(solve(xml, callbacks)));
        check(best.getAttribute("status").equals("stoppedByUser"), "status " + best.getAttribute("status"));
        check(best.getAttribute("bestObjectiveFunction").equals("1.79769e+308"),
                "objective " + best.getAttribute("bestObjectiveFunction"));
        check(evaluations(best) == 0, "no evaluations");
        check(children(best, "parameter").size() == 2, "two parameters");
        check(callbacks.getNumEvaluations() == 0, "no reports");
    }

    static void stopAfterSomeEvaluations() throws Exception {
        String xml = root("", param("a", "-10", "10", "7", "1") + param("b", "-10", "10", "-7", "1"), "",
                "<objectiveFunction type=\"explicit\"><expression>(a - 1)^2 + 3*(b + 2)^2 + 1</expression>"
                        + "</objectiveFunction>", "");
        Recorder callbacks = new Recorder();
        callbacks.stopAfterChecks = 6;
        Document d = parse(solve(xml, callbacks));
        Element best = bestRun(d);
        check(best.getAttribute("status").equals("stoppedByUser"), "status " + best.getAttribute("status"));
        check(evaluations(best) == 6, "six evaluations, got " + evaluations(best));
        check(callbacks.values.size() == 6, "six reports, got " + callbacks.values.size());
        double[] last = callbacks.values.get(callbacks.values.size() - 1);
        double lastObjective = callbacks.objectives.get(callbacks.objectives.size() - 1);
        near(bestValue(best, "a"), last[0], 1e-5 * Math.abs(last[0]), "a is the best reported");
        near(bestValue(best, "b"), last[1], 1e-5 * Math.abs(last[1]), "b is the best reported");
        near(objective(best), lastObjective, 1e-5 * lastObjective, "objective");
        check(children(d.getDocumentElement(), "ProfileDistibutionList").isEmpty(), "no profiles");
    }

    static void stopDuringModelFit() throws Exception {
        double[][] rows = new double[8][];
        for (int i = 0; i < 8; i++) {
            double t = 0.5 * (i + 1);
            rows[i] = new double[] {t, chainA(0.7, t), chainB(0.7, 0.3, t)};
        }
        // Asks to stop once three evaluations were reported: the next
        // evaluation's first check ends the run.
        OptSolverCallbacks callbacks = new OptSolverCallbacks() {
            @Override
            public void addEvaluation(double[] values, double objective) {
                super.addEvaluation(values, objective);
                if (getNumEvaluations() == 3) {
                    setStopRequested(true);
                }
            }
        };
        Element best = bestRun(parse(solve(chainProblem(rows, "0.2", "1.5"), callbacks)));
        check(best.getAttribute("status").equals("stoppedByUser"), "status " + best.getAttribute("status"));
        check(evaluations(best) == 3, "three evaluations, got " + evaluations(best));
        double[] last = callbacks.getBestParameterValues();
        near(bestValue(best, "k1"), last[0], 1e-5 * Math.abs(last[0]), "k1 is the best reported");
        near(objective(best), callbacks.getBestObjectiveValue(), 1e-5 * callbacks.getBestObjectiveValue(),
                "objective");
    }

    /**
     * The chain fit of the examples (exact data of k1 = 0.7, k2 = 0.3 at t = 0.25 ... 4) with weights
     * of one: every reference row ends with referenceRowEnd, every weight row with weightRowEnd.
     */
    static String chainDocument(String referenceRowEnd, String weightType, String weightRowEnd) {
        StringBuilder rows = new StringBuilder();
        StringBuilder weights = new StringBuilder();
        for (int i = 0; i < 16; i++) {
            double t = 0.25 * (i + 1);
            rows.append("<row>").append(t).append(' ').append(chainA(0.7, t)).append(' ')
                    .append(chainB(0.7, 0.3, t)).append(referenceRowEnd).append("</row>\n");
            String weightRow = weightType.equals("timeWeights") ? "1" : "1 1";
            if (i == 0 || !weightType.equals("variableWeights")) {
                weights.append("<row>").append(weightRow).append(weightRowEnd).append("</row>\n");
            }
        }
        String objective = "<objectiveFunction type=\"ode\"><model modelType=\"cvode\">" + CHAIN_MODEL + "</model>"
                + "<SimpleReferenceData><variable name=\"t\" type=\"independent\" dim=\"1\"/>"
                + "<variable name=\"A\" type=\"dependent\" dim=\"1\"/>"
                + "<variable name=\"B\" type=\"dependent\" dim=\"1\"/><dataRows>" + rows
                + "</dataRows></SimpleReferenceData></objectiveFunction>";
        return root("", param("k1", "0.01", "10", "0.2", "1") + param("k2", "0.01", "10", "1.5", "1"), "", objective,
                "<weightRows weightType=\"" + weightType + "\">" + weights + "</weightRows>");
    }

    /**
     * A reference row carries one number per reference variable, a weight row one time weight or one
     * weight per dependent variable; what follows them in the row is not read. Each document fits as
     * its clean form does; a row without the numbers it carries is refused.
     */
    static void rowsReadTheNumbersTheyCarry() throws Exception {
        String[] types = {"variableWeights", "timeWeights", "elementWeights"};
        // {name, reference row end, weight type, weight row end}
        String[][] fitting = {
            {"one number more on every reference row", " 7", "variableWeights", ""},
            {"several numbers more on every reference row", " 7 -1e300 0.5", "elementWeights", ""},
            {"words after the numbers of every reference row", " measured twice", "timeWeights", ""},
            {"non-finite words after the numbers of every reference row", " NaN Infinity", "variableWeights", ""},
            {"numbers after the time weight of every row", "", "timeWeights", " 2 3"},
            {"words after the time weight of every row", "", "timeWeights", " (per row)"},
            {"a number after the variable weights", "", "variableWeights", " 100"},
            {"words after the variable weights", "", "variableWeights", " abc"},
            {"numbers after the element weights of every row", "", "elementWeights", " 9 9 9"},
            {"words after the element weights of every row", "", "elementWeights", " x"},
            {"more on every row of both kinds", " 7 words", "elementWeights", " 3 words"},
        };
        java.util.Map<String, Element> clean = new java.util.HashMap<>();
        for (String type : types) {
            Element best = bestRun(parse(solve(chainDocument("", type, ""), new OptSolverCallbacks())));
            check(best.getAttribute("status").equals("normalTermination"), type + ": status " + best.getAttribute("status"));
            near(bestValue(best, "k1"), 0.7, 1e-4, type + ": k1");
            near(bestValue(best, "k2"), 0.3, 1e-4, type + ": k2");
            clean.put(type, best);
        }
        for (String[] c : fitting) {
            Element best = bestRun(parse(solve(chainDocument(c[1], c[2], c[3]), new OptSolverCallbacks())));
            Element expected = clean.get(c[2]);
            check(best.getAttribute("status").equals("normalTermination"), c[0] + ": status " + best.getAttribute("status"));
            near(bestValue(best, "k1"), 0.7, 1e-4, c[0] + ": k1");
            near(bestValue(best, "k2"), 0.3, 1e-4, c[0] + ": k2");
            check(bestValue(best, "k1") == bestValue(expected, "k1") && bestValue(best, "k2") == bestValue(expected, "k2")
                    && objective(best) == objective(expected) && evaluations(best) == evaluations(expected),
                    c[0] + ": the fit of the clean document");
        }
        // {name, weight type, text of the clean document, its replacement, message}
        String firstRow = "<row>0.25 " + chainA(0.7, 0.25) + " " + chainB(0.7, 0.3, 0.25) + "</row>";
        String[][] refused = {
            {"a reference row with one number too few", "elementWeights", firstRow,
                "<row>0.25 " + chainA(0.7, 0.25) + "</row>",
                "optProblemDescription: reference data row 1 holds 2 numbers, expected 3"},
            {"a word where a reference number is needed", "elementWeights", firstRow,
                "<row>0.25 A " + chainA(0.7, 0.25) + "</row>",
                "optProblemDescription: reference data row 1 holds 'A', which is not a finite number"},
            {"an empty time weight row", "timeWeights", "<row>1</row>\n</weightRows>", "<row></row>\n</weightRows>",
                "optProblemDescription: weight row 16 holds 0 numbers, expected 1"},
            {"one variable weight", "variableWeights", "<row>1 1</row>", "<row>1</row>",
                "optProblemDescription: weight row 1 holds 1 numbers, expected 2"},
            {"a word where an element weight is needed", "elementWeights", "<row>1 1</row>", "<row>1 one 1</row>",
                "optProblemDescription: weight row 1 holds 'one', which is not a finite number"},
        };
        for (String[] c : refused) {
            String document = chainDocument("", c[1], "");
            check(document.contains(c[2]), c[0] + ": the clean document holds " + c[2]);
            expectException(document.replaceFirst(java.util.regex.Pattern.quote(c[2]),
                    java.util.regex.Matcher.quoteReplacement(c[3])), c[4]);
        }
    }

    /** The start of a result document, for messages. */
    static String head(String document) {
        return document.length() > 300 ? document.substring(0, 300) : document;
    }

    static void expectException(String xml, String expectedMessage) {
        try {
            solve(xml, new OptSolverCallbacks());
            check(false, "no exception for " + expectedMessage);
        } catch (Exception e) {
            check(e.getClass() == Exception.class, "java.lang.Exception, got " + e.getClass());
            check(expectedMessage.equals(e.getMessage()),
                    "message '" + e.getMessage() + "', expected '" + expectedMessage + "'");
        }
    }

    static void malformedDocumentsThrowExceptions() throws Exception {
        String explicit = "<objectiveFunction type=\"explicit\"><expression>a*a</expression></objectiveFunction>";
        expectException("not a document",
                "optProblemDescription is not a well-formed XML document: Error document empty.");
        expectException("<optProblemDescription>" + explicit + "</optProblemDescription>",
                "optProblemDescription: element <parameterDescription> is missing in <optProblemDescription>");
        expectException(root("", param("a", "5", "1", "2", "1"), "", explicit, ""),
                "Upper bound for a is less than its lower bound.");
        expectException(root("", param("a", "0", "1", "1", "1"), "", "<objectiveFunction type=\"pde\"/>", ""),
                "Pde Optimization not supported.");
        expectException(root("", param("a", "0", "1", "1", "1"), "", explicit.replace("a*a", "a*b"), ""),
                "ExpressionBindingException : error binding identifier 'b'");
        String rows = "<SimpleReferenceData><variable name=\"t\" type=\"independent\" dim=\"1\"/>"
                + "<variable name=\"y\" type=\"dependent\" dim=\"1\"/><dataRows><row>0</row></dataRows>"
                + "<weightRows weightType=\"timeWeights\"><row>1</row></weightRows></SimpleReferenceData>";
        expectException(root("", param("a", "0", "1", "1", "1"), "",
                "<objectiveFunction type=\"explicitFit\"><expressionList><expression referenceDataColIndex=\"1\">"
                        + "a*t</expression></expressionList>" + rows + "</objectiveFunction>", ""),
                "optProblemDescription: reference data row 1 holds 1 numbers, expected 2");
        // A reference column the model neither has nor maps.
        expectException(chainProblem(new double[][] {{1, 0.5, 0.2}}, "1", "1")
                        .replace("<variable name=\"B\"", "<variable name=\"Z\""),
                "reference column Z is not a model variable and has no modelMapping");
        // A model text the driver cannot read.
        try {
            solve(chainProblem(new double[][] {{1, 0.5, 0.2}}, "1", "1").replace("NUM_EQUATIONS 2", "NUM_EQUATION 2"),
                    new OptSolverCallbacks());
            check(false, "no exception for a bad model text");
        } catch (Exception e) {
            check(e.getClass() == Exception.class && e.getMessage().contains("Unexpected token \"NUM_EQUATION\""),
                    "message '" + e.getMessage() + "'");
        }
        // An evaluation error while the optimiser runs arrives wrapped once more.
        try {
            solve(root("", param("a", "0", "1", "1", "1"), "", explicit.replace("a*a", "sqrt(a - 5)"), ""),
                    new OptSolverCallbacks());
            check(false, "no exception for sqrt of a negative number");
        } catch (Exception e) {
            String prefix = "Exception : FunctionDomainException : FunctionDomainException : "
                    + "sqrt(u) where u=-4.000000<0 is undefined in ";
            check(e.getMessage().startsWith(prefix), "message '" + e.getMessage() + "'");
        }
    }

    /**
     * Documents that ran to the end of the JVM or to a false success: each is refused with a
     * java.lang.Exception, and the library goes on solving in the same JVM.
     */
    static void badDocumentsAreRefusedAndTheJvmLives() throws Exception {
        // Nested 5000 deep, as a front end's damaged file could be.
        StringBuilder deep = new StringBuilder("<optProblemDescription>");
        for (int i = 0; i < 5000; i++) {
            deep.append("<a>");
        }
        for (int i = 0; i < 5000; i++) {
            deep.append("</a>");
        }
        deep.append("</optProblemDescription>");
        expectException(deep.toString(), "optProblemDescription: elements are nested more than 100 deep (line 1)");

        String explicit = "<objectiveFunction type=\"explicit\"><expression>a*a</expression></objectiveFunction>";
        expectException(root("", param("a", "NaN", "1", "0.5", "1"), "", explicit, ""),
                "Lower bound for a is 'NaN', which is not a finite number.");
        expectException(root("", param("a", "", "1", "0.5", "1"), "", explicit, ""),
                "Lower bound for a is '', which is not a finite number.");
        expectException(root("", param("a", "0", "NaN", "0.5", "1"), "", explicit, ""),
                "Upper bound for a is 'NaN', which is not a finite number.");
        expectException(root("", param("a", "0", "1", "NaN", "1"), "", explicit, ""),
                "Initial value for a is 'NaN', which is not a finite number.");

        // Two parameters of one name (the optimiser ran on three unknowns and reported b twice).
        String twoB = "<optProblemDescription><parameterDescription>"
                + param("a", "-10", "10", "3", "1") + param("b", "-Infinity", "Infinity", "1", "2")
                + param("b", "-Infinity", "Infinity", "1", "2") + "</parameterDescription><constraintDescription>"
                + "<constraint constraintType=\"nonlinearInequality\">a*a + b*b - 4</constraint>"
                + "<constraint constraintType=\"linearEquality\">a - b</constraint></constraintDescription>"
                + "<objectiveFunction type=\"explicit\"><expression>(a - 1)^2 + (b - 2)^2</expression>"
                + "</objectiveFunction></optProblemDescription>";
        expectException(twoB, "optProblemDescription: parameter 'b' is given twice");

        // Counts bounded by the document only. 33000 distinct parameters need a work space that an int
        // cannot index: the optimiser ends at once with its inconsistent-input code (it once overflowed).
        StringBuilder many = new StringBuilder();
        for (int i = 0; i < 33000; i++) {
            many.append(param("p" + i, "-1", "1", "0", "1"));
        }
        String manyResult = solve(root("", many.toString(), "", explicit.replace("a*a", "p0*p0"), ""),
                new OptSolverCallbacks());
        check(manyResult.contains("status=\"failedInconsistentInput\""), "33000 parameters: " + head(manyResult));
        // 1500 parameters (more than the reader once took) estimate.
        StringBuilder some = new StringBuilder();
        for (int i = 0; i < 1500; i++) {
            some.append(param("p" + i, "-1", "1", i == 0 ? "0.5" : "0", "1"));
        }
        String someResult = solve(root("", some.toString(), "", explicit.replace("a*a", "(p0 - 0.25)^2"), ""),
                new OptSolverCallbacks());
        check(someResult.contains("status=\"normalTermination\"") && someResult.contains("bestValue=\"0.25"),
                "1500 parameters: " + head(someResult));
        // 10001 constraints (more than the reader once took) estimate: a <= 0.5 as many times.
        StringBuilder constraints = new StringBuilder("<constraintDescription>");
        for (int i = 0; i < 10001; i++) {
            constraints.append("<constraint constraintType=\"linearInquality\">a - 0.5</constraint>");
        }
        constraints.append("</constraintDescription>");
        String constrained = solve(root("", param("a", "0", "1", "0.1", "1"), constraints.toString(),
                explicit.replace("a*a", "(a - 1)^2"), ""), new OptSolverCallbacks());
        check(constrained.contains("status=\"normalTermination\"") && constrained.contains("bestValue=\"0.5"),
                "10001 constraints: " + head(constrained));

        // One number rule for every attribute and element text.
        String[][] numbers = {
            {"2abc", "Scale for a is '2abc', which is not a finite number."},
            {"1,5", "Scale for a is '1,5', which is not a finite number."},
            {"true", "Scale for a is 'true', which is not a finite number."},
        };
        for (String[] c : numbers) {
            expectException(root("", param("a", "0", "1", "0.5", c[0]), "", explicit, ""), c[1]);
        }
        String chain = chainProblem(new double[][] {{1, 0.5, 0.2}, {2, 0.3, 0.2}}, "1", "1");
        String[][] chainCases = {
            // {text replaced, replacement, message}
            {"dim=\"1\"/>", "dim=\"1x\"/>",
                "optProblemDescription: attribute 'dim' of <variable> is '1x', which is not a whole number"},
            {"<row>1.0 ", "<row>2.5e3x ",
                "optProblemDescription: reference data row 1 holds '2.5e3x', which is not a finite number"},
            {"<row>2.0 ", "<row>1..2 ",
                "optProblemDescription: reference data row 2 holds '1..2', which is not a finite number"},
            // Names that must be unique, and names that must refer to something.
            {"<variable name=\"B\"", "<variable name=\"A\"",
                "optProblemDescription: reference data variable 'A' is given twice"},
            {"<variable name=\"t\"", "<variable name=\"time\"",
                "optProblemDescription: the reference data of a model fit has no variable 't', the time of its rows"},
            {"name=\"k2\" low", "name=\"kk2\" low", "the problem's parameter 2 'kk2' is not the model's parameter 2 'k2'"},
            {"</objectiveFunction>", "<modelMapping dataColumn=\"Q\">A</modelMapping></objectiveFunction>",
                "optProblemDescription: modelMapping for dataColumn 'Q' names no column of the reference data"},
        };
        for (String[] c : chainCases) {
            check(chain.contains(c[0]), "the chain problem holds " + c[0]);
            expectException(chain.replaceFirst(java.util.regex.Pattern.quote(c[0]),
                    java.util.regex.Matcher.quoteReplacement(c[1])), c[2]);
        }
        // Mappings belong to the columns by order whatever column they name; a whole number may be
        // written as a whole real.
        String accepted = chain.replaceFirst("</objectiveFunction>", "<modelMapping dataColumn=\"A\">A</modelMapping>"
                + "<modelMapping dataColumn=\"A\">B</modelMapping></objectiveFunction>").replace("dim=\"1\"", "dim=\"1.0\"");
        String acceptedResult = solve(accepted, new OptSolverCallbacks());
        check(acceptedResult.contains("<bestOptRunResultSet "), "mappings naming one column: " + head(acceptedResult));
        expectException(explicitFit("<expressionList><expression referenceDataColIndex=\"abc\">c</expression>"
                        + "</expressionList>",
                referenceData(new String[] {"t", "y"}, new double[][] {{1, 2}},
                        weightRows("timeWeights", new double[][] {{1}}))),
                "optProblemDescription: attribute 'referenceDataColIndex' of <expression> is 'abc', "
                        + "which is not a whole number");

        // The same JVM and library still estimate: (a - 0.3)^2 over [0, 1] has its minimum at 0.3.
        String result = solve(root("", param("a", "0", "1", "0.9", "1"), "",
                explicit.replace("a*a", "(a - 0.3)*(a - 0.3)"), ""), new OptSolverCallbacks());
        check(result.contains("bestValue=\"0.3"), "estimate after the refusals: " + result);
    }

    static void javaExceptionInCallbackReachesCaller() throws Exception {
        String xml = root("", param("a", "-10", "10", "7", "1"), "",
                "<objectiveFunction type=\"explicit\"><expression>a*a</expression></objectiveFunction>", "");
        OptSolverCallbacks callbacks = new OptSolverCallbacks() {
            @Override
            public void addEvaluation(double[] values, double objective) {
                throw new IllegalStateException("front end gave up");
            }
        };
        try {
            solve(xml, callbacks);
            check(false, "no exception");
        } catch (IllegalStateException e) {
            check("front end gave up".equals(e.getMessage()), "message " + e.getMessage());
        }
    }

    static void javaExceptionInStopCheckDuringModelSolve() throws Exception {
        double[][] rows = {{1, chainA(0.7, 1), chainB(0.7, 0.3, 1)}, {2, chainA(0.7, 2), chainB(0.7, 0.3, 2)}};
        // The third question comes from inside the first model solve.
        OptSolverCallbacks callbacks = new OptSolverCallbacks() {
            int questions = 0;

            @Override
            public boolean getStopRequested() {
                if (++questions == 3) {
                    throw new IllegalStateException("stop question failed");
                }
                return false;
            }
        };
        try {
            solve(chainProblem(rows, "0.2", "1.5"), callbacks);
            check(false, "no exception");
        } catch (IllegalStateException e) {
            check("stop question failed".equals(e.getMessage()), "message " + e.getMessage());
        }
        check(callbacks.getNumEvaluations() == 0, "no evaluation reported, got " + callbacks.getNumEvaluations());
    }

    private static final String CHILD_STOP_RUN = "--child-stop-run";

    /** In a child JVM: an estimation stopped at the first question. */
    static void childStopRun() throws Exception {
        String xml = root("", param("a", "-10", "10", "7", "1") + param("b", "-10", "10", "-7", "1"), "",
                "<objectiveFunction type=\"explicit\"><expression>a*a + b*b</expression></objectiveFunction>", "");
        OptSolverCallbacks callbacks = new OptSolverCallbacks();
        callbacks.setStopRequested(true);
        solve(xml, callbacks);
    }

    static void standardOutputListsTheResultBetweenSeparators(String library) throws Exception {
        String java = System.getProperty("java.home") + "/bin/java";
        Process child = new ProcessBuilder(java, "-Xcheck:jni", "-cp", System.getProperty("java.class.path"),
                "OptSolverJniTest", library, CHILD_STOP_RUN).redirectErrorStream(true).start();
        String out = new String(child.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        check(child.waitFor() == 0, "child exit status");
        // The stop text prints the best value so far, the largest double, in full.
        String largest = new java.math.BigDecimal(Double.MAX_VALUE).toPlainString() + ".000000";
        String expected = "----------Final Parameters--------------\n"
                + "a = 0\n"
                + "b = 0\n"
                + "objective function value = 1.79769e+308\n"
                + "num of objective function evaluations = 0\n"
                + "status message: Exception : StoppedByUserException: Exception : StoppedByUserException: "
                + "Solver stopped by user at time " + largest + ", 0 timesteps\n"
                + "----------------------------------------\n";
        check(out.equals(expected), "standard output:\n" + out + "expected:\n" + expected);
    }
}
