#pragma once

// Helpers shared by the estimation tests: problems read from documents,
// arrays handed over to the tables and weights, parameter elements.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "OptProblemDescription.h"

/// Deletes a problem read from a document, with everything it owns.
struct ProblemDeleter {
  void operator()(OptProblemDescription* p) const { deleteOptProblemDescription(p); }
};
using Problem = std::unique_ptr<OptProblemDescription, ProblemDeleter>;

/// A new[] copy of values, for the weights and descriptions that take arrays over.
inline double* newArray(const std::vector<double>& values) {
  double* array = new double[values.size()];
  std::copy(values.begin(), values.end(), array);
  return array;
}

/// A <parameter> element of a parameterDescription.
inline std::string parameter(const char* name, const char* low, const char* high, const char* init = "1",
                             const char* scale = "1") {
  return std::string("<parameter name=\"") + name + "\" low=\"" + low + "\" high=\"" + high + "\" init=\"" + init +
      "\" scale=\"" + scale + "\"/>";
}
