#pragma once

#include "SimpleCharStream.h"
#include "Token.h"

namespace Korvel {

/// The lexer: cuts the characters of a SimpleCharStream into tokens, longest match first.
/// Throws RuntimeException for a character sequence that starts no token.
class ExpressionParserTokenManager {
public:
    /// `stream` is not owned.
    explicit ExpressionParserTokenManager(SimpleCharStream* stream);

    /// The next token (end of input gives kind 0), owned by the caller.
    Token* getNextToken();

private:
    Token* jjFillToken();
    /// Runs the token automaton from the current character; sets the match kind and length.
    void jjMoveNfa_0();
    [[noreturn]] void lexicalError(int examined, const std::string& seen);

    SimpleCharStream* input;
    char curChar = 0;
    int matchedKind = 0;
    int matchedLength = 0;
};

} // namespace Korvel
