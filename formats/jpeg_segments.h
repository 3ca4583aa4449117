// formats::jpeg_segment_reader: the one walk over the marker segments of a JPEG stream. It
// reads markers and their lengths, steps over fill bytes, skips the entropy-coded data after
// a start of scan, and says why and where the walk ended; the reader decides what a segment
// means. Also the reading of a JPEG file's head (everything before its image data) for the
// readers that need no more.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "formats/byte_block.h"
#include "formats/byte_buffer.h"

namespace formats {

// Marker codes (the byte after FF).
namespace jpeg_marker {
inline constexpr std::uint8_t tem = 0x01;
inline constexpr std::uint8_t rst0 = 0xD0;
inline constexpr std::uint8_t rst7 = 0xD7;
inline constexpr std::uint8_t soi = 0xD8;  // start of image
inline constexpr std::uint8_t eoi = 0xD9;  // end of image
inline constexpr std::uint8_t sos = 0xDA;  // start of scan
inline constexpr std::uint8_t app0 = 0xE0;
inline constexpr std::uint8_t app1 = 0xE1;   // Exif, XMP
inline constexpr std::uint8_t app13 = 0xED;  // Photoshop resources
inline constexpr std::uint8_t app15 = 0xEF;
inline constexpr std::uint8_t com = 0xFE;
}  // namespace jpeg_marker

// True for the markers that stand alone, without a length: TEM, RST0 to RST7, SOI, EOI.
[[nodiscard]] constexpr bool jpeg_marker_stands_alone(std::uint8_t code) {
    return code == jpeg_marker::tem || (code >= jpeg_marker::rst0 && code <= jpeg_marker::eoi);
}

struct jpeg_segment {
    std::uint8_t marker = 0;       // the code after FF
    std::uint64_t at = 0;          // where its FF stands
    std::uint64_t payload_at = 0;  // the first byte after the length field
    std::uint64_t length = 0;      // the payload's length as the length field gives it (the
                                   // field minus its own 2 bytes); 0 for a lone marker
    bytes_view payload;            // the payload, cut at the end of the bytes
    [[nodiscard]] bool complete() const { return payload.size() == length; }
    // Where the next marker is looked for: past the payload (may lie past the end of the bytes).
    std::uint64_t end() const { return payload_at + length; }
};

enum class jpeg_walk_end {
    walking,         // not ended yet
    end_of_data,     // the bytes ended exactly after a segment (or the scan data)
    end_of_image,    // EOI was read (position is just after it)
    invalid_marker,  // something other than a marker where one should stand
    bad_length,      // a length field below 2 (position is at its marker)
    truncated,       // a marker, its length or its payload runs past the end of the bytes
};

struct jpeg_walk_options {
    // Bytes other than FF between segments are stepped over up to the next marker instead
    // of ending the walk as an invalid marker.
    bool skip_stray_bytes = false;
};

class jpeg_segment_reader {
  public:
    explicit jpeg_segment_reader(bytes_view bytes, std::uint64_t from = 0,
                                 jpeg_walk_options options = {})
        : bytes_(bytes), position_(from), options_(options) {}

    // The next segment: SOI, EOI and the other lone markers included. After a start of scan
    // the next call first skips the entropy-coded data. False when the walk has ended (then
    // end() says why, position() where: a truncated segment is still given, and the walk ends
    // after it with the position past the end of the bytes).
    [[nodiscard]] bool next(jpeg_segment& segment);

    jpeg_walk_end end() const { return end_; }
    std::uint64_t position() const { return position_; }

  private:
    [[nodiscard]] bool finish(jpeg_walk_end why) {
        end_ = why;
        return false;
    }

    bytes_view bytes_;
    std::uint64_t position_;
    jpeg_walk_options options_;
    jpeg_walk_end end_ = jpeg_walk_end::walking;
    bool in_scan_ = false;
};

// The head of a JPEG file read from the current position of `file` (its start): whole
// segments up to and including the first start of scan, or up to where the segments end.
// The bytes read may go a little further than the head: the first read takes
// jpeg_head_first_read bytes (the whole head of most photos), a later one as far as the segment
// that ran past the bytes read, or one more first read's worth. At most `most` bytes are read.
inline constexpr std::uint64_t jpeg_head_first_read = 16 * 1024;
struct jpeg_head {
    byte_buffer bytes;
    bool read_failed = false;  // a read error (not the end of the file)
};
jpeg_head read_jpeg_head(std::FILE* file, std::uint64_t most = std::uint64_t{64} << 20);
// The same from the current position of an open descriptor.
jpeg_head read_jpeg_head(int descriptor, std::uint64_t most = std::uint64_t{64} << 20);

}  // namespace formats
