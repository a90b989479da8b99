#pragma once

#include <string>
#include <vector>

#include "Exception.h"

namespace Korvel {
class Token;
}

/// A token sequence that the grammar does not accept. Keeps copies of the offending tokens and the
/// expected token sequences, so its message can be built after the parser is gone.
class ParseException : public Korvel::Exception {
public:
    /// `currentToken` is the last consumed token; `expected` holds `count` kind arrays of `lengths[i]`
    /// kinds each; `images` is the printable image of every kind (not owned, static).
    ParseException(Korvel::Token* currentToken, int** expected, int count, int* lengths, const std::string* images);
    ParseException(const ParseException& other) = default;
    ~ParseException() override;

    /// "Encountered ..." with the offending token and its position, then the expected tokens.
    std::string getExactMessage() const override;

    /// One token copied from the parser's chain.
    struct TokenCopy {
        int kind;
        std::string image;
        int beginLine;
        int beginColumn;
    };
    const std::vector<TokenCopy>& getFollowingTokens() const { return followingTokens; }
    const std::vector<std::vector<int>>& getExpectedSequences() const { return expectedSequences; }

    /// Line end used in the message.
    static const std::string eol;

private:
    std::vector<TokenCopy> followingTokens;
    std::vector<std::vector<int>> expectedSequences;
    const std::string* tokenImages;
};
