// The LibRaw object of one raw-decoder run over one file.
#include "imaging/raw/raw_libraw.h"

#include <lcms2.h>
#include <malloc.h>
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "formats/tiff_tags.h"
#include "foundation/log.h"
#include "imaging/file_bounds.h"
#include "imaging/raw/raw_descriptor_stream.h"
#include "imaging/raw/raw_past_end.h"
#include "imaging/raw/zero_pages.h"

namespace pix {

namespace {

// "YYYY:MM:DD HH:MM:SS" with digits where they belong and not all zeros (the
// cameras' "unknown").
bool is_exif_date(const std::string& text) {
    static constexpr char layout[] = "dddd:dd:dd dd:dd:dd";
    if (text.size() != sizeof layout - 1) return false;
    bool any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (layout[i] == 'd') {
            if (c < '0' || c > '9') return false;
            any = any || c != '0';
        } else if (c != layout[i]) {
            return false;
        }
    }
    return any;
}

// LibRaw calls this for every directory entry it reads, with the stream at the
// value. Exif entries come with their plain number, entries of the TIFF
// directories with the directory's index + 1 above bit 20, maker-note entries
// with other high bits.
void on_exif_entry(void* context, int tag, int type, int len, unsigned /*order*/, void* stream,
                   INT64 /*base*/) noexcept {
    const unsigned number = static_cast<unsigned>(tag) & 0xFFFFu;
    const unsigned place = static_cast<unsigned>(tag) >> 16;
    const bool original = number == formats::tiff_tag::date_time_original && place == 0;
    const bool modified =
        number == formats::tiff_tag::date_time && (static_cast<unsigned>(tag) >> 20) >= 1;
    if ((!original && !modified) || type != 2 || len < 19 || len > 64 || stream == nullptr) return;
    auto* capture = static_cast<raw_date_capture*>(context);
    std::string& target = original ? capture->original : capture->modified;
    if (!target.empty()) return;
    auto* in = static_cast<LibRaw_abstract_datastream*>(stream);
    std::array<char, 65> text{};
    int got = 0;
    try {
        const INT64 at = in->tell();
        got = in->read(text.data(), 1, static_cast<std::size_t>(len));
        in->seek(at, SEEK_SET);
    } catch (...) {
        return;  // a read over the bound: the library meets the same error at its next read
    }
    if (got <= 0) return;
    try {
        std::string value(text.data(), strnlen(text.data(), static_cast<std::size_t>(got)));
        while (!value.empty() && value.back() == ' ') value.pop_back();
        if (is_exif_date(value)) target = std::move(value);
    } catch (const std::exception&) {
        // no date then
    }
}

// The library's reports of damaged data, in its own words, go to the log instead of standard
// error.
void on_data_error(void*, const char* file, const int offset) {
    const char* name = file != nullptr ? file : "unknown file";
    try {
        if (offset < 0)
            osb::logf(osb::log_level::warning, "imaging", "%s: Unexpected end of file", name);
        else
            osb::logf(osb::log_level::warning, "imaging", "%s: data corrupted at %d", name, offset);
    } catch (...) {  // nothing may unwind through the library's frames
    }
}

// The library's Sony ARW2 decoder of the version this was checked against takes its row buffer
// one byte longer than the row (see after_read).
constexpr bool sony_row_buffer_has_a_spare_byte =
    LIBRAW_MAJOR_VERSION == 0 && LIBRAW_MINOR_VERSION == 20;

}  // namespace

// The library's file stream, telling the LibRaw object before every seek, before every read,
// about every read that comes up short and after every read; its reads leave zeros where the
// file gives no bytes.
template <class Stream>
class libraw_file::watched_stream final : public Stream {
  public:
    template <class... Arguments>
    explicit watched_stream(libraw_file& owner, Arguments&&... arguments)
        : Stream(std::forward<Arguments>(arguments)...), owner_(owner) {}
    int seek(INT64 offset, int whence) override {
        owner_.before_seek();
        return Stream::seek(offset, whence);
    }
    // The library's read (whole items counted), with the rest of the buffer past the bytes
    // the file gave set to zero: what the read would have given had the file gone on with
    // zeros. A size no buffer can have (a negative count of the file taken as unsigned) is
    // left to the library's read, which then reads what the file holds and fills nothing.
    // A read that comes up short is counted against the run's bound after its zeros are in.
    int read(void* buffer, std::size_t size, std::size_t count) override {
        owner_.before_read();
        std::size_t wanted = 0;
        if (__builtin_mul_overflow(size, count, &wanted) ||
            wanted > static_cast<std::size_t>(PTRDIFF_MAX)) {
            const int got = Stream::read(buffer, size, count);
            if (got < 0 || static_cast<std::size_t>(got) < count) owner_.after_short_read();
            return got;
        }
        auto* const bytes = static_cast<unsigned char*>(buffer);
        const std::size_t got = read_bytes(bytes, wanted);
        // Pages of a large buffer that nothing wrote yet are not touched.
        if (got < wanted) zero_heap_block(bytes + got, wanted - got);
        owner_.after_read(bytes, wanted);
        if (got < wanted) owner_.after_short_read();
        return static_cast<int>(got / (size > 0 ? size : 1));
    }
    int get_char() override {
        owner_.before_read();
        const int c = Stream::get_char();
        if (c < 0) owner_.after_short_read();
        return c;
    }
    char* gets(char* into, int size) override {
        owner_.before_read();
        char* const line = Stream::gets(into, size);
        if (line == nullptr) owner_.after_short_read();
        return line;
    }
    int scanf_one(const char* format, void* value) override {
        owner_.before_read();
        const int got = Stream::scanf_one(format, value);
        if (got != 1) owner_.after_short_read();
        return got;
    }

  private:
    // What the file gives of `wanted` bytes, as the library's own read takes them.
    std::size_t read_bytes(unsigned char* to, std::size_t wanted) {
        if (!this->f) throw LIBRAW_EXCEPTION_IO_EOF;  // as the library's streams do
        if constexpr (std::is_base_of_v<LibRaw_bigfile_datastream, Stream>) {
            return std::fread(to, 1, wanted, this->f);
        } else {
            const std::streamsize got =
                this->f->sgetn(reinterpret_cast<char*>(to), static_cast<std::streamsize>(wanted));
            return got > 0 ? static_cast<std::size_t>(got) : 0;
        }
    }

    libraw_file& owner_;
};

libraw_file::libraw_file() : LibRaw(LIBRAW_OPTIONS_NONE) {
    // The library's per-object work buffers (bit readers, the Panasonic block buffer, ...) come
    // from the heap unset, and a file cut short leaves them unfilled: the decoders would then
    // read the previous decode's bytes there, so a file's answer would depend on what the
    // process read before. They start as zeros, as in a fresh process.
    std::memset(static_cast<void*>(tls), 0, sizeof *tls);
    tls->init();
    set_exifparser_handler(&on_exif_entry, &dates_);
    set_dataerror_handler(&on_data_error, nullptr);
    imgdata.params.adjust_maximum_thr = 0.0f;
}

libraw_file::~libraw_file() {
    finish_output();
    recycle();
    libraw_internal_data.internal_data.input = nullptr;  // input_ goes before the library
}

int libraw_file::open_path(const std::string& path) {
    // The library's own choice: a buffered stream up to its size limit, a stdio one above.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return LIBRAW_IO_ERROR;
    return open_stream(static_cast<std::uint64_t>(st.st_size), [&]() -> std::unique_ptr<LibRaw_abstract_datastream> {
        if (st.st_size > LIBRAW_USE_STREAMS_DATASTREAM_MAXSIZE)
            return std::make_unique<watched_stream<LibRaw_bigfile_datastream>>(*this, path.c_str());
        return std::make_unique<watched_stream<LibRaw_file_datastream>>(*this, path.c_str());
    });
}

int libraw_file::open_descriptor(int fd, const std::string& name) {
    const std::optional<std::uint64_t> length = file_length(fd);
    if (!length || *length > static_cast<std::uint64_t>(INT64_MAX)) return LIBRAW_IO_ERROR;
    return open_stream(*length, [&] {
        return std::make_unique<watched_stream<descriptor_datastream>>(*this, fd, name,
                                                                       static_cast<off_t>(*length));
    });
}

template <class MakeStream>
int libraw_file::open_stream(std::uint64_t file_bytes, MakeStream make) {
    if (input_) {
        recycle();
        libraw_internal_data.internal_data.input = nullptr;
        input_.reset();
    }
    try {
        input_ = make();
    } catch (const std::bad_alloc&) {
        return LIBRAW_UNSUFFICIENT_MEMORY;
    }
    if (!input_->valid()) return LIBRAW_IO_ERROR;
    short_reads_ = 0;
    short_read_limit_ = past_end_read_limit(file_bytes);
    return open_datastream(input_.get());
}

int libraw_file::unpack_raw() {
    libraw_decoder_info_t decoder{};
    const bool known = input_ != nullptr && get_decoder_info(&decoder) == LIBRAW_SUCCESS &&
                       decoder.decoder_name != nullptr;
    if (known && std::strcmp(decoder.decoder_name, "lossy_dng_load_raw()") == 0) {
        // Its walk reads through the stream, whose reads end in the library's error once the
        // run is over its bound of reads past the end.
        try {
            if (!lossy_curves_are_set()) return LIBRAW_FILE_UNSUPPORTED;
        } catch (const LibRaw_exceptions&) {
            return LIBRAW_IO_ERROR;
        }
    }
    // Only where unpack takes the raw buffer before the decoder runs: decoders that take
    // their own (Foveon, floating-point DNG) hand it over when they are done with it, filled.
    clear_raw_buffer_ = known && (decoder.decoder_flags & LIBRAW_DECODER_OWNALLOC) == 0;
    reading_sony_rows_ = known && std::strcmp(decoder.decoder_name, "sony_arw2_load_raw()") == 0;
    const int rc = unpack();
    clear_raw_buffer_ = false;
    reading_sony_rows_ = false;
    return rc;
}

bool libraw_file::drop_unusable_profile() {
    libraw_output_params_t& params = imgdata.params;
    const libraw_colordata_t& color = imgdata.color;
    if (params.camera_profile == nullptr || std::strcmp(params.camera_profile, "embed") != 0 ||
        params.output_profile != nullptr || color.profile == nullptr || color.profile_length == 0)
        return true;
    // The library's own steps: the embedded profile, sRGB, 16-bit RGBA, perceptual intent.
    cmsHPROFILE in = cmsOpenProfileFromMem(color.profile, color.profile_length);
    if (in == nullptr) return true;  // the library then leaves the profile out itself
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        out != nullptr ? cmsCreateTransform(in, TYPE_RGBA_16, out, TYPE_RGBA_16,
                                            INTENT_PERCEPTUAL, 0)
                       : nullptr;
    if (transform != nullptr) cmsDeleteTransform(transform);
    if (out != nullptr) cmsCloseProfile(out);
    cmsCloseProfile(in);
    if (transform != nullptr || out == nullptr) return true;
    params.camera_profile = nullptr;
    return false;
}

void libraw_file::before_seek() {
    void* const buffer = imgdata.rawdata.raw_alloc;
    if (!clear_raw_buffer_ || buffer == nullptr) return;
    clear_raw_buffer_ = false;
    zero_heap_block(buffer, malloc_usable_size(buffer));
}

void libraw_file::after_read(unsigned char* buffer, std::size_t bytes) noexcept {
    if (reading_thumbnail_) thumbnail_bytes_ += bytes;
    // LibRaw 0.20's Sony ARW2 decoder reads each row into a buffer one byte longer than the
    // row, and a block at the end of a row whose two reference samples share a place takes
    // bits of that last byte, which no read fills: it is the file's nothing, zero.
    if (sony_row_buffer_has_a_spare_byte && reading_sony_rows_ && bytes == imgdata.sizes.raw_width)
        buffer[bytes] = 0;
}

bool libraw_file::lossy_curves_are_set() {
    const INT64 list = libraw_internal_data.unpacker_data.meta_offset;
    if (list == 0) return true;  // the decoder's own sRGB curve
    // The decoder's own walk through the list (big-endian): an entry's id, version and flags,
    // then for MapPolynomial (8) its colour after 20 bytes and its degree after 12 more, with
    // the coefficients behind; any other entry is skipped by the length that follows its
    // flags. It stops at a colour above 2 or a degree above 8.
    LibRaw_abstract_datastream& in = *input_;
    const INT64 end = in.size();
    const auto get4 = [&in] {
        unsigned char b[4];
        in.read(b, 1, 4);
        return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
               static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    };
    in.seek(list, SEEK_SET);
    unsigned set = 0;
    for (std::uint32_t entries = get4(); entries > 0; --entries) {
        // A list that runs on past the end of the file: the decoder would read its nothing.
        if (in.tell() >= end) return false;
        const std::uint32_t opcode = get4();
        get4();
        get4();
        if (opcode != 8) {
            in.seek(get4(), SEEK_CUR);
            continue;
        }
        in.seek(20, SEEK_CUR);
        const std::uint32_t colour = get4();
        if (colour > 2) break;
        in.seek(12, SEEK_CUR);
        const std::uint32_t degree = get4();
        if (degree > 8) break;
        in.seek(8 * (INT64{degree} + 1), SEEK_CUR);
        set |= 1u << colour;
    }
    return set == 7;
}

void libraw_file::before_read() const {
    if (short_reads_ > short_read_limit_) throw LIBRAW_EXCEPTION_IO_EOF;
}

void libraw_file::after_short_read() {
    if (++short_reads_ > short_read_limit_) throw LIBRAW_EXCEPTION_IO_EOF;
}

bool libraw_file::thumbnail_may_be_unpacked() const {
    if (libraw_internal_data.internal_data.toffset == 0) return true;
    if (thumb_load_raw != nullptr) return false;
    return write_thumb == &libraw_file::jpeg_thumb || write_thumb == &libraw_file::ppm_thumb ||
           write_thumb == &libraw_file::ppm16_thumb;
}

bool libraw_file::thumbnail_is_sensor_data() const {
    return libraw_internal_data.internal_data.toffset != 0 && thumb_load_raw != nullptr;
}

int libraw_file::thumbnail_colors() const {
    const libraw_thumbnail_t& t = imgdata.thumbnail;
    const auto& internal = libraw_internal_data.internal_data;
    if (t.tcolors != 0 || write_thumb != &libraw_file::ppm_thumb ||
        t.tformat != LIBRAW_THUMBNAIL_BITMAP || internal.input == nullptr)
        return t.tcolors;
    const INT64 file_size = internal.input->size();
    const unsigned directories =
        std::min<unsigned>(libraw_internal_data.identify_data.tiff_nifds, LIBRAW_IFD_MAXCOUNT);
    for (unsigned i = 0; i < directories; ++i) {
        const tiff_ifd_t& d = tiff_ifd[i];
        // The thumbnail's directory, the first at its offset as the library finds it.
        if (d.offset != internal.toffset) continue;
        if (d.strip_offsets_count < 2 || d.strip_offsets_count != d.strip_byte_counts_count ||
            d.strip_offsets == nullptr || d.strip_byte_counts == nullptr)
            return 0;
        INT64 total = 0;
        for (int k = 0; k < d.strip_offsets_count; ++k) {
            const INT64 at = d.strip_offsets[k];
            const INT64 bytes = d.strip_byte_counts[k];
            if (at < 0 || bytes < 0 || at + bytes > file_size) return 0;  // a strip it skipped
            total += bytes;
        }
        if (total != static_cast<INT64>(t.tlength)) return 0;
        return static_cast<int>(libraw_internal_data.unpacker_data.thumb_misc >> 5 & 7);
    }
    return 0;
}

int libraw_file::unpack_thumbnail() {
    thumbnail_bytes_ = 0;
    reading_thumbnail_ = true;
    const int rc = unpack_thumb();
    reading_thumbnail_ = false;
    // The stream's reads leave zeros where the file ends. An 8-bit RGB thumbnail in strips is
    // read strip after strip from the start of its buffer, and a strip that lies past the end
    // of the file is skipped: the bytes after the last one read are then unset.
    libraw_thumbnail_t& t = imgdata.thumbnail;
    if (rc == LIBRAW_SUCCESS && t.thumb != nullptr && write_thumb == &libraw_file::ppm_thumb &&
        thumbnail_bytes_ < t.tlength)
        zero_heap_block(t.thumb + thumbnail_bytes_, t.tlength - thumbnail_bytes_);
    return rc;
}

std::string libraw_file::capture_time() const {
    if (!dates_.original.empty()) return dates_.original;
    if (!dates_.modified.empty()) return dates_.modified;
    const std::time_t stamp = imgdata.other.timestamp;
    if (stamp <= 0) return {};
    std::tm local{};
    if (localtime_r(&stamp, &local) == nullptr) return {};
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
    std::string value(text, n);
    return is_exif_date(value) ? value : std::string();
}

bool libraw_file::prepare_output(int& width, int& height) {
    libraw_image_sizes_t& s = imgdata.sizes;
    const libraw_output_params_t& o = imgdata.params;
    if (imgdata.image == nullptr || s.width <= 0 || s.height <= 0 || s.width > s.iwidth ||
        s.height > s.iheight)
        return false;
    // The white value: per colour, the histogram bin below which all but one
    // hundredth of the pixels lie (counted from the top, at most down to 32).
    int(*histogram)[LIBRAW_HISTOGRAM_SIZE] = libraw_internal_data.output_data.histogram;
    if (histogram != nullptr) {
        int white = 0x2000;
        if (!((o.highlight & ~2) || o.no_auto_bright)) {
            int part = static_cast<int>(s.width * s.height * o.auto_bright_thr);
            if (libraw_internal_data.internal_output_params.fuji_width) part /= 2;
            white = 0;
            for (int c = 0; c < imgdata.idata.colors && c < 4; ++c) {
                int value = 0x2000;
                for (int total = 0; --value > 32;) {
                    if ((total += histogram[c][value]) > part) break;
                }
                if (white < value) white = value;
            }
        }
        gamma_curve(o.gamm[0], o.gamm[1], 2, static_cast<int>((white << 3) / o.bright));
    }
    saved_iheight_ = s.iheight;
    saved_iwidth_ = s.iwidth;
    s.iheight = s.height;
    s.iwidth = s.width;
    output_open_ = true;
    const bool turned = (s.flip & 4) != 0;
    width = turned ? s.height : s.width;
    height = turned ? s.width : s.height;
    return true;
}

void libraw_file::finish_output() {
    if (!output_open_) return;
    imgdata.sizes.iheight = static_cast<ushort>(saved_iheight_);
    imgdata.sizes.iwidth = static_cast<ushort>(saved_iwidth_);
    output_open_ = false;
}

}  // namespace pix
