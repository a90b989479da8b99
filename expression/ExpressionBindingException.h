#pragma once

#include "ExpressionException.h"

/// An identifier that the symbol table does not hold.
class ExpressionBindingException : public ExpressionException {
public:
    explicit ExpressionBindingException(std::string message);
    ~ExpressionBindingException() override;
};
