// The raw worker's job loop: each job on a cleared stack, its log lines sent to the program,
// its picture handed over in the worker's answer file.
#include "imaging/raw/raw_worker_serve.h"

#include <alloca.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/heap_rest.h"
#include "foundation/log.h"
#include "foundation/posix_file.h"
#include "foundation/temporary_names.h"
#include "imaging/raw/raw_confinement.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/raw_picture_need.h"
#include "imaging/raw/raw_warm_up.h"
#include "imaging/raw/raw_worker_protocol.h"
#include "imaging/raw/raw_worker_socket.h"
#include "imaging/raw/raw_worker_threads.h"
#include "imaging/raw/raw_workers.h"
#include "imaging/raw/zero_pages.h"

namespace pix {

namespace {

// The stack a job may use without a trace of the one before: LibRaw's decoders keep tables
// on the stack that a damaged file fills only in part. It is cleared once the answer is sent,
// while the program takes it; receiving the next job then uses no more than the first
// `receiving_stack` bytes, cleared again before the job runs.
constexpr std::size_t cleared_stack = std::size_t{2} << 20;
constexpr std::size_t receiving_stack = std::size_t{16} << 10;
// Left below the cleared part for the clearing's own calls and a signal's frame.
constexpr std::size_t stack_margin = std::size_t{32} << 10;

// How much of the stack below the caller's frame can be cleared, up to `cleared_stack`: less
// where the stack's limit is lower (a shell's ulimit -s passed on by the program). Reads the
// process's memory map: called before the confinement.
[[gnu::noinline]] std::size_t clearable_stack() {
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return cleared_stack;
    void* lowest = nullptr;
    std::size_t size = 0;
    const bool known = ::pthread_attr_getstack(&attributes, &lowest, &size) == 0;
    ::pthread_attr_destroy(&attributes);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(lowest);
    if (!known || here < bottom) return cleared_stack;
    const std::uintptr_t room = here - bottom;
    return room > stack_margin ? std::min<std::size_t>(cleared_stack, room - stack_margin) : 0;
}

int job_socket = -1;

// The worker's log lines go to the program's log.
class socket_log_sink final : public osb::log_sink {
  public:
    void write(const osb::log_entry& entry) override {
        raw_log_line head;
        head.level = static_cast<std::int32_t>(entry.level);
        std::strncpy(head.subsystem, entry.subsystem.c_str(), sizeof head.subsystem - 1);
        (void)send_raw_message(
            job_socket, head,
            osb::cut_at_character(entry.text, raw_worker_longest_message - sizeof head));
    }
};

void report_opened(std::uint64_t pixels) noexcept {
    raw_opened opened;
    opened.pixels = pixels;
    (void)send_raw_message(job_socket, opened);
}

// Zeros `bytes` of the stack below the caller's frame: written where they are few, else the
// pages handed back (the next job's touch finds them zero; pages it never touches cost nothing).
// Nothing else is mapped there: the kernel keeps at least 128 MiB below a stack's top for it.
[[gnu::noinline]] void clear_stack(std::size_t bytes) {
    void* below = alloca(bytes);
    zero_stack_block(below, bytes);
    asm volatile("" : : "r"(below) : "memory");
}

// The worker ends with the program: a job stuck in LibRaw never reads the socket again.
void end_with_the_program(int socket) {
    std::thread([socket] {
        for (;;) {
            pollfd p{socket, 0, 0};
            if (::poll(&p, 1, -1) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                ::_exit(0);
        }
    }).detach();
}

// Every thread the worker will have, made before its filter: the watch on the program's end
// and LibRaw's team.
void make_worker_threads() noexcept {
    try {
        end_with_the_program(job_socket);
    } catch (const std::system_error&) {
        // no thread: a job stuck in LibRaw is ended by the program's bounds alone
    }
    make_decoding_threads();
}

void copy_text(char* to, std::size_t capacity, const std::string& text) {
    std::strncpy(to, text.c_str(), capacity - 1);
}

// One job on this process's decoder.
[[gnu::noinline]] raw_job_done run_job(const raw_job_request& request, const std::string& path,
                                       int file, bitmap& image) {
    raw_job_done done;
    raw_decoder decoder;
    decoder.source = file;
    read_image_options options;
    options.fast = request.fast;
    options.size = request.size;
    options.wanted_pixel_type = request.wanted_pixel_type;
    options.read_icc = request.read_icc != 0;
    options.apply_orientation = request.apply_orientation != 0;
    constexpr unsigned unset = ~0u;
    unsigned orientation = unset;
    image_info info;
    raw_camera_values camera;
    switch (request.job) {
        case raw_job::identify:
            decoder.info = &info;
            decoder.camera = &camera;
            done.done = decoder.identify(path);
            if (done.done) {
                done.has_info = done.has_camera = 1;
                done.info_width = info.width;
                done.info_height = info.height;
                done.info_orientation = info.orientation;
                done.camera_width = camera.width;
                done.camera_height = camera.height;
                done.iso = camera.iso;
                done.shutter = camera.shutter;
                done.aperture = camera.aperture;
                done.focal_length = camera.focal_length;
                copy_text(done.make, sizeof done.make, camera.make);
                copy_text(done.model, sizeof done.model, camera.model);
                copy_text(done.capture_time, sizeof done.capture_time, camera.capture_time);
            }
            return done;
        case raw_job::thumbnail:
        case raw_job::decode:
            decoder.take_request(options);
            decoder.orientation = &orientation;
            done.done = request.job == raw_job::thumbnail ? decoder.extract_thumbnail(path)
                                                          : decoder.decode_half_size(path);
            break;
    }
    if (orientation != unset) {
        done.has_orientation = 1;
        done.orientation = orientation;
    }
    image = std::move(options.result);
    return done;
}

// The memory file the pictures go to the program in, one for the worker's life and mapped
// here for as long as it keeps its size: a decode writes its picture straight into it, a
// thumbnail is copied there, and the program reads the picture from its start into a buffer of
// its own, then empties the file: nothing of a picture stays between jobs.
class answer_file {
  public:
    answer_file()
        : fd_(at_the_top(osb::unique_fd(::memfd_create("kestrelview-raw-answer", MFD_CLOEXEC)))) {}
    answer_file(const answer_file&) = delete;
    answer_file& operator=(const answer_file&) = delete;
    ~answer_file() { unmap(); }
    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] std::size_t held() const { return mapped_; }

    // The memory for a picture of `bytes` bytes at the file's start; empty when it cannot
    // be had. The file is sized to the picture; the mapping is kept while it holds the picture
    // (up to the pages kept), also over the file's emptying by the program, which takes its
    // pages but leaves the mapping in place for the next picture.
    std::span<std::uint8_t> place(std::size_t bytes) noexcept {
        if (!fd_ || bytes == 0) return {};
        if (bytes > mapped_ || (mapped_ > raw_kept_answer_bytes && bytes < mapped_)) {
            unmap();
            if (::ftruncate(fd_.get(), static_cast<off_t>(bytes)) != 0) return {};
            void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
            if (at == MAP_FAILED) return {};
            memory_ = static_cast<std::uint8_t*>(at);
            mapped_ = bytes;
            return {memory_, bytes};
        }
        // Past the file's end a mapping's pages cannot be written: the file takes the size of
        // the picture again (as the program emptied it, or from a larger picture before).
        if (::ftruncate(fd_.get(), static_cast<off_t>(bytes)) != 0) return {};
        return {memory_, bytes};
    }

    // Puts the picture at the file's start, unless it was decoded there; false when the file
    // cannot hold it.
    bool hold(const bitmap& image) {
        const auto bytes = checked_total_bytes(image.type(), image.width(), image.height());
        if (!bytes) return false;
        if (image.pixels() == memory_ && *bytes <= mapped_) return true;
        const std::span<std::uint8_t> to = place(*bytes);
        if (to.size() < *bytes) return false;
        std::memcpy(to.data(), image.pixels(), *bytes);
        return true;
    }

    // The mapping lets go of the picture's pages, which stay in the file for the program to
    // read: its emptying of the file then has no page of this process's to unmap (which, while
    // this process runs on another processor, would have that processor's TLB flushed).
    void let_pages_go() noexcept {
        if (memory_ != nullptr) (void)::madvise(memory_, mapped_, MADV_DONTNEED);
    }

    // Gives the pages of the last picture back: the file shrinks to nothing and is no longer
    // mapped here.
    void release() noexcept {
        unmap();
        if (fd_) (void)::ftruncate(fd_.get(), 0);
    }

  private:
    // The descriptor moved to the number the confinement wants it at; none when it cannot be.
    static osb::unique_fd at_the_top(osb::unique_fd fd) {
        const int top = raw_answer_descriptor();
        if (!fd || top < 0) return osb::unique_fd();
        if (fd.get() == top) return fd;
        osb::unique_fd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, top));
        return moved.get() == top ? std::move(moved) : osb::unique_fd();
    }

    void unmap() noexcept {
        if (memory_ != nullptr) ::munmap(memory_, mapped_);
        memory_ = nullptr;
        mapped_ = 0;
    }

    osb::unique_fd fd_;
    std::uint8_t* memory_ = nullptr;
    std::size_t mapped_ = 0;
};

// Whether a job's picture is no larger than its job can need (said in the log when it is).
bool within_need(const bitmap& image, const raw_job_request& request,
                 std::uint64_t most_answer_bytes, const std::string& path) {
    const auto bytes = checked_total_bytes(image.type(), image.width(), image.height());
    if (bytes && *bytes <= raw_picture_need(request, most_answer_bytes)) return true;
    osb::logf(osb::log_level::warning, "imaging",
              "The picture of %s (%d x %d) is larger than its job can need: not given",
              path.c_str(), image.width(), image.height());
    return false;
}

answer_file* the_answers = nullptr;

std::span<std::uint8_t> answer_place(std::size_t bytes) noexcept {
    return the_answers != nullptr ? the_answers->place(bytes) : std::span<std::uint8_t>();
}

// What the warm-up's runs say goes nowhere: the program hears nothing from a worker before
// its greeting.
class silent_log_sink final : public osb::log_sink {
  public:
    void write(const osb::log_entry&) override {}
};

// Runs the worker's own small raw file (raw_warm_up.h, in `file`) through the short jobs, an
// identification and a thumbnail, as the program's runs go, the thumbnail placed in the answer
// file: their first run's set-up would double their time. A decode, far longer, pays its
// own (and would keep LibRaw's team busy waiting for more work a while). The warm-up tells
// the program nothing and its outcome counts for nothing: a warm-up that gives no picture
// only leaves the first job to set up what it would have.
void warm_up(int file, answer_file& answers) {
    if (file < 0) return;
    silent_log_sink silent;
    const osb::scoped_log_sink quiet(silent);
    const std::string name = "the raw decoder's warm-up file";
    raw_job_request request;
    request.wanted_pixel_type = pixel_rgb8;
    request.fast = 1;
    request.size = 128;
    for (const raw_job job : {raw_job::identify, raw_job::thumbnail}) {
        request.job = job;
        bitmap image;
        (void)run_job(request, name, file, image);
        if (!image.empty()) (void)answers.hold(image);
    }
    // The program finds the answer file empty before each job, as it leaves it after each.
    answers.release();
}

}  // namespace

int serve_raw_jobs(int socket, std::uint32_t rest_ms, std::uint64_t most_answer_bytes) {
    job_socket = socket;
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);  // a terminal's Ctrl-C is for the program, which ends its workers
    (void)set_raw_decoding(raw_decoding::in_process);
    socket_log_sink sink;
    osb::scoped_log_sink to_the_program(sink);
    answer_file answers;
    if (answers.fd() < 0) return 1;
    the_answers = &answers;
    set_raw_picture_place(&answer_place);
    // Made while memory files still can be.
    osb::unique_fd warm_up_file = raw_warm_up_file();
    // The local time zone is read while files may still be opened: capture times are then
    // read as in the program.
    ::tzset();
    const std::size_t cleared = clearable_stack();
    const raw_confinement confined =
        confine_raw_worker(answers.fd(), raw_confinement_mode::whole, &make_worker_threads);
    if (!confined.filtered) {
        osb::log(osb::log_level::error, "imaging", "The raw decoder cannot confine itself");
        return 1;
    }
    warm_up(warm_up_file.get(), answers);
    warm_up_file = osb::unique_fd();
    set_raw_open_observer(&report_opened);
    if (!send_raw_message(socket, raw_ready{}, {}, answers.fd())) return 1;
    // Said with its first job: the program takes its lines only while it has a job.
    bool say_no_empty_root = !confined.empty_root;

    clear_stack(cleared);  // what the program's start left there

    std::vector<char> buffer(sizeof(raw_job_request) + raw_worker_longest_path);
    bool picture_out = false;  // the program has not yet read the last picture
    bool rested = true;
    for (;;) {
        if (!rested && !picture_out) {
            // Idle a while: the memory of the last picture and of the decoder goes back.
            // A large picture's memory rests only a short while (heap_rest.h).
            const auto held = answers.held() + ::mallinfo2().fordblks;
            const auto rest = std::min<std::int64_t>(rest_ms, osb::heap_rest_for(held).count());
            pollfd p{socket, POLLIN, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, static_cast<int>(rest));
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                answers.release();
                (void)::malloc_trim(0);
                rested = true;
                // The program counts the CPU time of an idle worker from here.
                if (!send_raw_message(socket, raw_rested{})) return 1;
            }
        }
        raw_packet packet = receive_raw_packet(socket, buffer);
        if (packet.bytes == 0) return 0;
        if (packet.bytes < 0) return 1;
        const auto size = static_cast<std::size_t>(packet.bytes);
        raw_order order{};
        if (size < sizeof order) return 1;
        std::memcpy(&order, buffer.data(), sizeof order);
        if (order == raw_order::picture_taken && size == sizeof(raw_picture_taken)) {
            picture_out = false;
            continue;
        }
        raw_job_request request;
        if (order != raw_order::job || size < sizeof request || !packet.fd) return 1;
        std::memcpy(&request, buffer.data(), sizeof request);
        if (request.path_bytes != size - sizeof request) return 1;
        const std::string path(buffer.data() + sizeof request, request.path_bytes);
        if (!send_raw_message(socket, raw_taken{})) return 1;
        if (std::exchange(say_no_empty_root, false)) {
            osb::log(osb::log_level::debug, "imaging",
                     "The raw decoder runs without an empty root of its own: the system refuses "
                     "namespaces");
        }
        if (request.first_read_delay_ms > 0) {
            timespec left{static_cast<time_t>(request.first_read_delay_ms / 1000),
                          static_cast<long>(request.first_read_delay_ms % 1000) * 1000000};
            while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
            }
        }

        clear_stack(std::min(receiving_stack, cleared));
        bitmap image;
        raw_job_done done = run_job(request, path, packet.fd.get(), image);
        packet.fd = osb::unique_fd();
        if (!image.empty() && !within_need(image, request, most_answer_bytes, path)) {
            image.release();
            done.done = 0;
        }
        if (!image.empty() && answers.hold(image)) {
            done.image_type = image.type();
            done.image_width = image.width();
            done.image_height = image.height();
            answers.let_pages_go();
        }
        if (!send_raw_message(socket, done)) return 1;
        picture_out = done.image_width != 0;
        rested = false;
        image.release();
        clear_stack(cleared);  // for the next job, while the program takes this answer
    }
}

}  // namespace pix
