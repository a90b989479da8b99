#pragma once

// Token and number reading shared by the OdeSolverInput readers.

#include <cstdint>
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

/// Characters left in the input after the current position, or -1 when the
/// stream cannot tell (it does not seek).
inline int64_t remainingCharacters(std::istream& in)
{
    std::streambuf* buffer = in.rdbuf();
    if (buffer == nullptr) {
        return -1;
    }
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1)) {
        return -1;
    }
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    buffer->pubseekpos(here, std::ios::in);
    if (end == std::streampos(-1)) {
        return -1;
    }
    return static_cast<int64_t>(end - here);
}

/// Each counted item of the input (a name, a number, an equation, an
/// assignment) takes at least a separator and one character.
constexpr int64_t MIN_CHARACTERS_PER_ITEM = 2;

/// Refuses `items` items that the rest of the input cannot hold, before
/// anything is allocated for them; the message names the keyword and the count.
inline void checkItemsFit(std::istream& in, const std::string& what, int64_t items)
{
    const int64_t remaining = remainingCharacters(in);
    if (remaining >= 0 && items > remaining / MIN_CHARACTERS_PER_ITEM) {
        throw Korvel::Exception(what + " " + std::to_string(items) + ": more than the rest of the input holds (" +
                                std::to_string(remaining) + " characters)");
    }
}

/// A count that must not be negative and whose items must fit the rest of the input.
inline int readItemCount(std::istream& in, const std::string& what)
{
    const int count = readCount(in, what);
    checkItemsFit(in, what, count);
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
