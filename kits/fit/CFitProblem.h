#ifndef KORVEL_FIT_CFITPROBLEM_H
#define KORVEL_FIT_CFITPROBLEM_H

#include <memory>
#include <string>
#include <vector>

#include "COptProblem.h"

class CExperiment;
class TimeCourseSimulator;

/**
 * Parameter estimation: fit the model's time courses to the experiments of
 * the group "Experiment Set".
 *
 * Objective (see residualWeight): the sum over every mapped column c and
 * every valid data point i of (w_c (s_ic - y_ic))^2, with s the simulated
 * and y the measured value. Missing and infinite data points are left out.
 * The weights and the sum are formed with scaled sums (SumOfSquares), so
 * that data of any magnitude a double holds keep their weight; a point at
 * which the sum itself is beyond the largest double has no finite objective.
 */
class CFitProblem : public COptProblem
{
public:
  /// A fit problem of pDataModel (not owned).
  explicit CFitProblem(CCopasiDataModel* pDataModel);
  ~CFitProblem() override;

  /// Reads the experiments and maps their columns, then initialises the items.
  bool initialize() override;

  /// A column's weight, mantissa * 2^exponent: kept in two parts, so that
  /// it holds also where the weight itself is beyond the range of a double.
  struct Weight
  {
    C_FLOAT64 mantissa = 1.0;
    int exponent = 0;
    /// The weight as a double (+inf or 0 beyond the range of a double).
    C_FLOAT64 value() const;
  };

  /**
   * The weight of a data column: 1 / sqrt(mean of y^2) over its valid
   * points, or 1 when that mean is 0. It puts columns of different
   * magnitude on an equal footing.
   */
  static Weight residualWeight(const std::vector<C_FLOAT64>& measured);

  /// The weighted residual w (simulated - measured); finite whenever the
  /// result is, however large or small the weight and the values are.
  static C_FLOAT64 weightedResidual(const Weight& weight, C_FLOAT64 simulated, C_FLOAT64 measured);

  /// Why the last evaluation without a finite objective failed (the
  /// simulator's error, the value that was not finite, or the sum of the
  /// squares beyond the largest double); empty when none failed since
  /// initialize.
  const std::string& getLastFailure() const { return mLastFailure; }

protected:
  C_FLOAT64 evaluate(const std::vector<C_FLOAT64>& x, std::vector<C_FLOAT64>& residuals) override;

private:
  struct Column
  {
    size_t fileColumn = 0;
    int symbol = -1;
    Weight weight;
  };
  struct Data
  {
    CExperiment* experiment = nullptr;
    std::vector<C_FLOAT64> times;   // distinct output times
    std::vector<size_t> rowTime;    // per data row: index into times
    std::vector<Column> columns;
  };
  std::vector<Data> mData;
  std::unique_ptr<TimeCourseSimulator> mpSimulator;
  std::string mLastFailure;
};

#endif
