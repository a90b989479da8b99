#pragma once

#include "ExpressionException.h"

/// A built-in function or the power operator given an argument outside its domain.
class FunctionDomainException : public ExpressionException {
public:
    explicit FunctionDomainException(std::string message);
    ~FunctionDomainException() override;
};
