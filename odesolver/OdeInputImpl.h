#pragma once

// Token and number reading shared by the OdeSolverInput readers.

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <type_traits>
#include <istream>
#include <sstream>
#include <string>

#include "Exception.h"
#include "MemoryLimit.h"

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

/// Parses the whole of `text` as a number of type T: an integer type takes an
/// optional sign and decimal digits and must fit the type; a floating type
/// takes decimal digits with an optional point and exponent and must be finite
/// (no "nan", "inf" or hexadecimal forms). Anything else is an error naming
/// `what` and the text.
template <typename T>
T parseNumber(const std::string& text, const std::string& what)
{
    const char* begin = text.c_str();
    const char* digits = begin + ((text[0] == '+' || text[0] == '-') ? 1 : 0);
    const bool bDigitsOnly = *digits != '\0' && std::strspn(digits, "0123456789") == std::strlen(digits);
    if (std::is_integral<T>::value) {
        if (bDigitsOnly) {
            errno = 0;
            char* end = nullptr;
            const long long value = std::strtoll(begin, &end, 10);
            if (errno == 0 && *end == '\0' && value >= static_cast<long long>(std::numeric_limits<T>::min()) &&
                value <= static_cast<long long>(std::numeric_limits<T>::max())) {
                return static_cast<T>(value);
            }
            throw Korvel::Exception("could not read a number for " + what + ": '" + text +
                                    "' lies outside the whole numbers this field takes (" +
                                    std::to_string(std::numeric_limits<T>::min()) + " to " +
                                    std::to_string(std::numeric_limits<T>::max()) + ")");
        }
        throw Korvel::Exception("could not read a number for " + what + ": '" + text + "' is not a whole number");
    }
    if (std::strspn(digits, "0123456789.eE+-") == std::strlen(digits) && *digits != '\0') {
        // from_chars reads the decimal point whatever locale the host (a Java
        // virtual machine sets the user's) has set.
        const char* first = begin + ((text[0] == '+' && text[1] != '-' && text[1] != '+') ? 1 : 0);
        const char* last = begin + text.size();
        double value = 0;
        const std::from_chars_result result = std::from_chars(first, last, value);
        if (result.ptr == last && result.ec == std::errc() && std::isfinite(value)) {
            return static_cast<T>(value);
        }
        if (result.ptr == last && result.ec == std::errc::result_out_of_range) {
            // Too small a number is read as the stream reads it (0 or the
            // nearest subnormal); too large a one is refused.
            std::istringstream number(text);
            number.imbue(std::locale::classic());
            if (number >> value && number.peek() == std::char_traits<char>::eof() && std::isfinite(value)) {
                return static_cast<T>(value);
            }
        }
    }
    throw Korvel::Exception("could not read a number for " + what + ": '" + text + "' is not a finite number");
}

/// The next token, which must be a whole number of type T (see parseNumber).
template <typename T>
T readNumber(std::istream& in, const std::string& what)
{
    std::string token;
    if (!(in >> token)) {
        throw Korvel::Exception("could not read a number for " + what + ": the input ended");
    }
    return parseNumber<T>(token, what);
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
