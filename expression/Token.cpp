/*
 * Allocates blank heap tokens for the parser's token chain.
 */
#include "Token.h"

namespace Korvel {

// The kind argument is ignored, so the new token's kind stays 0.
Token* Token::newToken(int) { return new Token(); }

} // namespace Korvel
