#pragma once

// The most memory one table, matrix or work space of the solvers may take.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace odeinput {

/// Bytes this process may hold at most: the machine's physical memory, or
/// less under an address-space or data-size limit. A larger table, matrix or
/// work space cannot be held (without swap, touching it would end the whole
/// process, a Java virtual machine with it), so it is refused as memory that
/// cannot be allocated.
inline double memoryLimitBytes()
{
    // Asked once: the machine's memory and the process's limits do not change
    // while a solver runs, and the question costs system calls.
    static const double limit = [] {
        double bytes = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
        if (!(bytes > 0)) {
            bytes = std::numeric_limits<double>::infinity();
        }
        for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
            struct rlimit bound;
            if (getrlimit(resource, &bound) == 0 && bound.rlim_cur != RLIM_INFINITY) {
                bytes = std::min(bytes, static_cast<double>(bound.rlim_cur));
            }
        }
        return bytes;
    }();
    return limit;
}

}  // namespace odeinput
