/*
 * Writes messages to standard error; Abort and Error then end the process.
 */
#include "MayDay.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{
[[noreturn]] void stop(const char* msg)
{
  // Flushing standard output first keeps earlier output ahead of the message.
  std::cout.flush();
  std::fprintf(stderr, "%s\n", msg ? msg : "");
  std::fflush(stderr);
  std::exit(1);
}
}

void MayDay::Abort(const char* msg) { stop(msg); }
void MayDay::Error(const char* msg) { stop(msg); }

void MayDay::Warning(const char* msg)
{
  std::fprintf(stderr, "%s\n", msg ? msg : "");
  std::fflush(stderr);
}
