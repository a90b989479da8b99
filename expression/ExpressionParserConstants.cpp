/*
 * Gives the printable image of each token kind for parse-error messages: fixed tokens quoted,
 * token classes in angle brackets.
 */
#include "ExpressionParserConstants.h"

namespace Korvel {

// Indexed by kind, so the order must follow the enum: index 16 is "+" (PLUS), index 27 ";"
// (SEMICOLON).
const std::string tokenImage[TOKEN_KIND_COUNT] = {
    "<EOF>",
    "\" \"",
    "\"\\t\"",
    "\"\\n\"",
    "\"\\r\"",
    "<RELATIONAL_OPERATOR>",
    "\"<\"",
    "\">\"",
    "\"<=\"",
    "\">=\"",
    "\"==\"",
    "\"!=\"",
    "<AND>",
    "<OR>",
    "<NOT>",
    "\"^\"",
    "\"+\"",
    "\"-\"",
    "\"*\"",
    "\"/\"",
    "<FLOATING_POINT_LITERAL>",
    "<EXPONENT>",
    "<INTEGER_LITERAL>",
    "<IDENTIFIER>",
    "<ID>",
    "<LETTER>",
    "<DIGIT>",
    "\";\"",
    "\"(\"",
    "\")\"",
    "\",\"",
};

} // namespace Korvel
