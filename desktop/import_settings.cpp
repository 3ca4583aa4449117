/*
 * Keeps three import settings in process-wide atomics, so any thread may read or write each one on
 * its own; the thread count is stored as a float.
 */
#include "desktop/import_settings.h"

#include <atomic>

namespace osb {

namespace {

std::atomic<float> thread_count{2.0f};
std::atomic<float> time_threshold{1.2f};
std::atomic<bool> read_icc{false};

}  // namespace

void set_import_thread_count(int count) {
    thread_count = static_cast<float>(count);
}
int import_thread_count() {
    // Truncates toward zero, so a stored 3.0 reads back as 3.
    return static_cast<int>(thread_count.load());
}

void set_cache_time_threshold(float seconds) {
    time_threshold = seconds;
}
float cache_time_threshold() {
    return time_threshold.load();
}

void set_import_read_icc(bool read) {
    read_icc = read;
}
bool import_read_icc() {
    return read_icc.load();
}

}  // namespace osb
