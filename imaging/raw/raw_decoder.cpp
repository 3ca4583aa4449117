// The raw decoder's runs over LibRaw: option parsing, one LibRaw object per
// file, and the output members that put the image, the thumbnail, the size
// and the camera values where the caller asked.
#include "imaging/raw/raw_decoder.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/orientation.h"
#include "imaging/parallel_rows.h"
#include "imaging/raw/raw_libraw.h"
#include "imaging/raw/raw_options.h"
#include "imaging/raw/raw_workers.h"

namespace pix {

namespace {

void log_cannot_decode(const std::string& path) {
    osb::logf(osb::log_level::warning, "imaging", "Cannot decode file %s", path.c_str());
}

// The same, saying so when the run ended for reading far past the end of the file.
void log_cannot_decode(const std::string& path, const libraw_file& file) {
    if (!file.read_far_past_end()) return log_cannot_decode(path);
    osb::logf(osb::log_level::warning, "imaging", "Cannot decode file %s: read far past its end",
              path.c_str());
}

// Turns `image` upright for `orientation` (nothing for 1 or an empty image).
void turn_upright(bitmap& image, unsigned orientation) {
    if (orientation == 1 || image.empty()) return;
    bitmap turned;
    if (apply_orientation(image, turned, orientation)) image = std::move(turned);
}

// Set by set_raw_open_observer. open() calls it after each successful open; when it is null, no
// one is told.
std::atomic<void (*)(std::uint64_t) noexcept> open_observer{nullptr};
// When set, write_ppm_tiff writes the decoded picture into memory that this callback hands out,
// instead of into a buffer of its own.
std::atomic<raw_picture_place> picture_place{nullptr};

// 2 MiB, the alignment and rounding unit of raw_picture_buffer.
constexpr std::size_t large_page = std::size_t{2} << 20;

}  // namespace

// Buffers under two large pages (4 MiB) come from allocate_buffer. Larger ones are rounded up to
// whole 2 MiB pages and aligned to them, as aligned_alloc needs a size that is a multiple of the
// alignment. Example: 5 MiB rounds to 6 MiB (three pages), while 3 MiB stays with allocate_buffer.
buffer_ptr raw_picture_buffer(std::size_t bytes) {
    if (bytes < 2 * large_page) return allocate_buffer(bytes);
    const std::size_t rounded = (bytes + large_page - 1) / large_page * large_page;
    buffer_ptr buffer(static_cast<std::uint8_t*>(std::aligned_alloc(large_page, rounded)));
    if (buffer) madvise(buffer.get(), rounded, MADV_HUGEPAGE);  // advice only: may be refused
    return buffer;
}

void set_raw_picture_place(raw_picture_place place) noexcept {
    picture_place.store(place);
}

void set_raw_open_observer(void (*observer)(std::uint64_t pixels) noexcept) noexcept {
    open_observer.store(observer);
}

unsigned exif_orientation_of_flip(int flip) {
    // The index is LibRaw's flip and the value is the EXIF orientation: flip 3 gives 3, 5 gives 8
    // and 6 gives 6. Anything outside 0..7, such as -1, gives 1 (upright).
    static constexpr unsigned table[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    return flip >= 0 && flip <= 7 ? table[flip] : 1;
}

raw_decoder::raw_decoder() = default;
raw_decoder::~raw_decoder() = default;

bool raw_decoder::open(const std::string& path) {
    // With no descriptor given, the path is first checked with open_regular_file, and LibRaw gets
    // the path only if that succeeds. A source of zero or more skips this check and goes to LibRaw
    // directly.
    if (source < 0 && !osb::open_regular_file(path, osb::open_mode::read)) {
        osb::logf(osb::log_level::warning, "imaging", "can't open %s", path.c_str());
        return false;
    }
    const int rc = source >= 0 ? file_->open_descriptor(source, path) : file_->open_path(path);
    if (rc == LIBRAW_SUCCESS) {
        // Kept on the decoder so that turn_thumbnail can read it after run() has destroyed file_.
        file_flip_ = file_->imgdata.sizes.flip;  // processing replaces it
        if (auto* observer = open_observer.load()) {
            const libraw_data_t& d = file_->imgdata;
            // The observer gets the larger of the sensor and thumbnail pixel counts, multiplied in
            // 64 bits so that large sizes cannot overflow.
            observer(std::max(std::uint64_t{d.sizes.raw_width} * d.sizes.raw_height,
                              std::uint64_t{d.thumbnail.twidth} * d.thumbnail.theight));
        }
        return true;
    }
    // An I/O error is reported as a plain open failure unless LibRaw read far past the end; every
    // other error goes through log_cannot_decode.
    if (rc == LIBRAW_IO_ERROR && !file_->read_far_past_end())
        osb::logf(osb::log_level::warning, "imaging", "can't open %s", path.c_str());
    else
        log_cannot_decode(path, *file_);
    return false;
}

// Keeps pointers into `request`, so it must outlive every later run, and results land in
// request.result.
void raw_decoder::take_request(read_image_options& request) {
    mode = request.fast;
    size = request.size;
    pixel_type = request.wanted_pixel_type;
    read_icc = request.read_icc;
    apply_orientation = request.apply_orientation;
    options = &request;
    destination = &request.result;
}

bool raw_decoder::start_file() {
    try {
        // Each run gets a fresh LibRaw object, and run() destroys it at its end, so every
        // in-process identify, thumbnail or decode starts here.
        file_ = std::make_unique<libraw_file>();
        return true;
    } catch (const std::exception&) {
        file_.reset();
        // An allocation failure leaves no stale image behind.
        if (destination != nullptr) destination->release();
        return false;
    }
}

bool raw_decoder::run(task what, const std::string& path, bool verbose) {
    bool done = false;
    // Reset for each run so that run_command_line can tell a run that threw from one that merely
    // failed.
    thrown_ = false;
    try {
        switch (what) {
            case task::thumbnail:
                done = thumbnail_open(path);
                break;
            case task::identify:
                done = identify_open(path);
                break;
            case task::decode:
                done = decode_open(path, verbose);
                break;
        }
    } catch (const std::exception&) {
        // LibRaw gave up on the file (memory, a damaged file): nothing of it is kept.
        if (destination != nullptr) destination->release();
        thrown_ = true;
    }
    // The LibRaw object never outlives a run, whether the run succeeded, failed or threw.
    file_.reset();
    return done;
}

bool raw_decoder::identify(const std::string& path) {
    // In worker mode another process handles the file through run_apart, and no LibRaw object is
    // made here.
    if (raw_decoding_place() == raw_decoding::in_workers) return run_apart(task::identify, path);
    return start_file() && run(task::identify, path, true);
}

bool raw_decoder::extract_thumbnail(const std::string& path) {
    if (raw_decoding_place() == raw_decoding::in_workers) return run_apart(task::thumbnail, path);
    const bool done = start_file() && run(task::thumbnail, path, false);
    // Runs even when extraction failed, so the orientation out-value is still written; file_flip_
    // holds whatever the last successful open stored.
    turn_thumbnail();
    return done;
}

bool raw_decoder::decode_half_size(const std::string& path) {
    if (raw_decoding_place() == raw_decoding::in_workers) return run_apart(task::decode, path);
    if (!start_file()) return false;
    // The half-size settings go into the new object's params before it opens the file.
    set_half_size_decode(file_->imgdata.params);
    return run(task::decode, path, true);
}

bool raw_decoder::run_apart(task what, const std::string& path) {
    raw_job_request request;
    request.job = what == task::identify    ? raw_job::identify
                  : what == task::thumbnail ? raw_job::thumbnail
                                            : raw_job::decode;
    // The JPEG thumbnail reader takes the request's values, or its defaults without one.
    const read_image_options defaults;
    const read_image_options& asked = options != nullptr ? *options : defaults;
    request.fast = asked.fast;
    request.size = asked.size;
    request.wanted_pixel_type = asked.wanted_pixel_type;
    request.read_icc = asked.read_icc;
    // apply_orientation comes from the decoder's own member; the other four values come from the
    // request or its defaults.
    request.apply_orientation = apply_orientation;
    // Cleared before the job so that a failed job leaves no earlier image.
    if (destination != nullptr) destination->release();
    std::optional<raw_job_answer> answer = run_raw_job(request, path);
    if (!answer) {
        // As a run that could not open the file: a thumbnail run still gives an orientation.
        if (what == task::thumbnail && orientation != nullptr)
            *orientation = exif_orientation_of_flip(-1);
        return false;
    }
    const raw_job_done& reply = answer->reply;
    if (reply.has_orientation && orientation != nullptr) *orientation = reply.orientation;
    if (what == task::identify) {
        if (!reply.done) return false;
        if (info != nullptr && reply.has_info) {
            info->width = reply.info_width;
            info->height = reply.info_height;
            info->orientation = reply.info_orientation;
        }
        if (camera != nullptr && reply.has_camera) {
            raw_camera_values& c = *camera;
            c.width = reply.camera_width;
            c.height = reply.camera_height;
            // The reply's fixed-size text fields need not end in a zero byte; strnlen stops at
            // their size.
            c.make.assign(reply.make, strnlen(reply.make, sizeof reply.make));
            c.model.assign(reply.model, strnlen(reply.model, sizeof reply.model));
            c.capture_time.assign(reply.capture_time,
                                  strnlen(reply.capture_time, sizeof reply.capture_time));
            c.iso = reply.iso;
            c.shutter = reply.shutter;
            c.aperture = reply.aperture;
            c.focal_length = reply.focal_length;
        }
        return true;
    }
    // Without a destination only the worker's done flag counts; with one, the image must also be
    // non-empty.
    if (destination == nullptr) return reply.done != 0;
    *destination = std::move(answer->image);
    return reply.done != 0 && !destination->empty();
}

int raw_decoder::run_command_line(int argc, const char* const* argv, bool thumbnail) {
    raw_command_line line;
    bool done = false;
    // The condition lets the first pass run before `line` is parsed, and later passes stop after
    // the last path.
    for (std::size_t i = 0; i == 0 || i < line.paths.size(); ++i) {
        // Every file gets a new LibRaw object with the options applied.
        if (!start_file()) return -1;
        // Options are parsed again into each new object's params, because the previous object was
        // destroyed along with its settings.
        line = parse_raw_command_line(argc, argv, file_->imgdata.params);
        if (!line.error.empty()) {
            osb::log(osb::log_level::warning, "imaging", line.error);
            file_.reset();
            // 2 marks options that do not parse, which thumbnail_main treats on its own.
            return 2;
        }
        const task what = thumbnail || line.thumbnail_only ? task::thumbnail
                          : line.identify_only             ? task::identify
                                                           : task::decode;
        const std::string path = line.paths[i];
        done = run(what, path, line.verbose);
        // An exception stops the whole command line at once.
        if (thrown_) return -1;
    }
    // Only the last file's result decides: an earlier failure followed by a success still returns
    // 0.
    return done ? 0 : 1;
}

int raw_decoder::main(int argc, const char* const* argv) {
    if (argc <= 1) {
        osb::log(osb::log_level::warning, "imaging", "raw decoder: no arguments");
        return 1;
    }
    // Every nonzero status (1, 2 or -1) becomes 1.
    return run_command_line(argc, argv, false) == 0 ? 0 : 1;
}

int raw_decoder::thumbnail_main(int argc, const char* const* argv) {
    if (argc <= 1) {
        osb::log(osb::log_level::warning, "imaging", "raw decoder: no arguments");
        return 1;
    }
    const int status = run_command_line(argc, argv, true);
    if (status == 2) return 1;  // options that do not parse leave the out-values alone
    turn_thumbnail();
    return status == 0 ? 0 : 1;
}

// The file's orientation out, and the thumbnail turned upright when asked.
void raw_decoder::turn_thumbnail() {
    const unsigned turn = exif_orientation_of_flip(file_flip_);
    if (orientation != nullptr) *orientation = turn;
    if (apply_orientation && destination != nullptr) turn_upright(*destination, turn);
}

bool raw_decoder::identify_open(const std::string& path) {
    if (!open(path)) return false;
    const libraw_data_t& d = file_->imgdata;
    // A file that LibRaw opened but whose maker it could not name is treated as undecodable.
    if (d.idata.make[0] == '\0') {
        log_cannot_decode(path);
        return false;
    }
    if (info != nullptr) {
        info->orientation = exif_orientation_of_flip(file_flip_);
        info->width = d.sizes.width;
        info->height = d.sizes.height;
        // Sizes are given as displayed. For orientations 5 to 8, a landscape 6000 x 4000 frame
        // becomes 4000 x 6000; a frame already taller than it is wide is left as it is.
        if (info->width > info->height && info->orientation >= 5 && info->orientation <= 8)
            std::swap(info->width, info->height);
    }
    if (camera != nullptr) {
        raw_camera_values& c = *camera;
        c.width = d.sizes.width;
        c.height = d.sizes.height;
        c.make.assign(d.idata.make, strnlen(d.idata.make, sizeof d.idata.make));
        c.model.assign(d.idata.model, strnlen(d.idata.model, sizeof d.idata.model));
        c.capture_time = file_->capture_time();
        c.iso = d.other.iso_speed;
        c.shutter = d.other.shutter;
        c.aperture = d.other.aperture;
        c.focal_length = d.other.focal_len;
    }
    return true;
}

bool raw_decoder::decode_open(const std::string& path, bool verbose) {
    // Cleared first so that every failure below leaves the destination empty.
    if (destination != nullptr) destination->release();
    if (!open(path)) return false;
    // The orientation is written as soon as the file opens, even if the decode then fails.
    if (orientation != nullptr) *orientation = exif_orientation_of_flip(file_flip_);
    const libraw_data_t& d = file_->imgdata;
    if (verbose) {
        osb::logf(osb::log_level::debug, "imaging", "Loading %s %s image from %s ...", d.idata.make,
                  d.idata.model, path.c_str());
    }
    if (file_->unpack_raw() != LIBRAW_SUCCESS) {
        log_cannot_decode(path, *file_);
        return false;
    }
    // An unusable profile only earns a warning, and decoding goes on without it.
    if (!file_->drop_unusable_profile()) {
        osb::logf(osb::log_level::warning, "imaging",
                  "%s: its colour profile cannot be used; decoded without it", path.c_str());
    }
    if (file_->dcraw_process() != LIBRAW_SUCCESS) {
        log_cannot_decode(path, *file_);
        return false;
    }
    // Converts LibRaw's processed image into the destination bitmap.
    write_ppm_tiff(stdout);
    // An empty destination here means the output step could not build the picture.
    if (destination != nullptr && destination->empty()) {
        log_cannot_decode(path);
        return false;
    }
    return true;
}

void raw_decoder::write_ppm_tiff(std::FILE* /*output*/) {
    if (destination == nullptr || !file_) return;
    bitmap& out = *destination;
    out.release();
    int width = 0, height = 0;
    // prepare_output gives the output size. If it fails, nothing else is done and finish_output is
    // not called.
    if (!file_->prepare_output(width, height)) return;
    // Calls finish_output on every return below, the early ones included.
    struct output_closer {
        libraw_file& file;
        ~output_closer() { file.finish_output(); }
    } closer{*file_};

    const libraw_data_t& d = file_->imgdata;
    const int colors = d.idata.colors;
    const bool sixteen = d.params.output_bps == 16;
    // Only gray or RGB output is converted; gray is widened to three channels below.
    if (colors != 1 && colors != 3) return;
    const pix::pixel_type type = sixteen ? pixel_rgb16 : pixel_rgb8;
    // Empty when width x height x 3 x sample size cannot be computed, which ends the output with
    // nothing written.
    const auto bytes = checked_total_bytes(type, width, height);
    if (!bytes) return;
    // A supplied place must give at least `bytes`, and the bitmap then borrows that memory rather
    // than owning it.
    if (const raw_picture_place place = picture_place.load()) {
        const std::span<std::uint8_t> memory = place(*bytes);
        if (memory.size() < *bytes || !out.borrow(type, width, height, memory)) return;
    } else if (!out.adopt(type, width, height, raw_picture_buffer(*bytes), *bytes)) {
        return;
    }

    // The curve as stored: 16-bit values held to 65534 in the machine's byte
    // order (big-endian without -T), or their high bytes.
    std::vector<std::uint16_t> curve(0x10000);
    for (std::size_t v = 0; v < curve.size(); ++v) {
        const std::uint16_t c = file_->curve_at(static_cast<std::uint16_t>(v));
        // Example: c = 0x1234 gives 0x12 for 8-bit output. 16-bit output keeps 0x1234 (65535 would
        // become 65534) and, without output_tiff, swaps it to 0x3412.
        std::uint16_t value = sixteen ? std::min<std::uint16_t>(c, 65534) : c >> 8;
        if (sixteen && !d.params.output_tiff)
            value = static_cast<std::uint16_t>(value << 8 | value >> 8);
        curve[v] = value;
    }
    // Rows are independent: bands of them are written side by side.
    const std::uint16_t(*image)[4] = d.image;
    libraw_file& file = *file_;
    // The distance in LibRaw's image array between neighbouring output columns. Each row starts at
    // output_index(row, 0) and then steps by this amount.
    const std::ptrdiff_t column_step = file.output_index(0, 1) - file.output_index(0, 0);
    // Each band writes only its own rows of `out` and reads image and curve, which no band
    // changes.
    for_each_row_band(height, static_cast<std::size_t>(width), [&](int first, int end) {
        for (int row = first; row < end; ++row) {
            std::ptrdiff_t at = file.output_index(row, 0);
            std::uint8_t* dst = out.row(row);
            if (sixteen) {
                // Three 16-bit samples per pixel.
                auto* samples = reinterpret_cast<std::uint16_t*>(dst);
                for (int col = 0; col < width; ++col, at += column_step, samples += 3) {
                    const std::uint16_t* px = image[at];
                    if (colors == 3) {
                        samples[0] = curve[px[0]];
                        samples[1] = curve[px[1]];
                        samples[2] = curve[px[2]];
                    } else {
                        // Gray: the one channel fills all three samples.
                        samples[0] = samples[1] = samples[2] = curve[px[0]];
                    }
                }
            } else {
                for (int col = 0; col < width; ++col, at += column_step, dst += 3) {
                    const std::uint16_t* px = image[at];
                    for (int c = 0; c < 3; ++c)
                        dst[c] = static_cast<std::uint8_t>(curve[px[colors == 3 ? c : 0]]);
                }
            }
        }
    });
}

bool raw_decoder::thumbnail_open(const std::string& path) {
    if (destination != nullptr) destination->release();
    if (!open(path)) return false;
    // Thumbnails that would be decoded like sensor data, and layered or
    // Rollei ones, are not extracted.
    if (file_->thumbnail_is_sensor_data() || !file_->thumbnail_may_be_unpacked()) return false;
    const int rc = file_->unpack_thumbnail();
    if (rc == LIBRAW_NO_THUMBNAIL) {
        osb::logf(osb::log_level::warning, "imaging", "%s has no thumbnail.", path.c_str());
        return false;
    }
    if (rc != LIBRAW_SUCCESS) {
        // Other failures are logged only when LibRaw read far past the end.
        if (file_->read_far_past_end()) log_cannot_decode(path, *file_);
        return false;
    }
    switch (file_->imgdata.thumbnail.tformat) {
        case LIBRAW_THUMBNAIL_JPEG:
            jpeg_thumbnail_to_bitmap();
            break;
        case LIBRAW_THUMBNAIL_BITMAP:
            thumbnail_to_bitmap();
            break;
        case LIBRAW_THUMBNAIL_BITMAP16:
            thumbnail16_to_bitmap();
            break;
        // Other formats leave the destination empty, so the run reports failure.
        default:
            break;
    }
    return destination != nullptr && !destination->empty();
}

void raw_decoder::thumbnail_to_bitmap() {
    thumbnail_rgb(false);
}

void raw_decoder::thumbnail16_to_bitmap() {
    thumbnail_rgb(true);
}

// RGB thumbnails of 8 or 16 bits per sample (one or three channels) into RGB 8-bit.
void raw_decoder::thumbnail_rgb(bool sixteen) {
    if (destination == nullptr || !file_) return;
    bitmap& out = *destination;
    out.release();
    const libraw_thumbnail_t& t = file_->imgdata.thumbnail;
    const int colors = file_->thumbnail_colors();
    // Rejects empty sizes, channel counts other than 1 or 3, and a missing buffer before anything
    // is laid out.
    if (t.twidth <= 0 || t.theight <= 0 || (colors != 1 && colors != 3) || t.thumb == nullptr)
        return;
    const auto pixels = checked_total_bytes(pixel_rgb8, t.twidth, t.theight);
    if (!pixels) return;
    // Pixel count, since RGB 8-bit takes three bytes per pixel.
    const std::size_t count = *pixels / 3;
    const std::size_t sample_bytes = sixteen ? 2 : 1;
    // The buffer must hold every sample: for example, 160 x 120 RGB at 16 bits needs 160 * 120 * 3
    // * 2 = 115200 bytes.
    if (static_cast<std::size_t>(t.tlength) < count * colors * sample_bytes) return;
    if (!out.layout(pixel_rgb8, t.twidth, t.theight)) return;
    const auto* in = reinterpret_cast<const std::uint8_t*>(t.thumb);
    std::uint8_t* dst = out.pixels();
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            // The sample's index in the source: channel c of three per pixel, or the single
            // channel repeated.
            const std::size_t at = i * colors + (colors == 3 ? c : 0);
            if (sixteen) {
                std::uint16_t v;
                // memcpy reads a sample that may not be 2-byte aligned, and its high byte in
                // native order becomes the 8-bit value.
                std::memcpy(&v, in + 2 * at, sizeof v);
                dst[3 * i + c] = static_cast<std::uint8_t>(v >> 8);
            } else {
                dst[3 * i + c] = in[at];
            }
        }
    }
}

void raw_decoder::jpeg_thumbnail_to_bitmap() {
    if (destination == nullptr || !file_) return;
    destination->release();
    const libraw_thumbnail_t& t = file_->imgdata.thumbnail;
    if (t.thumb == nullptr || t.tlength == 0) return;
    // The thumbnail bytes are read as a stream in memory, so the JPEG reader needs no file.
    osb::file_handle stream(fmemopen(t.thumb, t.tlength, "rb"));
    if (!stream) return;
    // When decoding into the request's own result, the JPEG reader takes the request as it is,
    // with all its options; on failure the result is cleared.
    if (options != nullptr && destination == &options->result) {
        if (!read_jpeg_stream(stream.get(), *options)) destination->release();
        return;
    }
    // Otherwise a fresh request copies the option values, or keeps its defaults, and its result is
    // moved into the destination only on success.
    read_image_options request;
    if (options != nullptr) {
        request.fast = options->fast;
        request.size = options->size;
        request.wanted_pixel_type = options->wanted_pixel_type;
        request.read_icc = options->read_icc;
        request.apply_orientation = options->apply_orientation;
    }
    if (read_jpeg_stream(stream.get(), request)) *destination = std::move(request.result);
}

std::optional<raw_identity> raw_identify(const std::string& path) {
    raw_identity id;
    image_info info;
    raw_decoder decoder;
    decoder.info = &info;
    decoder.camera = &id.camera;
    // identify fills info and id.camera through the pointers set above, either in this process or
    // from a worker's reply.
    if (!decoder.identify(path)) return std::nullopt;
    id.orientation = info.orientation;
    return id;
}

}  // namespace pix
