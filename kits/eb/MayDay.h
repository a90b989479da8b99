#ifndef KORVEL_EB_MAYDAY_H
#define KORVEL_EB_MAYDAY_H

/**
 * The kit's error stop. Abort and Error write the message and a line end to
 * the C standard error stream and end the process with exit(1), so exit hooks
 * still run; Warning only writes the message.
 */
class MayDay
{
public:
  [[noreturn]] static void Abort(const char* msg);
  [[noreturn]] static void Error(const char* msg);
  static void Warning(const char* msg);
};

#endif
