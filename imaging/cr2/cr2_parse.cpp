// The CR2 file's TIFF structures: byte-order-aware reads, directory entries
// converted by the kind of field they fill, the Exif link followed once per
// directory and to a limited depth, the XMP packet and the Canon maker note.
#include "imaging/cr2/cr2_parse.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include <sys/types.h>

#include "imaging/file_bounds.h"

namespace pix::cr2 {

namespace {

std::atomic<int> error_count{0};

// Exif links nest one level in real files; a chain deeper than this is hostile.
constexpr int max_directory_depth = 8;
// Texts of the record keep at most this many characters.
constexpr std::size_t text_capacity = 63;

}  // namespace

void report_cr2_error(std::string_view text) {
    if (error_count.fetch_add(1) <= 7)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

// ---- tiff_io

tiff_io::tiff_io(std::FILE* input) : input_(input), length_(file_length(input)) { reset(); }

void tiff_io::reset() {
    big_endian_ = std::endian::native == std::endian::big;
}

std::uint16_t tiff_io::detect_byte_order() {
    std::uint8_t mark[2] = {0, 0};
    file_order_ = 0;
    if (seek(0) && read_raw(mark, 2, "can't Get2F()") && mark[0] == mark[1]) {
        if (mark[0] == 'I') file_order_ = order_intel;
        if (mark[0] == 'M') file_order_ = order_motorola;
    }
    if (file_order_ == 0) {
        reset();
    } else {
        big_endian_ = file_order_ == order_motorola;
    }
    return file_order_;
}

std::uint32_t tiff_io::find_tiff_header() {
    if (detect_byte_order() == 0) return 0;
    clear_failure();
    if (get2() == 42) {
        const std::uint32_t offset = get4();
        if (!failed()) return offset;
    }
    reset();
    return 0;
}

bool tiff_io::seek(std::uint64_t offset) {
    if (offset > length_ || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    return ::fseeko(input_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool tiff_io::fits(std::uint64_t offset, std::uint64_t count, std::uint64_t size) const noexcept {
    if (offset > length_) return false;
    if (size == 0 || count == 0) return true;
    return count <= (length_ - offset) / size;
}

bool tiff_io::read_bytes(void* out, std::size_t n) {
    return n == 0 || std::fread(out, 1, n, input_) == n;
}

bool tiff_io::read_raw(std::uint8_t* out, std::size_t n, const char* reader_name) {
    if (read_bytes(out, n)) return true;
    std::fill(out, out + n, 0);
    failed_ = true;
    report_cr2_error(reader_name);
    return false;
}

std::uint64_t tiff_io::get_bytes(std::size_t n, const char* native_name, const char* reversed_name) {
    const bool reversed = big_endian_ != (std::endian::native == std::endian::big);
    std::uint8_t b[8] = {};
    read_raw(b, n, reversed ? reversed_name : native_name);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = big_endian_ ? i : n - 1 - i;  // most significant first
        v = v << 8 | b[k];
    }
    return v;
}

std::uint8_t tiff_io::get1() {
    std::uint8_t b = 0;
    read_raw(&b, 1, "can't Get1()");
    return b;
}
std::uint16_t tiff_io::get2() {
    return static_cast<std::uint16_t>(get_bytes(2, "can't Get2F()", "can't Get2R()"));
}
std::uint32_t tiff_io::get4() {
    return static_cast<std::uint32_t>(get_bytes(4, "can't Get4F()", "can't Get4R()"));
}
std::uint64_t tiff_io::get8() { return get_bytes(8, "can't Get8F()", "can't Get8R()"); }

// ---- directory entries

namespace {

struct entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint64_t position;  // of the 4-byte value field
};

// Bytes per value of a field type; 0 for types outside 1 to 12.
unsigned type_size(std::uint16_t type) {
    static constexpr unsigned sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type <= 12 ? sizes[type] : 0;
}

bool byte_kind(std::uint16_t type) { return type == 1 || type == 2 || type == 6 || type == 7; }

// Where the first `n` values of the entry stand: in the value field when all
// of them fit in its 4 bytes, else at the offset it holds; false when that
// lies outside the file.
bool value_location(tiff_io& io, const entry& e, std::uint64_t n, std::uint64_t& at) {
    const unsigned size = type_size(e.type);
    if (size == 0) return false;
    if (std::uint64_t{e.count} * size <= 4) {
        at = e.position;
    } else {
        if (!io.seek(e.position)) return false;
        at = io.get4();
        if (io.failed()) return false;
    }
    return io.fits(at, n, size) && io.seek(at);
}

// Reads up to `max` values of the entry as numbers, handing each to `sink`
// (index, value). A zero denominator or a failed read is an error.
template <class Sink>
bool read_numbers(tiff_io& io, const entry& e, std::uint64_t max, Sink sink) {
    const std::uint64_t n = std::min<std::uint64_t>(e.count, max);
    std::uint64_t at = 0;
    if (!value_location(io, e, n, at)) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        double v = 0;
        switch (e.type) {
            case 1:
            case 2:
            case 7: v = io.get1(); break;
            case 6: v = static_cast<std::int8_t>(io.get1()); break;
            case 3: v = io.get2(); break;
            case 8: v = static_cast<std::int16_t>(io.get2()); break;
            case 4: v = io.get4(); break;
            case 9: v = static_cast<std::int32_t>(io.get4()); break;
            case 11: v = std::bit_cast<float>(io.get4()); break;
            case 12: v = std::bit_cast<double>(io.get8()); break;
            case 5: {
                const std::uint32_t numerator = io.get4();
                const std::uint32_t denominator = io.get4();
                if (io.failed() || denominator == 0) return false;
                v = static_cast<double>(numerator) / denominator;
                break;
            }
            case 10: {
                const auto numerator = static_cast<std::int32_t>(io.get4());
                const auto denominator = static_cast<std::int32_t>(io.get4());
                if (io.failed() || denominator == 0) return false;
                v = static_cast<double>(numerator) / denominator;
                break;
            }
            default: return false;
        }
        if (io.failed()) return false;
        sink(i, v);
    }
    return true;
}

// A number held to the range of the integer field it fills (NaN gives 0).
template <class T>
T held(double v) {
    if (!(v == v)) return 0;
    v = std::clamp(v, static_cast<double>(std::numeric_limits<T>::min()),
                   static_cast<double>(std::numeric_limits<T>::max()));
    return static_cast<T>(v);
}

template <class T>
bool read_one(tiff_io& io, const entry& e, T& field) {
    return read_numbers(io, e, 1, [&](std::uint64_t, double v) {
        if constexpr (std::is_floating_point_v<T>) {
            field = v;
        } else {
            field = held<T>(v);
        }
    });
}

// A table of all the entry's values (its length is checked against the file
// before anything is allocated).
bool read_table(tiff_io& io, const entry& e, std::vector<std::uint32_t>& table) {
    std::uint64_t at = 0;
    if (!value_location(io, e, e.count, at)) return false;
    std::vector<std::uint32_t> values(e.count);
    if (!read_numbers(io, e, e.count, [&](std::uint64_t i, double v) { values[i] = held<std::uint32_t>(v); }))
        return false;
    table = std::move(values);
    return true;
}

// A text of at most 64 stored bytes, cut at its first NUL and to 63 characters.
// Entries of other than byte kinds leave the text as it is.
bool read_text(tiff_io& io, const entry& e, std::string& text) {
    if (type_size(e.type) == 0) return false;
    if (!byte_kind(e.type)) return true;
    const std::uint64_t n = std::min<std::uint64_t>(e.count, text_capacity + 1);
    std::uint64_t at = 0;
    char bytes[text_capacity + 1] = {};
    if (!value_location(io, e, n, at) || !io.read_bytes(bytes, static_cast<std::size_t>(n)))
        return false;
    text.assign(bytes, std::min<std::size_t>(static_cast<std::size_t>(n), text_capacity));
    text.resize(std::min(text.size(), text.find('\0')));
    return true;
}

// The 32-bit offset held in the entry's value field.
bool linked_offset(tiff_io& io, const entry& e, std::uint32_t& offset) {
    if (!io.seek(e.position)) return false;
    offset = io.get4();
    return !io.failed();
}

bool parse_entry(tiff_io& io, const entry& e, cr2_record& r) {
    switch (e.tag) {
        case 256: return read_one(io, e, r.raw_width);
        case 257: return read_one(io, e, r.raw_height);
        case 258:
            return read_numbers(io, e, 3, [&](std::uint64_t i, double v) {
                r.bits_per_sample[i] = held<std::uint16_t>(v);
            });
        case 271: return read_text(io, e, r.make);
        case 272: return read_text(io, e, r.model);
        case 273: return read_table(io, e, r.strip_offsets);
        case 274: return read_one(io, e, r.orientation);
        case 278: return read_one(io, e, r.rows_per_strip);
        case 279:
            if (e.count != r.strip_offsets.size()) {
                std::fprintf(stderr, "conflict in # strip counts\n");
                return false;
            }
            r.strip_byte_counts_position = e.position;
            return read_table(io, e, r.strip_byte_counts);
        case 306: return read_text(io, e, r.date_time);
        case 513: return read_one(io, e, r.jpeg_offset);
        case 514: return read_one(io, e, r.jpeg_length);
        case 33434: return read_one(io, e, r.exposure_time);
        case 33437: return read_one(io, e, r.f_number);
        case 34855: return read_one(io, e, r.iso_speed);
        case 37386: return read_one(io, e, r.focal_length);
        case 40962: return read_one(io, e, r.finished_width);
        case 40963: return read_one(io, e, r.finished_height);
        case 41486: return read_one(io, e, r.focal_plane_x_resolution);
        case 41487: return read_one(io, e, r.focal_plane_y_resolution);
        case 41488: return read_one(io, e, r.focal_plane_resolution_unit);
        case 700: {
            std::uint32_t offset = 0;
            return linked_offset(io, e, offset) && TiffParseXMP(io, offset, e.count, r) == 0;
        }
        case 34665: {
            std::uint32_t offset = 0;
            return linked_offset(io, e, offset) && TiffParseIFD(io, offset, r) == 0;
        }
        case 37500: {
            std::uint32_t offset = 0;
            if (linked_offset(io, e, offset)) read_canon_makernote(io, offset, r);
            return true;
        }
        default: return true;
    }
}

// Reads the entry count of the directory at `offset`; false when the
// directory does not lie inside the file.
bool entry_count(tiff_io& io, std::uint32_t offset, std::uint16_t& count) {
    io.clear_failure();
    if (!io.seek(offset)) return false;
    count = io.get2();
    return !io.failed() && io.fits(std::uint64_t{offset} + 2, count, 12);
}

bool read_entry(tiff_io& io, std::uint32_t directory, std::uint16_t index, entry& e) {
    const std::uint64_t at = std::uint64_t{directory} + 2 + std::uint64_t{index} * 12;
    if (!io.seek(at)) return false;
    io.clear_failure();
    e.tag = io.get2();
    e.type = io.get2();
    e.count = io.get4();
    e.position = at + 8;
    return !io.failed();
}

}  // namespace

int TiffParseIFD(tiff_io& io, std::uint32_t offset, cr2_record& record) {
    auto& visited = record.visited_directories;
    if (record.depth >= max_directory_depth ||
        std::find(visited.begin(), visited.end(), offset) != visited.end())
        return 1;
    visited.push_back(offset);
    std::uint16_t count = 0;
    if (!entry_count(io, offset, count)) return 1;
    ++record.depth;
    int result = 0;
    for (std::uint16_t i = 0; i < count && result == 0; ++i) {
        entry e{};
        if (!read_entry(io, offset, i, e)) {
            result = 1;
        } else {
            io.clear_failure();
            if (!parse_entry(io, e, record)) {
                std::fprintf(stderr, "corrupt IFD, TagID=0x%04X\n", static_cast<unsigned>(e.tag));
                result = 1;
            }
        }
    }
    --record.depth;
    return result;
}

int TiffParseXMP(tiff_io& io, std::uint32_t offset, std::uint32_t size, cr2_record& record) {
    if (size < 5) return 0;
    if (!io.fits(offset, size, 1) || !io.seek(offset)) return 1;
    std::string packet(size, '\0');
    if (!io.read_bytes(packet.data(), packet.size())) return 1;
    extract_xml_element(packet, "<aux:SerialNumber>", record.serial_number, text_capacity + 1);
    extract_xml_element(packet, "<aux:Lens>", record.lens, text_capacity + 1);
    extract_xml_element(packet, "<aux:Firmware>", record.firmware, text_capacity + 1);
    return 0;
}

int extract_xml_element(std::string_view text, std::string_view opening_tag,
                        std::string& destination, std::size_t size) {
    if (opening_tag.size() < 2 || size == 0) return 0;
    const std::size_t found = text.find(opening_tag);
    if (found == std::string_view::npos) return 0;
    const std::size_t start = found + opening_tag.size();
    const std::size_t end = text.find('<', start);
    if (end == std::string_view::npos) return 0;
    const std::string closing = "</" + std::string(opening_tag.substr(1));
    if (text.compare(end, closing.size(), closing) != 0) return 0;
    destination.assign(text.substr(start, std::min(end - start, size - 1)));
    return 1;
}

int read_canon_makernote(tiff_io& io, std::uint32_t offset, cr2_record& record) {
    if (record.make != "Canon") return 0;
    std::uint16_t count = 0;
    if (!entry_count(io, offset, count)) return 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        entry e{};
        if (!read_entry(io, offset, i, e)) break;
        e.type = 2;  // the texts are read as ASCII whatever the entry says
        switch (e.tag) {
            case 149: read_text(io, e, record.lens); break;
            case 7: read_text(io, e, record.firmware); break;
            case 12:
                if (io.seek(e.position)) {
                    const auto serial = static_cast<std::int32_t>(io.get4());
                    if (!io.failed()) record.serial_number = std::to_string(serial);
                }
                break;
            default: break;
        }
    }
    return 0;
}

}  // namespace pix::cr2
