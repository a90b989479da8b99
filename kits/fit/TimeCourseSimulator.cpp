#include "TimeCourseSimulator.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "OdeModel.h"
#include "ScaledSums.h"

namespace
{
// Relative and absolute integration tolerances.
constexpr double REL_TOL = 1e-8;
constexpr double ABS_TOL = 1e-10;
// Largest number of internal steps between two output times.
constexpr long MAX_STEPS = 100000;

/// CVODE's texts are not printed; a warning that the step no longer moves
/// the time ("t + h = t") marks the run as stalled (userData: the simulator's flag).
void watchErrors(int code, const char*, const char*, char*, void* userData)
{
  if (code == CV_WARNING)
  {
    *static_cast<bool*>(userData) = true;
  }
}

/// A time as the messages show it: shortest text that reads back the same.
std::string timeText(double t)
{
  char text[32];
  for (int digits = 6; digits <= 17; ++digits)
  {
    std::snprintf(text, sizeof text, "%.*g", digits, t);
    if (std::strtod(text, nullptr) == t)
    {
      break;
    }
  }
  return text;
}

/**
 * The weighted root mean square norm of the integrator's serial vectors, its
 * squares summed scaled (SumOfSquares): equal to the library's own where that
 * stays within the range of a double, and finite where a state is far larger
 * than its absolute tolerance (a model of values near 1e160 starting a state
 * at 0), whose squared weighted value the plain sum would turn into +inf.
 */
sunrealtype scaledWrmsNorm(N_Vector x, N_Vector w)
{
  const sunindextype n = N_VGetLength_Serial(x);
  const sunrealtype* xd = N_VGetArrayPointer_Serial(x);
  const sunrealtype* wd = N_VGetArrayPointer_Serial(w);
  SumOfSquares sum;
  for (sunindextype i = 0; i < n; ++i)
  {
    sum.add(xd[i] * wd[i]);
  }
  return sum.rootMean(static_cast<size_t>(n));
}

/// The same over the components whose mask is positive.
sunrealtype scaledWrmsNormMask(N_Vector x, N_Vector w, N_Vector id)
{
  const sunindextype n = N_VGetLength_Serial(x);
  const sunrealtype* xd = N_VGetArrayPointer_Serial(x);
  const sunrealtype* wd = N_VGetArrayPointer_Serial(w);
  const sunrealtype* idd = N_VGetArrayPointer_Serial(id);
  SumOfSquares sum;
  for (sunindextype i = 0; i < n; ++i)
  {
    if (idd[i] > 0.0)
    {
      sum.add(xd[i] * wd[i]);
    }
  }
  return sum.rootMean(static_cast<size_t>(n));
}

void check(int flag, const char* call)
{
  if (flag < 0)
  {
    throw std::runtime_error(std::string("time course set-up failed in ") + call + " (flag " +
                             std::to_string(flag) + ")");
  }
}
}

TimeCourseSimulator::TimeCourseSimulator(const OdeModel& model) : mModel(model), mWork(model.symbols.size())
{
  if (SUNContext_Create(nullptr, &mContext) != 0)
  {
    throw std::runtime_error("time course set-up failed in SUNContext_Create");
  }
  const sunindextype n = static_cast<sunindextype>(model.states.size());
  if (n == 0)
  {
    return;
  }
  mY = N_VNew_Serial(n, mContext);
  mMatrix = SUNDenseMatrix(n, n, mContext);
  mSolver = SUNLinSol_Dense(mY, mMatrix, mContext);
  mCvode = CVodeCreate(CV_BDF, mContext);
  if (!mY || !mMatrix || !mSolver || !mCvode)
  {
    release();
    throw std::runtime_error("time course set-up failed: out of memory");
  }
  // The integrator's vectors are clones of mY and share its norms.
  mY->ops->nvwrmsnorm = scaledWrmsNorm;
  mY->ops->nvwrmsnormmask = scaledWrmsNormMask;
  CVodeSetErrHandlerFn(mCvode, watchErrors, &mStalled);
}

TimeCourseSimulator::~TimeCourseSimulator()
{
  release();
}

std::string TimeCourseSimulator::failureText(int flag, double t) const
{
  std::string text = "the time course failed at t = " + timeText(t);
  if (mStalled)
  {
    text += ": the step size fell below the precision of the time (the model is singular there)";
  }
  else
  {
    char* name = CVodeGetReturnFlagName(flag);
    text += std::string(" (") + (name ? name : "?") + ")";
    std::free(name);
  }
  if (!mNonFinite.empty())
  {
    text += "; " + mNonFinite;
  }
  return text;
}

void TimeCourseSimulator::release()
{
  if (mCvode) CVodeFree(&mCvode);
  if (mSolver) SUNLinSolFree(mSolver);
  if (mMatrix) SUNMatDestroy(mMatrix);
  if (mY) N_VDestroy(mY);
  if (mContext) SUNContext_Free(&mContext);
  mCvode = nullptr;
  mSolver = nullptr;
  mMatrix = nullptr;
  mY = nullptr;
  mContext = nullptr;
}

int TimeCourseSimulator::rhs(double t, N_Vector y, N_Vector ydot, void* userData)
{
  auto* self = static_cast<TimeCourseSimulator*>(userData);
  if (self->mStalled)
  {
    // The step has shrunk below the precision of the time: the solution
    // cannot be continued past this point (a singularity of the model).
    // Further steps would not move the time, so the run ends here.
    return -1;
  }
  self->mModel.updateValues(t, N_VGetArrayPointer(y), self->mWork);
  self->mModel.derivatives(self->mWork, N_VGetArrayPointer(ydot), self->mChange);
  const sunindextype n = N_VGetLength(ydot);
  const double* d = N_VGetArrayPointer(ydot);
  for (sunindextype i = 0; i < n; ++i)
  {
    if (!std::isfinite(d[i]))
    {
      // Recoverable: CVODE retries with a smaller step, which helps when a
      // trial step went too far; at a singularity the step shrinks until
      // it no longer moves the time, and the run stops as stalled.
      self->mNonFinite = "the derivative of '" + self->mModel.symbols[self->mModel.states[i]].id +
                         "' is not finite at t = " + timeText(t);
      return 1;
    }
  }
  return 0;
}

bool TimeCourseSimulator::run(std::vector<double>& values, const std::vector<double>& times,
                              const std::function<void(size_t, const std::vector<double>&)>& output,
                              std::string& error)
{
  const size_t n = mModel.states.size();
  mWork = values;   // constants and parameters for the right-hand side
  std::vector<double> y(n);
  for (size_t i = 0; i < n; ++i)
  {
    y[i] = values[mModel.states[i]];
    if (!std::isfinite(y[i]))
    {
      error = "the start value of '" + mModel.symbols[mModel.states[i]].id + "' is not finite";
      return false;
    }
  }
  if (n == 0)
  {
    for (size_t k = 0; k < times.size(); ++k)
    {
      mModel.updateValues(times[k], nullptr, values);
      output(k, values);
    }
    return true;
  }

  double* yData = N_VGetArrayPointer(mY);
  for (size_t i = 0; i < n; ++i)
  {
    yData[i] = y[i];
  }
  if (!mInitialised)
  {
    check(CVodeInit(mCvode, rhs, 0.0, mY), "CVodeInit");
    check(CVodeSStolerances(mCvode, REL_TOL, ABS_TOL), "CVodeSStolerances");
    check(CVodeSetLinearSolver(mCvode, mSolver, mMatrix), "CVodeSetLinearSolver");
    check(CVodeSetUserData(mCvode, this), "CVodeSetUserData");
    check(CVodeSetMaxNumSteps(mCvode, MAX_STEPS), "CVodeSetMaxNumSteps");
    mInitialised = true;
  }
  else
  {
    check(CVodeReInit(mCvode, 0.0, mY), "CVodeReInit");
  }

  mStalled = false;
  mNonFinite.clear();
  double t = 0.0;
  for (size_t k = 0; k < times.size(); ++k)
  {
    const double target = times[k];
    if (target > t)
    {
      CVodeSetStopTime(mCvode, times.back());
      int flag = CVode(mCvode, target, mY, &t, CV_NORMAL);
      if (flag < 0)
      {
        error = failureText(flag, t);
        return false;
      }
    }
    mModel.updateValues(target, yData, values);
    output(k, values);
  }
  return true;
}
