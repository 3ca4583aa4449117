// The CR2 file's own TIFF parser: a byte-order-aware reader over the open file
// (`tiff_io`), the record of the camera values and thumbnail location it fills
// (`cr2_record`), and the rules over the directory, XMP and Canon maker-note
// entries that the format core's walker reads from the file's head, read into
// memory (a file cut short meanwhile reads short, it never faults). Every
// offset and count from the file is checked against the file's length before
// it is followed or anything is allocated for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/walk_budget.h"

namespace pix::cr2 {

inline constexpr std::uint16_t order_intel = 0x4949;     // "II", little-endian
inline constexpr std::uint16_t order_motorola = 0x4D4D;  // "MM", big-endian

// The reader takes this much of the file's head first (real CR2 files hold every directory
// there) and the rest only when a directory or value lies past it.
inline constexpr std::uint64_t head_read_size = std::uint64_t{4} << 20;
// Files longer than this are never read whole; their directories must lie in the head.
inline constexpr std::uint64_t whole_read_cap = std::uint64_t{256} << 20;

// Prints `text` on standard error under the module-wide counter: only the
// first eight reports of the process are printed.
void report_cr2_error(std::string_view text);

// Reads numbers in the file's byte order from an open file, and writes them in the same
// order to an output file (both borrowed).
class tiff_io {
public:
    explicit tiff_io(std::FILE* input, std::FILE* output = nullptr);

    // Back to the machine's own order, as before the header was looked at.
    void reset();
    // Reads the first two bytes: order_intel or order_motorola, and the reader
    // then follows that order; 0 (and the machine's order) for anything else.
    std::uint16_t detect_byte_order();
    // The offset of IFD0, or 0 when the file is not TIFF-structured.
    std::uint32_t find_tiff_header();

    std::uint8_t get1();
    std::uint16_t get2();
    std::uint32_t get4();
    std::uint64_t get8();

    // The writers, mirroring the readers on the output file: the value's bytes in the order
    // the readers follow, at the output's position. False (and reported under the counter as
    // "can't Put1()", "can't Put2F()" ...) when there is no output, the write fails, or it
    // would end past 4 GiB, the most a TIFF file's 32-bit offsets can address.
    [[nodiscard]] bool put1(std::uint8_t value);
    [[nodiscard]] bool put2(std::uint16_t value);
    [[nodiscard]] bool put4(std::uint32_t value);
    [[nodiscard]] bool put8(std::uint64_t value);

    // Whether every read and write since the last clear_failure succeeded.
    [[nodiscard]] bool failed() const noexcept { return failed_; }
    void clear_failure() noexcept { failed_ = false; }

    [[nodiscard]] bool seek(std::uint64_t offset);
    std::uint64_t length() const noexcept { return length_; }
    // Whether `count` items of `size` bytes starting at `offset` lie inside the file.
    [[nodiscard]] bool fits(std::uint64_t offset, std::uint64_t count,
                            std::uint64_t size) const noexcept;
    // Reads exactly `n` bytes at the current position.
    [[nodiscard]] bool read_bytes(void* out, std::size_t n);

    std::uint16_t file_order() const noexcept { return file_order_; }
    // Whether the current readers follow the big-endian order.
    [[nodiscard]] bool big_endian() const noexcept { return big_endian_; }

    // The file's head (head_read_size bytes, or the whole file when shorter), read at the
    // first call; then whatever `bytes_through` last read. Shorter than `length()` when the
    // file shrank since it was opened. A span handed out stays valid while the reader lives.
    std::span<const std::uint8_t> bytes();
    // The bytes read so far when they reach `end`, else the whole file read anew (when it is
    // not longer than whole_read_cap): what stands past the file's present end is missing.
    std::span<const std::uint8_t> bytes_through(std::uint64_t end);
    // Whether `view` holds every byte the file had when it was opened.
    [[nodiscard]] bool whole(std::span<const std::uint8_t> view) const noexcept {
        return view.size() == length_;
    }

    // While quiet, the directory rules keep their reports to themselves: a walk over the head
    // that fails is walked again over the whole file, and reports then.
    [[nodiscard]] bool quiet() const noexcept { return quiet_; }
    [[nodiscard]] bool set_quiet(bool quiet) noexcept { return std::exchange(quiet_, quiet); }

  private:
    [[nodiscard]] bool read_raw(std::uint8_t* out, std::size_t n, const char* reader_name);
    std::uint64_t get_bytes(std::size_t n, const char* native_name, const char* reversed_name);
    [[nodiscard]] bool write_raw(const std::uint8_t* bytes, std::size_t n, const char* writer_name);
    [[nodiscard]] bool put_bytes(std::uint64_t value, std::size_t n, const char* native_name,
                                 const char* reversed_name);
    // Reads up to `n` bytes from the start of the file into a new buffer kept to the end.
    std::span<const std::uint8_t> read_head(std::uint64_t n);

    std::FILE* input_;
    std::FILE* output_;
    std::uint64_t length_ = 0;
    std::uint16_t file_order_ = 0;
    bool big_endian_ = false;  // the order the current readers follow
    bool failed_ = false;
    bool quiet_ = false;
    // Every read of the head, the latest last: a deque keeps the earlier ones where they are.
    std::deque<std::vector<std::uint8_t>> reads_;
};

// The kinds of decoded data a record holds.
inline constexpr std::int32_t cr2_rgb8 = 1;
inline constexpr std::int32_t cr2_sensor16 = 2;

struct cr2_record {
    std::string make, model, firmware, date_time, serial_number, lens;  // at most 63 characters
    std::int32_t raw_width = 0;
    std::int32_t raw_height = 0;
    std::int32_t finished_width = 0;
    std::int32_t finished_height = 0;
    double exposure_time = 0;
    double f_number = 0;
    double focal_length = 0;
    double focal_plane_x_resolution = 0;
    double focal_plane_y_resolution = 0;
    std::uint16_t focal_plane_resolution_unit = 0;
    std::int32_t iso_speed = 0;
    std::int32_t orientation = 0;  // 0 when absent
    std::uint16_t bits_per_sample[3] = {0, 0, 0};
    std::uint16_t precision = 0;       // bits of each decoded sample
    std::int32_t component_count = 0;  // of the lossless data
    std::int32_t data_kind = 0;        // cr2_rgb8 or cr2_sensor16 once decoded, else 0
    std::vector<std::uint32_t> strip_offsets;
    std::vector<std::uint32_t> strip_byte_counts;
    std::uint32_t rows_per_strip = 0;
    std::uint64_t strip_byte_counts_position = 0;
    // The raw directory's slicing of the sensor's columns: count, width, last width (all zero
    // when the data is not sliced).
    std::uint16_t slices[3] = {0, 0, 0};
    // Rows and columns at the sensor's edges that hold no picture.
    std::uint16_t trim_top = 0;
    std::uint16_t trim_bottom = 0;
    std::uint16_t trim_right = 0;
    std::uint16_t trim_left = 0;
    // The decoded data: raw width x raw height pixels of three 8-bit samples (cr2_rgb8), or
    // raw width x raw height sensor samples in the Bayer pattern (cr2_sensor16).
    std::vector<std::uint8_t> rgb_samples;
    std::vector<std::uint16_t> sensor_samples;
    std::uint32_t jpeg_offset = 0;  // tags 513 and 514 of the directory read last
    std::uint32_t jpeg_length = 0;

    // The directories parsed so far (no directory is parsed twice) and how
    // deeply the Exif links are nested (real files nest one level; eight is hostile).
    formats::walk_budget budget{formats::walk_limits{.max_nesting = 8}};
};

// The offset of the directory after the one at `offset`; 0 when there is none or it cannot be
// read.
std::uint32_t next_directory(tiff_io& io, std::uint32_t offset);

// Parses the directory at `offset` into the record, following the Exif
// directory, the XMP packet and a Canon maker note: 0 when read, 1 when corrupt
// (a count or offset outside the file, a directory seen before or nested too
// deeply, a failed read, mismatched strip tables, a zero denominator).
int TiffParseIFD(tiff_io& io, std::uint32_t offset, cr2_record& record);

// Takes the serial number, lens and firmware from an XMP packet; sizes under 5
// are accepted unread. 1 when the packet lies outside the file or cannot be read.
int TiffParseXMP(tiff_io& io, std::uint32_t offset, std::uint32_t size, cr2_record& record);

// Copies the text between `opening_tag` and its closing tag (at most size - 1
// characters) into `destination`: 1; 0 with `destination` unchanged when the
// element is absent or holds markup.
int extract_xml_element(std::string_view text, std::string_view opening_tag,
                        std::string& destination, std::size_t size);

// Lens, serial number and firmware from a Canon maker note (the make must be
// exactly "Canon"). Always 0.
int read_canon_makernote(tiff_io& io, std::uint32_t offset, cr2_record& record);

}  // namespace pix::cr2
