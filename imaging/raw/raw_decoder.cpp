// LibRaw behind the raw decoder: one heap-allocated LibRaw object per call,
// the exact capture-date text taken from the Exif callback, and the decoded
// image or thumbnail copied into our bitmaps.
#include "imaging/raw/raw_decoder.h"

#include <libraw.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "foundation/log.h"
#include "imaging/block_loops.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/orientation.h"
#include "imaging/regular_file.h"
#include "imaging/sample.h"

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

// The capture-date texts met while the decoder reads the file's directories.
struct date_capture {
    std::string original;  // Exif DateTimeOriginal (0x9003)
    std::string modified;  // DateTime (0x132) of a TIFF directory
};

// LibRaw calls this for every directory entry it reads, with the stream at the
// value. Exif entries come with their plain number, entries of the TIFF
// directories with the directory's index + 1 above bit 20, maker-note entries
// with other high bits.
void on_exif_entry(void* context, int tag, int type, int len, unsigned /*order*/, void* stream,
                   INT64 /*base*/) noexcept {
    const unsigned number = static_cast<unsigned>(tag) & 0xFFFFu;
    const unsigned place = static_cast<unsigned>(tag) >> 16;
    const bool original = number == 0x9003 && place == 0;
    const bool modified = number == 0x132 && (static_cast<unsigned>(tag) >> 20) >= 1;
    if ((!original && !modified) || type != 2 || len < 19 || len > 64 || stream == nullptr) return;
    auto* capture = static_cast<date_capture*>(context);
    std::string& target = original ? capture->original : capture->modified;
    if (!target.empty()) return;
    auto* in = static_cast<LibRaw_abstract_datastream*>(stream);
    const INT64 at = in->tell();
    std::array<char, 65> text{};
    const int got = in->read(text.data(), 1, static_cast<std::size_t>(len));
    in->seek(at, SEEK_SET);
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

// LibRaw with a look at which of its thumbnail readers an opened file chose.
class thumbnail_aware_libraw : public LibRaw {
  public:
    thumbnail_aware_libraw() : LibRaw(LIBRAW_OPTIONS_NONE) {}

    // Whether unpack_thumb may run: the file has no thumbnail (the library
    // then says so itself), or it is a JPEG or RGB samples of 8 or 16 bits.
    // Layered, Rollei and sensor-like thumbnails are not extracted: LibRaw 0.20
    // reads a layered one of a damaged file past the end of its buffer.
    bool thumbnail_may_be_unpacked() const {
        if (libraw_internal_data.internal_data.toffset == 0) return true;
        if (thumb_load_raw != nullptr) return false;
        return write_thumb == &thumbnail_aware_libraw::jpeg_thumb ||
               write_thumb == &thumbnail_aware_libraw::ppm_thumb ||
               write_thumb == &thumbnail_aware_libraw::ppm16_thumb;
    }
};

// A LibRaw object for one call, with the capture-date callback installed.
class libraw_run {
  public:
    libraw_run() : raw_(std::make_unique<thumbnail_aware_libraw>()) {
        raw_->set_exifparser_handler(&on_exif_entry, &dates_);
        raw_->set_dataerror_handler(&on_data_error, nullptr);
    }
    libraw_run(const libraw_run&) = delete;
    libraw_run& operator=(const libraw_run&) = delete;
    ~libraw_run() { raw_->recycle(); }

    thumbnail_aware_libraw& operator*() { return *raw_; }
    thumbnail_aware_libraw* operator->() { return raw_.get(); }

    // Opens a regular file; messages as the decoder's command line gave them.
    bool open(const std::string& path) {
        if (!open_regular_file(path, open_mode::read)) {
            osb::logf(osb::log_level::warning, "imaging", "can't open %s", path.c_str());
            return false;
        }
        const int rc = raw_->open_file(path.c_str());
        if (rc == LIBRAW_SUCCESS) return true;
        if (rc == LIBRAW_IO_ERROR)
            osb::logf(osb::log_level::warning, "imaging", "can't open %s", path.c_str());
        else
            osb::logf(osb::log_level::warning, "imaging", "Cannot decode file %s", path.c_str());
        return false;
    }

    unsigned orientation() const { return exif_orientation_of_flip(raw_->imgdata.sizes.flip); }

    // The capture time: the camera's own text, else the decoder's time stamp
    // (made from local time) taken back to local time, else empty.
    std::string capture_time() const {
        if (!dates_.original.empty()) return dates_.original;
        if (!dates_.modified.empty()) return dates_.modified;
        const std::time_t stamp = raw_->imgdata.other.timestamp;
        if (stamp <= 0) return {};
        std::tm local{};
        if (localtime_r(&stamp, &local) == nullptr) return {};
        char text[32];
        const std::size_t n = std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
        std::string value(text, n);
        return is_exif_date(value) ? value : std::string();
    }

  private:
    date_capture dates_;
    std::unique_ptr<thumbnail_aware_libraw> raw_;
};

// Turns `image` upright for `orientation` (nothing for 1 or an empty image).
void turn_upright(bitmap& image, unsigned orientation) {
    if (orientation == 1 || image.empty()) return;
    bitmap turned;
    if (apply_orientation(image, turned, orientation)) image = std::move(turned);
}

// RGB thumbnails of 8 or 16 bits per sample (one or three channels) into RGB 8-bit.
bool bitmap_thumbnail(const libraw_thumbnail_t& t, bool sixteen, bitmap& out) {
    const int w = t.twidth;
    const int h = t.theight;
    const int colors = t.tcolors;
    if (w <= 0 || h <= 0 || (colors != 1 && colors != 3) || t.thumb == nullptr) return false;
    const auto pixels = checked_total_bytes(pixel_rgb8, w, h);
    if (!pixels) return false;
    const std::size_t count = *pixels / 3;
    const std::size_t sample_bytes = sixteen ? 2 : 1;
    if (static_cast<std::size_t>(t.tlength) < count * colors * sample_bytes) return false;
    if (!out.layout(pixel_rgb8, w, h)) return false;
    const auto* in = reinterpret_cast<const std::uint8_t*>(t.thumb);
    std::uint8_t* dst = out.pixels();
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const std::size_t at = i * colors + (colors == 3 ? c : 0);
            dst[3 * i + c] =
                sixteen ? static_cast<std::uint8_t>(sample::load16(in + 2 * at) >> 8) : in[at];
        }
    }
    return true;
}

// A JPEG preview, decoded from memory through the JPEG stream reader.
bool jpeg_thumbnail(const libraw_thumbnail_t& t, read_image_options& options) {
    if (t.thumb == nullptr || t.tlength == 0) return false;
    file_handle stream(fmemopen(t.thumb, t.tlength, "rb"));
    if (!stream) return false;
    return read_jpeg_stream(stream.get(), options) && !options.result.empty();
}

// Holds every 16-bit sample to the bitmap's maximum of 65534.
PIX_BLOCK_LOOPS void hold_to_maximum(bitmap& image) {
    const std::size_t n = image.total_bytes() / 2;
    std::uint8_t* p = image.pixels();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t v = sample::load16(p + 2 * i);
        sample::store16(p + 2 * i, v < 65534 ? v : std::uint16_t{65534});
    }
}

bool copy_decoded_image(LibRaw& raw, bitmap& out) {
    int w = 0, h = 0, colors = 0, bps = 0;
    raw.get_mem_image_format(&w, &h, &colors, &bps);
    if (bps != 16 || (colors != 1 && colors != 3) || !checked_total_bytes(pixel_rgb16, w, h)) {
        return false;
    }
    if (!out.layout(pixel_rgb16, w, h)) return false;
    if (colors == 3) {
        if (raw.copy_mem_image(out.pixels(), static_cast<int>(out.row_bytes()), 0) != 0)
            return false;
    } else {
        std::vector<std::uint16_t> grey(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        if (raw.copy_mem_image(grey.data(), w * 2, 0) != 0) return false;
        std::uint8_t* dst = out.pixels();
        for (std::size_t i = 0; i < grey.size(); ++i) {
            for (int c = 0; c < 3; ++c) sample::store16(dst + 6 * i + 2 * c, grey[i]);
        }
    }
    hold_to_maximum(out);
    return true;
}

}  // namespace

unsigned exif_orientation_of_flip(int flip) {
    static constexpr unsigned table[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip <= 7 ? table[flip] : 1;
}

std::optional<raw_identity> raw_identify(const std::string& path) {
    try {
        libraw_run raw;
        if (!raw.open(path)) return std::nullopt;
        const libraw_data_t& d = raw->imgdata;
        if (d.idata.make[0] == '\0') {
            osb::logf(osb::log_level::warning, "imaging", "Cannot decode file %s", path.c_str());
            return std::nullopt;
        }
        raw_identity id;
        id.orientation = raw.orientation();
        raw_camera_values& c = id.camera;
        c.width = d.sizes.width;
        c.height = d.sizes.height;
        c.make.assign(d.idata.make, strnlen(d.idata.make, sizeof d.idata.make));
        c.model.assign(d.idata.model, strnlen(d.idata.model, sizeof d.idata.model));
        c.capture_time = raw.capture_time();
        c.iso = d.other.iso_speed;
        c.shutter = d.other.shutter;
        c.aperture = d.other.aperture;
        c.focal_length = d.other.focal_len;
        return id;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool raw_read_thumbnail(const std::string& path, read_image_options& options) {
    options.result.release();
    try {
        libraw_run raw;
        if (!raw.open(path)) return false;
        const unsigned orientation = raw.orientation();
        options.orientation = orientation;
        const int rc = raw->thumbnail_may_be_unpacked() ? raw->unpack_thumb()
                                                        : LIBRAW_UNSUPPORTED_THUMBNAIL;
        if (rc == LIBRAW_NO_THUMBNAIL) {
            osb::logf(osb::log_level::warning, "imaging", "%s has no thumbnail.", path.c_str());
            return false;
        }
        if (rc != LIBRAW_SUCCESS) return false;
        const libraw_thumbnail_t& t = raw->imgdata.thumbnail;
        bool ok = false;
        switch (t.tformat) {
            case LIBRAW_THUMBNAIL_JPEG:
                ok = jpeg_thumbnail(t, options);
                break;
            case LIBRAW_THUMBNAIL_BITMAP:
                ok = bitmap_thumbnail(t, false, options.result);
                break;
            case LIBRAW_THUMBNAIL_BITMAP16:
                ok = bitmap_thumbnail(t, true, options.result);
                break;
            default:
                break;
        }
        if (!ok) {
            options.result.release();
            return false;
        }
        if (options.apply_orientation) turn_upright(options.result, orientation);
        return !options.result.empty();
    } catch (const std::exception&) {
        options.result.release();
        return false;
    }
}

bool raw_decode_half_size(const std::string& path, bitmap& out, unsigned& orientation) {
    out.release();
    try {
        libraw_run raw;
        // As the command line's -T -6 -o 1 -q 2 -t 0 -w -p embed -h.
        static char embedded_profile[] = "embed";
        libraw_output_params_t& p = raw->imgdata.params;
        p.half_size = 1;
        p.four_color_rgb = 1;
        p.output_bps = 16;
        p.output_tiff = 1;
        p.output_color = 1;
        p.user_qual = 2;
        p.user_flip = 0;
        p.use_camera_wb = 1;
        p.camera_profile = embedded_profile;
        p.adjust_maximum_thr = 0.0f;  // the library's default would change the brightness
        if (!raw.open(path)) return false;
        orientation = raw.orientation();  // processing clears it
        if (raw->unpack() != LIBRAW_SUCCESS || raw->dcraw_process() != LIBRAW_SUCCESS ||
            !copy_decoded_image(*raw, out)) {
            osb::logf(osb::log_level::warning, "imaging", "Cannot decode file %s", path.c_str());
            out.release();
            return false;
        }
        return true;
    } catch (const std::exception&) {
        out.release();
        return false;
    }
}

}  // namespace pix
