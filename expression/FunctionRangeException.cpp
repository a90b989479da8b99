/*
 * Builds the range-error exception, titled "FunctionRangeException", with the given message.
 */
#include "FunctionRangeException.h"

FunctionRangeException::FunctionRangeException(std::string message) : ExpressionException("FunctionRangeException", std::move(message)) {}

FunctionRangeException::~FunctionRangeException() = default;
