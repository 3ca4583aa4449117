// How many client connections the server may hold open at once with the file descriptors the
// process may have: the descriptor limit less a share kept for everything else the process
// opens (the listening sockets, the loop's own, and the files a request opens while served).
#pragma once

namespace osb {

// The soft RLIMIT_NOFILE of the process; 1024 when it cannot be read or is unlimited beyond
// what an int holds.
long descriptor_limit();

// The connections for a descriptor limit: at most `wanted`, and never more than the limit
// less a quarter of it (at least 64 descriptors) kept for the rest; at least 8.
int connection_budget(int wanted, long descriptors);

}  // namespace osb
