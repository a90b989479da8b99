/*
 * Reads and writes numbers in one fixed syntax independent of the process locale. readDecimal
 * trims the text, checks the whole of it against the decimal grammar and only then converts it
 * with strtod_l in the C locale, so forms strtod would also accept, such as hexadecimal, "inf" or
 * "nan", never reach the conversion.
 */
#include "NumberText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include <locale.h>

namespace
{
const char* const BLANKS = " \t\r\n";

bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

/// Whether s is a decimal number in the syntax of readDecimal (no blanks).
bool isDecimalSyntax(const std::string& s)
{
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
  {
    ++i;
  }
  size_t digits = 0;
  while (i < s.size() && isDigit(s[i]))
  {
    ++i;
    ++digits;
  }
  if (i < s.size() && s[i] == '.')
  {
    ++i;
    while (i < s.size() && isDigit(s[i]))
    {
      ++i;
      ++digits;
    }
  }
  // Digits before and after the point count together, so ".5" and "5." pass but "." and "-" do
  // not.
  if (digits == 0)
  {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
  {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
    {
      ++i;
    }
    size_t exponentDigits = 0;
    while (i < s.size() && isDigit(s[i]))
    {
      ++i;
      ++exponentDigits;
    }
    // An exponent marker needs digits: "2e" and "2e+" fail.
    if (exponentDigits == 0)
    {
      return false;
    }
  }
  return i == s.size();
}

/// The C locale, for reading numbers whatever the process's locale is.
locale_t cLocale()
{
  // Created once and reused by every call; the decimal point is "." whatever setlocale chose.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

std::string lower(std::string s)
{
  for (char& c : s)
  {
    if (c >= 'A' && c <= 'Z')
    {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}
}

namespace NumberText
{
std::string trim(const std::string& text)
{
  const size_t first = text.find_first_not_of(BLANKS);
  // All-blank or empty text trims to the empty string, which readDecimal then rejects.
  if (first == std::string::npos)
  {
    return std::string();
  }
  const size_t last = text.find_last_not_of(BLANKS);
  return text.substr(first, last - first + 1);
}

Read readDecimal(const std::string& text, double& value)
{
  const std::string s = trim(text);
  if (!isDecimalSyntax(s))
  {
    return Read::notANumber;
  }
  errno = 0;
  char* end = nullptr;
  const double v = strtod_l(s.c_str(), &end, cLocale());
  if (end != s.c_str() + s.size())
  {
    return Read::notANumber;
  }
  // Overflow such as "1e999" yields an infinite value, reported as notFinite; value is left
  // untouched.
  if (!std::isfinite(v))
  {
    return Read::notFinite;
  }
  // A number below the smallest double reads as 0 (or a subnormal): still a
  // finite number.
  value = v;
  return Read::number;
}

bool readInfinityWord(const std::string& text, double& value)
{
  std::string s = trim(text);
  double sign = 1.0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-'))
  {
    sign = s[0] == '-' ? -1.0 : 1.0;
    s.erase(0, 1);
  }
  const std::string word = lower(s);
  if (word != "inf" && word != "infinity")
  {
    return false;
  }
  value = sign * std::numeric_limits<double>::infinity();
  return true;
}

bool beginsWithNumber(const std::string& text)
{
  const std::string s = trim(text);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-'))
  {
    ++i;
  }
  if (i < s.size() && s[i] == '.')
  {
    ++i;
  }
  // A point must be followed by a digit: "-.5x" begins with a number, "-." does not.
  return i < s.size() && isDigit(s[i]);
}

std::string show(double value)
{
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(15);
  out << value;
  return out.str();
}
}
