/*
 * Binding failures are ExpressionExceptions with the title ExpressionBindingException; the message
 * passes on unchanged.
 */
#include "ExpressionBindingException.h"

ExpressionBindingException::ExpressionBindingException(std::string message) : ExpressionException("ExpressionBindingException", std::move(message)) {}

ExpressionBindingException::~ExpressionBindingException() = default;
