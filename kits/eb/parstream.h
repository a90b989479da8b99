#ifndef KORVEL_EB_PARSTREAM_H
#define KORVEL_EB_PARSTREAM_H

#include <ostream>

/// The per-process output stream; in the single-process program it is standard output.
std::ostream& pout();

/// Number of processes and this process's rank (always 1 and 0).
inline int numProc() { return 1; }
inline int procID() { return 0; }

#endif
