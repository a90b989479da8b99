#ifndef KORVEL_OPTIMIZATION_TIMEWEIGHTS_H
#define KORVEL_OPTIMIZATION_TIMEWEIGHTS_H

#include <cstdint>

#include "Weights.h"

/// One weight per reference row.
class TimeWeights : public Weights {
public:
  /// Takes over data (count values, allocated with new[]).
  TimeWeights(double* data, int count) : data(data), count(count) {}
  ~TimeWeights() override { delete[] data; }
  TimeWeights(const TimeWeights&) = delete;
  TimeWeights& operator=(const TimeWeights&) = delete;

  double* getWeightData() override { return data; }
  int getWeightType() override { return WEIGHT_TIME; }
  int getNumWeights() override { return count; }
  /// The weight of reference row i.
  double getWeightByTimeIdx(int i) const { return data[i]; }

private:
  double* data;  ///< Owned.
  int32_t count;
};

#endif
