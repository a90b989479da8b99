#pragma once

// Token and number reading shared by the OdeSolverInput readers.

#include <istream>
#include <sstream>
#include <string>

#include "Exception.h"

namespace odeinput {

/// The next white-space separated token; the input must not end here.
inline std::string readToken(std::istream& in, const std::string& what)
{
    std::string token;
    if (!(in >> token)) {
        throw Korvel::Exception("the input ended where " + what + " was expected");
    }
    return token;
}

/// The next number; a malformed or missing number is an error naming `what`.
template <typename T>
T readNumber(std::istream& in, const std::string& what)
{
    T value{};
    if (!(in >> value)) {
        throw Korvel::Exception("could not read a number for " + what);
    }
    return value;
}

/// A count that must not be negative.
inline int readCount(std::istream& in, const std::string& what)
{
    const int count = readNumber<int>(in, what);
    if (count < 0) {
        throw Korvel::Exception(what + " " + std::to_string(count) + " must not be negative");
    }
    return count;
}

/// Discards the rest of the current line.
inline void skipLine(std::istream& in)
{
    std::string rest;
    std::getline(in, rest);
}

/// A number in the stream's default format (six significant digits).
inline std::string formatNumber(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace odeinput
