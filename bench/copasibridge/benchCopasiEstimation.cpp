// The two estimation paths on one problem: a four-parameter fit of a small
// kinetic model through the estimation kit (Levenberg - Marquardt and the
// genetic algorithm, as libcopasiopt runs them) and through libodeopt's
// CFSQP estimation. Each prints its objective evaluations, and every fitted
// parameter set is also scored by one common objective (libodeopt's sum of
// squared differences), so the paths compare on equal terms.
//
//   A -k1-> B, B -k2-> A, B -k3-> C, C -k4-> (out), A(0) = 1, B(0) = C(0) = 0
//
// Reference data: the model solved by libodeopt's CVODE driver at
// k = (1.2, 0.4, 0.8, 0.3), sampled at t = 0.5, 1.0, ..., 6.0; every fit
// starts from k = (0.5, 0.5, 0.5, 0.5) within [0.01, 10].

#include <unistd.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <KorvelCVodeSolver.h>
#include <OdeResultSet.h>

#include "CopasiOptDriver.h"
#include "ObjectiveFunction.h"
#include "OptProblemDescription.h"
#include "OptResultSet.h"
#include "OptSolverCFSQP.h"
#include "OptXmlReader2.h"

namespace
{
constexpr int NUM_PARAMETERS = 4;
const double TRUE_RATES[NUM_PARAMETERS] = {1.2, 0.4, 0.8, 0.3};
const char* const RATE_NAMES[NUM_PARAMETERS] = {"k1", "k2", "k3", "k4"};
// Start value of every rate: in the SBML parameters and as init in both problem documents.
constexpr double START_RATE = 0.5;

// The same text is read by the reference solve and embedded in the CFSQP document, so both use
// identical tolerances and the 0.5 output step.
std::string odeModelText()
{
  return "SOLVER CVODE\nSTARTING_TIME 0\nENDING_TIME 6\nRELATIVE_TOLERANCE 1e-12\nABSOLUTE_TOLERANCE 1e-14\n"
         "MAX_TIME_STEP 0.1\nKEEP_EVERY 1\nOUTPUT_TIME_STEP 0.5\nNUM_PARAMETERS 4\nk1\nk2\nk3\nk4\n"
         "NUM_EQUATIONS 3\nODE A INIT 1.0;\n    RATE -k1*A + k2*B;\nODE B INIT 0.0;\n"
         "    RATE k1*A - k2*B - k3*B;\nODE C INIT 0.0;\n    RATE k3*B - k4*C;\n";
}

std::string rateRule(const char* variable, const std::string& mathml)
{
  return std::string("<rateRule variable=\"") + variable +
         "\"><math xmlns=\"http://www.w3.org/1998/Math/MathML\">" + mathml + "</math></rateRule>";
}

std::string times(const char* a, const char* b)
{
  return std::string("<apply><times/><ci>") + a + "</ci><ci>" + b + "</ci></apply>";
}

// The same chain as odeModelText, written as SBML rate rules on non-constant parameters. For
// example, A's rule is plus(minus(k1*A), k2*B), that is -k1*A + k2*B; C's is k3*B - k4*C.
std::string sbmlModel()
{
  std::ostringstream s;
  s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sbml xmlns=\"http://www.sbml.org/sbml/level3/version1/core\" "
       "level=\"3\" version=\"1\"><model id=\"chain\"><listOfParameters>";
  for (const char* k : RATE_NAMES)
  {
    s << "<parameter id=\"" << k << "\" value=\"" << START_RATE << "\" constant=\"true\"/>";
  }
  s << "<parameter id=\"A\" value=\"1\" constant=\"false\"/><parameter id=\"B\" value=\"0\" constant=\"false\"/>"
       "<parameter id=\"C\" value=\"0\" constant=\"false\"/></listOfParameters><listOfRules>";
  s << rateRule("A", "<apply><plus/><apply><minus/>" + times("k1", "A") + "</apply>" + times("k2", "B") + "</apply>");
  s << rateRule("B", "<apply><minus/><apply><minus/>" + times("k1", "A") + times("k2", "B") + "</apply>" +
                       times("k3", "B") + "</apply>");
  s << rateRule("C", "<apply><minus/>" + times("k3", "B") + times("k4", "C") + "</apply>");
  s << "</listOfRules></model></sbml>\n";
  return s.str();
}

struct Problem
{
  std::string cfsqpDocument;
  std::string sbmlFile;
  std::string dataFile;
};

/// Reference rows from libodeopt's CVODE driver; the files the kit reads.
const Problem& problem()
{
  // Built once, on the first call, so the reference solve and the file writes happen once per
  // process. The process id in the file names keeps simultaneous runs apart.
  static const Problem p = [] {
    KorvelCVodeSolver solver;
    std::istringstream input(odeModelText());
    solver.readInput(input);
    std::vector<double> rates(TRUE_RATES, TRUE_RATES + NUM_PARAMETERS);
    // Solved at the true rates; the same driver call shape is used elsewhere with null for the
    // remaining arguments.
    solver.solve(rates.data(), false, nullptr, nullptr);
    OdeResultSet* table = solver.getResultSet();
    Problem result;
    const std::string stem = "/tmp/korvel_bench_copasi_" + std::to_string(::getpid());
    result.sbmlFile = stem + ".xml";
    result.dataFile = stem + ".txt";
    std::ofstream(result.sbmlFile) << sbmlModel();
    std::ofstream data(result.dataFile);
    // Seventeen significant digits, as in doc below, so the kit's data file and the CFSQP document
    // carry the same numbers.
    data.precision(17);
    data << "t\tA\tB\tC\n";
    std::ostringstream doc;
    doc.precision(17);
    doc << "<optProblemDescription><parameterDescription>";
    for (const char* k : RATE_NAMES)
    {
      doc << "<parameter name=\"" << k << "\" low=\"0.01\" high=\"10\" init=\"" << START_RATE << "\" scale=\"1\"/>";
    }
    doc << "</parameterDescription><objectiveFunction type=\"ode\"><model modelType=\"cvode\">" << odeModelText()
        << "</model><SimpleReferenceData><variable name=\"t\" type=\"independent\" dim=\"1\"/>"
           "<variable name=\"A\" type=\"dependent\" dim=\"1\"/><variable name=\"B\" type=\"dependent\" dim=\"1\"/>"
           "<variable name=\"C\" type=\"dependent\" dim=\"1\"/><dataRows>";
    int rows = 0;
    // Starts at 1, skipping the table's first row (the initial state). Each kept row goes to both
    // the document and the data file.
    for (int r = 1; r < table->getNumRows(); r++)
    {
      const double* row = table->getRowData(r);
      doc << "<row>" << row[0] << " " << row[1] << " " << row[2] << " " << row[3] << "</row>";
      data << row[0] << "\t" << row[1] << "\t" << row[2] << "\t" << row[3] << "\n";
      rows++;
    }
    doc << "</dataRows></SimpleReferenceData></objectiveFunction><weightRows weightType=\"timeWeights\">";
    // One weight of 1 per data row, so every time point counts equally.
    for (int r = 0; r < rows; r++)
    {
      doc << "<row>1</row>";
    }
    doc << "</weightRows></optProblemDescription>";
    result.cfsqpDocument = doc.str();
    return result;
  }();
  return p;
}

/// The kit's problem document for a method and its settings.
std::string kitDocument(const std::string& method, const std::string& settings)
{
  // The kit reads the model and data from the files problem() wrote, so this call also creates
  // them if needed.
  const Problem& p = problem();
  std::ostringstream doc;
  doc << "<optProblemDescription>\n<parameterDescription>\n";
  for (const char* k : RATE_NAMES)
  {
    doc << "<parameter name=\"" << k << "\" low=\"0.01\" high=\"10\" init=\"" << START_RATE << "\" scale=\"1\"/>\n";
  }
  doc << "</parameterDescription>\n<SimpleReferenceData>\n<variable name=\"t\" type=\"independent\"/>\n"
         "<variable name=\"A\" type=\"dependent\"/>\n<variable name=\"B\" type=\"dependent\"/>\n"
         "<variable name=\"C\" type=\"dependent\"/>\n</SimpleReferenceData>\n"
      << "<MathModelSbmlFile>" << p.sbmlFile << "</MathModelSbmlFile>\n"
      << "<ExperimentalDataFile LastRow=\"1000\">" << p.dataFile << "</ExperimentalDataFile>\n"
      << "<NumberOfOptimizationRuns>1</NumberOfOptimizationRuns>\n"
      << "<CopasiOptimizationMethod name=\"" << method << "\">\n"
      << settings << "</CopasiOptimizationMethod>\n</optProblemDescription>\n";
  return doc.str();
}

struct ProblemDeleter
{
  // Frees the description through deleteOptProblemDescription rather than delete.
  void operator()(OptProblemDescription* p) const { deleteOptProblemDescription(p); }
};

/// libodeopt's objective at k: the common score of every path.
double commonObjective(const std::vector<double>& k)
{
  // A fresh description is parsed for each score, so one scoring never starts from another's
  // objective state.
  std::unique_ptr<OptProblemDescription, ProblemDeleter> description(
    OptXmlReader2::parseOptProblemDescription(problem().cfsqpDocument.c_str()));
  // Copied because the objective takes a non-const pointer.
  std::vector<double> x = k;
  double f = 0;
  description->getObjectiveFunction()->objective(NUM_PARAMETERS, x.data(), &f);
  return f;
}

struct Outcome
{
  int evaluations = 0;
  double ownObjective = 0;
  std::vector<double> k = std::vector<double>(NUM_PARAMETERS, 0.0);
};
// Last run of each benchmark, read by main for the summary. evaluations == 0 marks a benchmark
// that did not run.
Outcome kitLm, kitGa, cfsqp;

/// Runs the estimation bridge's driver with its standard output silenced.
Outcome runKit(const std::string& document)
{
  // Flushed before descriptor 1 is swapped, so earlier output still reaches the terminal. The
  // flush after the run sends the driver's buffered text to /dev/null rather than the restored
  // stream.
  std::fflush(stdout);
  int saved = ::dup(1);
  int devnull = ::open("/dev/null", O_WRONLY);
  ::dup2(devnull, 1);
  std::string resultXml;
  // The driver writes its result document into resultXml.
  CopasiOptDriver::run(document, resultXml, nullptr);
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(devnull);
  TiXmlDocument result;
  result.Parse(resultXml.c_str());
  const TiXmlElement* best = result.RootElement()->FirstChildElement("bestOptRunResultSet");
  Outcome o;
  // A missing attribute leaves the target unchanged, so the Outcome keeps its defaults of 0.
  best->QueryIntAttribute("numObjectiveFunctionEvaluations", &o.evaluations);
  best->QueryDoubleAttribute("bestObjectiveFunction", &o.ownObjective);
  int i = 0;
  // Reads at most four parameter elements, in document order, into k1..k4.
  for (const TiXmlElement* p = best->FirstChildElement("parameter"); p && i < NUM_PARAMETERS;
       p = p->NextSiblingElement("parameter"), ++i)
  {
    p->QueryDoubleAttribute("bestValue", &o.k[i]);
  }
  return o;
}

void BM_KitLevenbergMarquardt(benchmark::State& state)
{
  const std::string doc = kitDocument(
    "Levenberg - Marquardt", "<CopasiOptimizationParameter name=\"Iteration Limit\" value=\"2000\" dataType=\"int\"/>\n");
  for (auto _ : state)
  {
    // Only the last iteration's outcome is kept for the counters and the summary.
    kitLm = runKit(doc);
  }
  state.counters["evaluations"] = kitLm.evaluations;
  state.counters["objective"] = commonObjective(kitLm.k);
}

void BM_KitGeneticAlgorithm(benchmark::State& state)
{
  const std::string doc = kitDocument(
    "Genetic Algorithm", "<CopasiOptimizationParameter name=\"Number of Generations\" value=\"200\" dataType=\"int\"/>\n"
                         "<CopasiOptimizationParameter name=\"Population Size\" value=\"20\" dataType=\"int\"/>\n"
                         "<CopasiOptimizationParameter name=\"Seed\" value=\"1\" dataType=\"int\"/>\n");
  for (auto _ : state)
  {
    kitGa = runKit(doc);
  }
  state.counters["evaluations"] = kitGa.evaluations;
  state.counters["objective"] = commonObjective(kitGa.k);
}

void BM_Cfsqp(benchmark::State& state)
{
  for (auto _ : state)
  {
    // Parsed inside the loop, so every timed iteration includes parsing and starts from the
    // document's init values.
    std::unique_ptr<OptProblemDescription, ProblemDeleter> description(
      OptXmlReader2::parseOptProblemDescription(problem().cfsqpDocument.c_str()));
    OptSolverCFSQP solver(description.get());
    std::unique_ptr<OptResultSet> result(solver.solve());
    cfsqp.evaluations = result->bestRun.numObjFuncEvals;
    cfsqp.ownObjective = result->bestRun.objectiveFunctionValue;
    cfsqp.k.assign(result->bestRun.runValues.begin(), result->bestRun.runValues.end());
  }
  state.counters["evaluations"] = cfsqp.evaluations;
  state.counters["objective"] = commonObjective(cfsqp.k);
}
}

// Estimation runs take long, so times are reported in milliseconds.
BENCHMARK(BM_KitLevenbergMarquardt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitGeneticAlgorithm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cfsqp)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
  {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Printed after all benchmarks, so each outcome is the last run of its benchmark.
  std::printf("true rates: k = (%g, %g, %g, %g); the common objective is libodeopt's sum of squares\n",
              TRUE_RATES[0], TRUE_RATES[1], TRUE_RATES[2], TRUE_RATES[3]);
  const std::pair<const char*, Outcome*> outcomes[] = {
    {"kit Levenberg - Marquardt", &kitLm}, {"kit Genetic Algorithm", &kitGa}, {"libodeopt CFSQP", &cfsqp}};
  for (const auto& entry : outcomes)
  {
    const Outcome& o = *entry.second;
    if (o.evaluations == 0)
    {
      continue;   // not run (filtered out)
    }
    std::printf("%-26s evaluations %6d  own objective %.6e  common objective %.6e  k = (%.6f, %.6f, %.6f, %.6f)\n",
                entry.first, o.evaluations, o.ownObjective, commonObjective(o.k), o.k[0], o.k[1], o.k[2], o.k[3]);
  }
  // problem() runs the reference solve here if no benchmark ran, so the files it then creates are
  // removed too.
  std::remove(problem().sbmlFile.c_str());
  std::remove(problem().dataFile.c_str());
  return 0;
}
