#ifndef KORVEL_FIT_CCOPASIMESSAGE_H
#define KORVEL_FIT_CCOPASIMESSAGE_H

#include <deque>
#include <stdexcept>
#include <string>

/// One message of the kit. Constructing a message records it in a
/// process-wide queue, which callers read with getAllMessageText.
class CCopasiMessage
{
public:
  /// Severity of a message.
  enum Type { RAW = 0, TRACE, COMMANDLINE, WARNING, ERROR, EXCEPTION };

  /// An empty message that is not queued.
  CCopasiMessage();
  /// A message of the given type; it is appended to the queue.
  CCopasiMessage(Type type, const std::string& text);

  /// The text of the message.
  const std::string& getText() const { return mText; }
  /// The severity of the message.
  Type getType() const { return mType; }

  /// Drops every queued message.
  static void clearDeque();
  /// Number of queued messages.
  static size_t size();
  /// The texts of all queued messages joined by line ends (oldest first when
  /// chronological, newest first otherwise); the queue is emptied.
  static std::string getAllMessageText(const bool& chronological = true);
  /// The most severe type among the queued messages (RAW when empty).
  static Type getHighestSeverity();

private:
  Type mType;
  std::string mText;
};

/// The kit's own exception. It is deliberately not a std::exception: callers
/// catch it by this type and read the message's text.
class CCopasiException
{
public:
  /// An exception carrying the given message.
  explicit CCopasiException(const CCopasiMessage& message);
  /// The message that describes the failure.
  const CCopasiMessage& getMessage() const { return mMessage; }

private:
  CCopasiMessage mMessage;
};

namespace copasi
{
/// A bad option given to the kit's start-up (CCopasiRootContainer::init).
class option_error : public std::runtime_error
{
public:
  explicit option_error(const std::string& what) : std::runtime_error(what) {}
};
}

/// Records an error message and throws it as a CCopasiException.
[[noreturn]] void throwKitError(const std::string& text);

#endif
