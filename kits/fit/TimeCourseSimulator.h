#ifndef KORVEL_FIT_TIMECOURSESIMULATOR_H
#define KORVEL_FIT_TIMECOURSESIMULATOR_H

#include <functional>
#include <string>
#include <vector>

#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nvector.h>

class OdeModel;

/**
 * Integrates an OdeModel from time 0 with CVODE (BDF, Newton iteration with a
 * dense direct solver). One instance keeps its solver memory and re-starts it
 * for every time course.
 *
 * Tolerances: relative 1e-9, absolute 1e-12 — tight, because the
 * optimisers take finite differences of the simulated values.
 */
class TimeCourseSimulator
{
public:
  /// A simulator for model (not owned; it must outlive the simulator).
  explicit TimeCourseSimulator(const OdeModel& model);
  ~TimeCourseSimulator();
  TimeCourseSimulator(const TimeCourseSimulator&) = delete;
  TimeCourseSimulator& operator=(const TimeCourseSimulator&) = delete;

  /**
   * Runs one time course. values holds the start values of all quantities
   * (after the start-time formulas); times are the output times, ascending
   * and not negative. After reaching times[i] it calls output(i, values) with
   * the values at that time. Returns false, with a reason in error, when the
   * integration fails; also as soon as the step size has shrunk so far that
   * it no longer moves the time (a singularity the run cannot pass).
   */
  bool run(std::vector<double>& values, const std::vector<double>& times,
           const std::function<void(size_t, const std::vector<double>&)>& output, std::string& error);

private:
  void release();
  static int rhs(double t, N_Vector y, N_Vector ydot, void* userData);
  std::string failureText(int flag, double t) const;

  const OdeModel& mModel;
  SUNContext mContext = nullptr;
  N_Vector mY = nullptr;
  SUNMatrix mMatrix = nullptr;
  SUNLinearSolver mSolver = nullptr;
  void* mCvode = nullptr;
  bool mInitialised = false;
  std::vector<double> mWork;
  std::vector<double> mChange;
  bool mStalled = false;     ///< the step no longer moves the time: give up
  std::string mNonFinite;    ///< the last derivative found not finite, for the message
};

#endif
