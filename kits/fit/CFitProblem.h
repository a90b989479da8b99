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
 */
class CFitProblem : public COptProblem
{
public:
  /// A fit problem of pDataModel (not owned).
  explicit CFitProblem(CCopasiDataModel* pDataModel);
  ~CFitProblem() override;

  /// Reads the experiments and maps their columns, then initialises the items.
  bool initialize() override;

  /**
   * The weight of a data column: 1 / sqrt(mean of y^2) over its valid
   * points, or 1 when that mean is 0. It puts columns of different
   * magnitude on an equal footing.
   */
  static C_FLOAT64 residualWeight(const std::vector<C_FLOAT64>& measured);

  /// Why the last evaluation without a finite objective failed (the
  /// simulator's error, or the value that was not finite); empty when none
  /// failed since initialize.
  const std::string& getLastFailure() const { return mLastFailure; }

protected:
  C_FLOAT64 evaluate(const std::vector<C_FLOAT64>& x, std::vector<C_FLOAT64>& residuals) override;

private:
  struct Column
  {
    size_t fileColumn = 0;
    int symbol = -1;
    C_FLOAT64 weight = 1.0;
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
