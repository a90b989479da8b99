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

/// The weight of reference row `row`, dependent column `column` (1 onward) of
/// a reference table of `numColumns` columns, from weights of kind `type` whose
/// array is `data`: element weights run row after row over the dependent
/// columns. An unknown kind weighs 1.
inline double weightAt(int type, const double* data, int row, int column, int numColumns) {
  switch (type) {
    case WEIGHT_ELEMENT:
      return data[row * (numColumns - 1) + column - 1];
    case WEIGHT_TIME:
      return data[row];
    case WEIGHT_VARIABLE:
      return data[column - 1];
    default:
      return 1.0;
  }
}

#endif
