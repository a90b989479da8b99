#pragma once
/// Line output of the Veltrane programs: every line starts with one blank,
/// texts are printed as given and numbers in their shortest exact form with
/// a blank on each side.

#include <cstdio>
#include <string>
#include <type_traits>

namespace veltrane {

std::string numbertext(double v);
std::string numbertext(float v);
std::string numbertext(long long v);

namespace detail {
inline void append(std::string& s, const char* t) { s += t; }
inline void append(std::string& s, const std::string& t) { s += t; }
template <typename T>
inline std::enable_if_t<std::is_arithmetic_v<T>> append(std::string& s, T v)
{
    s += ' ';
    if constexpr (std::is_integral_v<T>) {
        s += numbertext(static_cast<long long>(v));
    } else {
        s += numbertext(v);
    }
    s += ' ';
}
}  // namespace detail

/// Prints one line on standard output made of the given items.
template <typename... Items>
void say(const Items&... items)
{
    std::string s = " ";
    (detail::append(s, items), ...);
    s += '\n';
    std::fputs(s.c_str(), stdout);
}

}  // namespace veltrane
