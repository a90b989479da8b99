#pragma once

#include "Exception.h"

/// The character stream reached the end of its input while more was asked for.
/// Title "Exception", message "IOException: " followed by the argument.
class IOException : public Korvel::Exception {
public:
    explicit IOException(std::string message);
    ~IOException() override;
};
