// Fuzz target: the CR2 reader: the thumbnail road (both directories walked by the file's own
// TIFF parser, with the XMP packet and the Canon maker note, then the stored JPEG decoded,
// cropped and turned) and the sensor data's road (the raw directory, its strips and slices,
// the lossless data decoded) over the input as a file.
#include <cstddef>
#include <cstdint>

#include "imaging/cr2/cr2_raw_data.h"
#include "imaging/cr2/cr2_thumbnail.h"
#include "imaging/image_options.h"

#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::memory_file input(data, size);
    if (!input.ok()) return 0;
    pix::read_image_options options;
    options.size = 128;
    pix::read_cr2_thumbnail(input.path(), options);
    pix::cr2::cr2_record record;
    (void)pix::cr2::read_cr2_raw_data(input.path(), record);
    return 0;
}
