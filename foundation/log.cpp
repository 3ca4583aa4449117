// The log's threshold, its current sink and the standard-error sink.
#include "foundation/log.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "foundation/lasting.h"

namespace osb {

namespace detail {
// The threshold is an atomic read with relaxed ordering, so log_enabled can drop a line on any
// thread without taking the lock. It starts at info, so debug lines are dropped until
// set_log_threshold lowers it.
std::atomic<int> log_threshold{static_cast<int>(log_level::info)};
}

namespace {

// Each entry becomes one whole line written with a single fwrite and then flushed, so the line
// shows at once even where standard error is buffered.
class stderr_sink final : public log_sink {
  public:
    void write(const log_entry& entry) override {
        const std::string line = format_log_line(entry);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
};

// One lock for the sink in use and every write through it, so lines of different threads
// never mix and a sink is never replaced while it writes. It and the standard-error sink last
// past the exit's end of statics: a thread may still log then.
std::mutex& log_lock() {
    static lasting<std::mutex> lock;
    return lock.get();
}

log_sink*& current_sink() {
    // The sink starts as the standard-error sink. scoped_log_sink swaps this pointer and log calls
    // through it, both under log_lock, so a write never meets a half-replaced sink.
    static log_sink* sink = &standard_error_sink();
    return sink;
}

}  // namespace

std::string_view level_name(log_level level) {
    switch (level) {
        case log_level::debug: return "debug";
        case log_level::info: return "info";
        case log_level::warning: return "warning";
        case log_level::error: return "error";
    }
    // A value outside the four enumerators falls out of the switch and is named "info".
    return "info";
}

void set_log_threshold(log_level level) {
    detail::log_threshold.store(static_cast<int>(level), std::memory_order_relaxed);
}

log_level log_threshold() {
    return static_cast<log_level>(detail::log_threshold.load(std::memory_order_relaxed));
}

void log(log_level level, std::string_view subsystem, std::string_view text) {
    if (!log_enabled(level)) return;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    log_entry entry;
    entry.level = level;
    entry.time = std::chrono::system_clock::now();
    entry.subsystem = subsystem;
    entry.text = text;
    // The entry is built before the lock is taken, so only the sink's write is serialised across
    // threads.
    std::lock_guard<std::mutex> hold(log_lock());
    current_sink()->write(entry);
}

void logf(log_level level, std::string_view subsystem, const char* format, ...) {
    if (!log_enabled(level)) return;
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    // The first pass only measures and uses up args, hence the va_copy for the second. For "%d
    // files" with 12, length is 8; the buffer gets 9 for vsnprintf's closing NUL, then shrinks
    // back to 8. A failed or empty format leaves the text empty.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    log(level, subsystem, text);
}

log_sink& standard_error_sink() {
    static lasting<stderr_sink> sink;
    return sink.get();
}

std::string format_log_line(const log_entry& entry) {
    const auto since_epoch = entry.time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
    const time_t whole = static_cast<time_t>(seconds.count());
    tm local{};
    localtime_r(&whole, &local);
    char stamp[40];
    // strftime returns how many characters it wrote (19 here), so the milliseconds go right after
    // them, 5 ms as ".005".
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + n, sizeof stamp - n, ".%03d", static_cast<int>(millis));
    std::string line;
    line.reserve(entry.text.size() + entry.subsystem.size() + 40);
    line.append(stamp).append(" ").append(level_name(entry.level)).append(" ");
    line.append(entry.subsystem).append(": ").append(entry.text).push_back('\n');
    return line;
}

scoped_log_sink::scoped_log_sink(log_sink& sink) {
    std::lock_guard<std::mutex> hold(log_lock());
    // The replaced sink is kept so the destructor puts it back; nested scopes therefore have to
    // end in the reverse order of their start.
    previous_ = current_sink();
    current_sink() = &sink;
}

scoped_log_sink::~scoped_log_sink() {
    std::lock_guard<std::mutex> hold(log_lock());
    current_sink() = previous_;
}

}  // namespace osb
