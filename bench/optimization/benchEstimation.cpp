// A four-parameter fit of a small kinetic model, solved by the CFSQP
// estimation and, on the same objective in the same run, by NLopt's SLSQP
// with forward-difference gradients. Each reports its objective evaluations
// (gradient evaluations included) and the final objective value.
//
//   A -k1-> B, B -k2-> A, B -k3-> C, C -k4-> (out), A(0) = 1, B(0) = C(0) = 0
//
// Reference data: the model solved at k = (1.2, 0.4, 0.8, 0.3), sampled at
// t = 0.5, 1.0, ..., 6.0; every fit starts from k = (0.5, 0.5, 0.5, 0.5).

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <utility>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlopt.h>

#include <KorvelCVodeSolver.h>
#include <OdeResultSet.h>

#include "ObjectiveFunction.h"
#include "OptProblemDescription.h"
#include "OptResultSet.h"
#include "OptSolverCFSQP.h"
#include "OptXmlReader2.h"
#include "ParameterDescription.h"

namespace {

// Sizes every per-parameter array here, including FitOutcome::k; the model text and the document's
// parameter list both name exactly four rates, so they must change together with this constant.
constexpr int NUM_PARAMETERS = 4;
// Used only to make the reference rows and to be printed beside the fitted values, so a successful
// fit should land close to these.
const double TRUE_RATES[NUM_PARAMETERS] = {1.2, 0.4, 0.8, 0.3};
const char* const RATE_NAMES[NUM_PARAMETERS] = {"k1", "k2", "k3", "k4"};
constexpr double START_RATE = 0.5;
// SLSQP stops when a step changes the objective by less than this, relatively.
constexpr double SLSQP_FTOL_REL = 1e-10;
// NLopt counts one evaluation per call of slsqpObjective, and each call that asks for a gradient
// makes five objective evaluations, so the objective can be evaluated up to five times this many
// times.
constexpr int SLSQP_MAX_EVALUATIONS = 20000;

std::string modelText() {
  // The tight tolerances keep the integration error of the reference rows far below the
  // differences the fit has to resolve.
  return "SOLVER CVODE\n"
         "STARTING_TIME 0\n"
         "ENDING_TIME 6\n"
         "RELATIVE_TOLERANCE 1e-12\n"
         "ABSOLUTE_TOLERANCE 1e-14\n"
         "MAX_TIME_STEP 0.1\n"
         "KEEP_EVERY 1\n"
         "OUTPUT_TIME_STEP 0.5\n"
         "NUM_PARAMETERS 4\n"
         "k1\nk2\nk3\nk4\n"
         "NUM_EQUATIONS 3\n"
         "ODE A INIT 1.0;\n"
         "    RATE -k1*A + k2*B;\n"
         "ODE B INIT 0.0;\n"
         "    RATE k1*A - k2*B - k3*B;\n"
         "ODE C INIT 0.0;\n"
         "    RATE k3*B - k4*C;\n";
}

// The problem document, with reference rows from a solve at the true rates.
std::string problemDocument() {
  // Solving at the true rates makes reference data that the model reproduces exactly at k =
  // TRUE_RATES, so the best objective is close to zero there.
  KorvelCVodeSolver solver;
  std::istringstream input(modelText());
  solver.readInput(input);
  std::vector<double> rates(TRUE_RATES, TRUE_RATES + NUM_PARAMETERS);
  solver.solve(rates.data(), false, nullptr, nullptr);
  OdeResultSet* table = solver.getResultSet();

  std::ostringstream doc;
  // Seventeen significant digits let each double survive the round trip through the XML text
  // unchanged.
  doc.precision(17);
  doc << "<optProblemDescription><parameterDescription>";
  for (int i = 0; i < NUM_PARAMETERS; i++) {
    doc << "<parameter name=\"" << RATE_NAMES[i] << "\" low=\"0.01\" high=\"10\" init=\"" << START_RATE
        << "\" scale=\"1\"/>";
  }
  // The model text goes into the XML unescaped; it holds no '<' or '&', which any edit to it must
  // keep.
  doc << "</parameterDescription><objectiveFunction type=\"ode\"><model modelType=\"cvode\">" << modelText()
      << "</model><SimpleReferenceData>"
      << "<variable name=\"t\" type=\"independent\" dim=\"1\"/>"
      << "<variable name=\"A\" type=\"dependent\" dim=\"1\"/>"
      << "<variable name=\"B\" type=\"dependent\" dim=\"1\"/>"
      << "<variable name=\"C\" type=\"dependent\" dim=\"1\"/><dataRows>";
  int rows = 0;
  for (int r = 1; r < table->getNumRows(); r++) {  // row 0 is t = 0
    const double* row = table->getRowData(r);
    // Columns 0 to 3 are t, A, B and C, in the same order as the four variable elements declared
    // above.
    doc << "<row>" << row[0] << " " << row[1] << " " << row[2] << " " << row[3] << "</row>";
    rows++;
  }
  doc << "</dataRows></SimpleReferenceData></objectiveFunction><weightRows weightType=\"timeWeights\">";
  // One weight of 1 per data row, so every sample time counts equally; the count has to match the
  // number of reference rows.
  for (int r = 0; r < rows; r++) {
    doc << "<row>1</row>";
  }
  doc << "</weightRows></optProblemDescription>";
  return doc.str();
}

const std::string& document() {
  // Built on the first call and then shared by both benchmarks and all their iterations.
  static const std::string text = problemDocument();
  return text;
}

// The outcome of each method's last fit, printed in full after the run.
struct FitOutcome {
  int evaluations = 0;
  double objective = 0;
  double k[NUM_PARAMETERS] = {0, 0, 0, 0};
};
// Overwritten by every iteration, so main prints the last fit; a benchmark left out by a filter
// leaves its outcome at zeros.
FitOutcome cfsqpOutcome, slsqpOutcome;

struct ProblemDeleter {
  // The parsed problem has to be released through deleteOptProblemDescription, not through a plain
  // delete.
  void operator()(OptProblemDescription* p) const { deleteOptProblemDescription(p); }
};

void BM_FitCfsqp(benchmark::State& state) {
  int evaluations = 0;
  double objective = 0;
  for (auto _ : state) {
    // A fresh parse on each iteration gives each fit its own objective function, so its evaluation
    // count starts again from zero.
    std::unique_ptr<OptProblemDescription, ProblemDeleter> problem(
        OptXmlReader2::parseOptProblemDescription(document().c_str()));
    OptSolverCFSQP solver(problem.get());
    std::unique_ptr<OptResultSet> result(solver.solve());
    evaluations = result->bestRun.numObjFuncEvals;
    objective = result->bestRun.objectiveFunctionValue;
    cfsqpOutcome.evaluations = evaluations;
    cfsqpOutcome.objective = objective;
    std::copy(result->bestRun.runValues.begin(), result->bestRun.runValues.end(), cfsqpOutcome.k);
  }
  state.counters["evaluations"] = evaluations;
  state.counters["objective"] = objective;
}

struct SlsqpData {
  ObjectiveFunction* objective;
  int nparam;
};

// Objective for SLSQP, with the forward differences CFSQP uses:
// step_i = sqrt(eps) * max(1, |x_i|).
double slsqpObjective(unsigned n, const double* x, double* grad, void* data) {
  // The point is a mutable copy, so one coordinate at a time can be shifted for a difference and
  // then restored.
  SlsqpData* d = static_cast<SlsqpData*>(data);
  std::vector<double> point(x, x + n);
  double f0 = 0;
  d->objective->objective(d->nparam, point.data(), &f0);
  if (grad != nullptr) {
    const double root = std::sqrt(DBL_EPSILON);
    for (unsigned i = 0; i < n; i++) {
      // For example, at x_i = 0.5 the step is sqrt(eps) * 1, about 1.49e-8, and at x_i = 2 it is
      // about 2.98e-8.
      double step = root * std::max(1.0, std::fabs(x[i]));
      point[i] = x[i] + step;
      double f1 = 0;
      d->objective->objective(d->nparam, point.data(), &f1);
      grad[i] = (f1 - f0) / step;
      // Restoring the coordinate before the next one keeps each partial a difference in a single
      // coordinate.
      point[i] = x[i];
    }
  }
  return f0;
}

void BM_FitNloptSlsqp(benchmark::State& state) {
  int evaluations = 0;
  double objective = 0;
  for (auto _ : state) {
    std::unique_ptr<OptProblemDescription, ProblemDeleter> problem(
        OptXmlReader2::parseOptProblemDescription(document().c_str()));
    ParameterDescription* parameters = problem->getParameterDescription();
    int n = parameters->getNumParameters();
    std::vector<double> low(n), high(n), x(n);
    parameters->getScaledLimits(low.data(), high.data());
    parameters->getScaledInitialGuess(x.data());
    SlsqpData data{problem->getObjectiveFunction(), n};
    // SLSQP uses gradients, which NLopt requests by passing a non-null grad to slsqpObjective.
    nlopt_opt opt = nlopt_create(NLOPT_LD_SLSQP, n);
    nlopt_set_lower_bounds(opt, low.data());
    nlopt_set_upper_bounds(opt, high.data());
    nlopt_set_min_objective(opt, slsqpObjective, &data);
    nlopt_set_ftol_rel(opt, SLSQP_FTOL_REL);
    nlopt_set_maxeval(opt, SLSQP_MAX_EVALUATIONS);
    double final = 0;
    // The returned status and final value are not used; the reported results come from the
    // objective function's own records of its best point.
    nlopt_optimize(opt, x.data(), &final);
    nlopt_destroy(opt);
    // These counts include the difference evaluations of every gradient, just as CFSQP's count
    // does.
    evaluations = data.objective->getNumObjFuncEvals();
    objective = data.objective->getBestObjectiveFunctionValue();
    slsqpOutcome.evaluations = evaluations;
    slsqpOutcome.objective = objective;
    // Copies n values into a four-slot array, which relies on the document declaring
    // NUM_PARAMETERS parameters.
    std::copy(data.objective->getBestParameterValues(), data.objective->getBestParameterValues() + n,
              slsqpOutcome.k);
  }
  state.counters["evaluations"] = evaluations;
  state.counters["objective"] = objective;
}

}  // namespace

BENCHMARK(BM_FitCfsqp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitNloptSlsqp)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // An unknown argument ends the program before any fit runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Printed after Shutdown, so this summary comes after the benchmark table.
  const std::pair<const char*, FitOutcome*> outcomes[] = {{"CFSQP", &cfsqpOutcome}, {"NLopt SLSQP", &slsqpOutcome}};
  std::printf("true rates: k1 = %g, k2 = %g, k3 = %g, k4 = %g\n", TRUE_RATES[0], TRUE_RATES[1], TRUE_RATES[2],
              TRUE_RATES[3]);
  for (const auto& outcome : outcomes) {
    const FitOutcome& o = *outcome.second;
    std::printf("%-12s evaluations %5d  objective %.6e  k = (%.6f, %.6f, %.6f, %.6f)\n", outcome.first,
                o.evaluations, o.objective, o.k[0], o.k[1], o.k[2], o.k[3]);
  }
  return 0;
}
