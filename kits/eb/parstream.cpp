/*
 * Sends all per-process output to standard output.
 */
#include "parstream.h"

#include <iostream>

std::ostream& pout() { return std::cout; }
