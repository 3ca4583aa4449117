// The raw worker's job loop: each job on a cleared stack, its log lines sent to the program,
// its picture handed over in shared memory.
#include "imaging/raw/raw_worker_serve.h"

#include <alloca.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "imaging/raw/raw_decoder.h"
#include "imaging/raw/raw_worker_protocol.h"
#include "imaging/raw/raw_workers.h"
#include "imaging/shared_buffer.h"

namespace pix {

namespace {

// Pictures of more than a page go into shared memory as they are made.
constexpr std::size_t shared_from = 4096;
// The stack a job may use without a trace of the one before: LibRaw's decoders keep tables
// on the stack that a damaged file fills only in part.
constexpr std::size_t cleared_stack = std::size_t{2} << 20;

int job_socket = -1;

bool send_all(const void* data, std::size_t bytes, int fd = -1) {
    iovec io{const_cast<void*>(data), bytes};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    do {
        n = ::sendmsg(job_socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(bytes);
}

// The worker's log lines go to the program's log.
class socket_log_sink final : public osb::log_sink {
  public:
    void write(const osb::log_entry& entry) override {
        raw_log_line head;
        head.level = static_cast<std::int32_t>(entry.level);
        std::strncpy(head.subsystem, entry.subsystem.c_str(), sizeof head.subsystem - 1);
        const std::size_t text =
            std::min(entry.text.size(), raw_worker_longest_message - sizeof head);
        std::vector<char> message(sizeof head + text);
        std::memcpy(message.data(), &head, sizeof head);
        std::memcpy(message.data() + sizeof head, entry.text.data(), text);
        (void)send_all(message.data(), message.size());
    }
};

void report_opened(std::uint64_t pixels) noexcept {
    raw_opened opened;
    opened.pixels = pixels;
    (void)send_all(&opened, sizeof opened);
}

// Zeros the stack below the caller's frame, as deep as a job goes.
[[gnu::noinline]] void clear_stack() {
    void* below = alloca(cleared_stack);
    std::memset(below, 0, cleared_stack);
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

void copy_text(char* to, std::size_t capacity, const std::string& text) {
    std::strncpy(to, text.c_str(), capacity - 1);
}

// One job on this process's decoder.
[[gnu::noinline]] raw_job_done run_job(const raw_job_request& request, const std::string& path,
                                       bitmap& image) {
    raw_job_done done;
    raw_decoder decoder;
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
            decoder.mode = options.fast;
            decoder.size = options.size;
            decoder.pixel_type = options.wanted_pixel_type;
            decoder.read_icc = options.read_icc;
            decoder.apply_orientation = options.apply_orientation;
            decoder.options = &options;
            decoder.orientation = &orientation;
            decoder.destination = &options.result;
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

// The picture's memory file, sealed; a picture in the heap (a small one) is first copied
// into one.
int picture_file(bitmap& image) {
    int fd = seal_shared_buffer(image.pixels());
    if (fd >= 0) return fd;
    bitmap shared;
    const auto bytes = checked_total_bytes(image.type(), image.width(), image.height());
    if (!bytes) return -1;
    buffer_ptr buffer = allocate_shared_buffer(*bytes);
    if (!buffer) return -1;
    std::memcpy(buffer.get(), image.pixels(), *bytes);
    if (!shared.adopt(image.type(), image.width(), image.height(), std::move(buffer), *bytes))
        return -1;
    image = std::move(shared);
    return seal_shared_buffer(image.pixels());
}

}  // namespace

int serve_raw_jobs(int socket) {
    job_socket = socket;
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGINT, SIG_IGN);  // a terminal's Ctrl-C is for the program, which ends its workers
    (void)set_raw_decoding(raw_decoding::in_process);
    share_buffers_from(shared_from);
    set_raw_open_observer(&report_opened);
    socket_log_sink sink;
    osb::scoped_log_sink to_the_program(sink);
    end_with_the_program(socket);
    const raw_ready hello;
    if (!send_all(&hello, sizeof hello)) return 1;

    std::vector<char> buffer(sizeof(raw_job_request) + raw_worker_longest_path);
    for (;;) {
        ssize_t n;
        do {
            n = ::recv(socket, buffer.data(), buffer.size(), 0);
        } while (n < 0 && errno == EINTR);
        if (n == 0) return 0;
        if (n < 0) return 1;
        raw_job_request request;
        if (static_cast<std::size_t>(n) < sizeof request) return 1;
        std::memcpy(&request, buffer.data(), sizeof request);
        if (request.path_bytes != static_cast<std::size_t>(n) - sizeof request) return 1;
        const std::string path(buffer.data() + sizeof request, request.path_bytes);

        clear_stack();
        bitmap image;
        raw_job_done done = run_job(request, path, image);
        int fd = -1;
        if (!image.empty()) {
            fd = picture_file(image);
            if (fd >= 0) {
                done.image_type = image.type();
                done.image_width = image.width();
                done.image_height = image.height();
            }
        }
        if (!send_all(&done, sizeof done, fd)) return 1;
    }
}

}  // namespace pix
