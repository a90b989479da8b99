/*
 * Captures what a failed parse needs for its message: the expected token-kind sequences, plus
 * copies of the tokens after the last consumed one. It copies as many tokens as the longest
 * expectation and never goes past the end-of-input token, kind 0. getExactMessage renders them
 * with the static image table.
 */
#include "ParseException.h"

#include <algorithm>

#include "Token.h"

const std::string ParseException::eol = "\n";

ParseException::ParseException(Korvel::Token* currentToken, int** expected, int count, int* lengths,
                               const std::string* images)
    : Korvel::Exception("ParseException: ", ""), tokenImages(images) {
    // Starts at 1, so at least one following token is kept even when there are no expectations.
    size_t longest = 1;
    for (int i = 0; i < count; i++) {
        expectedSequences.emplace_back(expected[i], expected[i] + lengths[i]);
        longest = std::max(longest, static_cast<size_t>(lengths[i]));
    }
    Korvel::Token* tok = currentToken ? currentToken->next : nullptr;
    while (tok && followingTokens.size() < longest) {
        followingTokens.push_back({tok->kind, tok->image, tok->beginLine, tok->beginColumn});
        if (tok->kind == 0) {
            break;
        }
        tok = tok->next;
    }
}

ParseException::~ParseException() = default;

std::string ParseException::getExactMessage() const {
    std::string expected;
    size_t longest = 0;
    for (const std::vector<int>& sequence : expectedSequences) {
        longest = std::max(longest, sequence.size());
        for (int kind : sequence) {
            expected += tokenImages[kind] + " ";
        }
        // A sequence that does not end at end of input is marked as continuing.
        if (!sequence.empty() && sequence.back() != 0) {
            expected += "...";
        }
        expected += eol + "    ";
    }
    std::string text = "Encountered \"";
    // Shows at most as many tokens as the longest expected sequence, and none when there are no
    // sequences.
    for (size_t i = 0; i < longest && i < followingTokens.size(); i++) {
        if (i != 0) {
            text += " ";
        }
        if (followingTokens[i].kind == 0) {
            text += tokenImages[0];
            break;
        }
        text += add_escapes(followingTokens[i].image);
    }
    const int line = followingTokens.empty() ? 0 : followingTokens[0].beginLine;
    const int column = followingTokens.empty() ? 0 : followingTokens[0].beginColumn;
    text += "\" at line " + std::to_string(line) + ", column " + std::to_string(column);
    text += "." + eol;
    text += expectedSequences.size() == 1 ? "Was expecting:" : "Was expecting one of:";
    text += eol + "    " + expected;
    return text;
}
