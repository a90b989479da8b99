#pragma once

#include "Exception.h"

/// Lexical errors, unknown functions or operators, wrong argument counts.
class RuntimeException : public Korvel::Exception {
public:
    explicit RuntimeException(std::string message);
    ~RuntimeException() override;
};
