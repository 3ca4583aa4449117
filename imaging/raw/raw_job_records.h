// What the raw workers' pool keeps of the files it was asked about, by each file's identity
// and version: the jobs a file's own content ended a worker on (not run again until the file
// changes), and the facts an identification gave (not asked of LibRaw again until then).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "imaging/raw/raw_worker_protocol.h"

namespace pix {

// A file's identity (device, inode) and version (size, content and status change times).
struct raw_file_stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const raw_file_stamp&) const = default;
    auto operator<=>(const raw_file_stamp&) const = default;
};

// The stamp of an open file; nothing when it cannot be looked at.
[[nodiscard]] std::optional<raw_file_stamp> raw_stamp_of(int fd);

// A table of at most `capacity` entries (none when 0); when full, the entry put longest ago is
// forgotten first, or, when `refreshed`, the one put or found longest ago.
template <class Key, class Value>
class bounded_table {
  public:
    bounded_table(std::size_t capacity, bool refreshed)
        : capacity_(capacity), refreshed_(refreshed) {}
    [[nodiscard]] Value* find(const Key& k) {
        const auto found = entries_.find(k);
        if (found == entries_.end()) return nullptr;
        if (refreshed_) order_.splice(order_.end(), order_, found->second.place);
        return &found->second.value;
    }
    void put(const Key& k, Value value) {
        if (capacity_ == 0) return;
        if (const auto found = entries_.find(k); found != entries_.end()) {
            found->second.value = std::move(value);
            if (refreshed_) order_.splice(order_.end(), order_, found->second.place);
            return;
        }
        if (entries_.size() >= capacity_) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
        order_.push_back(k);
        entries_.emplace(k, entry{std::move(value), std::prev(order_.end())});
    }
    void erase(const Key& k) {
        const auto found = entries_.find(k);
        if (found == entries_.end()) return;
        order_.erase(found->second.place);
        entries_.erase(found);
    }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    struct entry {
        Value value;
        typename std::list<Key>::iterator place;
    };
    std::size_t capacity_;
    bool refreshed_;
    std::map<Key, entry> entries_;
    std::list<Key> order_;  // the first to be forgotten first
};

// The jobs that ended a worker, per file and kind of job: a file whose decode crashes still
// gives its facts and thumbnail. A full table forgets its oldest entry.
class raw_fault_memory {
  public:
    explicit raw_fault_memory(std::size_t capacity) : entries_(capacity, false) {}
    // Whether `job` ended a worker on this version of the file; an entry for an older version
    // is forgotten.
    [[nodiscard]] bool ended_a_worker(const raw_file_stamp& file, raw_job job);
    void remember(const raw_file_stamp& file, raw_job job);
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    using key = std::tuple<dev_t, ino_t, raw_job>;
    bounded_table<key, raw_file_stamp> entries_;  // the version that ended a worker
};

// The answers of identifications by file version, the least recently used forgotten first.
class raw_facts_memory {
  public:
    explicit raw_facts_memory(std::size_t capacity) : entries_(capacity, true) {}
    [[nodiscard]] std::optional<raw_job_done> find(const raw_file_stamp& file);
    void keep(const raw_file_stamp& file, const raw_job_done& facts);
    void forget(const raw_file_stamp& file) { entries_.erase(file); }
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    bounded_table<raw_file_stamp, raw_job_done> entries_;
};

}  // namespace pix
