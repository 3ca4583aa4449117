// The raw workers' records of files by identity and version.
#include "imaging/raw/raw_job_records.h"

#include <sys/stat.h>

#include <iterator>

namespace pix {

std::optional<raw_file_stamp> raw_stamp_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return raw_file_stamp{st.st_dev, st.st_ino, st.st_size,
                          std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                          std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

bool raw_fault_memory::ended_a_worker(const raw_file_stamp& file, raw_job job) {
    const auto found = entries_.find(key{file.device, file.inode, job});
    if (found == entries_.end()) return false;
    if (found->second.version == file) return true;
    ages_.erase(found->second.age);
    entries_.erase(found);
    return false;
}

void raw_fault_memory::remember(const raw_file_stamp& file, raw_job job) {
    if (capacity_ == 0) return;
    const key k{file.device, file.inode, job};
    const auto found = entries_.find(k);
    if (found != entries_.end()) {
        found->second.version = file;
        return;
    }
    if (entries_.size() >= capacity_) {
        entries_.erase(ages_.front());
        ages_.pop_front();
    }
    ages_.push_back(k);
    entries_.emplace(k, entry{file, std::prev(ages_.end())});
}

std::optional<raw_job_done> raw_facts_memory::find(const raw_file_stamp& file) {
    const auto found = entries_.find(file);
    if (found == entries_.end()) return std::nullopt;
    uses_.splice(uses_.end(), uses_, found->second.use);
    return found->second.facts;
}

void raw_facts_memory::keep(const raw_file_stamp& file, const raw_job_done& facts) {
    if (capacity_ == 0) return;
    const auto found = entries_.find(file);
    if (found != entries_.end()) {
        found->second.facts = facts;
        uses_.splice(uses_.end(), uses_, found->second.use);
        return;
    }
    if (entries_.size() >= capacity_) {
        entries_.erase(uses_.front());
        uses_.pop_front();
    }
    uses_.push_back(file);
    entries_.emplace(file, entry{facts, std::prev(uses_.end())});
}

}  // namespace pix
