#pragma once

#include <string>

namespace Korvel {

/// Token kinds of the expression language.
enum ExpressionParserConstants {
    EOF_KIND = 0,
    RELATIONAL_OPERATOR = 5,
    AND = 12,
    OR = 13,
    NOT = 14,
    CARET = 15,
    PLUS = 16,
    MINUS = 17,
    STAR = 18,
    SLASH = 19,
    FLOATING_POINT_LITERAL = 20,
    EXPONENT = 21,
    INTEGER_LITERAL = 22,
    IDENTIFIER = 23,
    ID = 24,
    LETTER = 25,
    DIGIT = 26,
    SEMICOLON = 27,
    LPAREN = 28,
    RPAREN = 29,
    COMMA = 30,
    TOKEN_KIND_COUNT = 31
};

/// Printable image of every token kind, as parse-error messages show it.
extern const std::string tokenImage[TOKEN_KIND_COUNT];

} // namespace Korvel
