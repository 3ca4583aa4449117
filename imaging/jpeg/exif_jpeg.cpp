/*
 * Reads and rewrites Exif data in JPEG files in two ways: from the APP1 marker list kept by a
 * libjpeg decompressor, for the thumbnail and orientation, and straight from the file's leading
 * bytes, for the orientation. read_jpeg_orientation and write_jpeg_orientation share
 * exif_orientation_io, which finds the first Exif APP1 before the scan data and locates IFD0's
 * Orientation entry. It then either reports the entry's value or seeks to the entry's type field
 * and overwrites ten bytes in place. The file is never resized.
 */
#include "imaging/jpeg/exif_jpeg.h"

#include <optional>
#include <vector>

#include "formats/jpeg_segments.h"
#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "imaging/jpeg/exif_blocks.h"
#include "imaging/jpeg/jpeg_decompressor.h"

namespace pix {

namespace {

constexpr int app1_marker = JPEG_APP0 + 1;
// The largest length a JPEG marker segment can carry, so whole APP1 payloads are saved.
constexpr unsigned largest_marker = 0xFFFF;

std::span<const std::uint8_t> payload_of(const jpeg_marker_struct& m) {
    return {m.data, m.data_length};
}

// The first Exif APP1 of a file: where its TIFF structure starts in the file
// and the structure's bytes.
struct exif_block {
    formats::jpeg_head head;  // the file's head, holding the structure
    long tiff_offset = 0;
    std::span<const std::uint8_t> tiff;
};

// Walks the markers from the start of the file up to the image data (start
// of scan) and takes the first APP1 whose payload begins "Exif" 0 0.
std::optional<exif_block> find_exif_block(std::FILE* file) {
    exif_block block;
    block.head = formats::read_jpeg_head(file);
    const std::span<const std::uint8_t> bytes = block.head.bytes;
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != formats::jpeg_marker::soi)
        return std::nullopt;
    formats::jpeg_segment_reader reader(bytes, 2);
    formats::jpeg_segment s;
    while (reader.next(s)) {
        // Reaching the scan or end of image, or a truncated segment, ends the search with no
        // block.
        if (s.marker == formats::jpeg_marker::sos || s.marker == formats::jpeg_marker::eoi ||
            !s.complete())
            return std::nullopt;
        if (s.marker == app1_marker && jpeg::is_exif_payload(s.payload)) {
            // payload_at counts from the head's first byte; adding the Exif header length gives
            // where the TIFF structure starts, which later serves as the seek offset for writing.
            block.tiff_offset = static_cast<long>(s.payload_at + jpeg::exif_header_length);
            block.tiff = s.payload.subspan(jpeg::exif_header_length);
            return block;
        }
    }
    return std::nullopt;
}

}  // namespace

std::span<const std::uint8_t> exif_thumbnail_in(const jpeg_marker_struct* markers) {
    std::span<const std::uint8_t> found;
    // Every Exif APP1 with a thumbnail replaces the span found before it, so the last one wins.
    for (const jpeg_marker_struct* m = markers; m != nullptr; m = m->next) {
        if (m->marker != app1_marker) continue;
        std::span<const std::uint8_t> payload = payload_of(*m);
        if (auto where = jpeg::find_exif_thumbnail(payload))
            found = payload.subspan(where->offset, where->length);
    }
    return found;
}

unsigned exif_orientation_in(const jpeg_marker_struct* markers) {
    for (const jpeg_marker_struct* m = markers; m != nullptr; m = m->next) {
        if (m->marker != app1_marker || !jpeg::is_exif_payload(payload_of(*m))) continue;
        auto entry = jpeg::find_orientation_entry(payload_of(*m).subspan(jpeg::exif_header_length));
        // Only the first Exif APP1 is examined; if it has no Orientation entry, the result is 0
        // even when a later APP1 holds one.
        return entry ? entry->value : 0;
    }
    return 0;
}

std::span<const std::uint8_t> extract_exif_thumbnail(jpeg::decompressor& decoder) {
    // Markers must be kept before the header is read, or libjpeg would not save the APP1 data into
    // marker_list.
    if (!decoder.keep_markers(app1_marker, largest_marker) || !decoder.read_header()) return {};
    return exif_thumbnail_in(decoder.info().marker_list);
}

bool exif_orientation_io(std::FILE* file, unsigned& orientation) {
    std::optional<exif_block> block = find_exif_block(file);
    if (!block) return false;
    auto entry = jpeg::find_orientation_entry(block->tiff);
    if (!entry) return false;
    // An orientation of 0 on entry asks for a read; any other value asks for a write.
    if (orientation == 0) {
        orientation = entry->value;
        return true;
    }
    if (orientation > 8) return false;
    auto bytes = jpeg::orientation_entry_bytes(entry->big_endian, orientation);
    // Absolute file position of the type field, e.g. a tiff_offset of 30 and a type_field of 20
    // seek to 50, where the ten bytes are written.
    long at = block->tiff_offset + static_cast<long>(entry->type_field);
    return std::fseek(file, at, SEEK_SET) == 0 &&
           std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool read_jpeg_orientation(const std::string& path, unsigned& orientation) {
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::read);
    if (!file) {
        osb::logf(osb::log_level::warning, "imaging", "%s: can't open %s", "", path.c_str());
        return false;
    }
    unsigned found = 0;
    // Without an Orientation entry the value stays 0, which is the answer.
    (void)exif_orientation_io(file.get(), found);
    // True even when no Exif block or entry was found; the caller then sees 0.
    orientation = found;
    return true;
}

bool write_jpeg_orientation(const std::string& path, int orientation) {
    if (orientation < 1 || orientation > 8) return false;
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::update);
    if (!file) {
        osb::logf(osb::log_level::warning, "imaging", "%s: can't open %s", "", path.c_str());
        return false;
    }
    unsigned value = static_cast<unsigned>(orientation);
    bool written = exif_orientation_io(file.get(), value);
    // Both the close and the write must succeed, so an error reported on closing also gives false.
    return osb::file_close(file) == 0 && written;
}

}  // namespace pix
