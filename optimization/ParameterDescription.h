#ifndef KORVEL_OPTIMIZATION_PARAMETERDESCRIPTION_H
#define KORVEL_OPTIMIZATION_PARAMETERDESCRIPTION_H

class SymbolTable;

/// The fitted parameters: bounds, initial guesses and scales in the user's
/// units, and the conversion to the scaled units the optimiser works in
/// (scaled = value / scale). Every output array has getNumParameters()
/// elements and is filled by the callee.
class ParameterDescription {
public:
  virtual ~ParameterDescription() = default;
  virtual int getNumParameters() = 0;
  virtual void getUnscaledLimits(double* low, double* high) = 0;
  virtual void getScaledLimits(double* low, double* high) = 0;
  virtual void getUnscaledInitialGuess(double* x) = 0;
  virtual void getScaledInitialGuess(double* x) = 0;
  virtual const char* getParameterName(int i) = 0;
  /// Table over the parameter names: parameter i is symbol i.
  virtual SymbolTable* getSymbolTable() = 0;
  virtual void getScales(double* scales) = 0;
  virtual void unscaleX(const double* scaledX, double* x) = 0;
  virtual void scaleX(const double* x, double* scaledX) = 0;
};

#endif
