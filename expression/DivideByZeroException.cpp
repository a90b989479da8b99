/*
 * Gives this error the title "DivideByZeroException", which comes before its message.
 */
#include "DivideByZeroException.h"

DivideByZeroException::DivideByZeroException(std::string message) : ExpressionException("DivideByZeroException", std::move(message)) {}

DivideByZeroException::~DivideByZeroException() = default;
