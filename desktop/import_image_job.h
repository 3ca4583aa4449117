// osb::import_image_job: reads one image for a requester (an osb::read_options), from the
// import cache's resized copy when one serves, else from the source (an FTP source is fetched
// into the cache first), with a placeholder for movies, sound files and unreadable files;
// converts it to the requested pixel layout, reads rating and colour label when asked, and
// delivers it at once (synchronous) or on the main loop from a worker of the import pool. A
// source read that took long writes the other cache sizes so the next request is fast.
#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/import_cache.h"
#include "desktop/read_options.h"
#include "foundation/job_pool.h"
#include "foundation/open_option.h"
#include "imaging/bitmap.h"

namespace osb {

// Builds the import pool object; it starts no worker until the first asynchronous request.
// Runs at start-up; later calls do nothing more.
void init_import_job_pool();
// The import pool (tests push their own jobs to it to hold or drain its workers).
job_dispatcher& import_job_pool();

class import_image_job : public job {
  public:
    // Runs the request for the source: inside this call when it is synchronous (the request
    // stays the caller's), else on the import pool, starting import_thread_count() workers
    // (one at least) first when the pool has none. An asynchronous request belongs to the job
    // from here on: it is delivered on the main loop and deleted there, or, cancelled or never
    // delivered, freed by the job (on the main loop too). Always 0.
    static int submit(const open_option& source, read_options* request);

    import_image_job() = default;
    // Lets go of the request (a request still held by an asynchronous job is freed), deletes
    // the source copy.
    ~import_image_job() override;

    // Copies the source, holds the request and copies its mode, size and pixel type, keeps the
    // cache root, and listens to the request's cancelled_event.
    void init(const open_option& source, read_options* request, const std::string& root);
    // Reads and delivers. The worker description is not used.
    void run(thread* worker) override;
    // Converts the image (a placeholder when it has no pixels) to the wanted layout, reads
    // rating and label when asked, and hands it to the request. The image is left intact.
    void deliver_image(const pix::bitmap& image);
    // Writes the image, turned back to the source's stored orientation, at each cache size
    // (512, 128, 256, 1024, 2048) its smaller side reaches; each copy carries `source` (the
    // source's identity, and its modification time as its own). Without one nothing is
    // written: such a copy could never serve.
    void write_cache_sizes(const pix::bitmap& image, unsigned orientation,
                           const source_identity* source = nullptr);
    // Writes the image at `size` pixels high (0: as it is) as a JPEG cache file at the path,
    // landed whole and flushed; nothing when the size is not below the image's height. False
    // when nothing was written.
    [[nodiscard]] static bool write_cache_file(const pix::bitmap& image, int size,
                                               const std::string& path,
                                               const source_identity* source = nullptr);
    // out := the source bilinearly scaled to `size` pixels high, RGB 8-bit; nothing for size 0
    // or a width that would round to nothing.
    static void resize_for_cache(const pix::bitmap& source, int size, pix::bitmap& out);
    // The cancelled_event handler: the job stops delivering and takes the request over.
    void detach_options();

    // The request taken over after a cancellation; freed with the job.
    std::unique_ptr<read_options> retired_options;
    // The live request; null once delivered or detached.
    read_options* options = nullptr;
    int mode = 0;
    int size = 0;
    int pixel_type = 0;
    std::string cache_root;
    bool detached = false;
    std::unique_ptr<open_option> source;

  private:
    [[nodiscard]] bool is_detached();
    // The source's file on this machine: its path, or, for a remote source, where a fetch
    // put it in the cache.
    std::string local_source_path() const;
    // The path to decode: the source's path, or for a remote source the fetched copy ("" for
    // a remote movie or sound, which is not fetched, and for a remote source whose server
    // cannot be reached or refuses the login: nothing stale is shown).
    std::string read_path();
    // Where the copy at a size lives: by path for a local source, by login and path for a
    // remote one.
    std::string cache_path_for(int cache_size) const;
    // Frees what an asynchronous job still holds of its request, on the main loop.
    void release_requests();

    std::mutex mutex_;  // guards options, retired_options and detached
    bool synchronous_ = false;
    bool listening_ = false;
    std::string path_;  // the source's url path
    bool local_ = true;
    // What the source is now, read once when the run starts: the local file's identity, or
    // what the server says of a remote one; none when it cannot be had.
    std::optional<source_identity> source_now_;
    // A remote source's server took the login and did not deny the file.
    bool remote_reached_ = false;
    // Set by a cancel: ends a transfer the job is waiting for.
    std::atomic<bool> stop_{false};
};

}  // namespace osb
