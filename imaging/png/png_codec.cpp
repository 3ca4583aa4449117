// The PNG codec over libpng. Every libpng call that can fail runs inside a
// guarded step: a function whose setjmp catches the library's longjmp and
// that holds no C++ object with a destructor, so nothing is skipped by the
// jump. The structures, the file and the row table live in the callers.
#include "imaging/png/png_codec.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "imaging/box_shrink.h"
#include "imaging/file_bounds.h"
#include "imaging/icc.h"
#include "imaging/image_names.h"

namespace pix {

namespace {

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    osb::logf(osb::log_level::warning, "imaging", "libpng error: %s", message);
    png_longjmp(png, 1);
}

// Warnings (an incorrect sRGB profile, a bad chunk that was skipped) do not
// stop the read and are not worth a line each.
void on_png_warning(png_structp, png_const_charp) {}

// A libpng read structure with its image and end information.
class png_reader {
public:
    png_reader()
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error,
                                      on_png_warning)) {
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
            end_ = png_create_info_struct(png_);
        }
    }
    ~png_reader() { png_destroy_read_struct(&png_, &info_, &end_); }
    png_reader(const png_reader&) = delete;
    png_reader& operator=(const png_reader&) = delete;

    bool ready() const { return png_ != nullptr && info_ != nullptr && end_ != nullptr; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }
    png_infop end() const { return end_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    png_infop end_ = nullptr;
};

struct png_header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bit_depth = 0;
    int colour_type = 0;
};

// Guarded: attaches the file (whose 8 signature bytes were read) and reads the header.
bool read_header(png_structp png, png_infop info, std::FILE* file, png_header* header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_get_IHDR(png, info, &header->width, &header->height, &header->bit_depth,
                 &header->colour_type, nullptr, nullptr, nullptr);
    return true;
}

// Guarded: asks for R, G, B, A bytes whatever the stored format, and answers
// the row length the library will then deliver.
bool request_rgba(png_structp png, png_infop info, const png_header* header, png_size_t* row_bytes) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_strip_16(png);
    if (header->colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    } else {
        if (header->colour_type == PNG_COLOR_TYPE_GRAY && header->bit_depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if (header->colour_type == PNG_COLOR_TYPE_GRAY ||
            header->colour_type == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    } else {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);  // interlaced files arrive as whole rows too
    png_read_update_info(png, info);
    *row_bytes = png_get_rowbytes(png, info);
    return true;
}

// Guarded: reads every row and the end of the file.
bool read_rows(png_structp png, png_infop end, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, end);
    return true;
}

struct shrink_job {
    png_bytep row;
    png_uint_32 rows;
    box_shrink* shrinker;
};

// Guarded: reads every row into one row buffer, each handed to the shrinker,
// then the end of the file.
bool read_rows_shrunk(png_structp png, png_infop end, const shrink_job* job) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (png_uint_32 y = 0; y < job->rows; ++y) {
        png_read_row(png, job->row, nullptr);
        job->shrinker->add_row(job->row);
    }
    png_read_end(png, end);
    return true;
}

// The bytes of image data the header describes (before compression).
std::uint64_t stored_bytes(const png_header& header) {
    int channels = 1;
    switch (header.colour_type) {
        case PNG_COLOR_TYPE_RGB: channels = 3; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
        default: break;
    }
    // libpng refuses sides over 1,000,000 (its default limit): no overflow below.
    const std::uint64_t bits_per_row = std::uint64_t{header.width} * channels * header.bit_depth;
    return (bits_per_row + 7) / 8 * header.height;
}

// Opens the file, checks its signature and reads the header into a fresh reader.
osb::file_handle open_png(const std::string& path, png_reader& reader, png_header& header) {
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::read);
    if (!file) return nullptr;
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
        png_sig_cmp(signature, 0, sizeof signature) != 0)
        return nullptr;
    if (!reader.ready() || !read_header(reader.png(), reader.info(), file.get(), &header))
        return nullptr;
    return file;
}

// For a colour image when profiles are read: the embedded profile when it
// describes RGB, else the built-in sRGB profile when the file has an sRGB
// chunk (with its rendering intent), else none.
profile_handle input_profile(const png_reader& reader, const png_header& header, bool read_icc,
                             unsigned& intent) {
    const int colour = header.colour_type;
    if (!read_icc || (colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_PALETTE &&
                      colour != PNG_COLOR_TYPE_RGB_ALPHA))
        return nullptr;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep bytes = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(reader.png(), reader.info(), &name, &compression, &bytes, &length) != 0) {
        profile_handle embedded = open_profile({bytes, length});
        if (is_rgb_profile(embedded)) return embedded;
    }
    int srgb_intent = 0;
    if (png_get_sRGB(reader.png(), reader.info(), &srgb_intent) != 0) {
        intent = static_cast<unsigned>(srgb_intent);  // 0 to 3: the same numbers in Little CMS
        return srgb_profile();
    }
    return nullptr;
}

// Reads the image shrunk to out_width x out_height (RGBA 8-bit) by block
// means, one source row at a time.
bool read_png_shrunk(const png_reader& reader, const png_header& header,
                     read_image_options& options, int out_width, int out_height) {
    bitmap& result = options.result;
    bitmap row;
    png_size_t row_bytes = 0;
    if (!result.layout(pixel_rgba8, out_width, out_height) ||
        !row.layout(pixel_rgba8, static_cast<int>(header.width), 1) ||
        !request_rgba(reader.png(), reader.info(), &header, &row_bytes) ||
        row_bytes != row.row_bytes()) {
        result.release();
        return false;
    }
    unsigned intent = 0;
    const profile_handle input = input_profile(reader, header, options.read_icc, intent);
    box_shrink shrinker(static_cast<int>(header.width), static_cast<int>(header.height), result);
    const shrink_job job{row.pixels(), header.height, &shrinker};
    if (!read_rows_shrunk(reader.png(), reader.end(), &job) || !shrinker.complete()) {
        result.release();
        return false;
    }
    convert_to_display(input, result, intent);
    return true;
}

}  // namespace

bool read_png(const std::string& path, read_image_options& options) {
    png_reader reader;
    png_header header;
    osb::file_handle file = open_png(path, reader, header);
    if (!file) {
        options.result.release();
        return false;
    }

    if (!fits_in_file(stored_bytes(header), file_length(file.get()).value_or(0), true)) {
        options.result.release();
        return false;
    }

    bitmap& result = options.result;
    const int width = static_cast<int>(std::min<png_uint_32>(header.width, INT32_MAX));
    const int height = static_cast<int>(std::min<png_uint_32>(header.height, INT32_MAX));
    // A large image asked for a small answer is shrunk as its rows are read;
    // an interlaced one needs every pass over the whole image first.
    const bool interlaced =
        png_get_interlace_type(reader.png(), reader.info()) != PNG_INTERLACE_NONE;
    const int shrink = interlaced ? 1 : shrink_factor(height, options.size);
    const int out_width = std::max(width / shrink, 1);
    const int out_height = std::max(height / shrink, 1);
    if (!within_decode_cap(out_width, out_height) ||
        !checked_total_bytes(pixel_rgba8, out_width, out_height)) {
        osb::logf(osb::log_level::warning, "imaging", "PNG image too large to decode: %d x %d",
                  out_width, out_height);
        result.release();
        return false;
    }
    if (shrink > 1) return read_png_shrunk(reader, header, options, out_width, out_height);
    const bool reuse = !result.empty() && result.type() == pixel_rgba8 &&
                       result.width() == width && result.height() == height;
    png_size_t row_bytes = 0;
    if ((!reuse && !result.layout(pixel_rgba8, width, height)) ||
        !request_rgba(reader.png(), reader.info(), &header, &row_bytes) ||
        row_bytes != result.row_bytes()) {
        result.release();
        return false;
    }

    unsigned intent = 0;
    const profile_handle input = input_profile(reader, header, options.read_icc, intent);

    std::vector<png_bytep> rows;
    try {
        rows.resize(static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        result.release();
        return false;
    }
    for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = result.row(y);
    if (!read_rows(reader.png(), reader.end(), rows.data())) {
        result.release();
        return false;
    }
    convert_to_display(input, result, intent);
    return true;
}

bool read_png_info(const std::string& path, image_info& info) {
    png_reader reader;
    png_header header;
    if (!open_png(path, reader, header)) return false;
    info.width = static_cast<int>(std::min<png_uint_32>(header.width, INT32_MAX));
    info.height = static_cast<int>(std::min<png_uint_32>(header.height, INT32_MAX));
    info.pixel_type = header.colour_type == PNG_COLOR_TYPE_RGB && header.bit_depth == 16
                          ? static_cast<int>(pixel_rgb16)
                          : static_cast<int>(pixel_rgba8);
    set_image_names(path, info);
    return true;
}

bool read_png_orientation(const std::string& path, unsigned& orientation) {
    orientation = 1;
    image_info info;
    return read_png_info(path, info);
}

bool write_png_orientation() { return false; }

namespace {

// A libpng write structure with its information.
class png_writer {
public:
    png_writer()
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error,
                                       on_png_warning)) {
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~png_writer() { png_destroy_write_struct(&png_, &info_); }
    png_writer(const png_writer&) = delete;
    png_writer& operator=(const png_writer&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// The PNG colour type of a pixel type that can be written, or -1.
int colour_type_of(pixel_type type) {
    switch (type) {
        case pixel_grey8:
        case pixel_grey16: return PNG_COLOR_TYPE_GRAY;
        case pixel_rgb8:
        case pixel_rgb16: return PNG_COLOR_TYPE_RGB;
        case pixel_rgba8:
        case pixel_rgbx8:
        case pixel_rgbx8_b: return PNG_COLOR_TYPE_RGB_ALPHA;
        default: return -1;
    }
}

struct png_write_job {
    std::FILE* file;
    const bitmap* source;
    png_bytepp rows;
    int colour_type;
    int compression_level;
};

// Guarded: writes the header and every row. 16-bit samples go out big-endian.
bool write_rows(png_structp png, png_infop info, const png_write_job* job) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, job->file);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, job->compression_level);
    const bitmap& source = *job->source;
    const int bit_depth = source.bytes_per_pixel() / source.channels() * 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(source.width()),
                 static_cast<png_uint_32>(source.height()), bit_depth, job->colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, job->rows);
    const bool swap = bit_depth == 16 && std::endian::native == std::endian::little;
    png_write_png(png, info, swap ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

}  // namespace

bool write_png(const std::string& path, const write_image_options& options) {
    const bitmap& source = options.source;
    const int colour_type = colour_type_of(source.type());
    if (source.empty() || colour_type < 0) return false;

    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::write);
    if (!file) {
        osb::logf(osb::log_level::warning, "imaging", "Can't create PNG file %s", path.c_str());
        return false;
    }
    png_writer writer;
    if (writer.png() == nullptr) {
        osb::logf(osb::log_level::warning, "imaging",
                  "Can't write PNG file error: png_create_write_struct %s", path.c_str());
        return false;
    }
    if (writer.info() == nullptr) {
        osb::logf(osb::log_level::warning, "imaging",
                  "Can't write PNG file error: png_create_info_struct %s", path.c_str());
        return false;
    }

    std::vector<png_bytep> rows;
    try {
        rows.resize(static_cast<std::size_t>(source.height()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < source.height(); ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(source.row(y));
    const png_write_job job{file.get(), &source, rows.data(), colour_type,
                            options.compression == 2 ? 9 : 0};
    if (!write_rows(writer.png(), writer.info(), &job)) {
        osb::logf(osb::log_level::warning, "imaging", "Can't write PNG file error setjmp %s",
                  path.c_str());
        return false;
    }
    return osb::file_close(file) == 0;
}

void png_extensions(std::vector<std::string>& out) { out.insert(out.end(), {".PNG", ".png"}); }

}  // namespace pix
