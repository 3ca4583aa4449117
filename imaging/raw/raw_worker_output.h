// What a raw worker writes to its standard output and error (a pipe of its own, never the
// program's streams): read without waiting and forwarded to the log line by line under the
// worker's name, each line cut at a character past a length, a few lines per job and the rest
// counted.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace pix {

// A worker's text as one line of the log: cut at a character past `most` bytes, its control
// characters (line ends among them) and line separators shown as '?' (osb::shown_in_log), so
// that it never passes for lines of its own.
[[nodiscard]] std::string one_log_line(std::string_view text, std::size_t most);

class raw_worker_output {
  public:
    static constexpr int most_lines = 16;  // per job
    static constexpr std::size_t longest_line = 512;
    static constexpr std::size_t most_read = std::size_t{64} << 10;

    explicit raw_worker_output(pid_t pid) : pid_(pid) {}

    // Takes what the pipe `fd` (non-blocking) holds now, at most `most_read` bytes a call, and
    // forwards its whole lines.
    void drain(int fd);
    // The bytes taken since the job began.
    [[nodiscard]] std::size_t bytes() const { return bytes_; }
    // Forwards the part line it holds and says how many lines were left out since the last
    // call; the next job has the whole budget again.
    void finish_job();
    // The bytes as they came: whole lines forwarded, the rest held (tests).
    void take(std::string_view bytes);

  private:
    void forward(std::string_view line);

    pid_t pid_;
    std::string part_;
    bool cutting_ = false;  // the rest of a line already forwarded cut short
    int lines_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace pix
