#pragma once

#include "ExpressionException.h"

/// An evaluation step that produced NaN or an infinity.
class FunctionRangeException : public ExpressionException {
public:
    explicit FunctionRangeException(std::string message);
    ~FunctionRangeException() override;
};
