#ifndef KORVEL_OPTIMIZATION_WEIGHTS_H
#define KORVEL_OPTIMIZATION_WEIGHTS_H

/// Weight kinds, the values getWeightType answers.
enum WeightType { WEIGHT_ELEMENT = 0, WEIGHT_TIME = 1, WEIGHT_VARIABLE = 2 };

/// The weights of a data fit. Columns of element and variable weights stand
/// for the dependent variables (reference columns 1 onward).
class Weights {
public:
  virtual ~Weights() = default;
  /// The weight array (owned by the weights).
  virtual double* getWeightData() = 0;
  virtual int getWeightType() = 0;
  virtual int getNumWeights() = 0;
};

#endif
