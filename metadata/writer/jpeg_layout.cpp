// The JPEG segment walk of the metadata writer and the AFCP trailer's offsets.
#include "metadata/writer/jpeg_layout.h"

#include <algorithm>
#include <string_view>

#include "formats/jpeg_segments.h"
#include "formats/jpeg_signatures.h"
#include "metadata/xmp/xmp_namespaces.h"

namespace meta {
namespace {

namespace jpeg_signature = formats::jpeg_signature;
using jpeg_signature::opens;

// Only APP1 and APP13 segments with a known signature get a role. Every other segment keeps role
// other and an empty block, and so does extended XMP, which is tagged but given no block.
void classify(jpeg_segment& s, bytes_view payload) {
    if (s.marker == formats::jpeg_marker::app1 &&
        (opens(payload, jpeg_signature::exif) || opens(payload, jpeg_signature::exif_ff))) {
        s.role = jpeg_role::exif;
        s.block = payload.subspan(jpeg_signature::exif.size());
    } else if (s.marker == formats::jpeg_marker::app1 && opens(payload, xmp_segment_signature)) {
        s.role = jpeg_role::xmp;
        s.block = payload.subspan(xmp_segment_signature.size());
    } else if (s.marker == formats::jpeg_marker::app1 &&
               opens(payload, extended_xmp_segment_signature)) {
        s.role = jpeg_role::extended_xmp;
    } else if (s.marker == formats::jpeg_marker::app13 &&
               opens(payload, jpeg_signature::photoshop)) {
        s.role = jpeg_role::photoshop;
        s.block = payload.subspan(jpeg_signature::photoshop.size());
    }
}

}  // namespace

std::optional<jpeg_layout> read_jpeg_layout(bytes_view file) {
    const byte_block b(file, true);
    // The byte_block reads big-endian. On a file shorter than three bytes the reads hold no value,
    // so the comparisons fail and the file is rejected.
    if (b.u16(0) != 0xFFD8 || b.u8(2) != 0xFF) return std::nullopt;
    jpeg_layout layout;
    // The walk starts at offset 2, so its first marker is the FF already checked at byte 2.
    formats::jpeg_segment_reader reader(file, 2);
    formats::jpeg_segment found;
    while (reader.next(found)) {
        // Start of scan, end of image and the markers without a length end the walk: what
        // follows is carried over as it is.
        if (found.marker == formats::jpeg_marker::sos ||
            formats::jpeg_marker_stands_alone(found.marker))
            return layout;
        if (!found.complete()) return std::nullopt;
        jpeg_segment s;
        s.at = found.at;
        s.size = found.end() - found.at;
        s.marker = found.marker;
        classify(s, found.payload);
        layout.segments.push_back(s);
        // This moves past each segment kept, so it ends just after the last one. A file with no
        // segments before the scan keeps the default 2.
        layout.body_at = found.end();
    }
    switch (reader.end()) {
        case formats::jpeg_walk_end::bad_length: return std::nullopt;
        // A marker whose length field the file cuts off; a lone FF at the very end is body.
        case formats::jpeg_walk_end::truncated:
            // If two or more bytes remain, a marker's length field was cut off and the file is
            // rejected. If only one byte remains (position N-1 of N gives N+1 > N), it is kept as
            // body.
            if (reader.position() + 2 <= file.size()) return std::nullopt;
            return layout;
        default: return layout;  // the end of the file, or bytes that begin no segment
    }
}

std::optional<afcp_trailer> find_afcp_trailer(bytes_view file, std::uint64_t from) {
    constexpr std::uint64_t record = 12;
    // The file needs room after `from` for two 12-byte records, the header and the end record.
    if (file.size() < from || file.size() - from < 2 * record) return std::nullopt;
    // For a 1000-byte file the end record starts at 988, and the header's offset is read from 992.
    const std::uint64_t end_at = file.size() - record;
    const bytes_view signature = file.subspan(end_at, 4);
    if (signature[0] != 'A' || signature[1] != 'X' || signature[2] != 'S' ||
        (signature[3] != '!' && signature[3] != '*'))
        return std::nullopt;
    afcp_trailer t;
    t.big_endian = signature[3] == '!';
    const byte_block b(file, t.big_endian);
    t.at = *b.u32(end_at + 4);
    // The header must lie at or after `from`, leave its own 12 bytes before the end record, and
    // repeat the end record's four signature bytes.
    if (t.at < from || t.at > end_at - record ||
        !std::equal(signature.begin(), signature.end(), file.begin() + t.at))
        return std::nullopt;
    const std::uint64_t count = *b.u16(t.at + 6);
    // Entries are 12 bytes each and must fit between the header and the end record. A header at
    // 900 with end_at 988 leaves 76 bytes, so at most 6 entries.
    if (12 * count > end_at - record - t.at) return std::nullopt;
    t.offset_fields.push_back(end_at + 4);
    // Each entry's offset comes after its 4-byte name and 4-byte size, 8 bytes into the entry.
    for (std::uint64_t i = 0; i < count; ++i) t.offset_fields.push_back(t.at + record + 12 * i + 8);
    return t;
}

std::optional<std::vector<std::uint8_t>> shifted_afcp_trailer(bytes_view file,
                                                              const afcp_trailer& trailer,
                                                              std::uint64_t from,
                                                              std::int64_t shift) {
    const byte_block b(file, trailer.big_endian);
    std::vector<std::uint8_t> out(file.begin() + static_cast<std::ptrdiff_t>(trailer.at),
                                  file.end());
    for (const std::uint64_t field : trailer.offset_fields) {
        const auto offset = b.u32(field);
        // Offsets that cannot be read are skipped. So are offsets before `from`, since those bytes
        // do not move.
        if (!offset || *offset < from) continue;
        // Example: offset 5000 with shift -200 becomes 4800.
        const std::int64_t moved = static_cast<std::int64_t>(*offset) + shift;
        if (moved < 0 || moved > 0xFFFFFFFFll) return std::nullopt;
        const auto v = static_cast<std::uint32_t>(moved);
        // `field` is a file offset, and `out` starts at the header, so this turns it into an index
        // in `out`.
        const std::uint64_t at = field - trailer.at;
        // The value is written back in the trailer's own byte order.
        for (int i = 0; i < 4; ++i)
            out[at + static_cast<std::uint64_t>(i)] =
                static_cast<std::uint8_t>(v >> (trailer.big_endian ? 24 - 8 * i : 8 * i));
    }
    return out;
}

}  // namespace meta
