// The records of unfinished placements. A process keeps one record file, "<pid>-<random>.rec",
// in the records folder, holding an open file description lock on it for its whole life (so a
// record whose lock is free belongs to a process that ended), and appends a line per note
// ("+id kind[@volume] path [path]", the volume that held the first path's folder when the note
// was made) and per finished note ("-id"); the file is emptied whenever no note is open. A record
// file is made under a name no sweep takes (".new-...") and renamed once locked.
#include "foundation/placement_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/platform/xdg_dirs.h"
#include "foundation/posix_file.h"
#include "foundation/temporary_names.h"
#include "foundation/volume_calls.h"

namespace osb {
namespace {

constexpr std::string_view record_suffix = ".rec";
constexpr std::string_view new_record_prefix = ".new-";

bool lock_whole(int fd) {
    return lock_whole_file(fd, F_WRLCK);
}

// A path in a record line: '%', tab and line feed written as %25, %09 and %0A.
std::string escaped(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c == '%')
            out += "%25";
        else if (c == '\t')
            out += "%09";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view code = text.substr(i + 1, 2);
            if (code == "25" || code == "09" || code == "0A") {
                out += code == "25" ? '%' : code == "09" ? '\t' : '\n';
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The volume a folder lies on: its device, and the kind and size of its file system, by which
// the same volume is known again when it comes back under another device number (a FUSE or
// loop mount made anew).
struct volume_id {
    std::uint64_t device = 0;
    std::uint64_t kind = 0;
    std::uint64_t blocks = 0;
};

std::optional<volume_id> volume_of_folder(const std::string& folder) {
    const char* const at = folder.empty() ? "/" : folder.c_str();
    struct stat info;
    struct statfs fs;
    if (::stat(at, &info) != 0 || ::statfs(at, &fs) != 0) return std::nullopt;
    return volume_id{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(fs.f_type),
                     static_cast<std::uint64_t>(fs.f_blocks)};
}

std::string volume_text(const volume_id& v) {
    return std::to_string(v.device) + ':' + std::to_string(v.kind) + ':' + std::to_string(v.blocks);
}

std::optional<volume_id> parse_volume(std::string_view text) {
    volume_id v;
    std::uint64_t* const parts[] = {&v.device, &v.kind, &v.blocks};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t colon = text.find(':');
        const std::string part(text.substr(0, colon));
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        *parts[i] = std::strtoull(part.c_str(), nullptr, 10);
        if ((colon == std::string_view::npos) != (i == 2)) return std::nullopt;
        if (colon != std::string_view::npos) text.remove_prefix(colon + 1);
    }
    return v;
}

// Whether the folder lies on the volume a note saw there: the same device, or a file system of
// the same kind and size (the volume mounted again). An empty mount folder, its volume away,
// lies on another.
bool same_volume(const std::string& folder, const volume_id& then) {
    const std::optional<volume_id> now = volume_of_folder(folder);
    if (!now) return false;
    return now->device == then.device || (now->kind == then.kind && now->blocks == then.blocks);
}

// This process's record file.
class record_file {
  public:
    ~record_file() {
        // An empty record of a process that ends goes with it.
        const std::lock_guard hold(lock_);
        if (owner_ == ::getpid() && open_ == 0 && !path_.empty()) ::unlink(path_.c_str());
    }

    std::uint64_t add(char kind, const std::vector<std::string>& paths,
                      const std::optional<volume_id>& volume) {
        const std::lock_guard hold(lock_);
        if (!ready()) return 0;
        const std::uint64_t id = next_id_++;
        std::string line(1, '+');
        line += std::to_string(id);
        line += '\t';
        line += kind;
        if (volume) {
            line += '@';
            line += volume_text(*volume);
        }
        for (const std::string& path : paths) {
            line += '\t';
            line += escaped(path);
        }
        line += '\n';
        if (!write_all(fd_.get(), line.data(), line.size())) {
            complain("cannot be written");
            return 0;
        }
        ++open_;
        return id;
    }

    void remove(std::uint64_t id) {
        const std::lock_guard hold(lock_);
        if (owner_ != ::getpid() || !fd_) return;
        if (open_ > 0) --open_;
        if (open_ == 0) {
            if (::ftruncate(fd_.get(), 0) == 0) return;
        }
        std::string line(1, '-');
        line += std::to_string(id);
        line += '\n';
        (void)write_all(fd_.get(), line.data(), line.size());
    }

    bool is_own(const std::string& path) {
        const std::lock_guard hold(lock_);
        return owner_ == ::getpid() && path == path_;
    }

  private:
    // Opens this process's record file on first use (anew in a forked child, whose parent's
    // file and lock it shares).
    bool ready() {
        const pid_t self = ::getpid();
        if (owner_ == self) return static_cast<bool>(fd_);
        owner_ = self;
        fd_ = unique_fd();
        path_.clear();
        open_ = 0;
        next_id_ = 1;
        const std::string folder = unfinished_placements_folder();
        if (folder.empty()) return complain("has no folder");
        (void)make_folders(folder);
        for (int attempt = 0; attempt < 4; ++attempt) {
            std::string word = std::to_string(self);
            word += '-';
            word += random_letters(10);
            const std::string making = join_path(folder, std::string(new_record_prefix) + word);
            unique_fd fd(::open(making.c_str(),
                                O_CREAT | O_EXCL | O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                                0600));
            if (!fd) {
                if (errno == EEXIST) continue;
                return complain("cannot be made");
            }
            std::string path = join_path(folder, word + std::string(record_suffix));
            if (!lock_whole(fd.get()) || ::rename(making.c_str(), path.c_str()) != 0) {
                // A sweep took it for a cut-short record in the moment before the lock: anew.
                const bool swept = errno == ENOENT || errno == EAGAIN || errno == EACCES;
                ::unlink(making.c_str());
                if (swept) continue;
                return complain("cannot be locked");
            }
            fd_ = std::move(fd);
            path_ = std::move(path);
            return true;
        }
        return complain("cannot be made");
    }

    bool complain(const char* what) {
        if (!complained_)
            logf(log_level::warning, "foundation",
                 "the record of unfinished file placements %s (%s); what a killed run leaves "
                 "may stay",
                 what, unfinished_placements_folder().c_str());
        complained_ = true;
        return false;
    }

    std::mutex lock_;
    pid_t owner_ = 0;
    unique_fd fd_;
    std::string path_;
    std::uint64_t next_id_ = 1;
    std::size_t open_ = 0;
    bool complained_ = false;
};

record_file& own_record() {
    static record_file record;
    return record;
}

bool folder_there(const std::string& path) {
    struct stat info;
    const std::string folder = parent_folder(path);
    return ::stat(folder.empty() ? "/" : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What a path names: there (info filled), not there, or not known (a look that failed
// otherwise: a disk error, say), which leaves everything as it is.
enum class looked { there, absent, unknown };

looked look(const std::string& path, struct stat& info) {
    if (current_volume_calls().lookup(path.c_str(), &info) == 0) return looked::there;
    if (errno == ENOENT) return looked::absent;
    logf(log_level::warning, "foundation",
         "%s, left by a file placement that a run before did not finish, cannot be looked at "
         "(%s); it stays as it is, and its note for a later run",
         path.c_str(), std::strerror(errno));
    return looked::unknown;
}

// Removes a noted item; false, said in the log, when it cannot be (a read-only volume, a disk
// error): the note then stays for a later run. An item gone meanwhile needs no removal.
bool remove_item(const std::string& path, bool folder, int& done) {
    if ((folder ? ::rmdir(path.c_str()) : current_volume_calls().unlink(path.c_str())) == 0) {
        ++done;
        return true;
    }
    if (errno == ENOENT) return true;
    logf(log_level::warning, "foundation",
         "%s, left by a file placement that a run before did not finish, cannot be removed "
         "(%s); its note stays for a later run",
         path.c_str(), std::strerror(errno));
    return false;
}

// A file's size and modification time, as a sidecar still to come is known again by.
std::string stamp_of(const struct stat& info) {
    return std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec);
}

// A sidecar a killed ingest did not bring beside the photo it placed: copied from source to
// target now, while the photo's copy is there and the source is the file noted (its stamp:
// not another card's file of that name). False, said in the log, when it cannot be now (its
// source's folder is away, or the copy fails): the note stays for a later run. A source gone
// or changed, or a photo's copy gone, leaves nothing to do.
bool bring_sidecar(const std::string& target, const std::string& source, const std::string& photo,
                   const std::string& stamp, int& done) {
    struct stat info;
    if (photo.empty() || look(photo, info) != looked::there || !S_ISREG(info.st_mode)) return true;
    if (!folder_there(source)) {
        logf(log_level::info, "foundation",
             "the sidecar %s of %s, which a run before did not finish copying, is not there (its "
             "volume not mounted?); its note stays for a later run",
             source.c_str(), photo.c_str());
        return false;
    }
    switch (look(source, info)) {
        case looked::unknown:
            return false;
        case looked::absent:
            logf(log_level::warning, "foundation",
                 "the sidecar %s could not be brought beside %s, which a run before copied: it is "
                 "gone",
                 source.c_str(), photo.c_str());
            return true;
        case looked::there:
            break;
    }
    if (!stamp.empty() && stamp_of(info) != stamp) {
        logf(log_level::warning, "foundation",
             "the sidecar %s is not brought beside %s, which a run before copied: it is not the "
             "file it was then (changed, or another card's)",
             source.c_str(), photo.c_str());
        return true;
    }
    if (copy_file(source, target, false)) {
        ++done;
        logf(log_level::info, "foundation",
             "the sidecar %s, which a run before did not finish copying, is now beside %s",
             target.c_str(), photo.c_str());
        return true;
    }
    logf(log_level::warning, "foundation",
         "the sidecar %s could not be copied to %s beside %s, which a run before copied (%s); its "
         "note stays for a later run",
         source.c_str(), target.c_str(), photo.c_str(), std::strerror(errno));
    return false;
}

// One open note of a record that ended: carried out. False when it must stay for a later run:
// its folder is not there or lies on another volume than it did (the volume is away and its
// mount folder stands empty), one of its items cannot be looked at, or what it asks cannot be
// done.
bool settle_note(char kind, const std::vector<std::string>& paths,
                 const std::optional<volume_id>& volume, int& done) {
    const auto path = [&](std::size_t i) -> const std::string& {
        static const std::string none;
        return i < paths.size() ? paths[i] : none;
    };
    const std::string& first = path(0);
    const std::string& second = path(1);
    if (!folder_there(first)) return false;
    if (volume && !same_volume(parent_folder(first), *volume)) {
        logf(log_level::info, "foundation",
             "%s, left by a file placement that a run before did not finish, is not settled: its "
             "folder is not on the volume it was on (not mounted?); its note stays for a later run",
             first.c_str());
        return false;
    }
    struct stat info;
    const looked first_is = look(first, info);
    if (first_is == looked::unknown) return false;
    const bool there = first_is == looked::there;
    switch (kind) {
        case 'T':
            return !(there && S_ISREG(info.st_mode)) || remove_item(first, false, done);
        case 'R':
            if (there && S_ISREG(info.st_mode) && info.st_size == 0)
                return remove_item(first, false, done);
            if (there && S_ISDIR(info.st_mode)) {
                // A folder's reservation that something has filled meanwhile is no longer ours.
                if (::rmdir(first.c_str()) == 0) ++done;
                return true;
            }
            return true;
        case 'A': {
            if (!there) return true;
            struct stat at_path;
            switch (look(second, at_path)) {
                case looked::unknown:
                    return false;
                case looked::absent:
                    if (current_volume_calls().rename(first.c_str(), second.c_str()) == 0) {
                        ++done;
                        logf(log_level::info, "foundation",
                             "%s was moved aside by a run that ended; it is back", second.c_str());
                        return true;
                    }
                    logf(log_level::warning, "foundation",
                         "%s was moved aside to %s by a run that ended and cannot be put back "
                         "(%s); its note stays for a later run",
                         second.c_str(), first.c_str(), std::strerror(errno));
                    return false;
                case looked::there:
                    return !S_ISREG(info.st_mode) || remove_item(first, false, done);
            }
            return true;
        }
        case 'S':
            return there || bring_sidecar(first, second, path(2), path(3), done);
        default:
            return true;
    }
}

// Settles the record file at path when its process has ended. False when it must stay.
bool settle_record(const std::string& path, int& done) {
    unique_fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || !lock_whole(fd.get())) return true;  // its process still runs
    std::string text;
    char buffer[1 << 14];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    struct note {
        char kind;
        std::optional<volume_id> volume;
        std::vector<std::string> paths;
    };
    std::map<std::uint64_t, note> open;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line cut short by the kill was never acted on
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.size() < 2) continue;
        const std::size_t tab = line.find('\t');
        const std::uint64_t id = std::strtoull(
            std::string(
                line.substr(1, tab == std::string_view::npos ? std::string_view::npos : tab - 1))
                .c_str(),
            nullptr, 10);
        if (line.front() == '-') {
            open.erase(id);
            continue;
        }
        if (line.front() != '+' || tab == std::string_view::npos) continue;
        // The kind, with the volume the note saw (records of older runs name none).
        const std::size_t paths_tab = line.find('\t', tab + 1);
        if (paths_tab == std::string_view::npos || paths_tab == tab + 1) continue;
        const std::string_view kind_field = line.substr(tab + 1, paths_tab - tab - 1);
        std::optional<volume_id> volume;
        if (kind_field.size() > 1) {
            if (kind_field[1] != '@') continue;
            volume = parse_volume(kind_field.substr(2));
            if (!volume) continue;
        }
        note n{kind_field[0], volume, {}};
        std::string_view rest = line.substr(paths_tab + 1);
        for (;;) {
            const std::size_t next = rest.find('\t');
            n.paths.push_back(unescaped(rest.substr(0, next)));
            if (next == std::string_view::npos) break;
            rest.remove_prefix(next + 1);
        }
        if (n.paths.front().empty()) continue;
        open[id] = std::move(n);
    }
    // The sidecars still to come last: what their own interrupted copies left goes first.
    bool all = true;
    for (const bool sidecars : {false, true})
        for (const auto& [id, n] : open) {
            if ((n.kind == 'S') != sidecars) continue;
            all = settle_note(n.kind, n.paths, n.volume, done) && all;
        }
    if (all) ::unlink(path.c_str());
    return all;
}

}  // namespace

unfinished_note& unfinished_note::operator=(unfinished_note&& other) noexcept {
    if (this != &other) {
        clear();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void unfinished_note::write(char kind, const std::vector<std::string>& paths) {
    clear();
    (void)settle_unfinished_placements();
    id_ = own_record().add(kind, paths, volume_of_folder(parent_folder(paths.front())));
}

void unfinished_note::temporary(const std::string& path) {
    write('T', {path});
}

void unfinished_note::reservation(const std::string& path) {
    write('R', {path});
}

void unfinished_note::moved_aside(const std::string& aside, const std::string& path) {
    write('A', {aside, path});
}

void unfinished_note::sidecar_to_come(const std::string& target, const std::string& source,
                                      const std::string& photo) {
    struct stat info;
    const bool known = current_volume_calls().lookup(source.c_str(), &info) == 0;
    write('S', {target, source, photo, known ? stamp_of(info) : std::string()});
}

void unfinished_note::clear() {
    if (id_ != 0) own_record().remove(id_);
    id_ = 0;
}

std::string unfinished_placements_folder() {
    const std::string data = platform::xdg_data_home(platform::home_folder());
    return data.empty() ? std::string() : join_path(data, "kestrelview-server/unfinished");
}

int settle_unfinished_placements() {
    // Once per process (a forked child is a process of its own).
    // Recursive: a sidecar the settle copies notes its own placement.
    static std::recursive_mutex lock;
    static pid_t settled_for = 0;
    const std::lock_guard hold(lock);
    if (settled_for == ::getpid()) return 0;
    settled_for = ::getpid();
    int done = 0;
    [&] {
        const std::string folder = unfinished_placements_folder();
        if (folder.empty()) return;
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) return;
        std::vector<std::string> records;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.ends_with(record_suffix) && !name.starts_with(".")) {
                records.emplace_back(name);
            } else if (name.starts_with(new_record_prefix)) {
                // A record file whose making was cut short holds nothing.
                const std::string path = join_path(folder, std::string(name));
                const unique_fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
                if (fd && lock_whole(fd.get())) ::unlink(path.c_str());
            }
        }
        ::closedir(dir);
        for (const std::string& name : records) {
            const std::string path = join_path(folder, name);
            if (!own_record().is_own(path)) (void)settle_record(path, done);
        }
        if (done > 0)
            logf(log_level::info, "foundation",
                 "%d leftovers of file placements that runs before did not finish were settled",
                 done);
    }();
    return done;
}

}  // namespace osb
