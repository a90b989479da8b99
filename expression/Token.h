#pragma once

#include <string>

namespace Korvel {

/// One token of an expression text, with its position; tokens are chained through `next`.
class Token {
public:
    int kind = 0;
    int beginLine = 0;
    int beginColumn = 0;
    int endLine = 0;
    int endColumn = 0;
    std::string image;
    Token* next = nullptr; ///< Not owned: the parser owns the whole chain.

    /// A new empty token; the caller sets every field.
    static Token* newToken(int kind);
};

} // namespace Korvel
