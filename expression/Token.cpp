#include "Token.h"

Token* Token::newToken(int) { return new Token(); }
