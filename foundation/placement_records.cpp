// The records of unfinished placements. A process keeps one record file, "<pid>-<random>.rec",
// in the records folder, holding an open file description lock on it for its whole life (so a
// record whose lock is free belongs to a process that ended), and appends a line per note
// ("+id kind[@volume] path [path]", the volume that held the first path's folder when the note
// was made: "device:kind:blocks:identity", older runs wrote no identity or no volume) and per
// finished note ("-id", also written by a settle for the notes it carried out of a record that
// stays); the file is emptied whenever no note is open. A record file is made under a name no
// sweep takes (".new-...") and renamed once locked. A reservation notes the incoming file's
// "size:time" after its path, an old file moved aside after its two paths (older runs wrote
// none). A sidecar still to come notes the volume of its source as a fourth field, "@volume",
// its source's "size:time" as a fifth (older runs wrote that as the fourth), and the photo's
// copy it waits for, "size:digest", as a sixth (older runs wrote none).
#include "foundation/placement_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/platform/volume_identity.h"
#include "foundation/sha256.h"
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

// The volume a folder lies on: the identity its file system carries ("" when none could be
// read), and as a hint where there is none, its device and the kind and size of its file
// system (by which the same volume may be known again when it comes back under another device
// number, a FUSE or loop mount made anew; but so may another card of that make).
struct volume_id {
    std::uint64_t device = 0;
    std::uint64_t kind = 0;
    std::uint64_t blocks = 0;
    std::string identity;
};

std::optional<volume_id> volume_of_folder(const std::string& folder) {
    const char* const at = folder.empty() ? "/" : folder.c_str();
    struct stat info;
    struct statfs fs;
    if (::stat(at, &info) != 0 || ::statfs(at, &fs) != 0) return std::nullopt;
    return volume_id{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(fs.f_type),
                     static_cast<std::uint64_t>(fs.f_blocks), platform::volume_identity(info, fs)};
}

std::string volume_text(const volume_id& v) {
    return std::to_string(v.device) + ':' + std::to_string(v.kind) + ':' +
           std::to_string(v.blocks) + ':' + escaped(v.identity);
}

// "device:kind:blocks", then ":identity" in the records of this and later runs.
std::optional<volume_id> parse_volume(std::string_view text) {
    volume_id v;
    std::uint64_t* const parts[] = {&v.device, &v.kind, &v.blocks};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t colon = text.find(':');
        const std::string part(text.substr(0, colon));
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        *parts[i] = std::strtoull(part.c_str(), nullptr, 10);
        if (colon == std::string_view::npos) {
            if (i != 2) return std::nullopt;
            text = {};
        } else {
            text.remove_prefix(colon + 1);
        }
    }
    v.identity = unescaped(text);
    return v;
}

// Where a noted folder lies now beside the volume its note names.
enum class on_volume {
    named,     // the volume whose identity the note names
    likely,    // no identity to go by: the same device, or a file system of that kind and size
    elsewhere  // another volume (another card in the reader; the mount folder, its volume away)
};

// The volumes of the folders a settle has looked at, by folder: each is looked at once per
// settle (null outside one).
std::map<std::string, std::optional<volume_id>>* settle_volumes = nullptr;

on_volume where_now(const std::string& folder, const volume_id& then) {
    std::optional<volume_id> looked_at;
    if (settle_volumes != nullptr) {
        auto [at, fresh] = settle_volumes->try_emplace(folder);
        if (fresh) at->second = volume_of_folder(folder);
        looked_at = at->second;
    } else {
        looked_at = volume_of_folder(folder);
    }
    const std::optional<volume_id>& now = looked_at;
    if (!now) return on_volume::elsewhere;
    if (!then.identity.empty())
        return now->identity == then.identity ? on_volume::named : on_volume::elsewhere;
    // A volume that carries an identity now but did not then (a record of an older run, say)
    // may still be the same: the device and the size are then all there is to go by.
    return now->device == then.device || (now->kind == then.kind && now->blocks == then.blocks)
               ? on_volume::likely
               : on_volume::elsewhere;
}

// A note about to be written: its kind, the volume of its first path's folder, its paths.
struct new_note {
    char kind;
    std::optional<volume_id> volume;
    std::vector<std::string> paths;
};

// This process's record file.
class record_file {
  public:
    ~record_file() {
        // An empty record of a process that ends goes with it.
        const std::lock_guard hold(lock_);
        if (owner_ == ::getpid() && open_ == 0 && !path_.empty()) ::unlink(path_.c_str());
    }

    // Writes the notes in one write; the id of the first (the others follow it), 0 when
    // they could not be written.
    std::uint64_t add(std::span<const new_note> notes) {
        const std::lock_guard hold(lock_);
        if (!ready() || notes.empty()) return 0;
        const std::uint64_t first = next_id_;
        std::string lines;
        for (const new_note& n : notes) {
            lines += '+';
            lines += std::to_string(next_id_++);
            lines += '\t';
            lines += n.kind;
            if (n.volume) {
                lines += '@';
                lines += volume_text(*n.volume);
            }
            for (const std::string& path : n.paths) {
                lines += '\t';
                lines += escaped(path);
            }
            lines += '\n';
        }
        if (!write_all(fd_.get(), lines.data(), lines.size())) {
            complain("cannot be written");
            return 0;
        }
        open_ += notes.size();
        return first;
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

// A file's size and modification time, as a sidecar still to come is known again by where its
// volume carries no identity.
std::string stamp_of(const struct stat& info) {
    return std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec);
}

// The stamp of the regular file at path; "" when there is none.
std::string stamp_of_file(const std::string& path) {
    struct stat info;
    if (path.empty() || current_volume_calls().lookup(path.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        return {};
    return stamp_of(info);
}

// Whether a file looked at has the stamp noted: its size, and its time as closely as the
// coarsest volume keeps times (a volume may round the time it was given).
bool has_stamp(const struct stat& info, std::string_view stamp) {
    const std::size_t colon = stamp.find(':');
    if (stamp.empty() || colon == std::string_view::npos) return false;
    const std::string size(stamp.substr(0, colon));
    const std::string seconds(stamp.substr(colon + 1));
    char* end = nullptr;
    errno = 0;
    const long long noted_size = std::strtoll(size.c_str(), &end, 10);
    if (size.empty() || *end != '\0' || errno != 0) return false;
    const long long noted_time = std::strtoll(seconds.c_str(), &end, 10);
    if (seconds.empty() || *end != '\0' || errno != 0) return false;
    const long long apart = static_cast<long long>(info.st_mtim.tv_sec) - noted_time;
    return S_ISREG(info.st_mode) && static_cast<long long>(info.st_size) == noted_size &&
           apart >= -2 && apart <= 2;
}

std::string photo_text(const placed_photo& p) {
    return std::to_string(p.size) + ':' + sha256_hex(p.digest);
}

// The size and digest of the regular file at path, read whole; none when it cannot be read.
std::optional<placed_photo> photo_of_file(const std::string& path) {
    const unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info;
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    sha256_hasher hasher;
    std::vector<char> buffer(std::size_t{1} << 20);
    std::int64_t size = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        hasher.update(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
        size += got;
    }
    placed_photo p;
    p.size = size;
    if (!hasher.finish(p.digest)) return std::nullopt;
    return p;
}

// Whether the photo a sidecar waits for is at photo: the copy noted ("size:digest").
enum class photo_is { ours, another, absent, unknown };

photo_is look_at_photo(const std::string& photo, std::string_view noted) {
    struct stat info;
    switch (look(photo, info)) {
        case looked::unknown: return photo_is::unknown;
        case looked::absent: return photo_is::absent;
        case looked::there: break;
    }
    if (!S_ISREG(info.st_mode)) return photo_is::another;
    const std::size_t colon = noted.find(':');
    if (colon == std::string_view::npos ||
        noted.substr(0, colon) != std::to_string(info.st_size))
        return photo_is::another;
    const std::optional<placed_photo> now = photo_of_file(photo);
    if (!now) {
        logf(log_level::warning, "foundation",
             "%s, beside which a run before did not finish copying a sidecar, cannot be read (%s); "
             "its note stays for a later run",
             photo.c_str(), std::strerror(errno));
        return photo_is::unknown;
    }
    return photo_text(*now) == noted ? photo_is::ours : photo_is::another;
}

// Where a volume cannot be told from another, and nothing that the placement made is found,
// what is there proves nothing: another volume of the same names may stand in its place. Said
// in the log; the note stays.
bool nothing_proven(const std::string& path) {
    logf(log_level::info, "foundation",
         "%s, left by a file placement that a run before did not finish, is not settled: nothing "
         "its placement made is found there, and its volume carries no identity to tell it from "
         "another; its note stays for a later run",
         path.c_str());
    return false;
}

// An open note of a record that ended.
struct open_note {
    char kind;
    std::optional<volume_id> volume;
    std::vector<std::string> paths;

    const std::string& path(std::size_t i) const {
        static const std::string none;
        return i < paths.size() ? paths[i] : none;
    }
    // A sidecar's: the volume its source was on (none in the records of older runs), the
    // source's stamp, and the photo's copy it waits for ("" in the records of older runs).
    std::optional<volume_id> source_volume() const {
        if (!path(3).starts_with('@')) return std::nullopt;
        return parse_volume(std::string_view(path(3)).substr(1));
    }
    const std::string& source_stamp() const { return path(3).starts_with('@') ? path(4) : path(3); }
    const std::string& photo() const {
        static const std::string none;
        return path(3).starts_with('@') ? path(5) : none;
    }
};

// What a settle found of a note before carrying out any note of its record.
struct note_found {
    // Its folder is there and lies on the volume the note names, or on one that may be it.
    bool here = false;
    // The volume's identity is the note's, or something this very placement made is found in
    // the note's folder (by this note or another of its record).
    bool named = false;
    // A sidecar's: whether the photo its note waits for is there (asked where noted).
    photo_is photo = photo_is::unknown;
};

// A sidecar a killed ingest did not bring beside the photo it placed: copied from source to
// target now, while the photo's copy noted is there and the source lies on the volume noted
// (any file there under its name is the photo's sidecar, edited since or not); where that
// volume carries no identity, only while the source is the file noted (its stamp: not another
// card's file of that name). False, said in the log, when it cannot be now (its source's folder
// is away or on another volume, the copy fails, or nothing proves the volumes are the ones
// noted): the note stays for a later run. A source or a photo's copy gone from the volumes
// noted, or another file in the photo's place, leaves nothing to do.
bool bring_sidecar(const open_note& n, const note_found& found, int& done) {
    const std::string& target = n.path(0);
    const std::string& source = n.path(1);
    const std::string& photo = n.path(2);
    if (photo.empty()) return true;
    if (!n.photo().empty()) {
        switch (found.photo) {
            case photo_is::unknown:
                return false;
            case photo_is::absent:
                return found.named || nothing_proven(target);
            case photo_is::another:
                if (!found.named) return nothing_proven(target);
                logf(log_level::warning, "foundation",
                     "the sidecar %s is not brought to %s: the file at %s is not the copy a run "
                     "before placed there (it did not take its name, or was changed or replaced "
                     "since)",
                     source.c_str(), target.c_str(), photo.c_str());
                return true;
            case photo_is::ours:
                break;
        }
    } else {
        // The records of older runs do not say which photo: only the volume tells.
        struct stat info;
        switch (look(photo, info)) {
            case looked::unknown:
                return false;
            case looked::absent:
                return found.named || nothing_proven(target);
            case looked::there:
                if (!S_ISREG(info.st_mode)) return true;
                if (!found.named) return nothing_proven(target);
                break;
        }
    }
    const std::optional<volume_id> source_volume = n.source_volume();
    bool source_named = false;
    if (source_volume && !source_volume->identity.empty()) {
        if (!folder_there(source) ||
            where_now(parent_folder(source), *source_volume) != on_volume::named) {
            logf(log_level::info, "foundation",
                 "the sidecar %s of %s, which a run before did not finish copying, is not on the "
                 "volume it was on (not mounted, or another card in its place?); its note stays "
                 "for a later run",
                 source.c_str(), photo.c_str());
            return false;
        }
        source_named = true;
    }
    if (!folder_there(source)) {
        logf(log_level::info, "foundation",
             "the sidecar %s of %s, which a run before did not finish copying, is not there (its "
             "volume not mounted?); its note stays for a later run",
             source.c_str(), photo.c_str());
        return false;
    }
    struct stat info;
    switch (look(source, info)) {
        case looked::unknown:
            return false;
        case looked::absent:
            if (!source_named) return nothing_proven(source);
            logf(log_level::warning, "foundation",
                 "the sidecar %s could not be brought beside %s, which a run before copied: it is "
                 "gone",
                 source.c_str(), photo.c_str());
            return true;
        case looked::there:
            break;
    }
    const std::string& stamp = n.source_stamp();
    if (!source_named && !stamp.empty() && stamp_of(info) != stamp) {
        logf(log_level::warning, "foundation",
             "the sidecar %s is not brought beside %s, which a run before copied: it is not the "
             "file it was then (changed, or another card's, which its volume does not tell); its "
             "note stays for a later run",
             source.c_str(), photo.c_str());
        return false;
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

// Where a note's folder lies now: on the volume it names or one that may be it (here), on the
// volume its identity names (named), else elsewhere. Said in the log when elsewhere.
note_found where_note_is(const open_note& n) {
    note_found found;
    const std::string& first = n.path(0);
    if (!folder_there(first)) return found;
    // The oldest records name no volume at all: only what is found then tells, as it does for
    // a volume without identity.
    const on_volume where =
        n.volume ? where_now(parent_folder(first), *n.volume) : on_volume::likely;
    if (where == on_volume::elsewhere) {
        logf(log_level::info, "foundation",
             "%s, left by a file placement that a run before did not finish, is not settled: its "
             "folder is not on the volume it was on (not mounted, or another card in its "
             "place?); its note stays for a later run",
             first.c_str());
        return found;
    }
    found.here = true;
    found.named = where == on_volume::named;
    return found;
}

// Whether a note's items show, in its folder, something that its very placement made: its
// temporary or the old file's hidden name (names drawn at random), a name taken by a file
// with the size and time the incoming one had, or the photo its sidecar waits for (asked here
// once, kept in found). Looks only; an item that cannot be looked at shows nothing.
bool shows_own_work(const open_note& n, note_found& found) {
    struct stat info;
    switch (n.kind) {
        case 'T':
            return current_volume_calls().lookup(n.path(0).c_str(), &info) == 0;
        case 'R':
            return current_volume_calls().lookup(n.path(0).c_str(), &info) == 0 &&
                   has_stamp(info, n.path(1));
        case 'A':
            return current_volume_calls().lookup(n.path(0).c_str(), &info) == 0 ||
                   (current_volume_calls().lookup(n.path(1).c_str(), &info) == 0 &&
                    has_stamp(info, n.path(2)));
        case 'S':
            if (n.photo().empty()) return false;
            found.photo = look_at_photo(n.path(2), n.photo());
            return found.photo == photo_is::ours;
        default:
            return false;
    }
}

// One open note of a record that ended, whose folder is found here: carried out. False when it
// must stay for a later run: nothing its placement made is found on a volume without identity,
// one of its items cannot be looked at, or what it asks cannot be done.
bool settle_note(const open_note& n, const note_found& found, int& done) {
    const std::string& first = n.path(0);
    const std::string& second = n.path(1);
    const bool named = found.named;
    struct stat info;
    const looked first_is = look(first, info);
    if (first_is == looked::unknown) return false;
    const bool there = first_is == looked::there;
    switch (n.kind) {
        case 'T':
            if (!there) return named || nothing_proven(first);
            return !S_ISREG(info.st_mode) || remove_item(first, false, done);
        case 'R':
            if (!there) return named || nothing_proven(first);
            if (S_ISREG(info.st_mode) && info.st_size == 0) return remove_item(first, false, done);
            if (S_ISDIR(info.st_mode) && ::rmdir(first.c_str()) == 0) {
                ++done;
                return true;
            }
            // A name that something has filled meanwhile is no longer reserved; where the
            // volume cannot be told, the file there may be another card's.
            return named || nothing_proven(first);
        case 'A': {
            struct stat at_path;
            const looked second_is = look(second, at_path);
            if (second_is == looked::unknown) return false;
            if (!there) return named || nothing_proven(second);
            if (!named) return nothing_proven(second);
            if (second_is == looked::there)
                return !S_ISREG(info.st_mode) || remove_item(first, false, done);
            if (current_volume_calls().rename(first.c_str(), second.c_str()) == 0) {
                ++done;
                logf(log_level::info, "foundation",
                     "%s was moved aside by a run that ended; it is back", second.c_str());
                return true;
            }
            logf(log_level::warning, "foundation",
                 "%s was moved aside to %s by a run that ended and cannot be put back (%s); its "
                 "note stays for a later run",
                 second.c_str(), first.c_str(), std::strerror(errno));
            return false;
        }
        case 'S':
            if (there) return true;
            return bring_sidecar(n, found, done);
        default:
            return true;
    }
}

// Settles the record file at path when its process has ended. False when it must stay; the
// notes carried out are then marked done in it, so that a later run replays only the rest.
bool settle_record(const std::string& path, int& done) {
    unique_fd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || !lock_whole(fd.get())) return true;  // its process still runs
    std::string text;
    char buffer[1 << 14];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    std::map<std::uint64_t, open_note> open;
    std::size_t at = 0;
    std::size_t whole_lines = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line cut short by the kill was never acted on
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        whole_lines = at;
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
        open_note n{kind_field[0], volume, {}};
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
    // Where each note's folder lies, and on a volume without identity, the folders in which
    // something this record's placements made is found, before anything is carried out (what
    // one note removes may be what proves another's folder).
    std::map<std::uint64_t, note_found> found;
    std::set<std::string> proven;
    for (const auto& [id, n] : open) {
        note_found& f = found[id] = where_note_is(n);
        if (f.here && (n.kind == 'S' || !f.named) && shows_own_work(n, f))
            proven.insert(parent_folder(n.path(0)));
    }
    // The sidecars still to come last: what their own interrupted copies left goes first.
    bool all = true;
    std::string carried_out;
    for (const bool sidecars : {false, true})
        for (const auto& [id, n] : open) {
            if ((n.kind == 'S') != sidecars) continue;
            note_found& f = found[id];
            f.named = f.named || (f.here && proven.count(parent_folder(n.path(0))) != 0);
            if (f.here && settle_note(n, f, done)) {
                carried_out += '-';
                carried_out += std::to_string(id);
                carried_out += '\n';
            } else {
                all = false;
            }
        }
    if (all) {
        ::unlink(path.c_str());
    } else if (!carried_out.empty()) {
        // After the last whole line: a line cut short by the kill is cut off first.
        if (whole_lines < text.size()) (void)::ftruncate(fd.get(), static_cast<off_t>(whole_lines));
        (void)write_all(fd.get(), carried_out.data(), carried_out.size());
    }
    return all;
}

// The paths of a sidecar's note: its target, source and photo, the volume of its source, the
// source's stamp, and the photo's copy (read from the file at photo where not given).
std::vector<std::string> sidecar_note_paths(const std::string& target, const std::string& source,
                                            const std::string& photo,
                                            const std::optional<placed_photo>& placed) {
    const std::optional<volume_id> source_volume = volume_of_folder(parent_folder(source));
    const std::optional<placed_photo> copy = placed ? placed : photo_of_file(photo);
    return {target,
            source,
            photo,
            '@' + (source_volume ? volume_text(*source_volume) : ""),
            stamp_of_file(source),
            copy ? photo_text(*copy) : std::string()};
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
    const new_note n{kind, volume_of_folder(parent_folder(paths.front())), paths};
    id_ = own_record().add(std::span(&n, 1));
}

void unfinished_note::temporary(const std::string& path) {
    write('T', {path});
}

void unfinished_note::reservation(const std::string& path, const std::string& incoming) {
    write('R', {path, stamp_of_file(incoming)});
}

void unfinished_note::moved_aside(const std::string& aside, const std::string& path,
                                  const std::string& incoming) {
    write('A', {aside, path, stamp_of_file(incoming)});
}

void unfinished_note::sidecar_to_come(const std::string& target, const std::string& source,
                                      const std::string& photo) {
    write('S', sidecar_note_paths(target, source, photo, std::nullopt));
}

void note_sidecars_to_come(std::span<unfinished_note> notes, std::span<const std::string> targets,
                           std::span<const std::string> sources, const std::string& photo,
                           const std::optional<placed_photo>& placed) {
    for (unfinished_note& note : notes) note.clear();
    const std::size_t count = std::min({notes.size(), targets.size(), sources.size()});
    if (count == 0) return;
    (void)settle_unfinished_placements();
    // The photo's copy is read once for all its sidecars where it is not given.
    const std::optional<placed_photo> copy = placed ? placed : photo_of_file(photo);
    std::vector<new_note> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        lines.push_back(new_note{'S', volume_of_folder(parent_folder(targets[i])),
                                 sidecar_note_paths(targets[i], sources[i], photo, copy)});
    const std::uint64_t first = own_record().add(lines);
    if (first == 0) return;
    for (std::size_t i = 0; i < count; ++i) notes[i].id_ = first + i;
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
    std::map<std::string, std::optional<volume_id>> volumes;
    settle_volumes = &volumes;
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
    settle_volumes = nullptr;
    return done;
}

}  // namespace osb
