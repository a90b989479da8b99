/*
 * Expression errors are Korvel::Exceptions titled ExpressionException, and the two-argument
 * constructor lets each subclass pass its own title instead.
 */
#include "ExpressionException.h"

ExpressionException::ExpressionException(std::string message)
    : Korvel::Exception("ExpressionException", std::move(message)) {}

ExpressionException::ExpressionException(std::string title, std::string message)
    : Korvel::Exception(std::move(title), std::move(message)) {}

ExpressionException::~ExpressionException() = default;
