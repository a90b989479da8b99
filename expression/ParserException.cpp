/*
 * Builds the construction-failure exception, titled "ParserException", with the given message.
 */
#include "ParserException.h"

ParserException::ParserException(std::string message) : ExpressionException("ParserException", std::move(message)) {}

ParserException::~ParserException() = default;
