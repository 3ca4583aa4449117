// What the raw workers' pool keeps of the files it was asked about, by each file's identity
// and version: the jobs a file's own content ended a worker on (not run again until the file
// changes), and the facts an identification gave (not asked of LibRaw again until then).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <tuple>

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

// The jobs that ended a worker, per file and kind of job: a file whose decode crashes still
// gives its facts and thumbnail. A full table forgets its oldest entry.
class raw_fault_memory {
  public:
    explicit raw_fault_memory(std::size_t capacity) : capacity_(capacity) {}
    // Whether `job` ended a worker on this version of the file; an entry for an older version
    // is forgotten.
    [[nodiscard]] bool ended_a_worker(const raw_file_stamp& file, raw_job job);
    void remember(const raw_file_stamp& file, raw_job job);
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    using key = std::tuple<dev_t, ino_t, raw_job>;
    struct entry {
        raw_file_stamp version;
        std::list<key>::iterator age;
    };
    std::size_t capacity_;
    std::map<key, entry> entries_;
    std::list<key> ages_;  // oldest first
};

// The answers of identifications by file version, the least recently used forgotten first.
class raw_facts_memory {
  public:
    explicit raw_facts_memory(std::size_t capacity) : capacity_(capacity) {}
    [[nodiscard]] std::optional<raw_job_done> find(const raw_file_stamp& file);
    void keep(const raw_file_stamp& file, const raw_job_done& facts);
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

  private:
    struct entry {
        raw_job_done facts;
        std::list<raw_file_stamp>::iterator use;
    };
    std::size_t capacity_;
    std::map<raw_file_stamp, entry> entries_;
    std::list<raw_file_stamp> uses_;  // least recently used first
};

}  // namespace pix
