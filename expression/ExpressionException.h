#pragma once

#include "Exception.h"

/// Expression errors: unbound identifiers at compilation, missing value sources, constants asked of a
/// symbol without one; base of the binding, division, domain, range and parser errors.
class ExpressionException : public Korvel::Exception {
public:
    /// Title "ExpressionException".
    explicit ExpressionException(std::string message);
    /// For subclasses, which pass their own title.
    ExpressionException(std::string title, std::string message);
    ~ExpressionException() override;
};
