// The program's one log: every layer reports its reasons here as whole lines, each with a level,
// a time stamp and the subsystem that speaks. Never give it a password or a token.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

namespace osb {

enum class log_level : int { debug, info, warning, error };

// "debug", "info", "warning" or "error".
std::string_view level_name(log_level level);

struct log_entry {
    log_level level = log_level::info;
    std::chrono::system_clock::time_point time;
    std::string subsystem;
    std::string text;  // without a closing line feed
};

// Where the lines go. write is called one entry at a time, never from two threads at once.
class log_sink {
  public:
    virtual ~log_sink() = default;
    virtual void write(const log_entry& entry) = 0;
};

namespace detail {
extern std::atomic<int> log_threshold;
}

// Lines below the threshold are dropped before anything is formatted; debug lines are hidden
// until the threshold is lowered (the program's --verbose).
void set_log_threshold(log_level level);
log_level log_threshold();
[[nodiscard]] inline bool log_enabled(log_level level) {
    return static_cast<int>(level) >= detail::log_threshold.load(std::memory_order_relaxed);
}

// One line; closing line feeds of the text are left out.
void log(log_level level, std::string_view subsystem, std::string_view text);
// One line from a printf format, formatted only when the level is shown.
void logf(log_level level, std::string_view subsystem, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Standard error, one write per line: "2026-12-14 12:30:05.123 warning metadata: text".
log_sink& standard_error_sink();
// The line standard_error_sink writes for an entry, its line feed included.
std::string format_log_line(const log_entry& entry);

// Sends the log to a sink while it lives; the previous sink takes over again after.
class scoped_log_sink {
  public:
    explicit scoped_log_sink(log_sink& sink);
    ~scoped_log_sink();
    scoped_log_sink(const scoped_log_sink&) = delete;
    scoped_log_sink& operator=(const scoped_log_sink&) = delete;

  private:
    log_sink* previous_;
};

}  // namespace osb
