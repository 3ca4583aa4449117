// A raw worker's standard output and error forwarded to the log line by line, bounded.
#include "imaging/raw/raw_worker_output.h"

#include <unistd.h>

#include <cerrno>

#include "foundation/log.h"
#include "foundation/log_text.h"
#include "foundation/temporary_names.h"

namespace pix {

std::string one_log_line(std::string_view text, std::size_t most) {
    return osb::shown_in_log(osb::cut_at_character(text, most));
}

void raw_worker_output::drain(int fd) {
    if (fd < 0) return;
    char buffer[4096];
    for (std::size_t read = 0; read < most_read;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // empty for now, or its end
        read += static_cast<std::size_t>(n);
        bytes_ += static_cast<std::size_t>(n);
        take(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
}

void raw_worker_output::take(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (!cutting_) {
            // Held part lines are never longer than a line may be; one byte more says it is cut.
            part_.append(piece.substr(0, longest_line + 1 - part_.size()));
            if (part_.size() > longest_line) {
                forward(part_);
                part_.clear();
                cutting_ = true;
            }
        }
        if (end == std::string_view::npos) return;
        if (!cutting_) forward(part_);
        part_.clear();
        cutting_ = false;
        bytes.remove_prefix(end + 1);
    }
}

void raw_worker_output::finish_job() {
    if (!part_.empty()) forward(part_);
    part_.clear();
    cutting_ = false;
    if (lines_ > most_lines) {
        osb::logf(osb::log_level::info, "imaging", "The raw decoder %d left out %d more lines",
                  static_cast<int>(pid_), lines_ - most_lines);
    }
    lines_ = 0;
    bytes_ = 0;
}

void raw_worker_output::forward(std::string_view line) {
    if (lines_++ >= most_lines) return;
    osb::logf(osb::log_level::info, "imaging", "The raw decoder %d said: %s",
              static_cast<int>(pid_), one_log_line(line, longest_line).c_str());
}

}  // namespace pix
