// Fuzz target: the JPEG segment walker itself (with and without stepping over stray bytes) and
// the reading of a file's head, then the readers over JPEG segments: the metadata reader's walk
// (with the Exif, Photoshop and XMP blocks it finds), the capture-date reader, the JPEG codec's
// Exif orientation reader and the metadata writer's segment layout.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/jpeg_segments.h"
#include "imaging/jpeg/exif_jpeg.h"
#include "metadata/reading/capture_date.h"
#include "metadata/reading/scan_options.h"
#include "metadata/reading/scanner.h"
#include "metadata/writer/jpeg_layout.h"

#include "fuzz/memory_file.h"

namespace {

// Every segment the walker gives lies after the one before, starts inside the bytes and has
// its payload inside them; a walk that stops says why.
void walk_directly(formats::bytes_view file) {
    const std::uint8_t* const begin = file.data();
    const std::uint64_t size = file.size();
    for (const bool skip_stray_bytes : {false, true}) {
        formats::jpeg_segment_reader reader(file, 0, {.skip_stray_bytes = skip_stray_bytes});
        formats::jpeg_segment s;
        std::uint64_t segments = 0;
        std::uint64_t next_at = 0;
        while (reader.next(s)) {
            if (s.at < next_at || s.at >= size || ++segments > size) __builtin_trap();
            const bool alone = formats::jpeg_marker_stands_alone(s.marker);
            if (s.payload_at != s.at + (alone ? 2 : 4) || s.payload.size() > s.length)
                __builtin_trap();
            if (!s.payload.empty() &&
                (s.payload.data() != begin + s.payload_at || s.payload_at + s.payload.size() > size))
                __builtin_trap();
            next_at = s.at + 2;
        }
        if (reader.end() == formats::jpeg_walk_end::walking) __builtin_trap();
    }
}

// The head read from the file is the start of the file.
void read_head(const fuzz::memory_file& input, formats::bytes_view file) {
    std::FILE* f = std::fopen(input.path().c_str(), "rb");
    if (!f) return;
    const formats::jpeg_head head = formats::read_jpeg_head(f, 1 << 16);
    std::fclose(f);
    if (head.read_failed || head.bytes.size() > file.size() ||
        !std::equal(head.bytes.begin(), head.bytes.end(), file.begin()))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const meta::bytes_view file(data, size);
    walk_directly(file);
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
    read_head(input, file);
    if (meta::read_exif_capture_date(input.path()).size() > 19) __builtin_trap();
    if (std::FILE* f = std::fopen(input.path().c_str(), "rb")) {
        unsigned orientation = 0;
        (void)pix::exif_orientation_io(f, orientation);
        std::fclose(f);
    }
    return 0;
}
