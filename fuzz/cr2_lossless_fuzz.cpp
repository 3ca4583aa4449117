// Fuzz target: the CR2 lossless-data decoder over the input as a lossless JPEG stream, then the
// routines that serve its result: the trim borders, the histograms and the TIFF writer.
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/mem_stream.h"
#include "imaging/cr2/cr2_cameras.h"
#include "imaging/cr2/cr2_histogram.h"
#include "imaging/cr2/cr2_lossless.h"
#include "imaging/cr2/cr2_tiff_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pix::cr2::cr2_record record;
    if (!pix::cr2::decode_cr2_lossless(std::span(data, size), {}, record)) return 0;
    pix::cr2::set_canon_trim(record);
    pix::cr2::sample_histogram histogram;
    (void)pix::cr2::MakeHistogram(record, 0x0F, histogram);
    pix::cr2::MakeSimpleHistogram(record);
    for (const int bits : {8, 16}) {
        osb::mem_stream out;
        out.open();
        (void)pix::cr2::WriteTiff(record, bits, out);
    }
    return 0;
}
