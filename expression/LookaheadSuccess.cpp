/*
 * Builds the lookahead signal exception, titled "LookaheadSuccess", with an empty message.
 */
#include "LookaheadSuccess.h"

LookaheadSuccess::LookaheadSuccess() : Korvel::Exception("LookaheadSuccess", "") {}

LookaheadSuccess::~LookaheadSuccess() = default;
