/*
 * Walks an IPTC IIM block one dataset at a time. Each dataset is the 0x1C marker, a record byte, a
 * dataset byte and a 16-bit length, which is extended when its top bit is set. scan_iptc makes one
 * tag per dataset and hands the clamped data to describe_dataset. That function names the encoding
 * and version datasets, and the record-2 datasets found in the key table, echoing the latter
 * through print_text. After the walk it warns when lengths ran past the block or when non-zero
 * bytes are left over.
 */
#include "metadata/reading/iptc_scan.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "foundation/log.h"
#include "metadata/key_constants.h"
#include "metadata/tag_table.h"

namespace meta {
namespace {

// Every dataset starts with this byte; any other non-zero byte where a dataset should start stops
// the walk with a warning.
constexpr std::uint8_t tag_marker = 0x1C;

// The bytes are taken as they are, embedded zeros included, with no character-set decoding.
std::string as_text(bytes_view bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The tag of one dataset: key, type and value by record and dataset number.
void describe_dataset(tag& t, unsigned record, unsigned dataset, bytes_view data) {
    // Only the three bytes ESC % G are named as UTF-8; any other three bytes leave the value
    // empty.
    if (record == 1 && dataset == 90 && data.size() == 3) {
        t.key = "encoding";
        t.type = "string";
        if (data[0] == 0x1B && data[1] == '%' && data[2] == 'G') t.value = " (UTF-8)";
    } else if ((record == 1 || record == 2) && dataset == 0) {
        t.key = "version";
        t.type = "int";
        // The version is read high byte first, so 00 04 gives 4; a dataset shorter than two bytes
        // leaves the value empty.
        if (data.size() >= 2) t.value = std::to_string((unsigned{data[0]} << 8) | data[1]);
    } else if (record == 2) {
        std::string_view key = iptc_dataset_key(dataset);
        // Record-2 datasets missing from the table, and datasets of other records, keep an empty
        // key; the tag is still added with its id.
        if (!key.empty()) {
            t.key = key;
            t.type = "string";
            t.value = as_text(data);
            print_text(data, "     ", true, true);
        }
    }
}

}  // namespace

void scan_iptc(bytes_view block, tag_list& tags) {
    const byte_block b(block, true);
    const std::uint64_t end = b.size();
    std::uint64_t position = 0;
    // A dataset needs its 5-byte header: each starts more than 4 bytes before the end.
    while (position < end && end - position > 4) {
        if (block[position] == 0) break;  // zero padding after the last dataset
        if (block[position] != tag_marker) {
            osb::log(osb::log_level::warning, "metadata", "** invalid IPTC marker **");
            break;
        }
        const unsigned record = block[position + 1];
        const unsigned dataset = block[position + 2];
        // The loop condition leaves at least five bytes from position, so both length bytes at
        // position + 3 are present.
        const std::uint16_t short_length = *b.u16(position + 3);
        position += 5;
        std::uint64_t length = short_length;
        if (short_length & 0x8000u) {
            // Extended form: the low 15 bits count the bytes that hold the length.
            const std::uint64_t length_bytes = short_length & 0x7FFFu;
            length = 0;
            // Length bytes are taken high first: 0x8002 followed by 01 00 gives 256. A missing
            // byte ends the count early, and a length that would pass 64 bits sticks at
            // UINT64_MAX.
            for (std::uint64_t k = 0; k < length_bytes; ++k) {
                auto byte = b.u8(position + k);
                if (!byte) break;
                length = length >> 56 ? UINT64_MAX : (length << 8) | *byte;
            }
            // All the length bytes are skipped, even those beyond the block, so position can pass
            // end and the overrun warning follows.
            position += length_bytes;
        }
        tag t;
        t.group = keys::group::iptc;
        t.id = std::to_string(record) + ":" + std::to_string(dataset);
        describe_dataset(t, record, dataset, b.clamped(position, length));
        tags.push_back(std::move(t));
        // Saturating keeps a UINT64_MAX length from wrapping, so position lands past end and the
        // loop stops.
        position = saturating_add(position, length);
    }
    if (position > end) {
        osb::logf(osb::log_level::warning, "metadata", "** Too much IPTC data, delta %" PRId64,
                  signed_difference(end, position));
        return;
    }
    while (position < end && block[position] == 0) ++position;
    if (position < end)
        osb::logf(osb::log_level::warning, "metadata", "** Too little IPTC data, delta %" PRId64,
                  signed_difference(position, end));
}

void print_text(bytes_view bytes, std::string_view label, bool stop_at_zero, bool end_line) {
    // Returning before any text is built means the hex work costs nothing while debug lines are
    // hidden.
    if (!osb::log_enabled(osb::log_level::debug)) return;
    static constexpr char hex[] = "0123456789ABCDEF";
    constexpr char marker = static_cast<char>(0xA9);
    std::string out;
    if (!label.empty()) {
        out += label;
        out += " \"";
    }
    // in_run opens and closes each run with one marker: bytes 41 0D 0A 42 give A, marker, 0D0A,
    // marker, B.
    bool in_run = false;
    std::size_t remainder = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t c = bytes[i];
        if (c >= 0x20 && c <= 0x7E) {
            if (in_run) out += marker;
            in_run = false;
            out += static_cast<char>(c);
            continue;
        }
        if (!in_run) out += marker;
        in_run = true;
        out += hex[c >> 4];
        out += hex[c & 0xF];
        // The zero byte itself is shown before stopping; remainder counts the bytes after it, so
        // five bytes with a zero at index 1 leave 3.
        if (c == 0 && stop_at_zero) {
            remainder = bytes.size() - i - 1;
            break;
        }
    }
    if (in_run) out += marker;
    if (!label.empty()) {
        out += '"';
        if (remainder > 0) out += ", ** remainder " + std::to_string(remainder) + " bytes **";
        if (end_line) out += '\n';
    }
    osb::log(osb::log_level::debug, "metadata", out);
}

}  // namespace meta
