// The bound on a raw decoder run's reads past the end of its file. A whole file is read past
// its end a few times at most, and a file cut short within its samples about once per missing
// row or sample; a decoder caught in a loop over a cut file's missing directory would read there
// for hours. A run that goes over the bound ends with an error.
#pragma once

#include <cstdint>

namespace pix {

// How many reads past its end one run may make on a file: as many as the file has bytes, but
// at least `least` and at most `most`.
struct past_end_reads {
    std::uint64_t least = 65536;
    std::uint64_t most = 1048576;
};

// Sets the bound for the runs that start from now on and returns the one before (for tests).
past_end_reads set_past_end_reads(past_end_reads bound);

// The number of reads past the end that a run may make on a file of that size.
[[nodiscard]] std::uint64_t past_end_read_limit(std::uint64_t file_bytes);

}  // namespace pix
