#ifndef KORVEL_EB_VECTOR_H
#define KORVEL_EB_VECTOR_H

#include <vector>

/// The kit's growable array.
template <class T>
using Vector = std::vector<T>;

#endif
