#ifndef KORVEL_FIT_CCOPASIOBJECTNAME_H
#define KORVEL_FIT_CCOPASIOBJECTNAME_H

#include <string>

/**
 * A common name (CN): the path of an object in the kit's object tree, written
 * as comma-separated parts "Type=Name[element]...", for example
 * "CN=Root,Model=m,Vector=Values[k1],Reference=InitialValue".
 * The characters \ , [ ] = inside names are escaped with a backslash.
 */
class CCopasiObjectName : public std::string
{
public:
  /// An empty name.
  CCopasiObjectName() = default;
  /// A name from its text.
  CCopasiObjectName(const std::string& name) : std::string(name) {}
  /// A name from its text.
  CCopasiObjectName(const char* name) : std::string(name ? name : "") {}

  /// The first part (up to the first unescaped comma).
  CCopasiObjectName getPrimary() const;
  /// Everything after the first unescaped comma (empty when there is none).
  CCopasiObjectName getRemainder() const;
  /// The type of the first part: the text before its '='.
  std::string getObjectType() const;
  /// The name of the first part: the text after its '=' up to the first '[',
  /// unescaped.
  std::string getObjectName() const;
  /// The pos-th bracketed element of the first part ("" when there is none),
  /// unescaped when asked.
  std::string getElementName(const size_t& pos, const bool& unescapeName = true) const;

  /// The name with \ , [ ] = escaped.
  static std::string escape(const std::string& name);
  /// Removes the escaping backslashes.
  static std::string unescape(const std::string& name);

private:
  size_t findUnescaped(char c, size_t from) const;
};

#endif
