#pragma once

#include "ExpressionException.h"

/// Any failure while constructing an expression from text.
class ParserException : public ExpressionException {
public:
    explicit ParserException(std::string message);
    ~ParserException() override;
};
