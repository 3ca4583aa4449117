#include "imaging/jpeg/jpeg_decode.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "imaging/convert.h"
#include "imaging/file_bounds.h"
#include "imaging/icc.h"
#include "imaging/image_names.h"
#include "imaging/jpeg/exif_jpeg.h"
#include "imaging/jpeg/jpeg_decompressor.h"
#include "imaging/jpeg/jpeg_icc.h"
#include "imaging/orientation.h"
#include "imaging/resample.h"

namespace pix {

namespace {

constexpr int app1_marker = JPEG_APP0 + 1;
constexpr unsigned largest_marker = 0xFFFF;
constexpr int largest_thumbnail_size = 160;

// Decoder settings: the file reader decodes carefully, the memory and stream
// readers (embedded previews of raw files) quickly.
struct decode_style {
    J_DCT_METHOD dct;
    bool smooth;  // fancy upsampling and block smoothing
};
constexpr decode_style careful{JDCT_FLOAT, true};
constexpr decode_style quick{JDCT_IFAST, false};

bool wants_thumbnail(int size) {
    return size >= 1 && size <= largest_thumbnail_size;
}

// Whether `length` bytes can hold the image the header describes: every 8 x 8
// block of the first component costs at least a bit in a Huffman-coded scan;
// a 64-fold margin leaves room for what a real file may do. A tiny file that
// claims a huge image is refused before anything is allocated.
bool plausible_length(const jpeg_decompress_struct& info, std::uint64_t length) {
    const std::uint64_t blocks =
        (std::uint64_t{info.image_width} + 7) / 8 * ((std::uint64_t{info.image_height} + 7) / 8);
    return length >= blocks / 512;
}

// Whether the file holds inks (CMYK, or YCCK that the library turns into
// CMYK): the library cannot make RGB of them, so they are decoded as CMYK.
bool holds_ink(const jpeg_decompress_struct& info) {
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Turns a decoded four-byte CMYK bitmap into RGB 8-bit in place. Adobe's APP14
// marker means the inverted form that Photoshop writes.
bool ink_to_rgb(bitmap& image, bool inverted) {
    const int width = image.width(), height = image.height();
    const std::size_t size = image.total_bytes();
    cmyk_to_rgb(image.pixels(), image.pixels(), image.pixel_count(), inverted);
    return image.adopt(pixel_rgb8, width, height, image.take_buffer(), size);
}

// Continues a decompressor whose header has been read over `length` bytes of
// data: chooses the scale, refuses a decode over the pixel cap or larger than
// the data can hold (before anything is allocated), decodes into `out` as RGB
// 8-bit (CMYK and YCCK through four bytes a pixel).
bool decode_image(jpeg::decompressor& decoder, int size, decode_style style, std::uint64_t length,
                  bitmap& out) {
    jpeg_decompress_struct& info = decoder.info();
    int numerator = 1, denominator = 1;
    choose_jpeg_scale(static_cast<int>(std::min<JDIMENSION>(info.image_height, INT32_MAX)), size,
                      numerator, denominator);
    const bool ink = holds_ink(info);
    const pixel_type decoded = ink ? pixel_rgba8 : pixel_rgb8;  // C, M, Y, K in four bytes
    info.out_color_space = ink ? JCS_CMYK : JCS_RGB;
    info.dct_method = style.dct;
    info.do_fancy_upsampling = style.smooth ? TRUE : FALSE;
    info.do_block_smoothing = style.smooth ? TRUE : FALSE;
    info.scale_num = static_cast<unsigned>(numerator);
    info.scale_denom = static_cast<unsigned>(std::min(denominator, 8));
    if (!decoder.compute_output_size()) return false;
    if (!within_decode_cap(info.output_width, info.output_height) ||
        !checked_total_bytes(decoded, info.output_width, info.output_height)) {
        osb::logf(osb::log_level::warning, "imaging", "JPEG image too large to decode: %u x %u",
                  info.output_width, info.output_height);
        return false;
    }
    if (!plausible_length(info, length)) {
        osb::logf(osb::log_level::warning, "imaging",
                  "JPEG data too short for a %u x %u image", info.image_width, info.image_height);
        return false;
    }
    if (!decoder.start()) return false;
    if (info.output_components != channel_count(decoded) ||
        !out.layout(decoded, static_cast<int>(info.output_width),
                    static_cast<int>(info.output_height)))
        return false;
    if (!decoder.read_rows(out.pixels(), out.row_bytes()) || !decoder.finish()) {
        out.release();
        return false;
    }
    return !ink || ink_to_rgb(out, info.saw_Adobe_marker != FALSE);
}

// The embedded ICC profile among the kept markers, opened with Little CMS.
profile_handle embedded_profile(const jpeg_marker_struct* markers) {
    const std::vector<unsigned char> bytes = jpeg::assemble_icc_profile(markers);
    return open_profile(bytes);
}

// Decodes one whole stream whose header has been read, with the ICC step.
bool decode_with_profile(jpeg::decompressor& decoder, int size, decode_style style,
                         std::uint64_t length, bool read_icc, bitmap& out) {
    profile_handle embedded = read_icc ? embedded_profile(decoder.info().marker_list) : nullptr;
    if (!decode_image(decoder, size, style, length, out)) return false;
    convert_to_display(embedded, out);
    return true;
}

// Decodes an Exif thumbnail; false (the caller then decodes the main image)
// when it does not decode or is larger than the main image.
bool decode_thumbnail(std::span<const std::uint8_t> thumbnail, const jpeg_decompress_struct& main,
                      int size, decode_style style, bool read_icc, bitmap& out) {
    jpeg::decompressor decoder;
    decoder.read_from(thumbnail.data(), thumbnail.size());
    // A failure marks the decoder failed, so read_header below fails too.
    if (read_icc) (void)decoder.keep_markers(jpeg::icc_marker, largest_marker);
    if (!decoder.read_header()) return false;
    if (decoder.info().image_width > main.image_width ||
        decoder.info().image_height > main.image_height)
        return false;
    return decode_with_profile(decoder, size, style, thumbnail.size(), read_icc, out);
}

// Brings a thumbnail to the proportions of the main image as displayed.
void crop_to_main(bitmap& thumbnail, int main_width, int main_height) {
    int width = thumbnail.width(), height = thumbnail.height();
    // Whether it was cut or already had the ratio makes no difference here.
    if (main_width > main_height && width > height)
        (void)crop_rows_to_aspect(thumbnail, aspect_ratio(main_width, main_height));
    else if (main_height > main_width && height > width)
        (void)crop_columns_to_aspect(thumbnail, aspect_ratio(main_width, main_height));
    else
        (void)crop_rows_to_aspect(thumbnail, aspect_ratio(main_height, main_width));
}

bool sideways(unsigned orientation) {
    return orientation >= 5 && orientation <= 8;
}

// Turns the image upright for orientations 2 to 8.
bool turn_upright(bitmap& image, unsigned orientation) {
    if (orientation < 2 || orientation > 8) return true;
    return apply_orientation(image, image, orientation);
}

// Enlarges a result well below a small wanted size to that height.
bool enlarge_small(bitmap& image, int size) {
    if (!wants_thumbnail(size) || image.width() < 17 || image.height() >= size - 6) return true;
    float scale = static_cast<float>(size) / static_cast<float>(image.height());
    int width = static_cast<int>(static_cast<float>(image.width()) * scale);
    bitmap larger;
    if (!larger.layout(pixel_rgb8, width, size)) return false;
    resample_bilinear(image, 0, 0, image.width(), image.height(), larger, 0, 0, width, size,
                      nullptr);
    image = std::move(larger);
    return true;
}

bool fail(read_image_options& options) {
    options.result.release();
    return false;
}

bool read_jpeg_file(const std::string& path, read_image_options& options) {
    int size = std::max(options.size, 0);
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::read);
    if (!file) {
        osb::logf(osb::log_level::warning, "imaging", "can't open %s", path.c_str());
        return fail(options);
    }
    // One pass over the header gives the size, the Exif block (orientation and
    // thumbnail) and the ICC chunks; the main image is decoded from there on.
    jpeg::decompressor decoder;
    decoder.read_from(file.get());
    // A failure marks the decoder failed, so read_header below fails too.
    (void)decoder.keep_markers(app1_marker, largest_marker);
    if (options.read_icc) (void)decoder.keep_markers(jpeg::icc_marker, largest_marker);
    if (!decoder.read_header()) return fail(options);
    const jpeg_decompress_struct& main = decoder.info();
    unsigned orientation = exif_orientation_in(main.marker_list);

    bitmap image;
    bool from_thumbnail = false;
    if (wants_thumbnail(size)) {
        std::span<const std::uint8_t> thumbnail = exif_thumbnail_in(main.marker_list);
        if (!thumbnail.empty())
            from_thumbnail =
                decode_thumbnail(thumbnail, main, size, careful, options.read_icc, image);
    }
    if (from_thumbnail) {
        int width = static_cast<int>(main.image_width),
            height = static_cast<int>(main.image_height);
        if (sideways(orientation)) std::swap(width, height);
        crop_to_main(image, width, height);
    } else if (!decode_with_profile(decoder, size, careful, file_length(file.get()).value_or(0),
                                    options.read_icc, image)) {
        return fail(options);
    }
    if (image.empty() || !turn_upright(image, orientation) || !enlarge_small(image, size))
        return fail(options);
    options.orientation = orientation;
    options.result = std::move(image);
    return true;
}

// Decodes the JPEG a decompressor was given, `length` bytes from where it reads.
bool read_jpeg_stream_from(jpeg::decompressor& decoder, std::uint64_t length,
                           read_image_options& options) {
    int size = std::max(options.size, 0);
    bitmap image;
    if (wants_thumbnail(size)) {
        std::span<const std::uint8_t> thumbnail = extract_exif_thumbnail(decoder);
        if (!thumbnail.empty() &&
            decode_thumbnail(thumbnail, decoder.info(), size, quick, false, image)) {
            options.result = std::move(image);
            return true;
        }
    } else if (!decoder.read_header()) {
        return fail(options);
    }
    if (!decode_image(decoder, size, quick, length, image)) return fail(options);
    options.result = std::move(image);
    return true;
}

// The most bytes read into memory from a stream whose length shows only as it
// is read (a pipe): the RGB pixels of the largest picture decoded.
std::uint64_t most_unmeasured_bytes() {
    return static_cast<std::uint64_t>(decode_pixel_cap()) * 3;
}

bool read_jpeg_stream_at(std::FILE* file, read_image_options& options) {
    if (const std::optional<std::uint64_t> left = bytes_left(file)) {
        jpeg::decompressor decoder;
        decoder.read_from(file);
        return read_jpeg_stream_from(decoder, *left, options);
    }
    // A pipe: read to its end first, so the data's length is known before the
    // header's size is believed.
    const std::uint64_t most = most_unmeasured_bytes();
    const std::optional<std::vector<std::uint8_t>> rest = read_rest(file, most);
    if (!rest || rest->empty()) {
        osb::logf(osb::log_level::warning, "imaging", "JPEG stream unreadable or over %llu bytes",
                  static_cast<unsigned long long>(most));
        return fail(options);
    }
    jpeg::decompressor decoder;
    decoder.read_from(rest->data(), rest->size());
    return read_jpeg_stream_from(decoder, rest->size(), options);
}

}  // namespace

void choose_jpeg_scale(int source_height, int target_size, int& numerator, int& denominator) {
    numerator = 1;
    denominator = 1;
    if (target_size <= 0 || source_height <= target_size) return;
    int halved = source_height;
    int counter = 1;
    while (halved > target_size) {
        halved /= 2;
        counter *= 2;
    }
    if (halved == target_size) {
        denominator = counter;
        return;
    }
    // The candidates: `halved` at 1/counter and twice it at 1/(counter / 2);
    // a tie takes the larger image.
    denominator = (2 * halved - target_size > target_size - halved) ? counter : counter / 2;
}

bool read_jpeg(const std::string& path, read_image_options& options) {
    try {
        return read_jpeg_file(path, options);
    } catch (const std::exception&) {
        return fail(options);
    }
}

bool read_jpeg_info(const std::string& path, image_info& info) {
    set_image_names(path, info);
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::read);
    if (!file) {
        osb::logf(osb::log_level::warning, "imaging", "can't open %s", path.c_str());
        return false;
    }
    try {
        jpeg::decompressor decoder;
        decoder.read_from(file.get());
        // A failure marks the decoder failed, so read_header below fails too.
        (void)decoder.keep_markers(app1_marker, largest_marker);
        if (!decoder.read_header()) return false;
        int width = static_cast<int>(decoder.info().image_width);
        int height = static_cast<int>(decoder.info().image_height);
        unsigned orientation = exif_orientation_in(decoder.info().marker_list);
        if (sideways(orientation)) std::swap(width, height);
        info.width = width;
        info.height = height;
        info.pixel_type = static_cast<int>(pixel_rgb8);
        info.orientation = orientation;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool read_jpeg_memory(const std::uint8_t* bytes, std::size_t length, read_image_options& options) {
    if (bytes == nullptr || length == 0) return fail(options);
    try {
        jpeg::decompressor decoder;
        decoder.read_from(bytes, length);
        bitmap image;
        if (!decoder.read_header() ||
            !decode_image(decoder, std::max(options.size, 0), quick, length, image))
            return fail(options);
        options.result = std::move(image);
        return true;
    } catch (const std::exception&) {
        return fail(options);
    }
}

bool read_jpeg_stream(std::FILE* file, read_image_options& options) {
    if (file == nullptr) return fail(options);
    try {
        return read_jpeg_stream_at(file, options);
    } catch (const std::exception&) {
        return fail(options);
    }
}

}  // namespace pix
