/**
 * The case runner shared by the JNI test drivers: runs named cases, counts
 * them and ends the process with the "N passed, M failed" line the test
 * harness reads (non-zero exit status on any failure).
 *
 * A case fails when it throws (check does) or when an expect inside it
 * failed; expect records the failure and lets the case go on.
 */
final class JniTestSupport {
    interface Case {
        void run() throws Exception;
    }

    private static int passed = 0;
    private static int failed = 0;
    private static int failedExpectations = 0;

    private JniTestSupport() {
    }

    static void run(String name, Case c) {
        int before = failedExpectations;
        boolean ok = true;
        try {
            c.run();
        } catch (Throwable t) {
            System.out.println("FAIL " + name + ": " + t);
            t.printStackTrace(System.out);
            ok = false;
        }
        if (failedExpectations != before) {
            System.out.println("FAIL " + name + ": " + (failedExpectations - before) + " checks failed");
            ok = false;
        }
        if (ok) {
            System.out.println("ok   " + name);
            passed++;
        } else {
            failed++;
        }
    }

    /** Ends the running case at once when condition is false. */
    static void check(boolean condition, String what) {
        if (!condition) {
            throw new AssertionError(what);
        }
    }

    /** Records a failure of the running case when condition is false; the case goes on. */
    static void expect(boolean condition, String what) {
        if (!condition) {
            failedExpectations++;
            System.out.println("  check failed: " + what);
        }
    }

    /** Prints the summary line and ends the process. */
    static void finish() {
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
