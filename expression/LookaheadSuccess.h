#pragma once

#include "Exception.h"

/// Thrown and caught inside the parser's syntactic lookahead only.
class LookaheadSuccess : public Korvel::Exception {
public:
    LookaheadSuccess();
    ~LookaheadSuccess() override;
};
