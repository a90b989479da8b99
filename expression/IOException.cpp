/*
 * Builds the end-of-input exception that SimpleCharStream throws with an empty argument.
 */
#include "IOException.h"

IOException::IOException(std::string message) : Korvel::Exception("Exception", "IOException: " + message) {}

IOException::~IOException() = default;
