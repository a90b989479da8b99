/*
 * Builds the exception titled "RuntimeException" with the given message.
 */
#include "RuntimeException.h"

RuntimeException::RuntimeException(std::string message) : Korvel::Exception("RuntimeException", std::move(message)) {}

RuntimeException::~RuntimeException() = default;
