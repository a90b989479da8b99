// The CFSQP wrapper: fits, constraints, bounds and scaling, profiles, stop
// requests, listeners and the memory guard.

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Exception.h>

#include "ExplicitConstraintDescription.h"
#include "MemoryManager.h"
#include "ObjectiveFunction.h"
#include "OptProblemDescription.h"
#include "OptResultSet.h"
#include "OptSolver2Listener.h"
#include "OptSolverCFSQP.h"
#include "OptXmlReader2.h"
#include "OptimizationTestSupport.h"
#include "SimpleParameterDescription.h"
#include "StoppedByUserException.h"

namespace {

// The optimiser stops at a direction norm of 1e-8; optima agree to about this.
constexpr double OPTIMUM_TOLERANCE = 1e-5;

// Builds an optProblemDescription document from text pieces and parses it. The parameter markup
// goes inside <parameterDescription>, the constraint markup is spliced in verbatim before the
// explicit objective, and bProfiles adds ComputeProfileDistributions="true" to the root. Parse
// failures leave as whatever the reader throws.
Problem explicitProblem(const std::string& parameters, const char* expression, const std::string& constraints = "",
                        bool bProfiles = false) {
  // Nothing wraps the constraints text, so callers pass either a whole <constraintDescription>
  // element or the empty default.
  std::string text = std::string("<optProblemDescription") +
      (bProfiles ? " ComputeProfileDistributions=\"true\"" : "") + "><parameterDescription>" + parameters +
      "</parameterDescription>" + constraints + "<objectiveFunction type=\"explicit\"><expression>" + expression +
      "</expression></objectiveFunction></optProblemDescription>";
  return Problem(OptXmlReader2::parseOptProblemDescription(text.c_str()));
}

/// Records every evaluation it is told about.
class RecordingListener : public OptSolver2Listener {
public:
  // Every event appends n and the reported objective value. lastValues keeps only the most recent
  // point, so after a solve it holds the last evaluated point.
  void handleObjectiveFunctionEvalEvent(int n, double* values, double objectiveValue) override {
    sizes.push_back(n);
    lastValues.assign(values, values + n);
    bestValues.push_back(objectiveValue);
  }
  std::vector<int> sizes;
  std::vector<double> lastValues;
  std::vector<double> bestValues;
};

/// sum_i (p_i - target_i)^2 in the user's units, recording every point it sees.
class RecordingObjective : public ObjectiveFunction {
public:
  // The base class receives the parameter description, which objective later uses to unscale the
  // points it is given.
  RecordingObjective(ParameterDescription* parameters, std::vector<double> targets)
      : ObjectiveFunction(parameters), targets(std::move(targets)) {}
  // checkStop runs before anything else, so an evaluation cut off by a stop request is neither
  // counted nor recorded. The solver passes scaled values, and unscaleX turns them into user
  // units, which is why the stored points can be compared with the user's bounds.
  void objective(int n, double* x, double* f) override {
    checkStop();
    sizes.push_back(n);
    parameterDescription->unscaleX(x, unscaledParameterValues.data());
    points.push_back(unscaledParameterValues);
    evaluationCount++;
    double sum = 0;
    // The loop runs over the targets rather than n, so there must be no more targets than
    // parameters. For targets (-3, 7) at the point (2, 0.5) the sum is 25 + 42.25 = 67.25.
    for (size_t i = 0; i < targets.size(); i++) {
      sum += std::pow(unscaledParameterValues[i] - targets[i], 2);
    }
    *f = sum;
    recordIfBest(sum);
  }
  std::vector<double> targets;
  // One entry per call holds the n that the solver passed; tests check it stays at the full
  // parameter count even in profile runs.
  std::vector<int> sizes;
  // Every evaluated point, in user units and in call order.
  std::vector<std::vector<double>> points;
};

}  // namespace

TEST(OptSolverCFSQP, UnconstrainedQuadraticReachesItsMinimum) {
  // The minimum (3, -1) with value 0.5 lies well inside the box, so no bound is active.
  Problem problem = explicitProblem(parameter("a", "-10", "10", "0") + parameter("b", "-10", "10", "0"),
                                    "(a - 3)^2 + (b + 1)^2 + 0.5");
  OptSolverCFSQP solver(problem.get());
  std::unique_ptr<OptResultSet> result(solver.solve());
  // With difference gradients the direction at the minimum stays near the
  // difference step (~1e-8), so the run may end as stalled instead of normal.
  EXPECT_TRUE(result->bestRun.status == OptSolverStatus::normalTermination ||
              result->bestRun.status == OptSolverStatus::failedIteratesStalled)
      << result->bestRun.statusMessage;
  ASSERT_EQ(result->parameterNameList, (std::vector<std::string>{"a", "b"}));
  EXPECT_NEAR(result->bestRun.runValues[0], 3, OPTIMUM_TOLERANCE);
  EXPECT_NEAR(result->bestRun.runValues[1], -1, OPTIMUM_TOLERANCE);
  EXPECT_NEAR(result->bestRun.objectiveFunctionValue, 0.5, OPTIMUM_TOLERANCE);
  // The best run's evaluation count must equal the objective function's own counter.
  EXPECT_EQ(result->bestRun.numObjFuncEvals, problem->getObjectiveFunction()->getNumObjFuncEvals());
  EXPECT_GT(result->bestRun.numObjFuncEvals, 0);
  // Without the profile attribute the profile list stays empty.
  EXPECT_TRUE(result->profileList.empty());
}

TEST(OptSolverCFSQP, OptimumOnANonlinearInequalityConstraint) {
  // The nearest point of the unit disc to (2, 2) is (1/sqrt 2, 1/sqrt 2).
  std::string constraints =
      "<constraintDescription><constraint constraintType=\"nonlinearInequality\">a^2 + b^2 - 1</constraint>"
      "</constraintDescription>";
  // The start at the origin is feasible: a^2 + b^2 - 1 is -1 there, and the disc is where the
  // expression is at most zero.
  Problem problem = explicitProblem(parameter("a", "-5", "5", "0") + parameter("b", "-5", "5", "0"),
                                    "(a - 2)^2 + (b - 2)^2", constraints);
  OptSolverCFSQP solver(problem.get());
  std::unique_ptr<OptResultSet> result(solver.solve());
  // Unlike the unconstrained test, only normal termination is accepted here.
  EXPECT_EQ(result->bestRun.status, OptSolverStatus::normalTermination);
  // h is about 0.70711, so the expected objective is 2 * 1.29289^2, about 3.34315.
  double h = 1 / std::sqrt(2.0);
  EXPECT_NEAR(result->bestRun.runValues[0], h, OPTIMUM_TOLERANCE);
  EXPECT_NEAR(result->bestRun.runValues[1], h, OPTIMUM_TOLERANCE);
  EXPECT_NEAR(result->bestRun.objectiveFunctionValue, 2 * std::pow(2 - h, 2), OPTIMUM_TOLERANCE);
}

TEST(OptSolverCFSQP, ConstraintsSeeUserUnitsUnderScaling) {
  // a + b = 4 (linear equality) with scales 10 and 0.1: the optimum of
  // a^2 + b^2 on that line is (2, 2) only when the constraint sees user units.
  std::string constraints =
      "<constraintDescription><constraint constraintType=\"linearEquality\">a + b - 4</constraint>"
      "</constraintDescription>";
  // The fourth and fifth arguments of parameter are the initial guess and the scale, so the start
  // (1, 3) already satisfies a + b = 4.
  Problem problem = explicitProblem(parameter("a", "-10", "10", "1", "10") + parameter("b", "-10", "10", "3", "0.1"),
                                    "a^2 + b^2", constraints);
  OptSolverCFSQP solver(problem.get());
  std::unique_ptr<OptResultSet> result(solver.solve());
  EXPECT_NEAR(result->bestRun.runValues[0], 2, OPTIMUM_TOLERANCE);
  EXPECT_NEAR(result->bestRun.runValues[1], 2, OPTIMUM_TOLERANCE);
}

TEST(OptSolverCFSQP, EveryEvaluationStaysWithinTheBoundsUnderScaling) {
  // The targets lie outside the box, so the optimum sits on two bounds.
  std::vector<std::string> names = {"p", "q"};
  // Bounds are 2 to 50 for p and -1 to 0.5 for q, the ranges the loop below checks.
  SimpleParameterDescription parameters(2, names, newArray({2, -1}), newArray({50, 0.5}), newArray({20, 0}),
                                        newArray({10, 0.1}));
  // An empty constraint list built over the parameters' symbol table.
  ExplicitConstraintDescription constraints({}, parameters.getSymbolTable());
  // Target -3 lies below p's lower bound 2 and target 7 above q's upper bound 0.5, so the optimum
  // is the corner (2, 0.5).
  RecordingObjective objective(&parameters, {-3, 7});
  // The last argument switches profile distributions; they are off here.
  OptProblemDescription problem(&parameters, &constraints, &objective, false);
  OptSolverCFSQP solver(&problem);
  std::unique_ptr<OptResultSet> result(solver.solve());
  ASSERT_FALSE(objective.points.empty());
  // The 1e-12 slack absorbs rounding when a scaled point on a bound is unscaled.
  for (const std::vector<double>& point : objective.points) {
    EXPECT_GE(point[0], 2 - 1e-12);
    EXPECT_LE(point[0], 50 + 1e-12);
    EXPECT_GE(point[1], -1 - 1e-12);
    EXPECT_LE(point[1], 0.5 + 1e-12);
  }
  EXPECT_NEAR(result->bestRun.runValues[0], 2, OPTIMUM_TOLERANCE);
  EXPECT_NEAR(result->bestRun.runValues[1], 0.5, OPTIMUM_TOLERANCE);
}

TEST(OptSolverCFSQP, ListenersHearEveryEvaluationWithTheBestSoFar) {
  // One parameter starts at 5, with its minimum at 1.
  Problem problem = explicitProblem(parameter("a", "-10", "10", "5"), "(a - 1)^2");
  OptSolverCFSQP solver(problem.get());
  RecordingListener first, second;
  solver.addListener(&first);
  solver.addListener(&second);
  std::unique_ptr<OptResultSet> result(solver.solve());
  // There is one event per evaluation, so the first listener's event count equals the best run's
  // evaluation count.
  ASSERT_EQ(static_cast<int>(first.sizes.size()), result->bestRun.numObjFuncEvals);
  EXPECT_EQ(second.sizes.size(), first.sizes.size());
  for (size_t i = 0; i < first.bestValues.size(); i++) {
    EXPECT_EQ(first.sizes[i], 1);
    if (i > 0) {
      // The reported value is the best so far, so it never rises from one event to the next.
      EXPECT_LE(first.bestValues[i], first.bestValues[i - 1]);
    }
  }
  // The last best value equals the result's objective value exactly.
  EXPECT_EQ(first.bestValues.back(), result->bestRun.objectiveFunctionValue);
  // The point of the last event must be the reported optimum.
  EXPECT_EQ(first.lastValues[0], result->bestRun.runValues[0]);
}

TEST(OptSolverCFSQP, ProfilesHoldEachParameterAtLogSpacedPoints) {
  // Bounds of 1 to 100 are positive and finite, as profiles require.
  Problem problem = explicitProblem(parameter("a", "1", "100", "10") + parameter("b", "1", "100", "10"),
                                    "(a - 2)^2 + (b - 3)^2", "", true);
  OptSolverCFSQP solver(problem.get());
  RecordingListener listener;
  solver.addListener(&listener);
  std::unique_ptr<OptResultSet> result(solver.solve());
  EXPECT_NEAR(result->bestRun.runValues[0], 2, OPTIMUM_TOLERANCE);
  ASSERT_EQ(result->profileList.size(), 2u);
  const double targets[] = {2, 3};
  for (int i = 0; i < 2; i++) {
    const ProfileDistribution& profile = result->profileList[i];
    EXPECT_EQ(profile.fixedIndex, i);
    EXPECT_EQ(profile.fixedParameterName, i == 0 ? "a" : "b");
    // Each profile has 51 points, for k = 0 to 50.
    ASSERT_EQ(profile.runList.size(), 51u);
    for (int k = 0; k <= 50; k++) {
      const OptRunResultSet& run = profile.runList[k];
      // The points are log-spaced from the lower to the upper bound. 10^(2k/50) gives 1 at k = 0,
      // 10 at k = 25 and 100 at k = 50; the 2 is log10 of 100/1.
      double held = std::pow(10.0, 2.0 * k / 50);
      ASSERT_EQ(run.runValues.size(), 2u);
      EXPECT_NEAR(run.runValues[i], held, 1e-9 * held) << "profile " << i << " point " << k;
      // While one parameter is held, the other still reaches its own target, because the
      // objective's two terms are independent.
      EXPECT_NEAR(run.runValues[1 - i], targets[1 - i], OPTIMUM_TOLERANCE) << "profile " << i << " point " << k;
      // The free term vanishes, leaving (held - target)^2. At k = 50 in profile 0 that is (100 -
      // 2)^2 = 9604, hence a tolerance that grows with held^2.
      EXPECT_NEAR(run.objectiveFunctionValue, std::pow(held - targets[i], 2), 1e-6 * (1 + held * held));
      EXPECT_GT(run.numObjFuncEvals, 0);
    }
  }
  // Profile evaluations reach the listeners with one value fewer.
  EXPECT_EQ(listener.sizes.front(), 2);
  // The main run reports two values per event. The profile runs that follow it report one, because
  // the held parameter is left out.
  EXPECT_EQ(listener.sizes.back(), 1);
}

TEST(OptSolverCFSQP, ProfileRunsGiveTheObjectiveAllParameters) {
  std::vector<std::string> names = {"p", "q", "r"};
  // Three parameters have bounds 1 to 10 and targets 3, 4 and 5 inside them.
  SimpleParameterDescription parameters(3, names, newArray({1, 1, 1}), newArray({10, 10, 10}), newArray({2, 2, 2}),
                                        newArray({1, 1, 1}));
  ExplicitConstraintDescription constraints({}, parameters.getSymbolTable());
  RecordingObjective objective(&parameters, {3, 4, 5});
  OptProblemDescription problem(&parameters, &constraints, &objective, true);
  OptSolverCFSQP solver(&problem);
  std::unique_ptr<OptResultSet> result(solver.solve());
  ASSERT_EQ(result->profileList.size(), 3u);
  // Every call, including those of profile runs, passes all three parameters to the objective,
  // whereas listeners see one fewer in profile runs.
  for (int n : objective.sizes) {
    ASSERT_EQ(n, 3);
  }
}

TEST(OptSolverCFSQP, SingleParameterGetsNoProfiles) {
  // Even with the profile flag set, a lone parameter yields an empty profile list.
  Problem problem = explicitProblem(parameter("a", "1", "100", "10"), "(a - 2)^2", "", true);
  OptSolverCFSQP solver(problem.get());
  std::unique_ptr<OptResultSet> result(solver.solve());
  EXPECT_TRUE(result->profileList.empty());
}

namespace {

// The stop callback is a plain function taking (double, long), so its state lives in these
// file-scope variables, and each test resets them before solving.
int stopAfter = 0;
int checksSeen = 0;
void stopAfterSomeChecks(double, long) {
  // The throw comes on call stopAfter + 1: with stopAfter = 4, the first four checks pass and the
  // fifth throws.
  if (++checksSeen > stopAfter) {
    throw StoppedByUserException("halt");
  }
}

}  // namespace

TEST(OptSolverCFSQP, StopRequestLeavesAsStoppedByUserExceptionWrappedOnce) {
  Problem problem = explicitProblem(parameter("a", "-10", "10", "5"), "(a - 1)^2");
  OptSolverCFSQP solver(problem.get());
  solver.setCheckStopRequested(stopAfterSomeChecks);
  stopAfter = 4;
  checksSeen = 0;
  try {
    std::unique_ptr<OptResultSet> result(solver.solve());
    FAIL() << "no stop";
  } catch (StoppedByUserException& e) {
    // The inner exception's text appears again behind a second prefix, so the stop is wrapped
    // exactly once on its way out of solve.
    EXPECT_EQ(e.getMessage(), "Exception : StoppedByUserException: Exception : StoppedByUserException: halt");
  }
  // Four evaluations were counted, so the fifth check threw before a fifth evaluation was counted.
  EXPECT_EQ(problem->getObjectiveFunction()->getNumObjFuncEvals(), 4);
  // No memory manager instance remains after the stopped solve.
  EXPECT_EQ(MemoryManager::memoryManager, nullptr);
}

TEST(OptSolverCFSQP, StopDuringProfilesCarriesOneMoreWrapping) {
  Problem problem = explicitProblem(parameter("a", "1", "10", "5") + parameter("b", "1", "10", "5"),
                                    "(a - 2)^2 + (b - 3)^2", "", true);
  // Count the main run's evaluations first, then stop a few into the profiles.
  int mainEvaluations;
  {
    // The same problem without profiles is solved first to count the main run's evaluations. This
    // relies on repeated solves taking the same number of evaluations.
    Problem plain = explicitProblem(parameter("a", "1", "10", "5") + parameter("b", "1", "10", "5"),
                                    "(a - 2)^2 + (b - 3)^2");
    OptSolverCFSQP solver(plain.get());
    std::unique_ptr<OptResultSet> result(solver.solve());
    mainEvaluations = result->bestRun.numObjFuncEvals;
  }
  OptSolverCFSQP solver(problem.get());
  solver.setCheckStopRequested(stopAfterSomeChecks);
  // The limit is three checks past the main run's count, so the stop lands inside the profile
  // runs.
  stopAfter = mainEvaluations + 3;
  checksSeen = 0;
  try {
    std::unique_ptr<OptResultSet> result(solver.solve());
    FAIL() << "no stop";
  } catch (StoppedByUserException& e) {
    // Three prefixes appear, one more than for a stop in the main run.
    EXPECT_EQ(e.getMessage(),
              "Exception : StoppedByUserException: Exception : StoppedByUserException: Exception : "
              "StoppedByUserException: halt");
  }
}

TEST(OptSolverCFSQP, EvaluationErrorIsRewrappedAsException) {
  // The start is a = -1, so sqrt of a negative value fails during evaluation.
  Problem problem = explicitProblem(parameter("a", "-4", "4", "-1"), "sqrt(a)");
  OptSolverCFSQP solver(problem.get());
  try {
    std::unique_ptr<OptResultSet> result(solver.solve());
    FAIL() << "no exception";
  } catch (StoppedByUserException&) {
    // An evaluation error must not surface as a stop request.
    FAIL() << "an evaluation error is no stop";
  } catch (Korvel::Exception& e) {
    // The optimiser's text is "Exception : " followed by the error's own title and message.
    EXPECT_EQ(e.getMessage().rfind("Exception : ", 0), 0u) << e.getMessage();
    EXPECT_NE(e.getMessage().find("sqrt"), std::string::npos) << e.getMessage();
  }
  EXPECT_EQ(MemoryManager::memoryManager, nullptr);
}

// One row of the inform table holds the optimiser's inform code, the expected status as an int,
// and the expected message.
struct InformCase {
  int inform;
  int status;
  const char* message;
};

// Test output prints only the inform code, instead of the struct's bytes.
void PrintTo(const InformCase& c, std::ostream* os) {
  *os << "inform " << c.inform;
}

class OptSolverCFSQPStatus : public ::testing::TestWithParam<InformCase> {};

TEST_P(OptSolverCFSQPStatus, InformMapsToStatusAndMessage) {
  OptSolverStatus status = OptSolverStatus::unknown;
  std::string message;
  // computeCFSQPStatus is static and returns through its two reference arguments, so no solver is
  // built.
  OptSolverCFSQP::computeCFSQPStatus(GetParam().inform, status, message);
  EXPECT_EQ(static_cast<int>(status), GetParam().status);
  EXPECT_EQ(message, GetParam().message);
}

// Codes 0, 3, 5, 7 and 9 keep their value as the status. -1 and 10 lie outside the table and give
// status -1 with an empty message.
INSTANTIATE_TEST_SUITE_P(
    Codes, OptSolverCFSQPStatus,
    ::testing::Values(
        InformCase{0, 0, "Normal termination: You have obtained a solution !!"},
        InformCase{3, 3, "max iterations reached before finding solution"},
        InformCase{5, 5, "Failure of QP solver in attempting to constuct d0.  A more robust QP solver may succeed."},
        InformCase{7, 7, "Input data are not consistent (with printout indicating the error when iprint>0)"},
        InformCase{9, 9,
                   "One of the penalty parameters exceeded bigbnd.  The algorithm is having trouble satisfying a "
                   "nonlinear equality constraint."},
        InformCase{-1, -1, ""}, InformCase{10, -1, ""}),
    [](const ::testing::TestParamInfo<InformCase>& info) {
      const int inform = info.param.inform;
      // gtest parameter names may hold only letters, digits and underscores, so -1 becomes
      // InformMinus1 and 3 becomes Inform3.
      return "Inform" + (inform < 0 ? "Minus" + std::to_string(-inform) : std::to_string(inform));
    });

TEST(MemoryManager, AllocationBeyondTheCapFails) {
  // The test starts from no instance, whatever earlier tests left behind.
  MemoryManager::deleteInstance();
  try {
    // With no cap set the limit is 0 bytes, so even 8 bytes fails with a thrown C string.
    kr_calloc(1, 8);
    FAIL() << "no failure";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Memory limit exceeded [requested 8 bytes, max 0 bytes]!");
  }
  MemoryManager::getInstance()->setMaxHeapSize(100);
  // 10 * 8 = 80 bytes, zero-filled; the check reads the last byte, at index 79.
  void* block = kr_calloc(10, 8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<char*>(block)[79], 0);
  EXPECT_EQ(MemoryManager::getInstance()->getBytesInUse(), 80);
  try {
    // 3 * 8 = 24 more bytes would bring the total to 80 + 24 = 104, above the cap of 100. The
    // message reports that total, not the 24.
    kr_calloc(3, 8);
    FAIL() << "no failure";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Memory limit exceeded [requested 104 bytes, max 100 bytes]!");
  }
  // A failure frees everything the manager held.
  EXPECT_EQ(MemoryManager::getInstance()->getBytesInUse(), 0);
  // Deleting the instance lets later tests start from none.
  MemoryManager::deleteInstance();
}

TEST(MemoryManager, HugeRequestsDoNotWrapAroundTheCap) {
  MemoryManager::deleteInstance();
  // The next request's byte count must not wrap in 32 bits, so 65536 * 65536 must fail rather than
  // count as 0 bytes under the cap of 1000.
  MemoryManager::getInstance()->setMaxHeapSize(1000);
  // 65536 * 65536 is 0 in 32 bits.
  EXPECT_THROW(kr_calloc(65536, 65536), const char*);
  MemoryManager::deleteInstance();
}

TEST(MemoryManager, FreeingAForeignAddressIsReportedAndIgnored) {
  MemoryManager::deleteInstance();
  MemoryManager::getInstance()->setMaxHeapSize(100);
  // The manager now holds 2 * 8 = 16 bytes.
  void* block = kr_calloc(2, 8);
  int local = 0;
  ::testing::internal::CaptureStdout();
  // The manager never handed out this stack address, so the complaint goes to stdout, where it is
  // captured here.
  kr_free(&local);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Can't free memory, location [", 0), 0u) << out;
  EXPECT_NE(out.find("] not managed.\n"), std::string::npos) << out;
  // Freeing the foreign address left the managed block untouched.
  EXPECT_EQ(MemoryManager::getInstance()->getBytesInUse(), 16);
  kr_free(block);
  // Freeing the managed block brings the count back to zero.
  EXPECT_EQ(MemoryManager::getInstance()->getBytesInUse(), 0);
  MemoryManager::deleteInstance();
}
