/*
 * Formats numbers for say(): floating values as the shortest text that reads back to the same
 * value (via std::to_chars), and integers through std::to_string.
 */
#include "textout.h"

#include <charconv>

namespace veltrane {

std::string numbertext(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string numbertext(float v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string numbertext(long long v)
{
    return std::to_string(v);
}

}  // namespace veltrane
