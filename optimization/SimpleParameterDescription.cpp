/*
 * Holds the fitted parameters as four caller-built arrays plus a name list, and builds its symbol
 * table from the names once, at construction. Unscaled getters copy the stored arrays unchanged.
 * Scaled getters pass them through scaleX, which divides by the scales, so every scale must be
 * nonzero.
 */
#include "SimpleParameterDescription.h"

#include <algorithm>

#include <SimpleSymbolTable.h>

SimpleParameterDescription::SimpleParameterDescription(int n, std::vector<std::string> parameterNames, double* low,
                                                       double* high, double* init, double* scales)
    : numParameters(n),
      lowerBounds(low),
      upperBounds(high),
      initialGuess(init),
      scaleFactors(scales),
      names(std::move(parameterNames)),
      symbolTable(nullptr) {
  // The table is built from a copy of the names that lasts only as long as this constructor; names
  // stays the source for getParameterName.
  std::vector<std::string> tableNames(names);
  symbolTable = new SimpleSymbolTable(tableNames.data(), static_cast<int>(tableNames.size()), nullptr);
}

// The arrays are freed with delete[], which only matches arrays allocated with new[].
SimpleParameterDescription::~SimpleParameterDescription() {
  delete symbolTable;
  delete[] lowerBounds;
  delete[] upperBounds;
  delete[] initialGuess;
  delete[] scaleFactors;
}

void SimpleParameterDescription::getUnscaledLimits(double* low, double* high) {
  std::copy(lowerBounds, lowerBounds + numParameters, low);
  std::copy(upperBounds, upperBounds + numParameters, high);
}

void SimpleParameterDescription::getScaledLimits(double* low, double* high) {
  // Bounds are divided element by element: a lower bound of 2 with a scale of 4 becomes 0.5.
  scaleX(lowerBounds, low);
  scaleX(upperBounds, high);
}

void SimpleParameterDescription::getUnscaledInitialGuess(double* x) {
  std::copy(initialGuess, initialGuess + numParameters, x);
}

void SimpleParameterDescription::getScaledInitialGuess(double* x) {
  scaleX(initialGuess, x);
}

SymbolTable* SimpleParameterDescription::getSymbolTable() {
  return symbolTable;
}

void SimpleParameterDescription::getScales(double* scales) {
  std::copy(scaleFactors, scaleFactors + numParameters, scales);
}

void SimpleParameterDescription::unscaleX(const double* scaledX, double* x) {
  // The inverse of scaleX: a scaled value of 0.5 with a scale of 4 gives back 2.
  for (int i = 0; i < numParameters; i++) {
    x[i] = scaledX[i] * scaleFactors[i];
  }
}

void SimpleParameterDescription::scaleX(const double* x, double* scaledX) {
  for (int i = 0; i < numParameters; i++) {
    scaledX[i] = x[i] / scaleFactors[i];
  }
}
