/*
 * Splits a common name into its comma-separated parts and reads the type, name and bracketed
 * elements of the first part, passing over characters that follow a backslash.
 */
#include "CCopasiObjectName.h"

size_t CCopasiObjectName::findUnescaped(char c, size_t from) const
{
  for (size_t i = from; i < size(); ++i)
  {
    // A backslash escapes the next character, so that character is skipped; in "a\,b,c" the first
    // unescaped comma is at index 4.
    if ((*this)[i] == '\\')
    {
      ++i;
    }
    else if ((*this)[i] == c)
    {
      return i;
    }
  }
  return npos;
}

CCopasiObjectName CCopasiObjectName::getPrimary() const
{
  return CCopasiObjectName(substr(0, findUnescaped(',', 0)));
}

CCopasiObjectName CCopasiObjectName::getRemainder() const
{
  size_t comma = findUnescaped(',', 0);
  if (comma == npos)
  {
    return CCopasiObjectName();
  }
  return CCopasiObjectName(substr(comma + 1));
}

std::string CCopasiObjectName::getObjectType() const
{
  CCopasiObjectName primary = getPrimary();
  // Without an '=', the whole first part is taken as the type.
  return unescape(primary.substr(0, primary.findUnescaped('=', 0)));
}

std::string CCopasiObjectName::getObjectName() const
{
  CCopasiObjectName primary = getPrimary();
  size_t eq = primary.findUnescaped('=', 0);
  if (eq == npos)
  {
    return "";
  }
  size_t bracket = primary.findUnescaped('[', eq + 1);
  // The length runs from just after '=' to just before '['; for "Vector=Values[k1]", eq is 6 and
  // bracket is 13, giving "Values".
  return unescape(primary.substr(eq + 1, bracket == npos ? npos : bracket - eq - 1));
}

std::string CCopasiObjectName::getElementName(const size_t& pos, const bool& unescapeName) const
{
  CCopasiObjectName primary = getPrimary();
  size_t open = primary.findUnescaped('[', 0);
  for (size_t k = 0; open != npos; ++k)
  {
    size_t close = primary.findUnescaped(']', open + 1);
    // An unclosed bracket ends the search with no element.
    if (close == npos)
    {
      return "";
    }
    if (k == pos)
    {
      std::string element = primary.substr(open + 1, close - open - 1);
      return unescapeName ? unescape(element) : element;
    }
    open = primary.findUnescaped('[', close + 1);
  }
  return "";
}

std::string CCopasiObjectName::escape(const std::string& name)
{
  std::string out;
  for (char c : name)
  {
    if (c == '\\' || c == ',' || c == '[' || c == ']' || c == '=')
    {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string CCopasiObjectName::unescape(const std::string& name)
{
  std::string out;
  for (size_t i = 0; i < name.size(); ++i)
  {
    // A trailing lone backslash has nothing to escape and is kept.
    if (name[i] == '\\' && i + 1 < name.size())
    {
      ++i;
    }
    out += name[i];
  }
  return out;
}
