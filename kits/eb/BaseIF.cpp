/*
 * Gives implicit functions an empty default description, making print optional.
 */
#include "BaseIF.h"

void BaseIF::print(std::ostream&) const {}
