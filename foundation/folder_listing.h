// The names in one folder, read once, and where they are read again: a listing kept for a run
// over many files of a folder (an ingest list), and listings kept across calls only while the
// folder is unchanged (the sidecar lookups of a folder's photos, one by one).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text.h"
#include "foundation/time_source.h"

namespace osb {

// The names of a folder's entries as one read of it found them, sorted ("." and ".." left out).
class folder_listing {
  public:
    // Reads the folder at path; read() is false when it could not be read.
    explicit folder_listing(std::string folder);

    [[nodiscard]] bool read() const { return read_; }
    [[nodiscard]] const std::string& folder() const { return folder_; }
    // Whether the folder's volume compares names without regard to case (FAT, exFAT, NTFS as
    // usually mounted), as one of the listed names showed when the folder was read: a lookup of
    // it under its case-turned spelling, which the listing does not hold, found a file.
    [[nodiscard]] bool ignores_case() const { return ignores_case_; }

    // The sidecar names of the file at path, which lies in this folder: the names of this
    // listing that are the file's name without its extension followed by one of the extensions,
    // each once, joined with the folder; never the file itself (under whatever spelling the
    // listing holds it). The extension is compared without regard to ASCII case. Where the
    // volume ignores case, a name whose stem is spelled otherwise is the file's only when the
    // volume says so: the listing does not hold the name with the file's spelling of the stem,
    // and either the two differ in ASCII case alone (which the folder's probe showed the volume
    // ignores) or a lookup of that spelling finds a file and no other listed name folds as it
    // does (fold_case, one character for one, proposes the names). An
    // extension without a leading dot is matched after one. In the order of the list; within
    // one extension the name the metadata reader reads first (the file's own name with the
    // extension in lower case), then the others by name.
    [[nodiscard]] std::vector<std::string> sidecar_names(std::string_view path,
                                                         const string_list& extensions) const;

  private:
    [[nodiscard]] bool holds(std::string_view name) const;
    // Whether the listed name is the one the volume finds under another spelling, which the
    // listing does not hold (see sidecar_names).
    [[nodiscard]] bool stands_for(std::string_view listed, std::string_view spelling) const;

    std::string folder_;
    std::vector<std::string> names_;
    // Where the volume ignores case: each name folded (fold_case) with its place in names_,
    // sorted.
    std::vector<std::pair<std::string, std::size_t>> folded_;
    bool read_ = false;
    bool ignores_case_ = false;
};

// The folder that sidecar_names of path looks in.
std::string sidecar_folder(std::string_view path);

// Listings for a run over a list of files: each folder is read at its first lookup and that
// listing answers for the rest of the run, so that files made meanwhile are not seen.
class run_listings {
  public:
    const folder_listing& of(const std::string& folder);

  private:
    std::map<std::string, folder_listing, std::less<>> folders_;
};

// Listings kept across calls: one is reused only while its folder's change and modification
// times, device and inode are those it was read under, and it is kept only when its folder's
// change time lies a grace (two seconds, more than any volume's time stamp step) before the
// read began, so that a change later in the same stamp step cannot go unseen. At most a few
// folders are kept, the least recently used going first. Safe to call from any thread.
class kept_listings {
  public:
    explicit kept_listings(const time_source& clock = system_time(), std::size_t most = 8);

    // The folder's listing as it is now; nullptr when the folder cannot be read.
    std::shared_ptr<const folder_listing> of(const std::string& folder);

  private:
    struct kept {
        std::string folder;
        struct stat seen;
        std::shared_ptr<const folder_listing> listing;
    };
    const time_source& clock_;
    const std::size_t most_;
    std::mutex lock_;
    std::list<kept> kept_;  // most recently used first
};

// The process's kept listings.
kept_listings& process_listings();

}  // namespace osb
