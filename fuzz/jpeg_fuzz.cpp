// Fuzz target: the walks over a JPEG file's marker segments: the metadata reader's (with the
// Exif, Photoshop and XMP blocks it finds), the capture-date reader's, the JPEG codec's Exif
// orientation reader and the metadata writer's segment layout.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "imaging/jpeg/exif_jpeg.h"
#include "metadata/capture_date.h"
#include "metadata/scan_options.h"
#include "metadata/scanner.h"
#include "metadata/writer/jpeg_layout.h"

#include "fuzz/memory_file.h"
#include "fuzz/xmp_toolkit_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keep_xmp_toolkit_started();
    const meta::bytes_view file(data, size);
    meta::scan_options options;
    options.exif = options.gps = options.iptc = options.xmp = true;
    meta::tag_list tags;
    meta::scan_jpeg(options, file, tags);

    if (const auto layout = meta::read_jpeg_layout(file)) {
        // Every segment and block the layout names lies inside the file.
        for (const meta::jpeg_segment& s : layout->segments) {
            if (s.at > size || s.size > size - s.at) __builtin_trap();
            if (!s.block.empty() &&
                (s.block.data() < data || s.block.data() + s.block.size() > data + size))
                __builtin_trap();
        }
        if (layout->body_at > size) __builtin_trap();
    }

    // The readers that take a file: opened read-only, so nothing is rewritten.
    const fuzz::memory_file input(data, size);
    if (!input.ok()) return 0;
    if (meta::read_exif_capture_date(input.path()).size() > 19) __builtin_trap();
    if (std::FILE* f = std::fopen(input.path().c_str(), "rb")) {
        unsigned orientation = 0;
        pix::exif_orientation_io(f, orientation);
        std::fclose(f);
    }
    return 0;
}
