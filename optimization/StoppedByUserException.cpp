/*
 * Builds the message by prefixing the given text; the destructor adds nothing.
 */
#include "StoppedByUserException.h"

StoppedByUserException::StoppedByUserException(const std::string& text)
    : Korvel::Exception("StoppedByUserException: " + text) {}

StoppedByUserException::~StoppedByUserException() = default;
