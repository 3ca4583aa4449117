#include "desktop/import_image_job.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "desktop/cache_fetch.h"
#include "desktop/import_cache.h"
#include "desktop/import_settings.h"
#include "desktop/landed_file.h"
#include "desktop/media_files.h"
#include "foundation/file_ops.h"
#include "foundation/file_queries.h"
#include "foundation/path.h"
#include "foundation/stopwatch.h"
#include "foundation/url.h"
#include "imaging/convert.h"
#include "imaging/image_file.h"
#include "imaging/jpeg/jpeg_decode.h"
#include "imaging/jpeg/jpeg_encode.h"
#include "imaging/orientation.h"
#include "imaging/resample.h"
#include "metadata/number_scan.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/tag.h"

namespace osb {

namespace {

[[maybe_unused]] const bool pool_built = (init_import_job_pool(), true);

// The cache sizes written after a slow read, in their order.
constexpr int cache_sizes[] = {512, 128, 256, 1024, 2048};

// Requests an asynchronous job lets go of without delivering them: carried to the main loop
// and freed there, so that they die on the thread that may still cancel them; a request whose
// cancel still runs (on another thread, or with no main loop) is freed when that cancel ends.
class request_disposal : public envelope {
  public:
    ~request_disposal() override {
        read_options::dispose(std::move(first));
        read_options::dispose(std::move(second));
    }
    std::unique_ptr<read_options> first;
    std::unique_ptr<read_options> second;
};

void free_on_main_loop(std::unique_ptr<read_options> first, std::unique_ptr<read_options> second) {
    if (!first && !second) return;
    auto disposal = std::make_unique<request_disposal>();
    disposal->first = std::move(first);
    disposal->second = std::move(second);
    disposal->auto_delete = true;
    post_to_main_thread(disposal.release());  // deleted by the main loop, or here without one
}

// A read with the job's settings: preview allowed (or not), the size, RGB 8-bit.
pix::read_image_options read_settings(bool fast, int size) {
    pix::read_image_options settings;
    settings.fast = fast ? 1 : 0;
    settings.size = size;
    settings.wanted_pixel_type = pix::pixel_rgb8;
    settings.read_icc = import_read_icc();
    return settings;
}

// The Exif orientation that undoes `orientation`: 6 and 8 undo each other, the mirrors and
// the half turn undo themselves; 0 for none.
unsigned inverse_orientation(unsigned orientation) {
    switch (orientation) {
        case 6:
            return 8;
        case 8:
            return 6;
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
            return orientation;
        default:
            return 0;
    }
}

// A copy of the image in layout `wanted` (1: its own); empty when it cannot be made.
pix::bitmap converted_copy(const pix::bitmap& image, int wanted) {
    pix::bitmap out;
    if (image.empty()) return out;
    const pix::pixel_type to = wanted == 1 ? image.type() : static_cast<pix::pixel_type>(wanted);
    if (to == image.type()) {
        // A failed copy leaves it empty, which the caller takes as no image.
        (void)out.copy_from(image);
        return out;
    }
    if (wanted < 0 || !out.layout(to, image.width(), image.height())) return pix::bitmap();
    if (!pix::convert_pixels(image.type(), image.pixels(), to, out.pixels(),
                             static_cast<int>(image.pixel_count())))
        return pix::bitmap();
    return out;
}

// The rating of an XMP rating text: the number truncated toward zero and held to 0..5; 0
// when the text holds no finite number.
int rating_from_xmp(const std::string& text) {
    double value = 0;
    if (meta::scan_numbers(text, "%f", std::span<double>(&value, 1)) != 1 || !std::isfinite(value))
        return 0;
    const double cut = std::trunc(value);
    return cut <= 0 ? 0 : (cut >= 5 ? 5 : static_cast<int>(cut));
}

}  // namespace

job_dispatcher& import_job_pool() {
    // Never destroyed: built by a static initialiser, it could outlive the shutdown event it
    // listens to. The pool's own state stops and joins its workers at exit.
    static job_dispatcher* const pool = new job_dispatcher;
    return *pool;
}

void init_import_job_pool() {
    import_job_pool();
}

int import_image_job::submit(const open_option& request_source, read_options* request) {
    if (request == nullptr) return 0;
    std::unique_ptr<open_option> copy = request_source.clone();
    std::string root;
    get_cache_folder(root);
    if (request->synchronous.value) {
        import_image_job job;
        job.init(*copy, request, root);
        thread local_thread;
        job.run(&local_thread);
        return 0;
    }
    job_dispatcher& pool = import_job_pool();
    // A count below 1 would leave every request waiting for ever: one worker at least.
    if (job_dispatcher::worker_count() <= 0) pool.start_workers(std::max(1, import_thread_count()));
    auto job = std::make_unique<import_image_job>();
    job->auto_delete.set(true);
    job->init(*copy, request, root);
    pool.push_job(job.release());  // the pool deletes it once it has run
    return 0;
}

void import_image_job::init(const open_option& request_source, read_options* request,
                            const std::string& root) {
    source = request_source.clone();
    path_ = url_path(source->url);
    local_ = is_local_location(source->url);
    options = request;
    synchronous_ = request->synchronous.value;
    mode = request->mode;
    size = request->size;
    pixel_type = request->pixel_type;
    cache_root = root;
    request->cancelled_event.connect(
        funct<import_image_job>(this, &import_image_job::detach_options));
    listening_ = true;
}

import_image_job::~import_image_job() {
    // Only a synchronous job still listens here: on the requester's thread, which owns the
    // request's events. An asynchronous job's request is freed on the main loop, where its
    // destructor fires cancelled_event while this job still waits in free_on_main_loop.
    if (synchronous_) {
        if (listening_ && options != nullptr)
            options->cancelled_event.disconnect(
                funct<import_image_job>(this, &import_image_job::detach_options));
        return;
    }
    release_requests();
}

void import_image_job::release_requests() {
    if (synchronous_) return;
    std::unique_ptr<read_options> held;
    std::unique_ptr<read_options> retired;
    {
        std::lock_guard lock(mutex_);
        held.reset(std::exchange(options, nullptr));
        retired = std::move(retired_options);
    }
    free_on_main_loop(std::move(held), std::move(retired));
}

void import_image_job::detach_options() {
    read_options* request = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (options == nullptr) return;
        request = std::exchange(options, nullptr);
        detached = true;
        stop_.store(true);
        retired_options.reset(request);
        // On the cancelling thread, inside the request's cancelled_event. Under the lock: once
        // it is let go, the worker may free the job.
        request->cancelled_event.disconnect(
            funct<import_image_job>(this, &import_image_job::detach_options));
        listening_ = false;
    }
}

bool import_image_job::is_detached() {
    std::lock_guard lock(mutex_);
    return detached;
}

std::string import_image_job::local_source_path() const {
    return local_ ? path_ : fetched_copy_path(*source, cache_root);
}

std::string import_image_job::read_path() {
    if (local_) return path_;
    // A remote movie or sound shows its placeholder whatever its bytes: it is not fetched.
    if (is_media_file(path_) || !remote_reached_) return {};
    return download_to_cache(*source, cache_root, source_now_ ? &*source_now_ : nullptr, &stop_);
}

std::string import_image_job::cache_path_for(int cache_size) const {
    std::string path;
    if (local_)
        make_cache_file_name(cache_root, cache_size, path_, path);
    else
        make_remote_cache_file_name(cache_root, cache_size, source->user, path_, path);
    return path;
}

void import_image_job::run(thread* worker) {
    job::run(worker);
    stopwatch whole;
    whole.start();
    // Read once, before any read: a source changed meanwhile leaves copies that do not serve.
    // A remote movie or sound is neither fetched nor cached: its server is not asked.
    if (mode == 1 || (mode == 0 && size == 0)) {
        if (local_)
            source_now_ = read_source_identity(path_);
        else if (!is_media_file(path_) && !is_detached()) {
            remote_answer said = ask_remote_source(*source, &stop_);
            source_now_ = said.identity;
            remote_reached_ = said.reached;
        }
    }
    if (local_ && !file_exists(path_)) {
        deliver_image(pix::bitmap());
    } else if (mode == 1) {
        const std::string cache_path = cache_path_for(size);
        const bool cached = !cache_root.empty() && cache_copy_serves(cache_path, source_now_);
        if (is_detached()) {
            // Nothing to deliver to.
        } else if (cached) {
            pix::read_image_options settings = read_settings(true, 0);
            // A failed read leaves the result empty, which is checked below.
            (void)pix::read_jpeg(cache_path, settings);
            pix::bitmap image;
            if (!settings.result.empty()) {
                unsigned orientation = 1;
                if (!pix::read_image_orientation(local_source_path(), orientation) ||
                    orientation == 0)
                    orientation = 1;
                pix::bitmap turned;
                if (orientation != 1 &&
                    pix::apply_orientation(settings.result, turned, orientation) && !turned.empty())
                    image = std::move(turned);
                else
                    image = std::move(settings.result);
            } else {
                // The copy does not decode: the source itself (a remote one fetched again).
                pix::read_image_options direct = read_settings(true, size);
                // A failed read leaves the result empty, which is checked below.
                (void)pix::read_image(read_path(), direct, false);
                {
                    std::lock_guard lock(mutex_);
                    if (options != nullptr) options->temperature = direct.temperature;
                }
                image = std::move(direct.result);
            }
            deliver_image(image);
        } else {
            stopwatch reading;
            reading.start();
            pix::read_image_options settings = read_settings(true, size);
            // A failed read leaves the result empty: the placeholder stands in below.
            (void)pix::read_image(read_path(), settings, false);
            reading.stop();
            {
                std::lock_guard lock(mutex_);
                if (options != nullptr) options->temperature = settings.temperature;
            }
            deliver_image(settings.result);
            if (reading.accumulated > static_cast<double>(cache_time_threshold()) &&
                !is_detached() && !settings.result.empty()) {
                stopwatch writing;
                writing.start();
                write_cache_sizes(settings.result, settings.orientation,
                                  source_now_ ? &*source_now_ : nullptr);
                writing.stop();
                log_message(writing, "Generate Cache How many Time: ");
            }
        }
    } else if (mode == 0 && size == 0 && !is_detached()) {
        pix::read_image_options settings = read_settings(false, 0);
        // A failed read leaves the result empty: the placeholder stands in below.
        (void)pix::read_image(read_path(), settings, false);
        {
            std::lock_guard lock(mutex_);
            if (options != nullptr) options->temperature = settings.temperature;
        }
        deliver_image(settings.result);
    }
    whole.stop();
    log_message(whole, "read_image");
    release_requests();
}

void import_image_job::deliver_image(const pix::bitmap& image) {
    {
        std::lock_guard lock(mutex_);
        if (detached || options == nullptr) return;
    }
    const int wanted = pixel_type;
    pix::bitmap delivered;
    bool placeholder = false;
    if (image.width() <= 0 || image.height() <= 0 || image.empty()) {
        const std::string shown = media_placeholder_path(path_);
        pix::read_image_options settings = read_settings(true, size);
        if (is_movie_preview(shown)) {
            // A failed read leaves the result empty: nothing is delivered.
            (void)pix::read_jpeg(shown, settings);
        } else {
            placeholder = true;
            (void)pix::read_image(shown, settings, false);
        }
        delivered = converted_copy(settings.result, wanted);
    } else {
        delivered = converted_copy(image, wanted);
    }

    // What the request asks of rating and label, read while it is still held.
    bool wants_metadata = false;
    {
        std::lock_guard lock(mutex_);
        if (detached || options == nullptr) return;
        wants_metadata = !placeholder && options->read_metadata.value &&
                         options->rating.value() != -2 &&
                         (options->rating.value() == -3 || options->color_label.value() == -2);
    }
    meta::color_label label{0};
    int rating = 0;
    if (wants_metadata) {
        meta::tag_list tags;
        meta::read_xmp_metadata(local_source_path(), tags);
        if (const meta::tag* found = meta::find_tag(tags, "xmp", "xmp:Label"))
            meta::color_label_from_name(label, found->value);
        if (const meta::tag* found = meta::find_tag(tags, "xmp", "xmp:Rating"))
            rating = rating_from_xmp(found->value);
    }

    read_options* handed = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (detached || options == nullptr) return;
        options->image = std::move(delivered);
        if (placeholder) options->rating = meta::rating(-2);
        if (wants_metadata) {
            options->color_label = label;
            options->rating = meta::rating(rating);
        }
        if (synchronous_) return;
        handed = std::exchange(options, nullptr);
    }
    if (!handed->image.empty()) {
        post_to_main_thread(handed);  // delivered and deleted on the main loop
    } else {
        free_on_main_loop(std::unique_ptr<read_options>(handed), nullptr);
    }
}

void import_image_job::write_cache_sizes(const pix::bitmap& image, unsigned orientation,
                                         const source_identity* source) {
    if (image.empty() || cache_root.empty() || source == nullptr) return;
    pix::bitmap converted;
    const pix::bitmap* rgb = &image;
    if (image.type() != pix::pixel_rgb8) {
        converted = converted_copy(image, pix::pixel_rgb8);
        if (converted.empty()) return;
        rgb = &converted;
    }
    pix::bitmap turned;
    const unsigned undo = inverse_orientation(orientation);
    if (undo != 0 && pix::apply_orientation(*rgb, turned, undo) && !turned.empty()) rgb = &turned;
    const int smaller = rgb->width() < rgb->height() ? rgb->width() : rgb->height();
    for (int cache_size : cache_sizes) {
        if (smaller < cache_size) continue;
        const std::string path = cache_path_for(cache_size);
        // Cache copies are best effort: a missing one only means the photo is read again.
        (void)write_cache_file(*rgb, cache_size, path, source);
    }
}

bool import_image_job::write_cache_file(const pix::bitmap& image, int cache_size,
                                        const std::string& path, const source_identity* source) {
    const std::string folder = parent_folder(path);
    // make_folders is always true; the write below tells.
    if (!folder_exists(folder)) (void)make_folders(folder);
    pix::bitmap resized;
    const pix::bitmap* written = &image;
    if (cache_size != 0) {
        if (cache_size >= image.height()) return false;  // no copy is enlarged
        resize_for_cache(image, cache_size, resized);
        if (resized.empty()) return false;
        written = &resized;
    }
    pix::write_image_options settings;
    settings.source = pix::bitmap::view_of(*written);
    settings.quality = 80.0f;
    settings.density_unit = 0;
    settings.density = 72;
    settings.embed_icc = false;
    pix::data jpeg;
    if (!pix::encode_jpeg_memory(*written, settings, jpeg)) return false;
    // An unstamped copy is written only for a caller that asks for one; it never serves.
    const std::vector<std::uint8_t> stamped =
        source == nullptr ? std::vector<std::uint8_t>(jpeg.view().begin(), jpeg.view().end())
                          : stamp_cache_copy(jpeg.view(), *source);
    return land_file(
        path, [&stamped](int fd) { return write_flushed(fd, stamped); },
        source == nullptr ? nullptr : &source->modified);
}

void import_image_job::resize_for_cache(const pix::bitmap& image, int cache_size,
                                        pix::bitmap& out) {
    if (cache_size <= 0 || image.empty() || image.height() <= 0) return;
    const float factor = static_cast<float>(cache_size) / static_cast<float>(image.height());
    const float width = static_cast<float>(image.width()) * factor;
    if (!(width >= 1.0f) || !(width < 2147483648.0f)) return;
    if (!out.layout(pix::pixel_rgb8, static_cast<int>(width), cache_size)) return;
    pix::resample_bilinear(image, 0, 0, image.width(), image.height(), out, 0, 0, out.width(),
                           out.height());
}

}  // namespace osb
