#pragma once

#include "ExpressionException.h"

/// The reciprocal of zero during evaluation.
class DivideByZeroException : public ExpressionException {
public:
    explicit DivideByZeroException(std::string message);
    ~DivideByZeroException() override;
};
