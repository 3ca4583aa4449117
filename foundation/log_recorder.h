// osb::recording_log: a log sink that keeps the lines in memory while it lives, so tests read
// what the code reported instead of its standard output.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log.h"

namespace osb {

class recording_log final : public log_sink {
  public:
    // Records every line from the threshold up (debug lines too unless told) until destroyed;
    // then the previous sink and threshold are back.
    explicit recording_log(log_level threshold = log_level::debug);
    ~recording_log() override;
    recording_log(const recording_log&) = delete;
    recording_log& operator=(const recording_log&) = delete;

    void write(const log_entry& entry) override;

    std::vector<log_entry> entries() const;
    // The texts in the order written, each followed by a line feed.
    std::string text() const;
    // Whether some line's text holds the words.
    [[nodiscard]] bool contains(std::string_view words) const;
    void clear();

  private:
    mutable std::mutex lock_;
    std::vector<log_entry> entries_;
    log_level previous_threshold_;
    scoped_log_sink installed_;  // last: the sink is whole before it is installed
};

}  // namespace osb
