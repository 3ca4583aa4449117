/*
 * Reads the soft descriptor limit and turns it into a cap on open client connections.
 */
#include "server/http/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>

namespace osb {

long descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX))
        return INT_MAX;
    return static_cast<long>(limit.rlim_cur);
}

int connection_budget(int wanted, long descriptors) {
    // With 1024 descriptors, 256 are kept and 768 remain; with 100, 64 are kept and 36 remain; the
    // result is never below 8.
    const long kept = std::max(64L, descriptors / 4);
    const long room = descriptors - kept;
    return static_cast<int>(std::max(8L, std::min<long>(wanted, room)));
}

}  // namespace osb
