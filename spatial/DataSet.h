#pragma once

#include <cstdio>

/// Readers and writers of the spatial solver's data files.
class DataSet {
public:
    /// Reads count big-endian IEEE doubles from the file.
    static void readDoubles(FILE* file, double* values, long long count);
};
