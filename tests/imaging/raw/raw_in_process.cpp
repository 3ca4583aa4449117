// The imaging tests look at LibRaw's runs from inside (the bounds and buffers of this
// process), so their raw decoder runs here rather than in the raw workers; the tests of the
// whole road (the data source's) run it in the workers.
#include "imaging/raw/raw_workers.h"

namespace {

const bool runs_in_process = [] {
    (void)pix::set_raw_decoding(pix::raw_decoding::in_process);
    return true;
}();

}  // namespace
