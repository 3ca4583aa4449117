// The raw workers' records of files by identity and version.
#include "imaging/raw/raw_job_records.h"

#include <sys/stat.h>

namespace pix {

// Times are folded into nanoseconds (2 s and 5 ns give 2000000005); a failing fstat gives nothing.
std::optional<raw_file_stamp> raw_stamp_of(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return raw_file_stamp{st.st_dev, st.st_ino, st.st_size,
                          std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
                          std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

// The key leaves out the version, so each file and job holds one entry; a differing stamp means
// the file changed, and dropping the entry lets the job run again.
bool raw_fault_memory::ended_a_worker(const raw_file_stamp& file, raw_job job) {
    const key k{file.device, file.inode, job};
    const raw_file_stamp* version = entries_.find(k);
    if (!version) return false;
    if (*version == file) return true;
    entries_.erase(k);
    return false;
}

// Replaces any older version's entry for the same file and job.
void raw_fault_memory::remember(const raw_file_stamp& file, raw_job job) {
    entries_.put(key{file.device, file.inode, job}, file);
}

// A hit also makes the entry the last to be forgotten.
std::optional<raw_job_done> raw_facts_memory::find(const raw_file_stamp& file) {
    const raw_job_done* facts = entries_.find(file);
    if (!facts) return std::nullopt;
    return *facts;
}

void raw_facts_memory::keep(const raw_file_stamp& file, const raw_job_done& facts) {
    entries_.put(file, facts);
}

}  // namespace pix
