// Fuzz target: the walks over a JPEG file's marker segments: the metadata reader's (with the
// Exif, Photoshop and XMP blocks it finds) and the metadata writer's segment layout.
#include <cstddef>
#include <cstdint>

#include "metadata/scan_options.h"
#include "metadata/scanner.h"
#include "metadata/writer/jpeg_layout.h"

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
    return 0;
}
