#include "OdeObjectiveFunction.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include <Exception.h>
#include <KorvelCVodeSolver.h>
#include <KorvelIDASolver.h>
#include <OdeResultSet.h>
#include <SimpleSymbolTable.h>

#include "OdeResultSetOpt.h"
#include "ParameterDescription.h"
#include "Weights.h"

namespace {

// Value given to an evaluation whose model cannot be solved or compared, so
// the optimiser steps away from that point.
constexpr double FAILED_EVALUATION_VALUE = 1000.0;

const char* const TIME_COLUMN = "t";

}  // namespace

OdeObjectiveFunction::OdeObjectiveFunction(ParameterDescription* parameters, OdeResultSetOpt* reference,
                                           std::vector<std::string>& mappingExpressions, const char* modelText,
                                           CheckStopRequestedFunc check)
    : ObjectiveFunction(parameters), referenceData(reference) {
  checkStopRequested = check;
  try {
    if (reference->getWeights() == nullptr) {
      throw std::string("reference data has no weights");
    }
    if (std::strstr(modelText, "ALGEBRAIC") != nullptr) {
      odeSolver = new KorvelIDASolver();
    } else {
      odeSolver = new KorvelCVodeSolver();
    }
    std::istringstream input{std::string(modelText)};
    odeSolver->readInput(input);

    // The model receives the estimated parameters by position.
    int n = parameters->getNumParameters();
    if (odeSolver->getNumParameters() != n) {
      throw std::string("the model has ") + std::to_string(odeSolver->getNumParameters()) +
          " parameters but the problem estimates " + std::to_string(n);
    }
    // The values are handed over by position, so each estimated parameter
    // must be the model's parameter of its position.
    const std::vector<std::string>& modelParameters = odeSolver->getParameterNames();
    for (int i = 0; i < n; i++) {
      const char* name = parameters->getParameterName(i);
      if (modelParameters[static_cast<size_t>(i)] != name) {
        throw std::string("the problem's parameter ") + std::to_string(i + 1) + " '" + name +
            "' is not the model's parameter " + std::to_string(i + 1) + " '" + modelParameters[static_cast<size_t>(i)] +
            "'";
      }
    }

    solutionTable = new OdeResultSetOpt(odeSolver->getResultSet());
    int numReferenceColumns = reference->getNumColumns();
    for (int b = 1; b < numReferenceColumns; b++) {
      const std::string& name = reference->getColumnName(b);
      if (solutionTable->findColumn(name) >= 0) {
        continue;
      }
      if (b - 1 >= static_cast<int>(mappingExpressions.size())) {
        throw std::string("reference column ") + name + " is not a model variable and has no modelMapping";
      }
      solutionTable->addFunctionColumn(name, mappingExpressions[b - 1]);
    }

    // Mappings see a solution row (t and the variables) followed by the
    // parameters, the layout getColumnData hands them.
    std::vector<std::string> names;
    for (int c = 0; c < solutionTable->getNumDataColumns(); c++) {
      names.push_back(solutionTable->getColumnName(c));
    }
    for (const std::string& parameterName : odeSolver->getParameterNames()) {
      names.push_back(parameterName);
    }
    mappingTable = new SimpleSymbolTable(names.data(), static_cast<int>(names.size()), nullptr);
    solutionTable->bindFunctionExpression(mappingTable);
  } catch (...) {
    releaseOwned();
    throw;
  }
}

OdeObjectiveFunction::~OdeObjectiveFunction() {
  releaseOwned();
}

void OdeObjectiveFunction::releaseOwned() {
  delete solutionTable;
  delete mappingTable;
  delete odeSolver;
  delete referenceData;
}

void OdeObjectiveFunction::objective(int n, double* x, double* f) {
  (void)n;
  checkStop();
  evaluationCount++;
  try {
    parameterDescription->unscaleX(x, unscaledParameterValues.data());
    odeSolver->solve(unscaledParameterValues.data(), false, nullptr, checkStopRequested);
    OdeResultSet* rows = odeSolver->getResultSet();
    solutionTable->clearData();
    int numRows = rows->getNumRows();
    for (int r = 0; r < numRows; r++) {
      solutionTable->addRow(rows->getRowData(r));
    }
    *f = computeL2error();
    recordIfBest(*f);
  } catch (Korvel::Exception&) {
    *f = FAILED_EVALUATION_VALUE;
  }
}

double OdeObjectiveFunction::computeL2error() {
  int tSolution = solutionTable->findColumn(TIME_COLUMN);
  if (tSolution < 0) {
    throw Korvel::Exception("computeL2error: No time data in the solution");
  }
  int tReference = referenceData->findColumn(TIME_COLUMN);
  if (tReference < 0) {
    throw Korvel::Exception("computeL2error: No time data in the reference data");
  }
  int ns = solutionTable->getNumRows();
  int numRows = referenceData->getNumRows();
  int numColumns = referenceData->getNumColumns();
  if (ns < 2) {
    throw Korvel::Exception("computeL2error: the solution has " + std::to_string(ns) + " rows, at least 2 needed");
  }
  int numParams = static_cast<int>(unscaledParameterValues.size());
  solutionTimes.resize(ns);
  modelValues.resize(ns);
  referenceTimes.resize(numRows);
  referenceValues.resize(numRows);
  solutionTable->getColumnData(tSolution, numParams, unscaledParameterValues.data(), solutionTimes.data());
  referenceData->getColumnData(tReference, 0, nullptr, referenceTimes.data());

  Weights* weights = referenceData->getWeights();
  int weightType = weights->getWeightType();
  const double* weightData = weights->getWeightData();
  double sum = 0.0;
  for (int g = 0; g < numColumns; g++) {
    const std::string& name = referenceData->getColumnName(g);
    if (name == TIME_COLUMN) {
      continue;
    }
    referenceData->getColumnData(g, 0, nullptr, referenceValues.data());
    int column = solutionTable->findColumn(name);
    if (column < 0) {
      throw Korvel::Exception("computeL2error: No data in the solution for variable " + name);
    }
    solutionTable->getColumnData(column, numParams, unscaledParameterValues.data(), modelValues.data());

    const std::vector<double>& s = solutionTimes;
    const std::vector<double>& u = modelValues;
    for (int i = 0; i < numRows; i++) {
      double r = referenceTimes[i];
      // The interval [s[j], s[j + 1]] of r: the last one that starts at or
      // before r, the first or the last one for r outside the solution. Found
      // anew for every reference row, so the rows may come in any time order.
      int j = static_cast<int>(std::upper_bound(s.begin() + 1, s.begin() + (ns - 1), r) - (s.begin() + 1));
      double ds = s[j + 1] - s[j];
      // Two rows at one time (a jump stored twice) leave no slope: take the later value.
      double model = ds != 0 ? u[j] + (r - s[j]) * (u[j + 1] - u[j]) / ds : u[j + 1];
      double d = model - referenceValues[i];
      sum += weightAt(weightType, weightData, i, g, numColumns) * d * d;
    }
  }
  return sum;
}
