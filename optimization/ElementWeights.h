#ifndef KORVEL_OPTIMIZATION_ELEMENTWEIGHTS_H
#define KORVEL_OPTIMIZATION_ELEMENTWEIGHTS_H

#include <cstdint>

#include "Weights.h"

/// One weight per reference row and dependent variable; row r, column c is
/// data[r * columns + c].
class ElementWeights : public Weights {
public:
  /// Takes over data (numRows * numColumns values, allocated with new[]).
  ElementWeights(double* data, int numRows, int numColumns) : data(data), numRows(numRows), numColumns(numColumns) {}
  ~ElementWeights() override { delete[] data; }
  ElementWeights(const ElementWeights&) = delete;
  ElementWeights& operator=(const ElementWeights&) = delete;

  double* getWeightData() override { return data; }
  int getWeightType() override { return WEIGHT_ELEMENT; }
  int getNumWeights() override { return numRows * numColumns; }
  int getNumWeightRows() const { return numRows; }
  int getNumWeightColumns() const { return numColumns; }
  double getWeight(int i) const { return data[i]; }

private:
  double* data;  ///< Owned.
  int32_t numRows;
  int32_t numColumns;
};

#endif
