// The CR2 file's TIFF structures: byte-order-aware reads, directory entries
// converted by the kind of field they fill, the Exif link followed once per
// directory and to a limited depth, the XMP packet and the Canon maker note.
#include "imaging/cr2/cr2_parse.h"

#include <sys/mman.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

#include <sys/types.h>
#include <unistd.h>

#include "formats/tiff_tags.h"
#include "formats/tiff_walker.h"
#include "foundation/log.h"
#include "imaging/file_bounds.h"

namespace pix::cr2 {

namespace {

std::atomic<int> error_count{0};

// Texts of the record keep at most this many characters.
constexpr std::size_t text_capacity = 63;

}  // namespace

void report_cr2_error(std::string_view text) {
    if (error_count.fetch_add(1) <= 7)
        osb::logf(osb::log_level::warning, "imaging", "%.*s", static_cast<int>(text.size()),
                  text.data());
}

// ---- tiff_io

tiff_io::tiff_io(std::FILE* input, std::FILE* output)
    : input_(input), output_(output), length_(file_length(input).value_or(0)) {
    reset();
}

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
    // A short read gives zeros and marks the reader failed; its callers check failed().
    (void)read_raw(b, n, reversed ? reversed_name : native_name);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = big_endian_ ? i : n - 1 - i;  // most significant first
        v = v << 8 | b[k];
    }
    return v;
}

std::uint8_t tiff_io::get1() {
    std::uint8_t b = 0;
    (void)read_raw(&b, 1, "can't Get1()");
    return b;
}
std::uint16_t tiff_io::get2() {
    return static_cast<std::uint16_t>(get_bytes(2, "can't Get2F()", "can't Get2R()"));
}
std::uint32_t tiff_io::get4() {
    return static_cast<std::uint32_t>(get_bytes(4, "can't Get4F()", "can't Get4R()"));
}
std::uint64_t tiff_io::get8() { return get_bytes(8, "can't Get8F()", "can't Get8R()"); }

// ---- the file's bytes

std::span<const std::uint8_t> tiff_io::read_head(std::uint64_t n) {
    std::vector<std::uint8_t>& buffer = reads_.emplace_back(static_cast<std::size_t>(n));
    const int fd = ::fileno(input_);
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(done));
        if (got <= 0) break;  // the end of a file that shrank, or an error: what was read stands
        done += static_cast<std::size_t>(got);
    }
    buffer.resize(done);
    return buffer;
}

std::span<const std::uint8_t> tiff_io::bytes() {
    if (reads_.empty()) return read_head(std::min(length_, head_read_size));
    return reads_.back();
}

std::span<const std::uint8_t> tiff_io::bytes_through(std::uint64_t end) {
    const std::span<const std::uint8_t> read = bytes();
    if (end <= read.size() || whole(read) || reads_.size() > 1 || length_ > whole_read_cap)
        return read;
    return read_head(length_);
}

// ---- directory entries

namespace {

using formats::tiff_entry;
namespace tiff_tag = formats::tiff_tag;

bool byte_kind(std::uint16_t type) {
    return type == formats::tiff_byte || type == formats::tiff_ascii ||
           type == formats::tiff_sbyte || type == formats::tiff_undefined;
}

// Where the first `n` values of the entry stand: in the value field when all of them fit in
// its 4 bytes, else at the offset it holds; none when that lies outside the file.
std::optional<std::uint64_t> value_location(const formats::byte_block& b, const tiff_entry& e,
                                            std::uint64_t n) {
    const unsigned size = formats::tiff_type_size(e.type);
    if (size == 0) return std::nullopt;
    const std::uint64_t at = e.value_size <= 4 ? e.at + 8 : *b.u32(e.at + 8);
    if (!b.fits(at, n * size)) return std::nullopt;
    return at;
}

// Reads up to `max` values of the entry as numbers, handing each to `sink`
// (index, value). A zero denominator or a value outside the file is an error.
template <class Sink>
bool read_numbers(const formats::byte_block& b, const tiff_entry& e, std::uint64_t max,
                  Sink sink) {
    const std::uint64_t n = std::min<std::uint64_t>(e.count, max);
    const std::optional<std::uint64_t> at = value_location(b, e, n);
    if (!at) return false;
    const unsigned size = formats::tiff_type_size(e.type);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t p = *at + i * size;
        double v = 0;
        switch (e.type) {
            case formats::tiff_byte:
            case formats::tiff_ascii:
            case formats::tiff_undefined: v = *b.u8(p); break;
            case formats::tiff_sbyte: v = static_cast<std::int8_t>(*b.u8(p)); break;
            case formats::tiff_short: v = *b.u16(p); break;
            case formats::tiff_sshort: v = static_cast<std::int16_t>(*b.u16(p)); break;
            case formats::tiff_long: v = *b.u32(p); break;
            case formats::tiff_slong: v = static_cast<std::int32_t>(*b.u32(p)); break;
            case formats::tiff_float: v = std::bit_cast<float>(*b.u32(p)); break;
            case formats::tiff_double: v = std::bit_cast<double>(*b.u64(p)); break;
            case formats::tiff_rational: {
                const std::uint32_t numerator = *b.u32(p);
                const std::uint32_t denominator = *b.u32(p + 4);
                if (denominator == 0) return false;
                v = static_cast<double>(numerator) / denominator;
                break;
            }
            case formats::tiff_srational: {
                const auto numerator = static_cast<std::int32_t>(*b.u32(p));
                const auto denominator = static_cast<std::int32_t>(*b.u32(p + 4));
                if (denominator == 0) return false;
                v = static_cast<double>(numerator) / denominator;
                break;
            }
            default: return false;
        }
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
bool read_one(const formats::byte_block& b, const tiff_entry& e, T& field) {
    return read_numbers(b, e, 1, [&](std::uint64_t, double v) {
        if constexpr (std::is_floating_point_v<T>) {
            field = v;
        } else {
            field = held<T>(v);
        }
    });
}

// A table of all the entry's values (its length is checked against the file
// before anything is allocated).
bool read_table(const formats::byte_block& b, const tiff_entry& e,
                std::vector<std::uint32_t>& table) {
    if (!value_location(b, e, e.count)) return false;
    std::vector<std::uint32_t> values(e.count);
    if (!read_numbers(b, e, e.count,
                      [&](std::uint64_t i, double v) { values[i] = held<std::uint32_t>(v); }))
        return false;
    table = std::move(values);
    return true;
}

// A text of at most 64 stored bytes, cut at its first NUL and to 63 characters.
// Entries of other than byte kinds leave the text as it is.
bool read_text(const formats::byte_block& b, const tiff_entry& e, std::string& text) {
    if (formats::tiff_type_size(e.type) == 0) return false;
    if (!byte_kind(e.type)) return true;
    const std::uint64_t n = std::min<std::uint64_t>(e.count, text_capacity + 1);
    const std::optional<std::uint64_t> at = value_location(b, e, n);
    if (!at) return false;
    const auto bytes = b.bytes().subspan(*at, n);
    text.assign(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), text_capacity));
    text.resize(std::min(text.size(), text.find('\0')));
    return true;
}

// The 32-bit offset held in the entry's value field.
std::uint32_t linked_offset(const formats::byte_block& b, const tiff_entry& e) {
    return *b.u32(e.at + 8);
}

bool parse_entry(tiff_io& io, const formats::byte_block& b, const tiff_entry& e, cr2_record& r) {
    switch (e.tag) {
        case tiff_tag::image_width: return read_one(b, e, r.raw_width);
        case tiff_tag::image_length: return read_one(b, e, r.raw_height);
        case tiff_tag::bits_per_sample:
            return read_numbers(b, e, 3, [&](std::uint64_t i, double v) {
                r.bits_per_sample[i] = held<std::uint16_t>(v);
            });
        case tiff_tag::make: return read_text(b, e, r.make);
        case tiff_tag::model: return read_text(b, e, r.model);
        case tiff_tag::strip_offsets: return read_table(b, e, r.strip_offsets);
        case tiff_tag::orientation: return read_one(b, e, r.orientation);
        case tiff_tag::rows_per_strip: return read_one(b, e, r.rows_per_strip);
        case tiff_tag::strip_byte_counts:
            if (e.count != r.strip_offsets.size()) {
                if (!io.quiet())
                    osb::log(osb::log_level::warning, "imaging", "conflict in # strip counts");
                return false;
            }
            r.strip_byte_counts_position = e.at + 8;
            return read_table(b, e, r.strip_byte_counts);
        case tiff_tag::date_time: return read_text(b, e, r.date_time);
        case tiff_tag::jpeg_interchange_format: return read_one(b, e, r.jpeg_offset);
        case tiff_tag::jpeg_interchange_format_length: return read_one(b, e, r.jpeg_length);
        case tiff_tag::exposure_time: return read_one(b, e, r.exposure_time);
        case tiff_tag::f_number: return read_one(b, e, r.f_number);
        case tiff_tag::iso_speed_ratings: return read_one(b, e, r.iso_speed);
        case tiff_tag::focal_length: return read_one(b, e, r.focal_length);
        case tiff_tag::pixel_x_dimension: return read_one(b, e, r.finished_width);
        case tiff_tag::pixel_y_dimension: return read_one(b, e, r.finished_height);
        case tiff_tag::focal_plane_x_resolution: return read_one(b, e, r.focal_plane_x_resolution);
        case tiff_tag::focal_plane_y_resolution: return read_one(b, e, r.focal_plane_y_resolution);
        case tiff_tag::focal_plane_resolution_unit:
            return read_one(b, e, r.focal_plane_resolution_unit);
        case tiff_tag::cr2_slices:
            // Only the sensor data uses the slices: an entry that does not read spoils only
            // that (slices of no width fit no frame), never the directory.
            if (!read_numbers(b, e, 3, [&](std::uint64_t i, double v) {
                    r.slices[i] = held<std::uint16_t>(v);
                })) {
                r.slices[0] = 0xFFFF;
                r.slices[1] = r.slices[2] = 0;
            }
            return true;
        case tiff_tag::xmp: return TiffParseXMP(io, linked_offset(b, e), e.count, r) == 0;
        case tiff_tag::exif_ifd: return TiffParseIFD(io, linked_offset(b, e), r) == 0;
        case tiff_tag::maker_note:
            read_canon_makernote(io, linked_offset(b, e), r);
            return true;
        default: return true;
    }
}

// The rule of one directory: every entry parsed into the record, the first failure reported
// and the directory left there.
class record_rule final : public formats::tiff_visitor {
  public:
    record_rule(tiff_io& io, cr2_record& record) : io_(io), record_(record) {}
    formats::tiff_walker* walker = nullptr;
    bool begun = false;
    bool failed = false;

    void begin_directory(std::uint64_t, std::uint16_t, int) override { begun = true; }
    bool entry(const tiff_entry& e, int) override {
        if (parse_entry(io_, walker->block(), e, record_)) return true;
        if (!io_.quiet())
            osb::logf(osb::log_level::warning, "imaging", "corrupt IFD, TagID=0x%04X",
                      static_cast<unsigned>(e.tag));
        failed = true;
        return false;
    }

  private:
    tiff_io& io_;
    cr2_record& record_;
};

// Lens, serial number and firmware from the entries of a Canon maker note; the texts are
// read as ASCII whatever the entry says.
class makernote_rule final : public formats::tiff_visitor {
  public:
    explicit makernote_rule(cr2_record& record) : record_(record) {}
    formats::tiff_walker* walker = nullptr;

    bool entry(const tiff_entry& found, int) override {
        tiff_entry e = found;
        e.type = formats::tiff_ascii;
        e.value_size = formats::tiff_value_size(e.type, e.count);
        const formats::byte_block& b = walker->block();
        switch (e.tag) {
            case formats::canon_tag::lens: read_text(b, e, record_.lens); break;
            case formats::canon_tag::firmware: read_text(b, e, record_.firmware); break;
            case formats::canon_tag::serial_number:
                record_.serial_number = std::to_string(static_cast<std::int32_t>(*b.u32(e.at + 8)));
                break;
            default: break;
        }
        return true;
    }

  private:
    cr2_record& record_;
};

// Directories are read whole or not at all.
constexpr formats::tiff_walk_options whole_directories{.partial_directories = false};

}  // namespace

namespace {

// Walks the directory at `offset` over `view` into the record: 0 when read, 1 when corrupt.
int parse_directory(tiff_io& io, std::span<const std::uint8_t> view, std::uint32_t offset,
                    cr2_record& record) {
    record_rule rule(io, record);
    formats::tiff_walker walker(view, io.big_endian(), record.budget, rule, 0, whole_directories);
    rule.walker = &walker;
    // The next directory is not wanted; the rule tells whether this one was read.
    (void)walker.walk_directory(offset, 0);
    return rule.begun && !rule.failed ? 0 : 1;
}

// Keeps the reader quiet while it lives, then as it was.
class quiet_scope {
  public:
    explicit quiet_scope(tiff_io& io) : io_(io), was_(io.set_quiet(true)) {}
    ~quiet_scope() { (void)io_.set_quiet(was_); }
    quiet_scope(const quiet_scope&) = delete;
    quiet_scope& operator=(const quiet_scope&) = delete;

  private:
    tiff_io& io_;
    bool was_;
};

}  // namespace

std::uint32_t next_directory(tiff_io& io, std::uint32_t offset) {
    io.clear_failure();
    if (!io.seek(offset)) return 0;
    const std::uint16_t count = io.get2();
    if (io.failed() || !io.seek(std::uint64_t{offset} + 2 + std::uint64_t{count} * 12)) return 0;
    const std::uint32_t next = io.get4();
    return io.failed() ? 0 : next;
}

int TiffParseIFD(tiff_io& io, std::uint32_t offset, cr2_record& record) {
    formats::walk_budget::nesting nesting(record.budget);
    if (!nesting.allowed()) return 1;
    const std::span<const std::uint8_t> head = io.bytes();
    if (io.whole(head)) return parse_directory(io, head, offset, record);
    // The directory or one of its values may lie past the head: a failed walk over the head
    // is forgotten and walked again over the whole file.
    cr2_record before = record;
    {
        const quiet_scope quiet(io);
        if (parse_directory(io, head, offset, record) == 0) return 0;
    }
    record = std::move(before);
    return parse_directory(io, io.bytes_through(std::numeric_limits<std::uint64_t>::max()), offset,
                           record);
}

int TiffParseXMP(tiff_io& io, std::uint32_t offset, std::uint32_t size, cr2_record& record) {
    if (size < 5) return 0;
    const formats::byte_block b(io.bytes_through(std::uint64_t{offset} + size));
    if (!b.fits(offset, size)) return 1;
    const auto bytes = b.bytes().subspan(offset, size);
    const std::string_view packet(reinterpret_cast<const char*>(bytes.data()), bytes.size());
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
    makernote_rule rule(record);
    // The maker note is a directory apart from the file's chains, walked with limits of its
    // own.
    formats::walk_budget note_budget;
    constexpr std::uint64_t largest_directory = 2 + 65535 * 12 + 4;
    formats::tiff_walker walker(io.bytes_through(std::uint64_t{offset} + largest_directory),
                                io.big_endian(), note_budget, rule, 0, whole_directories);
    rule.walker = &walker;
    // The next directory is not wanted; an unreadable maker note only adds nothing.
    (void)walker.walk_directory(offset, 0);
    return 0;
}

}  // namespace pix::cr2
