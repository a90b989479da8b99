#ifndef KORVEL_OPTIMIZATION_SIMPLEPARAMETERDESCRIPTION_H
#define KORVEL_OPTIMIZATION_SIMPLEPARAMETERDESCRIPTION_H

#include <cstdint>
#include <string>
#include <vector>

#include "ParameterDescription.h"

class SimpleSymbolTable;

/// Parameters given as arrays: n lower bounds, upper bounds, initial guesses
/// and scales (user's units), with a symbol table over the names.
class SimpleParameterDescription : public ParameterDescription {
public:
  /// Takes over the four arrays (n values each, allocated with new[]).
  SimpleParameterDescription(int n, std::vector<std::string> names, double* low, double* high, double* init,
                             double* scales);
  ~SimpleParameterDescription() override;
  SimpleParameterDescription(const SimpleParameterDescription&) = delete;
  SimpleParameterDescription& operator=(const SimpleParameterDescription&) = delete;

  int getNumParameters() override { return numParameters; }
  void getUnscaledLimits(double* low, double* high) override;
  void getScaledLimits(double* low, double* high) override;
  void getUnscaledInitialGuess(double* x) override;
  void getScaledInitialGuess(double* x) override;
  const char* getParameterName(int i) override { return names[i].c_str(); }
  SymbolTable* getSymbolTable() override;
  void getScales(double* scales) override;
  /// x[i] = scaledX[i] * scale[i].
  void unscaleX(const double* scaledX, double* x) override;
  /// scaledX[i] = x[i] / scale[i].
  void scaleX(const double* x, double* scaledX) override;

private:
  int32_t numParameters;
  double* lowerBounds;    ///< Owned.
  double* upperBounds;    ///< Owned.
  double* initialGuess;   ///< Owned.
  double* scaleFactors;   ///< Owned.
  std::vector<std::string> names;
  SimpleSymbolTable* symbolTable;  ///< Owned.
};

#endif
