#ifndef KORVEL_OPTIMIZATION_STOPPEDBYUSEREXCEPTION_H
#define KORVEL_OPTIMIZATION_STOPPEDBYUSEREXCEPTION_H

#include <string>

#include <Exception.h>

/// Carries a stop request of the front end out of the optimiser. Its message
/// is "StoppedByUserException: " followed by the given text.
class StoppedByUserException : public Korvel::Exception {
public:
  explicit StoppedByUserException(const std::string& text);
  ~StoppedByUserException();
};

#endif
