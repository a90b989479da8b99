/*
 * Compares expressions of the independent variable and the parameters with reference columns row
 * by row. The constructor takes over the expressions, the index array and the reference table,
 * checks the indices, and binds every expression to a table of the independent column's name
 * followed by the parameter names. It also reads the independent column once. Each objective call
 * unscales x, evaluates every expression at every reference row and sums the weighted squared
 * differences, recording the least sum with its parameters.
 */
#include "ExplicitFitObjectiveFunction.h"

#include <iostream>
#include <string>

#include <Exception.h>
#include <Expression.h>
#include <SimpleSymbolTable.h>

#include "OdeResultSetOpt.h"
#include "ParameterDescription.h"
#include "Weights.h"

namespace {

// Value given to an evaluation whose expressions cannot be evaluated, so the
// optimiser steps away from that point.
constexpr double FAILED_EVALUATION_VALUE = 1000.0;

}  // namespace

ExplicitFitObjectiveFunction::ExplicitFitObjectiveFunction(std::vector<Korvel::Expression*>& expressions,
                                                           int* columnIndices, ParameterDescription* parameters,
                                                           OdeResultSetOpt* reference, CheckStopRequestedFunc check)
    : ObjectiveFunction(parameters),
      fitExpressions(expressions),
      referenceColumnIndices(columnIndices),
      referenceData(reference) {
  // The copy made above now owns the expressions; emptying the caller's vector leaves it nothing
  // to delete.
  expressions.clear();
  try {
    int numColumns = reference->getNumColumns();
    if (numColumns < 2) {
      throw std::string("reference data has ") + std::to_string(numColumns) + " columns, expected >= 2";
    }
    if (reference->getWeights() == nullptr) {
      throw std::string("reference data has no weights");
    }
    for (size_t k = 0; k < fitExpressions.size(); k++) {
      int c = referenceColumnIndices[k];
      // Column 0 holds the independent variable, so a fit column lies in 1 .. numColumns - 1; with
      // 3 columns only 1 and 2 pass.
      if (c < 1 || c >= numColumns) {
        throw std::string("referenceDataColIndex ") + std::to_string(c) + " of fit expression " +
            std::to_string(k + 1) + " is outside the dependent reference columns 1 to " +
            std::to_string(numColumns - 1);
      }
    }
    int n = parameters->getNumParameters();
    std::vector<std::string> names;
    // Symbol i + 1 is parameter i, matching valueArray, where index 0 carries t_j.
    names.push_back(reference->getColumnName(0));
    for (int i = 0; i < n; i++) {
      names.push_back(parameters->getParameterName(i));
    }
    symbolTable = new SimpleSymbolTable(names.data(), static_cast<int>(names.size()), nullptr);
    for (Korvel::Expression* expression : fitExpressions) {
      expression->bindExpression(symbolTable);
    }
    valueArray.assign(n + 1, 0.0);
    int numRows = reference->getNumRows();
    independentValues.assign(numRows, 0.0);
    fittedColumn.assign(numRows, 0.0);
    reference->getColumnData(0, 0, nullptr, independentValues.data());
  } catch (...) {
    // Frees the expressions, indices and reference table even though construction failed;
    // symbolTable is still null if the failure came before it was created.
    releaseOwned();
    throw;
  }
  checkStopRequested = check;
}

ExplicitFitObjectiveFunction::~ExplicitFitObjectiveFunction() {
  releaseOwned();
}

void ExplicitFitObjectiveFunction::releaseOwned() {
  for (Korvel::Expression* expression : fitExpressions) {
    delete expression;
  }
  delete[] referenceColumnIndices;
  delete symbolTable;
  delete referenceData;
}

void ExplicitFitObjectiveFunction::objective(int n, double* x, double* f) {
  (void)n;
  // A stop thrown by the check leaves before the evaluation is counted.
  checkStop();
  evaluationCount++;
  try {
    parameterDescription->unscaleX(x, unscaledParameterValues.data());
    *f = computeWeightedError();
    recordIfBest(*f);
  } catch (Korvel::Exception& e) {
    std::cout << "ExplicitFitObjectiveFunction::objective " << e.getMessage() << std::endl;
    *f = FAILED_EVALUATION_VALUE;
  }
}

double ExplicitFitObjectiveFunction::computeWeightedError() {
  std::copy(unscaledParameterValues.begin(), unscaledParameterValues.end(), valueArray.begin() + 1);
  Weights* weights = referenceData->getWeights();
  int weightType = weights->getWeightType();
  const double* weightData = weights->getWeightData();
  int numColumns = referenceData->getNumColumns();
  int numRows = referenceData->getNumRows();
  double sum = 0.0;
  for (size_t k = 0; k < fitExpressions.size(); k++) {
    int c = referenceColumnIndices[k];
    // Reads reference column c into fittedColumn, which every expression reuses.
    referenceData->getColumnData(c, 0, nullptr, fittedColumn.data());
    for (int j = 0; j < numRows; j++) {
      valueArray[0] = independentValues[j];
      double d = fitExpressions[k]->evaluateVector(valueArray.data()) - fittedColumn[j];
      // Example: weight 2, expression value 3.5 and reference 3 give 2 × 0.25 = 0.5 added to the
      // sum.
      sum += weightAt(weightType, weightData, j, c, numColumns) * d * d;
    }
  }
  return sum;
}
