// The messages between the program and its raw workers, over a socket pair of
// SOCK_SEQPACKET (one message a packet). The program opens the file and asks a job
// (raw_job_request, the file's name for the log, and the file's descriptor with it: the worker
// opens nothing itself); the worker says it has taken the job, then answers with log lines, at
// most one raw_opened once LibRaw has opened the file, and one raw_job_done, whose picture's
// pixels it has written at the start of its answer file: a memory file it made at its start
// and handed over with its greeting. Once the program has read a picture it says so
// (raw_picture_taken), and the worker may give that memory back when it has been idle a while,
// which it says (raw_rested): from then on it has nothing to do until its next job.
// Both sides are built from the same sources; the version in the worker's greeting says so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pix {

inline constexpr std::uint32_t raw_worker_protocol_version = 4;
inline constexpr std::uint32_t raw_worker_longest_path = 4096;
inline constexpr std::size_t raw_worker_longest_message = 8192;
// The answer file keeps the pages of a picture up to this size for the next one (a screen
// image of 24 megapixels is 36 MB); past it, it shrinks to each picture. After a job it holds
// no more than this or that job's picture.
inline constexpr std::uint64_t raw_kept_answer_bytes = std::uint64_t{48} << 20;

// What the program sends a worker.
enum class raw_order : std::uint32_t { job = 1, picture_taken = 2 };

enum class raw_job : std::uint32_t { identify = 1, thumbnail = 2, decode = 3 };

struct raw_job_request {
    raw_order order = raw_order::job;
    raw_job job = raw_job::identify;
    // The request's values that the JPEG thumbnail reader and the turn take.
    std::int32_t fast = 0;
    std::int32_t size = 0;
    std::int32_t wanted_pixel_type = 0;
    std::uint8_t read_icc = 0;
    std::uint8_t apply_orientation = 0;
    // How long the worker waits before its first read of the file, as a slow disk would
    // (tests; 0 in the program).
    std::uint32_t first_read_delay_ms = 0;
    std::uint32_t path_bytes = 0;  // the file's name follows, without a NUL
};

// The program has read the last picture from the answer file.
struct raw_picture_taken {
    raw_order order = raw_order::picture_taken;
};

enum class raw_message : std::uint32_t {
    ready = 1,
    opened = 2,
    log = 3,
    done = 4,
    taken = 5,
    rested = 6
};

// The worker runs and speaks this version; its answer file comes with it.
struct raw_ready {
    raw_message kind = raw_message::ready;
    std::uint32_t version = raw_worker_protocol_version;
};

// The worker has received the job and its file: from here on, its end is the file's doing.
struct raw_taken {
    raw_message kind = raw_message::taken;
};

// Idle a while, the worker has given back the memory of its last picture and job.
struct raw_rested {
    raw_message kind = raw_message::rested;
};

// The file is open: what it declares, which bounds the rest of the job's time and the
// picture it may give.
struct raw_opened {
    raw_message kind = raw_message::opened;
    std::uint64_t pixels = 0;
};

// One line of the worker's log; its text follows.
struct raw_log_line {
    raw_message kind = raw_message::log;
    std::int32_t level = 0;
    char subsystem[24] = {};
};

struct raw_job_done {
    raw_message kind = raw_message::done;
    std::uint8_t done = 0;  // the run's own answer
    std::uint8_t has_orientation = 0;
    std::uint8_t has_info = 0;
    std::uint8_t has_camera = 0;
    std::uint32_t orientation = 1;
    std::int32_t info_width = 0;
    std::int32_t info_height = 0;
    std::uint32_t info_orientation = 1;
    std::int32_t camera_width = 0;
    std::int32_t camera_height = 0;
    float iso = 0.0f;
    float shutter = 0.0f;
    float aperture = 0.0f;
    float focal_length = 0.0f;
    char make[64] = {};
    char model[64] = {};
    char capture_time[32] = {};
    // The picture (pixel type, size) in the answer file; width 0: none.
    std::int32_t image_type = 0;
    std::int32_t image_width = 0;
    std::int32_t image_height = 0;
};

}  // namespace pix
