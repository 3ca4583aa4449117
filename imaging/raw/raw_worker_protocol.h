// The messages between the program and its raw workers, over a socket pair of
// SOCK_SEQPACKET (one message a packet). The program asks a job (raw_job_request and the
// file's path); the worker answers with log lines, one raw_opened once the file is open, and
// one raw_job_done, whose picture's pixels the worker has written at the start of its answer
// file: a memory file it made at its start and handed over with its greeting. Both sides are
// built from the same sources; the version in the worker's greeting says so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pix {

inline constexpr std::uint32_t raw_worker_protocol_version = 2;
inline constexpr std::uint32_t raw_worker_longest_path = 4096;
inline constexpr std::size_t raw_worker_longest_message = 8192;

enum class raw_job : std::uint32_t { identify = 1, thumbnail = 2, decode = 3 };

struct raw_job_request {
    raw_job job = raw_job::identify;
    // The request's values that the JPEG thumbnail reader and the turn take.
    std::int32_t fast = 0;
    std::int32_t size = 0;
    std::int32_t wanted_pixel_type = 0;
    std::uint8_t read_icc = 0;
    std::uint8_t apply_orientation = 0;
    std::uint32_t path_bytes = 0;  // the path follows, without a NUL
};

enum class raw_message : std::uint32_t { ready = 1, opened = 2, log = 3, done = 4 };

// The worker runs and speaks this version; its answer file comes with it.
struct raw_ready {
    raw_message kind = raw_message::ready;
    std::uint32_t version = raw_worker_protocol_version;
};

// The file is open: what it declares, which bounds the rest of the job's time.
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
