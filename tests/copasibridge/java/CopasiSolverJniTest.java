import java.io.ByteArrayInputStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

import javax.xml.parsers.DocumentBuilderFactory;

import org.korvel.optimization.CopasiOptimizationSolver;
import org.korvel.optimization.OptSolverCallbacks;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

/**
 * Parameter estimation through libcopasiopt, called from Java the way the
 * front end calls it. Arguments: the absolute path of the library, the
 * fixture folder, a scratch folder.
 */
public class CopasiSolverJniTest {
    private static String library;
    private static String data;
    private static Path scratch;
    private static String fixtures;

    // The parameters behind the fixtures' data.
    private static final double K1 = 0.5;
    private static final double K2 = 0.2;
    // The document prints six significant digits.
    private static final double PRINT_TOLERANCE = 1e-5;
    // Least process CPU time between two throttled reports, in nanoseconds.
    private static final long REPORT_INTERVAL_NS = 250_000_000L;

    public static void main(String[] args) throws Exception {
        if (args[0].startsWith("--child")) {
            runChild(args);
            return;
        }
        library = args[0];
        data = args[1];
        scratch = Path.of(args[2]);
        fixtures = args[3];
        Files.createDirectories(scratch);
        System.load(library);
        // First: the end value is scanned once per process, at the first progress call.
        JniTestSupport.run("firstEstimationReportsEveryRunWithItsEndValue", CopasiSolverJniTest::firstEstimationReportsEveryRunWithItsEndValue);
        JniTestSupport.run("levenbergMarquardtRecoversTheRates", CopasiSolverJniTest::levenbergMarquardtRecoversTheRates);
        JniTestSupport.run("localMethodsRecoverTheRates", CopasiSolverJniTest::localMethodsRecoverTheRates);
        JniTestSupport.run("populationMethodsReachTheRatesWithAFixedSeed", CopasiSolverJniTest::populationMethodsReachTheRatesWithAFixedSeed);
        JniTestSupport.run("currentSolutionStatisticsEvaluatesTheStartOnce", CopasiSolverJniTest::currentSolutionStatisticsEvaluatesTheStartOnce);
        JniTestSupport.run("unknownDependentNamesShiftTheColumns", CopasiSolverJniTest::unknownDependentNamesShiftTheColumns);
        JniTestSupport.run("replicateColumnsOfOneQuantityAreFitted", CopasiSolverJniTest::replicateColumnsOfOneQuantityAreFitted);
        JniTestSupport.run("reactionModelInAVolume", CopasiSolverJniTest::reactionModelInAVolume);
        JniTestSupport.run("noisyFitObjectiveMatchesAnIndependentRecomputation", CopasiSolverJniTest::noisyFitObjectiveMatchesAnIndependentRecomputation);
        JniTestSupport.run("bestOfSeveralRunsIsReturned", CopasiSolverJniTest::bestOfSeveralRunsIsReturned);
        JniTestSupport.run("firstRunCountsHoweverLargeItsObjective", CopasiSolverJniTest::firstRunCountsHoweverLargeItsObjective);
        JniTestSupport.run("reportsAreThrottledByCpuTime", CopasiSolverJniTest::reportsAreThrottledByCpuTime);
        JniTestSupport.run("stopAtTheFirstQuestionEndsTheJob", CopasiSolverJniTest::stopAtTheFirstQuestionEndsTheJob);
        JniTestSupport.run("stopLaterKeepsTheBestSoFar", CopasiSolverJniTest::stopLaterKeepsTheBestSoFar);
        JniTestSupport.run("noRunGivesAnEmptyBestRun", CopasiSolverJniTest::noRunGivesAnEmptyBestRun);
        JniTestSupport.run("unknownMethodAndIntSettingsReachTheGeneticAlgorithm", CopasiSolverJniTest::unknownMethodAndIntSettingsReachTheGeneticAlgorithm);
        JniTestSupport.run("failuresReachJavaAsExceptionsNamingTheCause", CopasiSolverJniTest::failuresReachJavaAsExceptionsNamingTheCause);
        JniTestSupport.run("javaExceptionInACallbackReachesTheCaller", CopasiSolverJniTest::javaExceptionInACallbackReachesTheCaller);
        JniTestSupport.run("childProcessPrintsVariablesAndTheResult", CopasiSolverJniTest::childProcessPrintsVariablesAndTheResult);
        JniTestSupport.run("sbmlOfEveryLevelGivesTheSameFit", CopasiSolverJniTest::sbmlOfEveryLevelGivesTheSameFit);
        JniTestSupport.run("requiredPackageIsRefusedOptionalOneIgnored", CopasiSolverJniTest::requiredPackageIsRefusedOptionalOneIgnored);
        JniTestSupport.run("malformedDocumentThrowsAndTheJvmLives", CopasiSolverJniTest::malformedDocumentThrowsAndTheJvmLives);
        JniTestSupport.run("malformedDocumentPrintsTheParseErrorLine", CopasiSolverJniTest::malformedDocumentPrintsTheParseErrorLine);
        JniTestSupport.run("manyRunsEndPromptlyOnAStopRequest", CopasiSolverJniTest::manyRunsEndPromptlyOnAStopRequest);
        JniTestSupport.run("inputsOfNoMeaningEndInExceptionsAndTheJvmLives", CopasiSolverJniTest::inputsOfNoMeaningEndInExceptionsAndTheJvmLives);
        JniTestSupport.run("formulaAtTheDepthLimitIsFitted", CopasiSolverJniTest::formulaAtTheDepthLimitIsFitted);
        JniTestSupport.run("chainsOfManyOperandsAreFitted", CopasiSolverJniTest::chainsOfManyOperandsAreFitted);
        JniTestSupport.run("singularModelsEndPromptlyNamingTheFailure", CopasiSolverJniTest::singularModelsEndPromptlyNamingTheFailure);
        JniTestSupport.run("failuresAmongGoodEvaluationsKeepTheFit", CopasiSolverJniTest::failuresAmongGoodEvaluationsKeepTheFit);
        JniTestSupport.run("overflowingObjectiveEndsInAnExceptionUnderEveryMethod", CopasiSolverJniTest::overflowingObjectiveEndsInAnExceptionUnderEveryMethod);
        JniTestSupport.run("dataOfLargeMagnitudeFitTheSameRates", CopasiSolverJniTest::dataOfLargeMagnitudeFitTheSameRates);
        JniTestSupport.run("dataFarBeyondTheModelMissByTheirOwnSize", CopasiSolverJniTest::dataFarBeyondTheModelMissByTheirOwnSize);
        JniTestSupport.run("oneLargeColumnAmongNormalOnesCounts", CopasiSolverJniTest::oneLargeColumnAmongNormalOnesCounts);
        JniTestSupport.run("missingValueWordsFitLikeAnEmptyCell", CopasiSolverJniTest::missingValueWordsFitLikeAnEmptyCell);
        JniTestSupport.run("cellsThatBeginLikeANumberAreRefusedByRowAndColumn", CopasiSolverJniTest::cellsThatBeginLikeANumberAreRefusedByRowAndColumn);
        JniTestSupport.finish();
    }

    private static void check(boolean condition, String what) {
        JniTestSupport.check(condition, what);
    }

    private static void near(double actual, double expected, double relTol, String what) {
        check(Math.abs(actual - expected) <= relTol * Math.abs(expected),
                what + ": " + actual + " is not within " + relTol + " (relative) of " + expected);
    }

    /** Records what the library reports; answers "stop" from the stopAt-th question on. */
    static class Recorder extends OptSolverCallbacks {
        int stopAt = -1;
        int questions = 0;
        final List<Object[]> reports = new ArrayList<>();

        @Override
        public boolean getStopRequested() {
            questions++;
            return stopAt > 0 && questions >= stopAt;
        }

        @Override
        public void setEvaluation(int evaluations, double best, double current, Double end, int run) {
            super.setEvaluation(evaluations, best, current, end, run);
            reports.add(new Object[] {evaluations, best, current, end, run});
        }
    }

    /** The problem document; settings map name to {value, dataType}. */
    static class Problem {
        String method = "Levenberg - Marquardt";
        Map<String, String[]> settings = new LinkedHashMap<>();
        int runs = 1;
        String sbml = data + "/modelA.xml";
        String dataFile = data + "/modelA.txt";
        String[] dependents = {"x", "y"};
        String[][] parameters = {{"k1", "0.001", "10", "0.1"}, {"k2", "0.001", "10", "0.1"}};

        Problem set(String name, String value, String type) {
            settings.put(name, new String[] {value, type});
            return this;
        }

        /** An attribute value with the XML special characters escaped. */
        static String attribute(String value) {
            return value.replace("&", "&amp;").replace("\"", "&quot;").replace("<", "&lt;");
        }

        String text() {
            StringBuilder b = new StringBuilder();
            b.append("<optProblemDescription>\n<parameterDescription>\n");
            for (String[] p : parameters) {
                b.append("<parameter name=\"").append(p[0]).append("\" low=\"").append(p[1]).append("\" high=\"")
                        .append(p[2]).append("\" init=\"").append(p[3]).append("\" scale=\"1\"/>\n");
            }
            b.append("</parameterDescription>\n<SimpleReferenceData>\n<variable name=\"t\" type=\"independent\"/>\n");
            for (String d : dependents) {
                b.append("<variable name=\"").append(d).append("\" type=\"dependent\"/>\n");
            }
            b.append("</SimpleReferenceData>\n");
            b.append("<MathModelSbmlFile>").append(sbml).append("</MathModelSbmlFile>\n");
            b.append("<ExperimentalDataFile LastRow=\"22\">").append(dataFile).append("</ExperimentalDataFile>\n");
            b.append("<NumberOfOptimizationRuns>").append(runs).append("</NumberOfOptimizationRuns>\n");
            b.append("<CopasiOptimizationMethod name=\"").append(attribute(method)).append("\">\n");
            for (Map.Entry<String, String[]> s : settings.entrySet()) {
                b.append("<CopasiOptimizationParameter name=\"").append(s.getKey()).append("\" value=\"")
                        .append(s.getValue()[0]).append("\" dataType=\"").append(s.getValue()[1]).append("\"/>\n");
            }
            b.append("</CopasiOptimizationMethod>\n</optProblemDescription>\n");
            return b.toString();
        }
    }

    /** The parts of a result document. */
    static class Result {
        double objective;
        int evaluations;
        String status;
        List<String> names = new ArrayList<>();
        Map<String, Double> values = new HashMap<>();

        static Result of(String xml) throws Exception {
            Document doc = DocumentBuilderFactory.newInstance().newDocumentBuilder()
                    .parse(new ByteArrayInputStream(xml.getBytes(StandardCharsets.UTF_8)));
            Element root = doc.getDocumentElement();
            check(root.getTagName().equals("optSolverResultSet"), "root " + root.getTagName());
            Result r = new Result();
            for (org.w3c.dom.Node n = root.getFirstChild(); n != null; n = n.getNextSibling()) {
                if (n instanceof Element && ((Element) n).getTagName().equals("parameter")) {
                    r.names.add(((Element) n).getAttribute("name"));
                }
            }
            Element best = (Element) root.getElementsByTagName("bestOptRunResultSet").item(0);
            r.objective = Double.parseDouble(best.getAttribute("bestObjectiveFunction"));
            r.evaluations = Integer.parseInt(best.getAttribute("numObjectiveFunctionEvaluations"));
            r.status = best.getAttribute("status");
            NodeList ps = best.getElementsByTagName("parameter");
            for (int i = 0; i < ps.getLength(); i++) {
                Element p = (Element) ps.item(i);
                r.values.put(p.getAttribute("name"), Double.parseDouble(p.getAttribute("bestValue")));
            }
            return r;
        }
    }

    private static Result solve(Problem p, OptSolverCallbacks callbacks) throws Exception {
        String xml = new CopasiOptimizationSolver().solve(p.text(), callbacks);
        check(xml != null, "no result document");
        return Result.of(xml);
    }

    private static void expectRates(Result r, double relTol, String what) {
        check(r.status.equals("unknown"), what + ": status " + r.status);
        check(r.names.equals(List.of("k1", "k2")), what + ": names " + r.names);
        near(r.values.get("k1"), K1, relTol, what + " k1");
        near(r.values.get("k2"), K2, relTol, what + " k2");
    }

    // ------------------------------------------------------------------ cases

    static void firstEstimationReportsEveryRunWithItsEndValue() throws Exception {
        Problem p = new Problem();
        p.method = "Genetic Algorithm";
        p.set("Number of Generations", "30", "int").set("Population Size", "10", "int").set("Seed", "1", "int");
        p.runs = 3;
        Recorder r = new Recorder();
        solve(p, r);
        boolean[] seen = new boolean[3];
        for (Object[] report : r.reports) {
            int run = (Integer) report[4];
            check(run >= 0 && run < 3, "run number " + run);
            seen[run] = true;
            check(((Double) report[3]) == 30.0, "end value " + report[3]);
        }
        for (int run = 0; run < 3; run++) {
            check(seen[run], "no report for run " + run);
        }
    }

    static void levenbergMarquardtRecoversTheRates() throws Exception {
        Problem p = new Problem();
        p.set("Iteration Limit", "200", "int");
        Recorder r = new Recorder();
        Result result = solve(p, r);
        expectRates(result, 1e-4, "Levenberg - Marquardt");
        check(result.evaluations > 2, "evaluations " + result.evaluations);
        check(result.objective < 1e-10, "objective " + result.objective);
        check(r.questions >= result.evaluations, "stop asked " + r.questions + " times");
    }

    static void localMethodsRecoverTheRates() throws Exception {
        Object[][] cases = {
            {"Nelder - Mead", new String[][] {{"Iteration Limit", "2000", "int"}, {"Tolerance", "1e-8", "float"}}},
            {"Hooke & Jeeves", new String[][] {{"Iteration Limit", "500", "int"}, {"Tolerance", "1e-8", "float"}}},
            {"Praxis", new String[][] {{"Tolerance", "1e-8", "float"}}},
            {"Truncated Newton", new String[][] {{"Iteration Limit", "500", "int"}, {"Tolerance", "1e-10", "float"}}},
        };
        for (Object[] c : cases) {
            Problem p = new Problem();
            p.method = (String) c[0];
            for (String[] s : (String[][]) c[1]) {
                p.set(s[0], s[1], s[2]);
            }
            expectRates(solve(p, new Recorder()), 1e-4, p.method);
        }
    }

    static void populationMethodsReachTheRatesWithAFixedSeed() throws Exception {
        String[] generations = {"Number of Generations", "200", "int"};
        String[] population = {"Population Size", "20", "int"};
        String[] seed = {"Seed", "1", "int"};
        Object[][] cases = {
            {"Genetic Algorithm", new String[][] {generations, population, seed}, 0.03},
            {"Genetic Algorithm SR", new String[][] {generations, population, seed}, 0.03},
            {"Evolutionary Programming", new String[][] {generations, population, seed}, 0.03},
            {"Evolution Strategy (SRES)", new String[][] {generations, population, seed}, 0.03},
            {"Particle Swarm", new String[][] {{"Iteration Limit", "200", "int"}, {"Swarm Size", "20", "int"}, seed}, 0.03},
            {"Simulated Annealing", new String[][] {{"Cooling Factor", "0.7", "float"}, seed}, 0.03},
            {"Random Search", new String[][] {{"Number of Iterations", "3000", "int"}, seed}, 0.05},
        };
        for (Object[] c : cases) {
            Problem p = new Problem();
            p.method = (String) c[0];
            for (String[] s : (String[][]) c[1]) {
                p.set(s[0], s[1], s[2]);
            }
            if (p.method.equals("Random Search")) {
                p.parameters = new String[][] {{"k1", "0.1", "1", "0.3"}, {"k2", "0.1", "1", "0.3"}};
            }
            expectRates(solve(p, new Recorder()), (Double) c[2], p.method);
        }
    }

    static void currentSolutionStatisticsEvaluatesTheStartOnce() throws Exception {
        Problem p = new Problem();
        p.method = "Current Solution Statistics";
        Result r = solve(p, new Recorder());
        check(r.evaluations == 1, "evaluations " + r.evaluations);
        check(r.values.get("k1") == 0.1 && r.values.get("k2") == 0.1, "values " + r.values);
        check(r.objective > 0, "objective " + r.objective);
    }

    static void unknownDependentNamesShiftTheColumns() throws Exception {
        // The data file holds t, x, y and a column of constants; "nosuch" is no
        // global quantity, so x takes column 1, y column 2 and the last column
        // stays unused. Were y read from the constants, the rates would be off.
        StringBuilder b = new StringBuilder();
        boolean header = true;
        for (String line : Files.readAllLines(Path.of(data, "modelA.txt"))) {
            b.append(line).append('\t').append(header ? "extra" : "123").append('\n');
            header = false;
        }
        Path file = scratch.resolve("extra.txt");
        Files.writeString(file, b.toString());
        Problem p = new Problem();
        p.dataFile = file.toString();
        p.dependents = new String[] {"x", "nosuch", "y"};
        expectRates(solve(p, new Recorder()), 1e-4, "shifted columns");
    }

    static void replicateColumnsOfOneQuantityAreFitted() throws Exception {
        // x is measured twice: the last column repeats it with noise of
        // opposite signs, so the fit of both stays at the rates.
        StringBuilder b = new StringBuilder();
        boolean header = true;
        int row = 0;
        for (String line : Files.readAllLines(Path.of(data, "modelA.txt"))) {
            String[] cells = line.split("\t");
            String extra = header ? "x2" : Double.toString(Double.parseDouble(cells[1]) * (1 + (row++ % 2 == 0 ? 1e-9 : -1e-9)));
            b.append(line).append('\t').append(extra).append('\n');
            header = false;
        }
        Path file = scratch.resolve("replicate.txt");
        Files.writeString(file, b.toString());
        Problem p = new Problem();
        p.set("Iteration Limit", "200", "int");
        p.dataFile = file.toString();
        p.dependents = new String[] {"x", "y", "x"};
        expectRates(solve(p, new Recorder()), 1e-4, "replicate column");
    }

    static void reactionModelInAVolume() throws Exception {
        Problem p = new Problem();
        p.method = "Nelder - Mead";
        p.set("Iteration Limit", "2000", "int").set("Tolerance", "1e-8", "float");
        p.sbml = data + "/modelB.xml";
        p.dataFile = data + "/modelB.txt";
        p.dependents = new String[] {"Aobs", "Bobs"};
        expectRates(solve(p, new Recorder()), 1e-4, "reaction model");
    }

    static void noisyFitObjectiveMatchesAnIndependentRecomputation() throws Exception {
        Problem p = new Problem();
        p.dataFile = data + "/modelA_noisy.txt";
        Result r = solve(p, new Recorder());
        expectRates(r, 0.05, "noisy data");
        // The documented objective: per column, weight^2 = n / sum(y^2); the
        // sum of weighted squared differences to the analytic solution.
        List<String> lines = Files.readAllLines(Path.of(p.dataFile));
        double k1 = r.values.get("k1"), k2 = r.values.get("k2");
        double sx = 0, sy = 0;
        List<double[]> rows = new ArrayList<>();
        for (String line : lines.subList(1, lines.size())) {
            String[] cells = line.split("\t");
            double[] row = {Double.parseDouble(cells[0]), Double.parseDouble(cells[1]), Double.parseDouble(cells[2])};
            rows.add(row);
            sx += row[1] * row[1];
            sy += row[2] * row[2];
        }
        double objective = 0;
        for (double[] row : rows) {
            double t = row[0];
            double x = Math.exp(-k1 * t);
            double y = k1 / (k2 - k1) * (Math.exp(-k1 * t) - Math.exp(-k2 * t));
            objective += rows.size() / sx * (x - row[1]) * (x - row[1]) + rows.size() / sy * (y - row[2]) * (y - row[2]);
        }
        near(r.objective, objective, PRINT_TOLERANCE, "objective");
    }

    static void bestOfSeveralRunsIsReturned() throws Exception {
        Problem p = new Problem();
        p.method = "Random Search";
        p.set("Number of Iterations", "40", "int").set("Seed", "0", "int");
        p.runs = 4;
        Recorder r = new Recorder();
        Result result = solve(p, r);
        // The last report of a run (its items finishing) carries the run's best value.
        double[] runBest = new double[4];
        for (Object[] report : r.reports) {
            runBest[(Integer) report[4]] = (Double) report[1];
        }
        double lowest = Double.MAX_VALUE;
        for (double v : runBest) {
            lowest = Math.min(lowest, v);
        }
        near(result.objective, lowest, PRINT_TOLERANCE, "best of the runs " + java.util.Arrays.toString(runBest));
    }

    static void firstRunCountsHoweverLargeItsObjective() throws Exception {
        // k1 = -2 makes x grow as e^(2t): at t = 10 alone the weighted squared
        // difference is above 1e17, far above any start value a comparison
        // could use, yet the only run is the one returned.
        Problem p = new Problem();
        p.method = "Current Solution Statistics";
        p.parameters = new String[][] {{"k1", "-10", "10", "-2"}, {"k2", "0.001", "10", "0.1"}};
        Result r = solve(p, new Recorder());
        check(r.objective > 1e17, "objective " + r.objective);
        check(r.values.get("k1") == -2.0 && r.values.get("k2") == 0.1, "values " + r.values);
    }

    static void reportsAreThrottledByCpuTime() throws Exception {
        Problem p = new Problem();
        p.method = "Genetic Algorithm";
        p.set("Number of Generations", "100", "int").set("Population Size", "20", "int").set("Seed", "3", "int");
        p.runs = 2;
        Recorder r = new Recorder();
        com.sun.management.OperatingSystemMXBean os =
                (com.sun.management.OperatingSystemMXBean) ManagementFactory.getOperatingSystemMXBean();
        long before = os.getProcessCpuTime();
        solve(p, r);
        long cpu = os.getProcessCpuTime() - before;
        // Three items finish per run (the generation, the best value, the evaluation count).
        long allowed = cpu / REPORT_INTERVAL_NS + 3L * p.runs + 1;
        check(r.reports.size() <= allowed, r.reports.size() + " reports in " + cpu / 1e9 + " s of CPU time");
        check(r.reports.size() >= 3 * p.runs, "only " + r.reports.size() + " reports");
        check(r.questions > 4000, "stop asked only " + r.questions + " times");
    }

    static void stopAtTheFirstQuestionEndsTheJob() throws Exception {
        Problem p = new Problem();
        p.method = "Genetic Algorithm";
        p.set("Number of Generations", "100000", "int").set("Population Size", "50", "int");
        p.runs = 3;
        Recorder r = new Recorder();
        r.stopAt = 1;
        long start = System.nanoTime();
        Result result = solve(p, r);
        check(System.nanoTime() - start < TimeUnit.SECONDS.toNanos(20), "the stop was not prompt");
        check(result.status.equals("unknown"), "status " + result.status);
        check(result.evaluations == 1, "evaluations " + result.evaluations);
        // The stop ends the run in progress and no further run starts.
        check(r.questions == 1, "asked " + r.questions + " times");
        for (Object[] report : r.reports) {
            check((Integer) report[4] == 0, "a report from run " + report[4]);
        }
        check(result.values.get("k1") == 0.1 && result.values.get("k2") == 0.1, "start values " + result.values);
    }

    static void stopLaterKeepsTheBestSoFar() throws Exception {
        Problem p = new Problem();
        p.method = "Particle Swarm";
        p.set("Iteration Limit", "100000", "int").set("Seed", "2", "int");
        Recorder r = new Recorder();
        r.stopAt = 60;
        Result result = solve(p, r);
        check(result.evaluations <= 60 && result.evaluations >= 30, "evaluations " + result.evaluations);
        check(Double.isFinite(result.objective), "objective " + result.objective);
        check(result.values.size() == 2, "values " + result.values);
    }

    static void noRunGivesAnEmptyBestRun() throws Exception {
        Problem p = new Problem();
        p.runs = 0;
        Result r = solve(p, new Recorder());
        check(r.names.isEmpty() && r.values.isEmpty(), "parameters listed");
        check(r.objective == 0 && r.evaluations == 0 && r.status.equals("unknown"), "best run");
    }

    static void unknownMethodAndIntSettingsReachTheGeneticAlgorithm() throws Exception {
        for (String name : new String[] {"No Such Method", "", "Not set"}) {
            Problem p = new Problem();
            p.method = name;
            p.set("Number of Generations", "4.9", "int").set("Population Size", "5", "int").set("Seed", "1", "int");
            Recorder r = new Recorder();
            Result result = solve(p, r);
            Object[] last = r.reports.get(r.reports.size() - 1);
            check(((Double) last[3]) == 4.0, "'" + name + "': generations " + last[3]);
            check(result.evaluations >= 5 * 4, "'" + name + "': evaluations " + result.evaluations);
        }
    }

    static void failuresReachJavaAsExceptionsNamingTheCause() throws Exception {
        Path events = scratch.resolve("events.xml");
        Files.writeString(events, "<?xml version=\"1.0\"?><sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" "
                + "level=\"3\" version=\"1\"><model id=\"m\"><listOfParameters>"
                + "<parameter id=\"k1\" value=\"1\" constant=\"false\"/><parameter id=\"k2\" value=\"1\" constant=\"false\"/>"
                + "<parameter id=\"x\" value=\"1\" constant=\"false\"/></listOfParameters><listOfEvents>"
                + "<event useValuesFromTriggerTime=\"true\"><trigger initialValue=\"true\" persistent=\"true\">"
                + "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><true/></math></trigger><listOfEventAssignments>"
                + "<eventAssignment variable=\"x\"><math xmlns=\"http://www.w3.org/1998/Math/MathML\"><cn>2</cn></math>"
                + "</eventAssignment></listOfEventAssignments></event></listOfEvents></model></sbml>\n");
        Path badTime = scratch.resolve("badtime.txt");
        Files.writeString(badTime, "t\tx\ty\n0\t1\t0\nearly\t0.5\t0.1\n");
        Path badCell = scratch.resolve("badcell.txt");
        Files.writeString(badCell, "t\tx\ty\n0\t1\t0\n0.5\t0.7788007831\t0,21\n1\t0.6065306597\t0.3536668223\n");
        Object[][] cases = {
            {"missing SBML", (java.util.function.Consumer<Problem>) p -> p.sbml = "/nonexistent/korvel/model.xml",
                "/nonexistent/korvel/model.xml"},
            {"missing data", (java.util.function.Consumer<Problem>) p -> p.dataFile = "/nonexistent/korvel/data.txt",
                "cannot be opened"},
            {"unsimulatable SBML", (java.util.function.Consumer<Problem>) p -> p.sbml = events.toString(),
                "events are not supported"},
            {"unknown parameter", (java.util.function.Consumer<Problem>) p -> p.parameters[1][0] = "k7",
                "Parameter 'k7' is not a global quantity"},
            {"non-numeric time", (java.util.function.Consumer<Problem>) p -> p.dataFile = badTime.toString(),
                "row 3, column 1: 'early' is not a number"},
            {"a decimal comma in a data cell", (java.util.function.Consumer<Problem>) p -> p.dataFile = badCell.toString(),
                "row 3, column 3: '0,21' is not a number"},
            {"start value not a number", (java.util.function.Consumer<Problem>) p -> p.parameters[1][3] = "abc",
                "Parameter 'k2': init=\"abc\" is not a number."},
        };
        for (Object[] c : cases) {
            Problem p = new Problem();
            p.method = "Praxis";
            @SuppressWarnings("unchecked")
            java.util.function.Consumer<Problem> change = (java.util.function.Consumer<Problem>) c[1];
            change.accept(p);
            String returned = "not called";
            try {
                returned = new CopasiOptimizationSolver().solve(p.text(), new Recorder());
            } catch (Exception e) {
                check(e.getClass() == Exception.class, c[0] + ": " + e.getClass());
                check(e.getMessage().contains((String) c[2]), c[0] + ": message '" + e.getMessage() + "'");
                continue;
            }
            throw new AssertionError(c[0] + ": no exception, returned " + returned);
        }
    }

    static void javaExceptionInACallbackReachesTheCaller() throws Exception {
        Problem p = new Problem();
        p.method = "Nelder - Mead";
        OptSolverCallbacks throwing = new Recorder() {
            @Override
            public boolean getStopRequested() {
                throw new IllegalStateException("front end gone");
            }
        };
        try {
            new CopasiOptimizationSolver().solve(p.text(), throwing);
        } catch (IllegalStateException e) {
            check(e.getMessage().equals("front end gone"), e.getMessage());
            return;
        }
        throw new AssertionError("the callback's exception was lost");
    }

    private static Problem reactionModelFit(String sbml) {
        Problem p = new Problem();
        p.set("Iteration Limit", "200", "int");
        p.sbml = fixtures + "/" + sbml;
        p.dataFile = data + "/modelB.txt";
        p.dependents = new String[] {"Aobs", "Bobs"};
        return p;
    }

    static void sbmlOfEveryLevelGivesTheSameFit() throws Exception {
        // One model, written by libSBML in each level; the data come from k1 = 0.5, k2 = 0.2.
        for (String level : new String[] {"l1v2", "l2v1", "l2v4", "l3v1"}) {
            expectRates(solve(reactionModelFit("modelB_" + level + ".xml"), new Recorder()), 1e-4, "SBML " + level);
        }
        // A diagram (layout, not required) changes nothing.
        expectRates(solve(reactionModelFit("modelB_l3v1_layout.xml"), new Recorder()), 1e-4, "with a layout");
    }

    static void requiredPackageIsRefusedOptionalOneIgnored() throws Exception {
        Problem p = reactionModelFit("modelB_l3v1_comp_required.xml");
        try {
            new CopasiOptimizationSolver().solve(p.text(), new Recorder());
            throw new AssertionError("a model that needs the comp package was fitted");
        } catch (Exception e) {
            check(e.getClass() == Exception.class, "class " + e.getClass());
            check(e.getMessage().equals("SBML model '" + p.sbml + "': the required package 'comp' is not supported."),
                    "message '" + e.getMessage() + "'");
        }
    }

    // ------------------------------------------------------- child processes

    private static void runChild(String[] args) throws Exception {
        System.load(args[1]);
        String document = Files.readString(Path.of(args[2]));
        OptSolverCallbacks callbacks = new Recorder();
        if (args[0].equals("--child-stop")) {
            // The front end's stop button, pressed while the job runs.
            OptSolverCallbacks plain = new OptSolverCallbacks();
            Thread stopper = new Thread(() -> {
                try {
                    Thread.sleep(300);
                } catch (InterruptedException e) {
                    return;
                }
                plain.setStopRequested(true);
            });
            stopper.setDaemon(true);
            stopper.start();
            callbacks = plain;
        }
        try {
            new CopasiOptimizationSolver().solve(document, callbacks);
        } catch (Exception e) {
            System.out.println("exception: " + e.getClass().getName() + ": " + e.getMessage());
            System.out.println("the JVM lives");
        }
        System.exit(0);
    }

    private static String[] child(String document) throws Exception {
        Path file = Files.createTempFile(scratch, "problem", ".xml");
        Files.writeString(file, document);
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        Process process = new ProcessBuilder(java, "-cp", System.getProperty("java.class.path"),
                "CopasiSolverJniTest", "--child", library, file.toString()).start();
        String out = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        String err = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        check(process.waitFor(60, TimeUnit.SECONDS), "child did not end");
        return new String[] {Integer.toString(process.exitValue()), out, err};
    }

    static void childProcessPrintsVariablesAndTheResult() throws Exception {
        Problem p = new Problem();
        p.method = "Current Solution Statistics";
        String[] r = child(p.text());
        check(r[0].equals("0"), "exit " + r[0] + " " + r[2]);
        check(r[1].startsWith("name=t,type=0\nname=x,type=1\nname=y,type=1\n<optSolverResultSet>\n"), "stdout:\n" + r[1]);
        check(r[1].endsWith("</optSolverResultSet>\n\n"), "stdout:\n" + r[1]);
        check(r[1].contains("        <parameter name=\"k1\" bestValue=\"0.1\" />\n"), "stdout:\n" + r[1]);
    }

    private static final String MALFORMED = "<optProblemDescription><parameter name=\"k1\"></optProblemDescription>\n";

    static void malformedDocumentThrowsAndTheJvmLives() throws Exception {
        try {
            new CopasiOptimizationSolver().solve(MALFORMED, new Recorder());
            throw new AssertionError("no exception");
        } catch (Exception e) {
            check(e.getClass() == Exception.class, "class " + e.getClass());
            check(e.getMessage().equals("Parse error at line 1:\nmismatched tag"), "message '" + e.getMessage() + "'");
        }
        // The library is still usable.
        Problem p = new Problem();
        p.method = "Current Solution Statistics";
        check(solve(p, new Recorder()).evaluations == 1, "no estimation after the failure");
    }

    static void malformedDocumentPrintsTheParseErrorLine() throws Exception {
        String[] r = child(MALFORMED);
        check(r[0].equals("0"), "exit " + r[0]);
        check(r[2].equals("Parse error at line 1:\nmismatched tag\n"), "stderr: " + r[2]);
        check(r[1].equals("exception: java.lang.Exception: Parse error at line 1:\nmismatched tag\nthe JVM lives\n"),
                "stdout: " + r[1]);
    }

    static void manyRunsEndPromptlyOnAStopRequest() throws Exception {
        // 65536 runs; the document names its files relative to the working folder.
        Path out = Files.createTempFile(scratch, "many_runs", ".out");
        String java = Path.of(System.getProperty("java.home"), "bin", "java").toString();
        Process process = new ProcessBuilder(java, "-cp", System.getProperty("java.class.path"),
                "CopasiSolverJniTest", "--child-stop", library, "many_runs.xml")
                .directory(new java.io.File(fixtures))
                .redirectOutput(out.toFile())
                .redirectError(ProcessBuilder.Redirect.DISCARD)
                .start();
        boolean ended = process.waitFor(30, TimeUnit.SECONDS);
        if (!ended) {
            process.destroyForcibly().waitFor();
        }
        check(ended, "the stop request did not end the job within 30 s");
        check(process.exitValue() == 0, "exit " + process.exitValue());
        String printed = Files.readString(out);
        check(!printed.contains("exception:"), "stdout: " + printed);
        check(printed.endsWith("</optSolverResultSet>\n\n"), "stdout tail: "
                + printed.substring(Math.max(0, printed.length() - 300)));
    }

    // ------------------------------------------------ inputs of no meaning

    /** modelA with the rate of x, -k1 x, written as mathMl (the inside of one apply of minus). */
    private static Path modelAWithRateOfX(String name, String mathMl) throws Exception {
        String model = Files.readString(Path.of(data, "modelA.xml"));
        String plain = "<apply><minus/><apply><times/><ci>k1</ci><ci>x</ci></apply></apply>";
        check(model.contains(plain), "modelA changed");
        Path file = scratch.resolve(name);
        Files.writeString(file, model.replaceFirst(java.util.regex.Pattern.quote(plain),
                java.util.regex.Matcher.quoteReplacement("<apply><minus/>" + mathMl + "</apply>")));
        return file;
    }

    /** Nested operators around k1 x: depth levels of op, each given its identity element first. */
    private static String nestedAroundRate(String op, String identity, int depth) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < depth; i++) {
            b.append("<apply><").append(op).append("/>").append(identity);
        }
        b.append("<apply><times/><ci>k1</ci><ci>x</ci></apply>");
        for (int i = 0; i < depth; i++) {
            b.append("</apply>");
        }
        return b.toString();
    }

    static void inputsOfNoMeaningEndInExceptionsAndTheJvmLives() throws Exception {
        // The handed-over faults (a population of 9.2e18 or 1e8 allocated
        // hundreds of GB; 10000 nested operators overflowed the stack; an
        // iteration limit of "abc" became 0) and others of their classes.
        StringBuilder deep = new StringBuilder();
        for (int i = 0; i < 10000; i++) {
            deep.append("<apply><times/>");
        }
        deep.append("<ci>x</ci>");
        for (int i = 0; i < 10000; i++) {
            deep.append("</apply>");
        }
        String deepTimes = modelAWithRateOfX("deep_times.xml", deep.toString()).toString();
        String deepRate = modelAWithRateOfX("deep_rate.xml", nestedAroundRate("plus", "<cn>0</cn>", 260)).toString();
        String shortData = scratch.resolve("short_header.txt").toString();
        Files.writeString(Path.of(shortData), "t\tx\n0\t1\t0\n0.5\t0.7788007831\t0.1\n");
        String wideData = scratch.resolve("overflow.txt").toString();
        Files.writeString(Path.of(wideData), "t\tx\ty\n0\t1\t0\n0.5\t1e999\t0.1\n");
        Object[][] cases = {
            {"population 9.2e18", "Genetic Algorithm", new String[][] {{"Population Size", "9223372036854775808", "int"}},
                null, "Method setting 'Population Size': value=\"9223372036854775808\" is out of range (0 to 4294967295)."},
            {"population 1e8", "Genetic Algorithm", new String[][] {{"Population Size", "100000000", "int"}}, null,
                "Method 'Genetic Algorithm': the setting 'Population Size' is 100000000; with 2 optimised values it must be at most 5000000 (10000000 values in all)."},
            {"population 1e8 as a float", "Evolution Strategy (SRES)", new String[][] {{"Population Size", "1e8", "float"}}, null,
                "Method 'Evolution Strategy (SRES)': the setting 'Population Size' is 100000000; with 2 optimised values it must be at most 5000000 (10000000 values in all)."},
            {"swarm past 32 bits", "Particle Swarm", new String[][] {{"Swarm Size", "4294967296", "int"}}, null,
                "Method setting 'Swarm Size': value=\"4294967296\" is out of range (0 to 4294967295)."},
            {"iteration limit abc", "Levenberg - Marquardt", new String[][] {{"Iteration Limit", "abc", "int"}}, null,
                "Method setting 'Iteration Limit': value=\"abc\" is not a number."},
            {"iteration limit -5", "Levenberg - Marquardt", new String[][] {{"Iteration Limit", "-5", "int"}}, null,
                "Method setting 'Iteration Limit': value=\"-5\" is out of range (0 to 4294967295)."},
            {"iteration limit 1,5", "Levenberg - Marquardt", new String[][] {{"Iteration Limit", "1,5", "int"}}, null,
                "Method setting 'Iteration Limit': value=\"1,5\" is not a number."},
            {"iteration limit 2.5e3x", "Levenberg - Marquardt", new String[][] {{"Iteration Limit", "2.5e3x", "int"}}, null,
                "Method setting 'Iteration Limit': value=\"2.5e3x\" is not a number."},
            {"iteration limit -5 as a float", "Nelder - Mead", new String[][] {{"Iteration Limit", "-5", "float"}}, null,
                "Method 'Nelder - Mead': the setting 'Iteration Limit' is -5; it must be a whole number from 0 to 4294967295."},
            {"tolerance true", "Levenberg - Marquardt", new String[][] {{"Tolerance", "true", "float"}}, null,
                "Method setting 'Tolerance': value=\"true\" is not a number."},
            {"tolerance NaN", "Levenberg - Marquardt", new String[][] {{"Tolerance", "NaN", "float"}}, null,
                "Method setting 'Tolerance': value=\"NaN\" is not a number."},
            {"cooling factor 1", "Simulated Annealing", new String[][] {{"Cooling Factor", "1", "float"}}, null,
                "Method 'Simulated Annealing': the setting 'Cooling Factor' is 1; it must be a finite number in (0, 1)."},
            {"10000 nested operators", "Levenberg - Marquardt", new String[0][],
                (java.util.function.Consumer<Problem>) p -> p.sbml = deepTimes,
                "SBML model '" + deepTimes + "': its XML elements nest deeper than 300 levels."},
            {"formula past the depth limit", "Levenberg - Marquardt", new String[0][],
                (java.util.function.Consumer<Problem>) p -> p.sbml = deepRate,
                "SBML model '" + deepRate + "': the math of the rule for 'x' nests deeper than 250 levels."},
            {"parameter given twice", "Levenberg - Marquardt", new String[0][],
                (java.util.function.Consumer<Problem>) p -> p.parameters = new String[][] {{"k1", "0.001", "10", "0.1"}, {"k1", "0.001", "10", "0.2"}},
                "Parameter 'k1' is given twice."},
            {"mapped column not in the data", "Levenberg - Marquardt", new String[0][],
                (java.util.function.Consumer<Problem>) p -> p.dataFile = shortData,
                "column 3 is mapped to a model quantity, but the header row (row 1) has only 2 column(s)"},
            {"data value past a double", "Levenberg - Marquardt", new String[0][],
                (java.util.function.Consumer<Problem>) p -> p.dataFile = wideData,
                "row 3, column 2: '1e999' is not a finite number"},
            {"bound in hexadecimal", "Levenberg - Marquardt", new String[0][],
                (java.util.function.Consumer<Problem>) p -> p.parameters[0][2] = "0x10",
                "the upper bound '0x10' is not a number"},
        };
        for (Object[] c : cases) {
            Problem p = new Problem();
            p.method = (String) c[1];
            for (String[] s : (String[][]) c[2]) {
                p.set(s[0], s[1], s[2]);
            }
            p.set("Seed", "1", "int");
            if (c[3] != null) {
                @SuppressWarnings("unchecked")
                java.util.function.Consumer<Problem> change = (java.util.function.Consumer<Problem>) c[3];
                change.accept(p);
            }
            String returned = "not called";
            try {
                returned = new CopasiOptimizationSolver().solve(p.text(), new Recorder());
            } catch (Exception e) {
                JniTestSupport.expect(e.getClass() == Exception.class, c[0] + ": " + e.getClass());
                JniTestSupport.expect(e.getMessage() != null && e.getMessage().contains((String) c[4]),
                        c[0] + ": message '" + e.getMessage() + "'");
                continue;
            }
            JniTestSupport.expect(false, c[0] + ": no exception, returned " + returned);
        }
        // The JVM lives and the library still fits.
        Problem p = new Problem();
        p.set("Iteration Limit", "200", "int");
        expectRates(solve(p, new Recorder()), 1e-4, "after the refusals");
    }

    static void formulaAtTheDepthLimitIsFitted() throws Exception {
        // The rate of x is -(0 + (0 + ... (k1 x))) 250 levels deep in all: the
        // deepest formula the import takes, walked on a JVM thread's stack.
        Problem p = new Problem();
        p.set("Iteration Limit", "200", "int");
        p.sbml = modelAWithRateOfX("deepest_rate.xml", nestedAroundRate("plus", "<cn>0</cn>", 247)).toString();
        expectRates(solve(p, new Recorder()), 1e-4, "deepest formula");
    }

    static void chainsOfManyOperandsAreFitted() throws Exception {
        // One operator of thousands of operands, which libSBML reads as a chain
        // of nested nodes: the shape it writes for observables and totals.
        String kx = "<apply><times/><ci>k1</ci><ci>x</ci></apply>";
        String[][] cases = {
            {"sum of 5000 operands", "<apply><plus/>" + kx + "<cn>0</cn>".repeat(4999) + "</apply>"},
            {"product of 5000 operands", "<apply><times/><ci>k1</ci><ci>x</ci>" + "<cn>1</cn>".repeat(4998) + "</apply>"},
            {"and of 5000 operands", "<piecewise><piece>" + kx + "<apply><and/>"
                + "<apply><lt/><ci>k1</ci><cn>1000</cn></apply>".repeat(5000) + "</apply></piece>"
                + "<otherwise><cn>0</cn></otherwise></piecewise>"},
            {"or of 5000 operands", "<piecewise><piece>" + kx + "<apply><or/>" + "<false/>".repeat(4999)
                + "<true/></apply></piece><otherwise><cn>0</cn></otherwise></piecewise>"},
            // The handed-over 10000 operators in a row: libSBML nests them into a chain of products.
            {"10000 operators in a row", "<apply>" + "<times/>".repeat(10000) + kx + "</apply>"},
        };
        int i = 0;
        for (String[] c : cases) {
            Problem p = new Problem();
            p.set("Iteration Limit", "200", "int");
            p.sbml = modelAWithRateOfX("chain" + i++ + ".xml", c[1]).toString();
            expectRates(solve(p, new Recorder()), 1e-4, c[0]);
        }
    }

    private static final String TIME = "<csymbol encoding=\"text\" "
            + "definitionURL=\"http://www.sbml.org/sbml/symbols/time\">t</csymbol>";

    static void singularModelsEndPromptlyNamingTheFailure() throws Exception {
        // The rate of x (minus the math below) cannot be integrated over the
        // data's 0..10, or is not finite at all: every evaluation fails. Each
        // estimation must end soon with an exception naming the simulation's
        // failure, not with the start values as a fit (the handed-over case is
        // the 30 x 20 Genetic Algorithm over 1/(t - 1)).
        String[] ga = {"Genetic Algorithm", "Number of Generations", "30", "Population Size", "20"};
        String[] sres = {"Evolution Strategy (SRES)", "Number of Generations", "30", "Population Size", "20"};
        String[] swarm = {"Particle Swarm", "Iteration Limit", "30", "Swarm Size", "20"};
        String[] lm = {"Levenberg - Marquardt"};
        String[] praxis = {"Praxis"};
        String[] nelder = {"Nelder - Mead"};
        String[] statistics = {"Current Solution Statistics"};
        String stalled = "the step size fell below the precision of the time";
        String notFinite = "is not finite";
        Object[][] cases = {
            {"1/(t - 1)", "<apply><divide/><cn>-1</cn><apply><minus/>" + TIME + "<cn>1</cn></apply></apply>", ga, stalled},
            {"1/(t - 1), one evaluation", "<apply><divide/><cn>-1</cn><apply><minus/>" + TIME + "<cn>1</cn></apply></apply>",
                statistics, stalled},
            {"tan(t)", "<apply><tan/>" + TIME + "</apply>", lm, stalled},
            {"x' = x^2 blows up at t = 1", "<apply><times/><cn>-1</cn><ci>x</ci><ci>x</ci></apply>", praxis, stalled},
            {"exp(1000 t)", "<apply><times/><cn>-1</cn><apply><exp/><apply><times/><cn>1000</cn>" + TIME
                + "</apply></apply></apply>", sres, "t = 0.7"},
            {"sqrt(1 - t), undefined past 1", "<apply><root/><apply><minus/><cn>1</cn>" + TIME + "</apply></apply>",
                nelder, stalled},
            {"1/0", "<apply><divide/><ci>x</ci><cn>0</cn></apply>", swarm, "the derivative of 'x' is not finite at t = 0"},
            {"1e300 * 1e300", "<apply><times/><cn>1e300</cn><cn>1e300</cn><ci>x</ci></apply>", lm, notFinite},
            {"NaN literal", "<notanumber/>", statistics, notFinite},
            {"INF literal", "<apply><times/><infinity/><ci>x</ci></apply>", ga, notFinite},
        };
        int i = 0;
        for (Object[] c : cases) {
            String[] method = (String[]) c[2];
            Problem p = new Problem();
            p.method = method[0];
            for (int k = 1; k + 1 < method.length; k += 2) {
                p.set(method[k], method[k + 1], "int");
            }
            p.set("Seed", "1", "int");
            p.sbml = modelAWithRateOfX("singular" + i++ + ".xml", (String) c[1]).toString();
            long start = System.nanoTime();
            String returned = "not called";
            try {
                returned = new CopasiOptimizationSolver().solve(p.text(), new Recorder());
            } catch (Exception e) {
                double seconds = (System.nanoTime() - start) * 1e-9;
                JniTestSupport.expect(e.getClass() == Exception.class, c[0] + ": " + e.getClass());
                String text = e.getMessage() == null ? "" : e.getMessage();
                JniTestSupport.expect(text.startsWith("The parameter estimation failed: no evaluation of the model gave a finite objective value")
                        && text.contains((String) c[3]), c[0] + " (" + p.method + "): message '" + text + "'");
                // A generous bound that only a run of 100000-step simulations passes.
                JniTestSupport.expect(seconds < 30, c[0] + " (" + p.method + "): took " + seconds + " s");
                continue;
            }
            JniTestSupport.expect(false, c[0] + " (" + p.method + "): no exception, returned " + returned);
        }
        // The JVM lives and the library still fits.
        Problem p = new Problem();
        p.set("Iteration Limit", "200", "int");
        expectRates(solve(p, new Recorder()), 1e-4, "after the singular models");
    }

    static void failuresAmongGoodEvaluationsKeepTheFit() throws Exception {
        // The rate of x is -(k1 x + 0 ln(5 - k2)): every evaluation with k2 > 5
        // fails (NaN) and counts as an infinite objective; the others fit.
        Problem p = new Problem();
        p.method = "Genetic Algorithm";
        p.set("Number of Generations", "200", "int").set("Population Size", "20", "int").set("Seed", "1", "int");
        p.sbml = modelAWithRateOfX("partly_failing.xml", "<apply><plus/><apply><times/><ci>k1</ci><ci>x</ci></apply>"
                + "<apply><times/><cn>0</cn><apply><ln/><apply><minus/><cn>5</cn><ci>k2</ci></apply></apply></apply>"
                + "</apply>").toString();
        Result r = solve(p, new Recorder());
        expectRates(r, 0.03, "failures among good evaluations");
        check(Double.isFinite(r.objective), "objective " + r.objective);
    }

    // ------------------------------------------- magnitudes and missing values

    /** modelA with one piece of its text replaced. */
    private static Path modelAWith(String name, String from, String to) throws Exception {
        String model = Files.readString(Path.of(data, "modelA.xml"));
        check(model.contains(from), "modelA changed: " + from);
        Path file = scratch.resolve(name);
        Files.writeString(file, model.replace(from, to));
        return file;
    }

    private static final String X_STARTS_AT_1 = "<parameter id=\"x\" name=\"x\" value=\"1\" constant=\"false\"/>";
    private static final String Y_STARTS_AT_0 = "<parameter id=\"y\" name=\"y\" value=\"0\" constant=\"false\"/>";

    /** modelA's data with every value cell (not the times) multiplied by scale. */
    private static Path scaledData(String name, double scale) throws Exception {
        List<String> lines = Files.readAllLines(Path.of(data, "modelA.txt"));
        StringBuilder b = new StringBuilder(lines.get(0)).append('\n');
        for (String line : lines.subList(1, lines.size())) {
            String[] cells = line.split("\t");
            b.append(cells[0]);
            for (int c = 1; c < cells.length; c++) {
                b.append('\t').append(Double.parseDouble(cells[c]) * scale);
            }
            b.append('\n');
        }
        Path file = scratch.resolve(name);
        Files.writeString(file, b.toString());
        return file;
    }

    /** modelA's data with the cell of row and column (both counted from 1, the header being row 1) replaced. */
    private static Path dataWithCell(String name, int row, int column, String cell) throws Exception {
        List<String> lines = new ArrayList<>(Files.readAllLines(Path.of(data, "modelA.txt")));
        String[] cells = lines.get(row - 1).split("\t", -1);
        cells[column - 1] = cell;
        lines.set(row - 1, String.join("\t", cells));
        Path file = scratch.resolve(name);
        Files.writeString(file, String.join("\n", lines) + "\n");
        return file;
    }

    static void overflowingObjectiveEndsInAnExceptionUnderEveryMethod() throws Exception {
        // Every simulation succeeds and every weighted difference is finite,
        // but their squares sum to more than the largest double at every point
        // the methods can try: y starts at -1e300 (the data's y are below 1),
        // or y grows at the rate 1e200 k1^2 (at least 1e194 within the bounds).
        // No evaluation has an objective value, so no estimation has a result.
        String start = modelAWith("y_at_minus_1e300.xml", Y_STARTS_AT_0,
                Y_STARTS_AT_0.replace("value=\"0\"", "value=\"-1e300\"")).toString();
        String rate = modelAWith("y_rate_1e200.xml",
                "<apply><times/><ci>k1</ci><ci>x</ci></apply><apply><times/><ci>k2</ci><ci>y</ci></apply>",
                "<apply><times/><cn>1e200</cn><ci>k1</ci><ci>k1</ci></apply><apply><times/><ci>k2</ci><ci>y</ci></apply>")
                .toString();
        List<String[]> cases = new ArrayList<>();
        for (int type = 1; type <= 14; type++) {
            cases.add(new String[] {METHODS[type - 1], "y starts at -1e300", start});
        }
        for (String method : new String[] {"Levenberg - Marquardt", "Genetic Algorithm", "Praxis", "Current Solution Statistics"}) {
            cases.add(new String[] {method, "y at the rate 1e200 k1 k1", rate});
        }
        for (String[] c : cases) {
            Problem p = new Problem();
            p.method = c[0];
            p.sbml = c[2];
            p.set("Number of Generations", "10", "int").set("Population Size", "10", "int")
                    .set("Iteration Limit", "20", "int").set("Swarm Size", "10", "int")
                    .set("Number of Iterations", "100", "int").set("Seed", "1", "int");
            String what = c[0] + ", " + c[1];
            String returned = "not called";
            try {
                returned = new CopasiOptimizationSolver().solve(p.text(), new Recorder());
            } catch (Exception e) {
                String text = e.getMessage() == null ? "" : e.getMessage();
                JniTestSupport.expect(e.getClass() == Exception.class, what + ": " + e.getClass());
                JniTestSupport.expect(text.startsWith("The parameter estimation failed: no evaluation of the model gave a finite "
                        + "objective value; the last one failed: ") && text.contains("beyond the largest finite number"),
                        what + ": message '" + text + "'");
                continue;
            }
            JniTestSupport.expect(false, what + ": no exception, returned " + returned);
        }
    }

    /** The display names of the kit's methods, in the order of its method types. */
    private static final String[] METHODS = {"Random Search", "Simulated Annealing", "Genetic Algorithm",
        "Evolutionary Programming", "Steepest Descent", "Genetic Algorithm SR", "Hooke & Jeeves",
        "Levenberg - Marquardt", "Nelder - Mead", "Evolution Strategy (SRES)", "Current Solution Statistics",
        "Particle Swarm", "Praxis", "Truncated Newton"};

    /** modelA's parameter declaration of x or y with the start value given. */
    private static String startingAt(String name, double value) {
        return "<parameter id=\"" + name + "\" name=\"" + name + "\" value=\"" + value + "\" constant=\"false\"/>";
    }

    /** Writes text into a file of the scratch folder and returns its path. */
    private static String writeScratch(String name, String text) throws Exception {
        Path file = scratch.resolve(name);
        Files.writeString(file, text);
        return file.toString();
    }

    /** modelA's solution for K1, K2 from x = 1 and y = yStart, times scale, at t = 0, 0.5, ... 10. */
    private static Path analyticData(String name, double scale, double yStart) throws Exception {
        StringBuilder b = new StringBuilder("t\tx\ty\n");
        for (int i = 0; i <= 20; i++) {
            double t = 0.5 * i;
            double x = Math.exp(-K1 * t);
            double y = K1 / (K2 - K1) * (Math.exp(-K1 * t) - Math.exp(-K2 * t)) + yStart * Math.exp(-K2 * t);
            b.append(t).append('\t').append(x * scale).append('\t').append(y * scale).append('\n');
        }
        Path file = scratch.resolve(name);
        Files.writeString(file, b.toString());
        return file;
    }

    static void dataOfLargeMagnitudeFitTheSameRates() throws Exception {
        // The model's x starts at the scale instead of 1 (and y at 0, or at
        // half the scale) and the data are modelA's times the scale: the model
        // is linear, so the same rates fit as for the unscaled data, each
        // column weighing 1 / its root mean square. At 1e160 the squares of
        // the data, at 1e300 the data times the rates' changes, are beyond a
        // double. (A state that starts at 0 beside states near 1e300 is beyond
        // the time course's absolute tolerance of 1e-10: y starts at half the scale.)
        Object[][] cases = {
            {1e160, 0.0, "Levenberg - Marquardt", new String[][] {{"Iteration Limit", "200", "int"}}, 1e-4},
            {1e160, 0.0, "Nelder - Mead", new String[][] {{"Iteration Limit", "2000", "int"}, {"Tolerance", "1e-8", "float"}}, 1e-4},
            {1e300, 0.5, "Levenberg - Marquardt", new String[][] {{"Iteration Limit", "200", "int"}}, 1e-4},
            {1e300, 0.5, "Praxis", new String[][] {{"Tolerance", "1e-8", "float"}}, 1e-4},
            {1e300, 0.5, "Truncated Newton", new String[][] {{"Iteration Limit", "500", "int"}, {"Tolerance", "1e-10", "float"}}, 1e-4},
            {1e300, 0.5, "Particle Swarm", new String[][] {{"Iteration Limit", "200", "int"}, {"Swarm Size", "20", "int"}, {"Seed", "1", "int"}}, 0.03},
        };
        int i = 0;
        for (Object[] c : cases) {
            double scale = (Double) c[0];
            double yStart = (Double) c[1];
            Problem unscaled = new Problem();
            unscaled.method = (String) c[2];
            for (String[] s : (String[][]) c[3]) {
                unscaled.set(s[0], s[1], s[2]);
            }
            Problem p = new Problem();
            p.method = unscaled.method;
            p.settings = unscaled.settings;
            String model = Files.readString(Path.of(data, "modelA.xml"));
            if (yStart == 0.0) {
                // The handed-over data: the fixture's values times 1e160.
                p.dataFile = scaledData("data_times_" + i + ".txt", scale).toString();
            } else {
                unscaled.sbml = writeScratch("y_from_" + i + ".xml", model.replace(Y_STARTS_AT_0, startingAt("y", yStart)));
                unscaled.dataFile = analyticData("analytic_" + i + ".txt", 1.0, yStart).toString();
                p.dataFile = analyticData("analytic_times_" + i + ".txt", scale, yStart).toString();
            }
            p.sbml = writeScratch("scaled_" + i + ".xml", model.replace(X_STARTS_AT_1, startingAt("x", scale))
                    .replace(Y_STARTS_AT_0, startingAt("y", yStart * scale)));
            i++;
            String what = p.method + " at " + scale;
            Result reference = solve(unscaled, new Recorder());
            Result r = solve(p, new Recorder());
            expectRates(r, (Double) c[4], what);
            check(r.objective < 1e-6, what + ": objective " + r.objective);
            check(Math.abs(r.values.get("k1") - reference.values.get("k1")) <= (Double) c[4] * K1
                    && Math.abs(r.values.get("k2") - reference.values.get("k2")) <= (Double) c[4] * K2,
                    what + ": " + r.values + " against the unscaled " + reference.values);
        }
    }

    static void dataFarBeyondTheModelMissByTheirOwnSize() throws Exception {
        // The data times 1e160 (or 1e300) against the model as it stands (x
        // starts at 1): every simulated value is nothing beside its data
        // point, so each weighted difference is minus the point over its
        // column's root mean square and a column of n points adds n: the two
        // columns of 21 rows give 42 for any rates. Not 0, which a column's
        // weight lost to an overflow would give.
        for (double scale : new double[] {1e160, 1e300}) {
            Problem p = new Problem();
            p.set("Iteration Limit", "200", "int");
            p.dataFile = scaledData("far_" + scale + ".txt", scale).toString();
            Result r = solve(p, new Recorder());
            near(r.objective, 42.0, PRINT_TOLERANCE, "objective with the data times " + scale);
        }
    }

    static void oneLargeColumnAmongNormalOnesCounts() throws Exception {
        // x = e^(-k1 t) starts at 1, z = 1e300 e^(-k2 t) at 1e300: only z
        // tells k2, so a lost column would leave k2 at its start value 0.1.
        String math = "<math xmlns=\"http://www.w3.org/1998/Math/MathML\">";
        Path model = scratch.resolve("x_and_large_z.xml");
        Files.writeString(model, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                + "<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" level=\"3\" version=\"1\"><model id=\"xz\">"
                + "<listOfParameters><parameter id=\"k1\" value=\"0.1\" constant=\"true\"/>"
                + "<parameter id=\"k2\" value=\"0.1\" constant=\"true\"/><parameter id=\"x\" value=\"1\" constant=\"false\"/>"
                + "<parameter id=\"z\" value=\"1e300\" constant=\"false\"/></listOfParameters><listOfRules>"
                + "<rateRule variable=\"x\">" + math + "<apply><minus/><apply><times/><ci>k1</ci><ci>x</ci></apply></apply></math></rateRule>"
                + "<rateRule variable=\"z\">" + math + "<apply><minus/><apply><times/><ci>k2</ci><ci>z</ci></apply></apply></math></rateRule>"
                + "</listOfRules></model></sbml>\n");
        StringBuilder b = new StringBuilder("t\tx\tz\n");
        for (int i = 0; i <= 20; i++) {
            double t = 0.5 * i;
            b.append(t).append('\t').append(Math.exp(-K1 * t)).append('\t').append(1e300 * Math.exp(-K2 * t)).append('\n');
        }
        Path file = scratch.resolve("x_and_large_z.txt");
        Files.writeString(file, b.toString());
        Problem p = new Problem();
        p.set("Iteration Limit", "200", "int");
        p.sbml = model.toString();
        p.dataFile = file.toString();
        p.dependents = new String[] {"x", "z"};
        expectRates(solve(p, new Recorder()), 1e-4, "a column of 1e300 beside one of 1");
    }

    static void missingValueWordsFitLikeAnEmptyCell() throws Exception {
        // Row 6 (t = 2) has its y cell empty, or a word no number reads from:
        // each is a missing value, and the fit is the same to the last digit.
        Problem empty = new Problem();
        empty.dataFile = dataWithCell("missing_empty.txt", 6, 3, "").toString();
        String expected = new CopasiOptimizationSolver().solve(empty.text(), new Recorder());
        Result r = Result.of(expected);
        expectRates(r, 1e-4, "empty cell");
        String[] words = {"NA", "N/A", "n/a", "NaN", "nan", "-", "--", ".", "missing", "?", "-NA", "not measured"};
        int i = 0;
        for (String word : words) {
            Problem p = new Problem();
            p.dataFile = dataWithCell("missing_" + i++ + ".txt", 6, 3, word).toString();
            String got = "not returned";
            try {
                got = new CopasiOptimizationSolver().solve(p.text(), new Recorder());
            } catch (Exception e) {
                got = "exception: " + e.getMessage();
            }
            JniTestSupport.expect(expected.equals(got), "'" + word + "': " + got);
        }
    }

    static void cellsThatBeginLikeANumberAreRefusedByRowAndColumn() throws Exception {
        // A value cell that begins with a number but is not one would lose its
        // value; a time cell must be a number whatever it holds.
        String[][] cases = {
            {"3", "1,5", "is not a number"},
            {"3", "1.5.3", "is not a number"},
            {"3", "2e", "is not a number"},
            {"3", "-1x", "is not a number"},
            {"3", ".5.", "is not a number"},
            {"3", "0x10", "is not a number"},
            {"3", "5 %", "is not a number"},
            {"2", "1e999", "is not a finite number"},
            {"1", "NA", "is not a number"},
            {"1", "-", "is not a number"},
            {"1", "", "is not a number"},
        };
        int i = 0;
        for (String[] c : cases) {
            Problem p = new Problem();
            p.dataFile = dataWithCell("refused_" + i++ + ".txt", 6, Integer.parseInt(c[0]), c[1]).toString();
            String returned = "not called";
            try {
                returned = new CopasiOptimizationSolver().solve(p.text(), new Recorder());
            } catch (Exception e) {
                JniTestSupport.expect(e.getMessage() != null
                        && e.getMessage().contains("row 6, column " + c[0] + ": '" + c[1] + "' " + c[2]),
                        "'" + c[1] + "' in column " + c[0] + ": message '" + e.getMessage() + "'");
                continue;
            }
            JniTestSupport.expect(false, "'" + c[1] + "' in column " + c[0] + ": no exception, returned " + returned);
        }
    }
}
