#include "DataSet.h"

#include <cstdint>
#include <cstring>

namespace {
bool isBigEndian()
{
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}
} // namespace

void DataSet::readDoubles(FILE* file, double* values, long long count)
{
    if (count <= 0) {
        return;
    }
    if (isBigEndian()) {
        if (std::fread(values, sizeof(double), static_cast<size_t>(count), file) != static_cast<size_t>(count)) {
            throw "DataSet::readDoubles() - error reading data (big endian)";
        }
        return;
    }
    unsigned char bytes[sizeof(double)];
    unsigned char reversed[sizeof(double)];
    for (long long i = 0; i < count; i++) {
        if (std::fread(bytes, 1, sizeof(double), file) != sizeof(double)) {
            throw "DataSet::readDoubles() - could not read double value (little endian)";
        }
        for (size_t b = 0; b < sizeof(double); b++) {
            reversed[b] = bytes[sizeof(double) - 1 - b];
        }
        std::memcpy(&values[i], reversed, sizeof(double));
    }
}
