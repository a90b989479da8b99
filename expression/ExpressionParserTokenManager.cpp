/*
 * Splits the character stream into tokens for the parser. Blanks are skipped, and the nine
 * single-character punctuation tokens are decided directly. Everything else runs through a small
 * automaton that keeps the longest accepted prefix and pushes surplus characters back to the
 * stream. Names are checked on the fly for the words and, or and not in any letter case, which
 * become operators. Each token gets its fixed image from the literal table or, for variable
 * tokens, the text the stream collected.
 */
#include "ExpressionParserTokenManager.h"

#include <cstdint>

#include "ExpressionParserConstants.h"
#include "IOException.h"
#include "RuntimeException.h"

namespace Korvel {

namespace {

/// Fixed images of the kinds that are one fixed text (the end of input has an empty one).
const char* const jjstrLiteralImages[TOKEN_KIND_COUNT] = {
    "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, "^", "+", "-", "*", "/", nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, ";", "(", ")", ","};

/// Character classes as bit sets over the 128 ASCII codes: [0] codes 0-63, [1] codes 64-127.
struct CharSet {
    uint64_t low;
    uint64_t high;
    // Characters at or above 128, including negative char values, are in no set.
    bool has(char c) const {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 64) {
            return (low >> u) & 1u;
        }
        if (u < 128) {
            return (high >> (u - 64)) & 1u;
        }
        return false;
    }
};

constexpr uint64_t DIGIT_BITS = 0x03ff000000000000ULL;           // '0'..'9'
constexpr uint64_t UPPER_BITS = 0x0000000007fffffeULL;           // 'A'..'Z' (codes 65..90)
constexpr uint64_t LOWER_BITS = 0x07fffffe00000000ULL;           // 'a'..'z' (codes 97..122)
constexpr uint64_t UNDERSCORE_BIT = 1ULL << ('_' - 64);
constexpr CharSet DIGITS{DIGIT_BITS, 0};
constexpr CharSet LETTERS{0, UPPER_BITS | LOWER_BITS | UNDERSCORE_BIT};
constexpr CharSet LETTERS_DIGITS{DIGIT_BITS, UPPER_BITS | LOWER_BITS | UNDERSCORE_BIT};
// The four blanks are below 64, so only the low word is used; these are kinds 1 to 4 in
// tokenImage, which never reach the parser.
constexpr CharSet SKIPPED{(1ULL << ' ') | (1ULL << '\t') | (1ULL << '\n') | (1ULL << '\r'), 0};

/// States of the token automaton.
enum State {
    DEAD,
    START,
    LESS_GREATER, // "<" or ">"
    EQUAL,        // "="
    BANG,         // "!"
    RELATIONAL2,  // a two-character comparison
    AMP,          // "&"
    AMP2,         // "&&"
    BAR,          // "|"
    BAR2,         // "||"
    HASH,         // "#"
    HASH_ID,      // "#" and a name
    NAME,         // inside a name part
    NAME_DOT,     // "." after a name part
    ZERO,         // "0"
    INTEGER,      // [1-9][0-9]*
    ZERO_DIGITS,  // 0 followed by digits: a number only with a point or an exponent
    FRACTION,     // digits "." digits*, or "." digits+
    POINT,        // a leading "."
    EXP_MARK,     // "e" or "E"
    EXP_SIGN,     // exponent sign
    EXP_DIGITS    // exponent digits
};

bool isExpMark(char c) { return c == 'e' || c == 'E'; }

// One transition per character. "=" alone, "&" alone and "|" alone lead to states that accept
// nothing, so each fails unless doubled or, for "=", followed by "=". "<", ">" and "!" are
// accepted alone.
State step(State state, char c) {
    switch (state) {
    case START:
        if (c == '<' || c == '>') return LESS_GREATER;
        if (c == '=') return EQUAL;
        if (c == '!') return BANG;
        if (c == '&') return AMP;
        if (c == '|') return BAR;
        if (c == '#') return HASH;
        if (LETTERS.has(c)) return NAME;
        if (c == '0') return ZERO;
        if (DIGITS.has(c)) return INTEGER;
        if (c == '.') return POINT;
        return DEAD;
    case LESS_GREATER:
    case EQUAL:
    case BANG:
        return c == '=' ? RELATIONAL2 : DEAD;
    case AMP: return c == '&' ? AMP2 : DEAD;
    case BAR: return c == '|' ? BAR2 : DEAD;
    case HASH: return LETTERS.has(c) ? HASH_ID : DEAD;
    case HASH_ID: return LETTERS_DIGITS.has(c) ? HASH_ID : DEAD;
    case NAME:
        if (LETTERS_DIGITS.has(c)) return NAME;
        return c == '.' ? NAME_DOT : DEAD;
    // A dot must be followed by a letter. In "a.1" the match ends at "a" and ".1" is read next as
    // a number.
    case NAME_DOT: return LETTERS.has(c) ? NAME : DEAD;
    case ZERO:
    case INTEGER:
    case ZERO_DIGITS:
        // After a leading 0, further digits lead to a non-accepting state. So "007" lexes as the
        // literals 0, 0 and 7, while "007.5" is one literal.
        if (DIGITS.has(c)) return state == INTEGER ? INTEGER : ZERO_DIGITS;
        if (c == '.') return FRACTION;
        return isExpMark(c) ? EXP_MARK : DEAD;
    case FRACTION:
        if (DIGITS.has(c)) return FRACTION;
        return isExpMark(c) ? EXP_MARK : DEAD;
    case POINT: return DIGITS.has(c) ? FRACTION : DEAD;
    // The exponent mark and sign do not accept. So "2e" yields literal 2 followed by the
    // identifier e, and "2e+" yields 2 with "e+" read again.
    case EXP_MARK:
        if (c == '+' || c == '-') return EXP_SIGN;
        return DIGITS.has(c) ? EXP_DIGITS : DEAD;
    case EXP_SIGN:
    case EXP_DIGITS:
        return DIGITS.has(c) ? EXP_DIGITS : DEAD;
    default: return DEAD;
    }
}

/// States from which no character continues a token.
bool isFinal(State state) { return state == RELATIONAL2 || state == AMP2 || state == BAR2; }

/// Kind of the token that ends in `state`, -1 when none. `firstPart` holds the first name part read
/// so far (in lower case, only while it is at most three letters) and `dotted` whether a "." followed.
int acceptedKind(State state, const std::string& firstPart, bool dotted) {
    switch (state) {
    case LESS_GREATER:
    case RELATIONAL2: return RELATIONAL_OPERATOR;
    case BANG: return NOT;
    case AMP2: return AND;
    case BAR2: return OR;
    case HASH_ID: return IDENTIFIER;
    case NAME:
        // and, or, not in any letter case are operators: same length, smaller kind.
        if (!dotted) {
            // firstPart holds up to four letters, so "andy" compares as "andy" and stays an
            // identifier, while "AND" becomes the operator. The longer match replaces the shorter
            // kind as the scan goes on.
            if (firstPart == "and") return AND;
            if (firstPart == "or") return OR;
            if (firstPart == "not") return NOT;
        }
        return IDENTIFIER;
    case ZERO:
    case INTEGER:
    case FRACTION:
    case EXP_DIGITS: return FLOATING_POINT_LITERAL;
    default: return -1;
    }
}

} // namespace

ExpressionParserTokenManager::ExpressionParserTokenManager(SimpleCharStream* stream) : input(stream) {}

Token* ExpressionParserTokenManager::jjFillToken() {
    Token* t = Token::newToken(matchedKind);
    t->kind = matchedKind;
    const char* literal = jjstrLiteralImages[matchedKind];
    // The end-of-input token's literal is "", so its image is empty. Tokens with a null entry take
    // the text the stream collected since BeginToken.
    t->image = literal ? std::string(literal) : input->GetImage();
    t->beginLine = input->getBeginLine();
    t->beginColumn = input->getBeginColumn();
    t->endLine = input->getEndLine();
    t->endColumn = input->getEndColumn();
    return t;
}

// Longest match: each accepting step records its kind and length. For "1.5e;", the match is "1.5"
// (3 characters), examined reaches 5 with the dead ";", and 2 characters are pushed back.
void ExpressionParserTokenManager::jjMoveNfa_0() {
    State state = START;
    int examined = 0;
    std::string seen;
    std::string firstPart;
    bool dotted = false;
    matchedKind = -1;
    matchedLength = 0;
    for (;;) {
        examined++;
        // The full text read is kept only for the lexical error message.
        seen += curChar;
        state = step(state, curChar);
        if (state == DEAD) {
            break;
        }
        // Only the part before any dot is lower-cased and collected. Letters after a dot never
        // turn a name into a keyword.
        if (state == NAME && !dotted) {
            if (firstPart.size() <= 3) {
                const char c = curChar;
                firstPart += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            }
        } else if (state == NAME_DOT) {
            dotted = true;
        }
        const int kind = acceptedKind(state, firstPart, dotted);
        if (kind >= 0) {
            matchedKind = kind;
            matchedLength = examined;
        }
        if (isFinal(state)) {
            break;
        }
        // End of input stops the scan like a dead transition; curChar keeps the last character
        // read.
        try {
            curChar = input->readChar();
        } catch (IOException&) {
            break;
        }
    }
    if (matchedKind < 0) {
        // Throws, so no token is made when no prefix was accepted.
        lexicalError(examined, seen);
    }
    if (examined > matchedLength) {
        input->backup(examined - matchedLength);
    }
}

// Example "= b": "=" does not accept, and the blank kills the scan, so the report names the blank
// after "=". When nothing more can be read, it reports <EOF> one column on, or at column 0 of the
// next line after a line break.
void ExpressionParserTokenManager::lexicalError(int examined, const std::string& seen) {
    int line = input->getEndLine();
    int column = input->getEndColumn();
    const std::string before = seen.substr(0, static_cast<size_t>(examined - 1));
    try {
        input->readChar();
    } catch (IOException&) {
        if (curChar == '\n' || curChar == '\r') {
            line++;
            column = 0;
        } else {
            column++;
        }
        throw RuntimeException("Lexical error at line " + std::to_string(line) + ", column " +
                               std::to_string(column) + ".  Encountered:  <EOF>");
    }
    throw RuntimeException("Lexical error at line " + std::to_string(line) + ", column " + std::to_string(column) +
                           ".  Encountered: \"" + Korvel::Exception::add_escapes(std::string(1, curChar)) +
                           "\" (" + std::to_string(static_cast<unsigned char>(curChar)) + ") after : \"" +
                           Korvel::Exception::add_escapes(before) + "\"");
}

Token* ExpressionParserTokenManager::getNextToken() {
    try {
        // Each BeginToken starts a fresh token image, so skipped blanks never appear in a token's
        // text.
        curChar = input->BeginToken();
        while (SKIPPED.has(curChar)) {
            curChar = input->BeginToken();
        }
    } catch (IOException&) {
        // Running out of input before a token begins yields the end-of-input token (kind 0) rather
        // than an error.
        matchedKind = EOF_KIND;
        return jjFillToken();
    }
    switch (curChar) {
    case '^': matchedKind = CARET; break;
    case '+': matchedKind = PLUS; break;
    // "+" and "-" are always tokens of their own, so "-1" reaches the parser as MINUS and a
    // literal; a sign belongs to a number only inside an exponent.
    case '-': matchedKind = MINUS; break;
    case '*': matchedKind = STAR; break;
    case '/': matchedKind = SLASH; break;
    case ';': matchedKind = SEMICOLON; break;
    case '(': matchedKind = LPAREN; break;
    case ')': matchedKind = RPAREN; break;
    case ',': matchedKind = COMMA; break;
    default: jjMoveNfa_0(); break;
    }
    return jjFillToken();
}

} // namespace Korvel
