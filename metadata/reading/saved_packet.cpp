/*
 * Keeps packet bytes in a read's scan_options.saved for a later scan: read_saved_bytes fills
 * file_bytes from a range of a file, save_packet copies a packet with its two offsets,
 * scan_saved_packet hands that copy to scan_xmp_packet, and release_saved_packet empties the
 * packet and its offsets while file_bytes stay as they are.
 */
#include "metadata/reading/saved_packet.h"

#include <sys/types.h>

#include <cstdio>
#include <limits>
#include <new>

#include "metadata/file_read.h"
#include "metadata/xmp/xmp_scan.h"

namespace meta {

bool read_saved_bytes(scan_options& options, const std::string& path, std::uint64_t offset,
                      std::uint64_t length) {
    // The bytes are cleared first, so every failure path below leaves the saved file bytes empty
    // rather than holding those of an earlier read.
    options.saved.file_bytes = {};
    osb::file_identity identity;
    osb::file_handle file = open_for_read(path, identity);
    if (!file) {
        report_read(read_result::cant_open, path);
        return false;
    }
    // The checks run in this order so the subtraction cannot wrap, since offset is known not to
    // exceed the size before size minus offset is taken; for example, size 100, offset 90 and
    // length 20 fail. The offset must also fit off_t for fseeko.
    if (offset > identity.size || length > identity.size - offset ||
        offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        report_read(read_result::reading_error, path);
        return false;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        report_read(read_result::allocation_error, path);
        return false;
    }
    if (::fseeko(file.get(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        report_read(read_result::reading_error, path);
        return false;
    }
    options.saved.file_bytes = std::move(bytes);
    return true;
}

void save_packet(scan_options& options, bytes_view packet, std::uint64_t file_offset,
                 std::uint64_t second_offset) {
    options.saved.packet.assign(packet.begin(), packet.end());
    options.saved.file_offset = file_offset;
    options.saved.second_offset = second_offset;
}

void scan_saved_packet(scan_options& options, std::string_view label, tag_list& tags) {
    const saved_packet& saved = options.saved;
    if (saved.packet.empty()) return;
    // The scan reports a packet it cannot parse.
    (void)scan_xmp_packet(saved.packet, saved.file_offset, saved.second_offset, label, tags);
}

void release_saved_packet(scan_options& options) {
    options.saved.packet = {};
    options.saved.file_offset = 0;
    options.saved.second_offset = 0;
}

}  // namespace meta
