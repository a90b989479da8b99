/*
 * Builds the domain-error exception, titled "FunctionDomainException", with the given message.
 */
#include "FunctionDomainException.h"

FunctionDomainException::FunctionDomainException(std::string message) : ExpressionException("FunctionDomainException", std::move(message)) {}

FunctionDomainException::~FunctionDomainException() = default;
