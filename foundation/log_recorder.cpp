// The recording log sink.
#include "foundation/log_recorder.h"

namespace osb {

recording_log::recording_log(log_level threshold)
    : previous_threshold_(log_threshold()), installed_(*this) {
    // The previous threshold is read in the initialiser list, before this call changes it, so the
    // destructor can restore it.
    set_log_threshold(threshold);
}

// installed_ is the last member, so it is destroyed first, right after this body, and the sink is
// uninstalled before entries_ and lock_ go.
recording_log::~recording_log() { set_log_threshold(previous_threshold_); }

void recording_log::write(const log_entry& entry) {
    // Writes arrive under log_lock, but the readers below run without it, so the entries need
    // their own lock.
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back(entry);
}

std::vector<log_entry> recording_log::entries() const {
    std::lock_guard<std::mutex> hold(lock_);
    return entries_;
}

std::string recording_log::text() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::string all;
    for (const log_entry& e : entries_) all.append(e.text).push_back('\n');
    return all;
}

bool recording_log::contains(std::string_view words) const {
    std::lock_guard<std::mutex> hold(lock_);
    for (const log_entry& e : entries_) {
        if (e.text.find(words) != std::string::npos) return true;
    }
    return false;
}

void recording_log::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.clear();
}

}  // namespace osb
