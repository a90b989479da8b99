/*
 * Keeps a process-wide queue of kit messages. Constructing a typed message appends a copy of it.
 * The static readers report the queue's size or highest severity, or join its texts and empty it.
 * throwKitError both queues the error and throws it.
 */
#include "CCopasiMessage.h"

namespace
{
std::deque<CCopasiMessage>& messageQueue()
{
  static std::deque<CCopasiMessage> queue;
  return queue;
}
}

CCopasiMessage::CCopasiMessage() : mType(RAW) {}

CCopasiMessage::CCopasiMessage(Type type, const std::string& text) : mType(type), mText(text)
{
  // The queued entry is a copy made by the implicit copy constructor, which does not queue itself
  // again.
  messageQueue().push_back(*this);
}

void CCopasiMessage::clearDeque()
{
  messageQueue().clear();
}

size_t CCopasiMessage::size()
{
  return messageQueue().size();
}

std::string CCopasiMessage::getAllMessageText(const bool& chronological)
{
  std::string text;
  std::deque<CCopasiMessage>& queue = messageQueue();
  for (size_t i = 0; i < queue.size(); ++i)
  {
    const CCopasiMessage& m = chronological ? queue[i] : queue[queue.size() - 1 - i];
    if (!text.empty())
    {
      text += "\n";
    }
    text += m.getText();
  }
  queue.clear();
  return text;
}

CCopasiMessage::Type CCopasiMessage::getHighestSeverity()
{
  Type highest = RAW;
  for (const CCopasiMessage& m : messageQueue())
  {
    if (m.getType() > highest)
    {
      highest = m.getType();
    }
  }
  return highest;
}

CCopasiException::CCopasiException(const CCopasiMessage& message) : mMessage(message) {}

void throwKitError(const std::string& text)
{
  throw CCopasiException(CCopasiMessage(CCopasiMessage::EXCEPTION, text));
}
