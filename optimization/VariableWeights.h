#ifndef KORVEL_OPTIMIZATION_VARIABLEWEIGHTS_H
#define KORVEL_OPTIMIZATION_VARIABLEWEIGHTS_H

#include <cstdint>

#include "Weights.h"

/// One weight per dependent variable.
class VariableWeights : public Weights {
public:
  /// Takes over data (count values, allocated with new[]).
  VariableWeights(double* data, int count) : data(data), count(count) {}
  ~VariableWeights() override { delete[] data; }
  VariableWeights(const VariableWeights&) = delete;
  VariableWeights& operator=(const VariableWeights&) = delete;

  double* getWeightData() override { return data; }
  int getWeightType() override { return WEIGHT_VARIABLE; }
  int getNumWeights() override { return count; }
  /// The weight of dependent variable i.
  double getWeightByVarIdx(int i) const { return data[i]; }

private:
  double* data;  ///< Owned.
  int32_t count;
};

#endif
