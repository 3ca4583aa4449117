/*
 * Walks a JPEG's marker segments over a byte span, and reads only as much of a file's start as
 * holds every segment up to the first complete start-of-scan header. jpeg_segment_reader::next
 * yields one segment a call; on the call after a start-of-scan it first skips the entropy-coded
 * data, and it records in end_ why the walk stopped. read_head grows a byte_buffer from a stdio
 * stream or a descriptor and, each time more bytes arrive, restarts a reader at the first segment
 * not yet read whole, never reading past `most` bytes.
 */
#include "formats/jpeg_segments.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "formats/entropy_skip.h"

namespace formats {

bool jpeg_segment_reader::next(jpeg_segment& segment) {
    // Once the walk has ended, each later call returns false without moving.
    if (end_ != jpeg_walk_end::walking) return false;
    const byte_block b(bytes_, true);
    const std::uint64_t size = b.size();
    if (in_scan_) {
        in_scan_ = false;
        // Done on the next call, so the caller sees the start-of-scan header before its data is
        // passed; restart codes inside the data are stepped over, and position_ lands on the
        // ending FF or at size.
        position_ = skip_entropy_coded(bytes_, position_);
    }
    for (;;) {
        // Past size means a segment's stated length ran beyond the data; exactly size is a clean
        // end.
        if (position_ >= size)
            return finish(position_ == size ? jpeg_walk_end::end_of_data
                                            : jpeg_walk_end::truncated);
        const std::optional<std::uint16_t> marker = b.u16(position_);
        if (!marker) return finish(jpeg_walk_end::truncated);  // one byte left
        // Only the first FF is a fill byte: moving one byte lets the second be read as a marker's
        // start, so FF FF D8 gives FFD8.
        if (*marker == 0xFFFF) {                               // a fill byte
            ++position_;
            continue;
        }
        // The first byte is not FF, or it is FF 00; neither starts a marker, so the walk moves to
        // the next FF.
        if (*marker <= 0xFF00) {
            if (!options_.skip_stray_bytes) return finish(jpeg_walk_end::invalid_marker);
            const std::uint64_t from = position_ + 1;
            const void* ff = std::memchr(bytes_.data() + from, 0xFF, size - from);
            position_ = ff ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(ff) -
                                                        bytes_.data())
                           : size;
            if (!ff) return finish(jpeg_walk_end::truncated);
            continue;
        }
        const auto code = static_cast<std::uint8_t>(*marker & 0xFF);
        segment.marker = code;
        segment.at = position_;
        // These markers carry no length; after EOI is returned, the next call stops at the end_
        // test.
        if (jpeg_marker_stands_alone(code)) {
            position_ += 2;
            segment.payload_at = position_;
            segment.length = 0;
            segment.payload = {};
            if (code == jpeg_marker::eoi) end_ = jpeg_walk_end::end_of_image;
            return true;
        }
        const std::optional<std::uint16_t> length = b.u16(position_ + 2);
        if (!length) return finish(jpeg_walk_end::truncated);
        // The length counts its own two bytes: FFE1 0010 gives a 14-byte payload starting 4 bytes
        // after the marker.
        if (*length < 2) return finish(jpeg_walk_end::bad_length);
        segment.payload_at = position_ + 4;
        segment.length = *length - 2u;
        // The payload may be shorter than length when the data ends first.
        segment.payload = b.clamped(segment.payload_at, segment.length);
        position_ = segment.end();
        if (code == jpeg_marker::sos) in_scan_ = true;
        return true;
    }
}

namespace {

constexpr std::uint64_t first_read = jpeg_head_first_read;

// Where a head is read from: a stdio stream or a bare descriptor, from its current position.
// Each gives up to `n` bytes into `to`: fewer at the end of the file, or on an error (which it
// notes in `failed`).
struct stream_source {
    std::FILE* file;
    std::size_t operator()(std::uint8_t* to, std::size_t n, bool& failed) const {
        const std::size_t got = std::fread(to, 1, n, file);
        // A short read is an error only when ferror says so; otherwise it is the end of the file.
        if (got < n && std::ferror(file)) failed = true;
        return got;
    }
};

struct descriptor_source {
    int fd;
    std::size_t operator()(std::uint8_t* to, std::size_t n, bool& failed) const {
        std::size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd, to + got, n - got);
            // Interrupted reads are retried; 0 is the end of the file and ends the loop without
            // marking failure.
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) failed = true;
            if (r <= 0) break;
            got += static_cast<std::size_t>(r);
        }
        return got;
    }
};

// Appends up to `n` bytes from the source: false at the end of the file or on an error.
template <typename Source>
bool read_more(const Source& source, byte_buffer& bytes, std::uint64_t n, bool& failed) {
    const std::size_t old_size = bytes.size();
    // The uncleared allocator leaves the new bytes unzeroed; the second resize drops those the
    // source did not fill.
    bytes.resize(old_size + static_cast<std::size_t>(n));
    const std::size_t got = source(bytes.data() + old_size, static_cast<std::size_t>(n), failed);
    bytes.resize(old_size + got);
    return got == n;
}

template <typename Source>
jpeg_head read_head(const Source& source, std::uint64_t most) {
    jpeg_head head;
    try {
        bool more = read_more(source, head.bytes, std::min(first_read, most), head.read_failed);
        // Where the walk resumes after more bytes came: the first segment not read whole.
        std::uint64_t resume = 0;
        for (;;) {
            // A fresh reader each round, since resizing head.bytes may move its storage and leave
            // an earlier reader's view pointing at old memory.
            jpeg_segment_reader reader(head.bytes, resume);
            jpeg_segment s;
            std::uint64_t needed = 0;
            bool done = false;
            while (reader.next(s)) {
                if (s.marker == jpeg_marker::sos && s.complete()) {
                    done = true;
                    break;
                }
                if (!s.complete()) {
                    needed = s.end();
                    break;
                }
                // Advanced only past whole segments, so the next round walks the incomplete one
                // again with its bytes present.
                resume = reader.position();
            }
            const jpeg_walk_end end = reader.end();
            if (done || !more || end == jpeg_walk_end::end_of_image ||
                end == jpeg_walk_end::invalid_marker || end == jpeg_walk_end::bad_length)
                return head;
            // The bytes ended inside a segment, or just after one: read on.
            const std::uint64_t have = head.bytes.size();
            if (have >= most) return head;
            // At least the end of the unfinished segment, the 4 bytes of the next marker and
            // length, and first_read more bytes: a segment ending at 9000 with 5000 bytes held and
            // position 4990 asks for the largest of 9000, 4994 and 5000 plus first_read.
            needed = std::max({needed, reader.position() + 4, have + first_read});
            // The test above keeps have below most, so this count is positive.
            more = read_more(source, head.bytes, std::min(needed, most) - have,
                             head.read_failed);
        }
    } catch (const std::bad_alloc&) {
        // The bytes read before the allocation failed stay in the head.
        head.read_failed = true;
        return head;
    }
}

}  // namespace

jpeg_head read_jpeg_head(std::FILE* file, std::uint64_t most) {
    // Reads from the stream's current position and leaves it after the last byte read.
    return read_head(stream_source{file}, most);
}

jpeg_head read_jpeg_head(int descriptor, std::uint64_t most) {
    return read_head(descriptor_source{descriptor}, most);
}

}  // namespace formats
