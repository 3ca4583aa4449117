// The threads a raw worker decodes with, made before it confines itself: none can be made
// after (raw_confinement.h).
#pragma once

namespace pix {

// Makes LibRaw's OpenMP team at once (as many threads as the team can ever have: the program
// sets that limit in the worker's environment), so that every later parallel region reuses it.
void make_decoding_threads() noexcept;

}  // namespace pix
