// The stream ingest of one item: sources read through streams (a local file, or an FTP "RETR"),
// targets written through streams (a local file completed under a hidden name, or an FTP upload
// under a hidden name), each checked before it takes its real name.
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/file_ingest.h"
#include "desktop/ingest_ftp_target.h"
#include "desktop/ingest_leftovers.h"
#include "desktop/ingest_tail.h"
#include "desktop/ingest_targets.h"
#include "desktop/spooled_download.h"
#include "foundation/file_ops.h"
#include "foundation/file_place.h"
#include "foundation/file_queries.h"
#include "foundation/file_sidecars.h"
#include "foundation/fs_stream.h"
#include "foundation/log.h"
#include "foundation/open_option.h"
#include "foundation/path.h"
#include "foundation/sha256.h"
#include "foundation/url.h"

namespace osb {
namespace {

constexpr std::string_view subsystem = "desktop";

// The size and digest of a stream's bytes from its start.
bool hash_stream(stream& source, std::int64_t& size, sha256_digest& digest) {
    if (!source.opened.value || !source.seek(0, seek_start)) return false;
    sha256_hasher hasher;
    std::vector<char> buffer(std::size_t{1} << 20);
    size = 0;
    for (;;) {
        const std::int64_t got = source.read(buffer, 0, static_cast<std::int64_t>(buffer.size()));
        if (got <= 0) break;
        hasher.update(std::span<const char>(buffer.data(), static_cast<std::size_t>(got)));
        size += got;
    }
    return size == source.size.value && hasher.finish(digest);
}

// The url with the extension of its last component replaced (or appended when it has none),
// leaving the scheme and server as they stand.
std::string replace_url_extension(const std::string& url, std::string_view extension) {
    const std::size_t slash = url.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = url.rfind('.');
    std::string out = url.substr(0, dot != std::string::npos && dot >= start ? dot : url.size());
    if (!extension.empty() && extension.front() != '.') out += '.';
    out += extension;
    return out;
}

// The size and modification time of a local file now, as a check to compare with later.
std::optional<copy_check> file_state(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    copy_check state;
    state.size = info.st_size;
    state.source_modified_ns =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return state;
}

// One place the ingest writes to through a stream: a local file or a file on an FTP server.
class stream_target {
  public:
    // A local file under a hidden name beside the settled target.
    bool open_local(const ingest_target& where, std::vector<std::string> sidecar_extensions) {
        where_ = where;
        sidecar_extensions_ = std::move(sidecar_extensions);
        // What an interrupted ingest left in the folder goes before anything is added.
        remove_ingest_leftovers(parent_folder(where.path));
        return stage_empty(where.path, staged_) && file_.open(staged_.path(), fs_write);
    }
    // A local file whose bytes are already in a hidden temporary beside the settled target
    // (a download that landed there): commit only puts it in place.
    void take_local(const ingest_target& where, std::vector<std::string> sidecar_extensions,
                    staged_copy& filled) {
        where_ = where;
        sidecar_extensions_ = std::move(sidecar_extensions);
        filled_ = &filled;
    }
    bool is_local() const { return !ftp_; }
    bool open_ftp(const open_option& location) {
        ftp_ = std::make_unique<ingest_ftp_target>();
        return ftp_->open(location);
    }
    stream* body() { return ftp_ ? ftp_->body() : filled_ ? nullptr : &file_; }
    // The item's url names the local file the copy was put in as, when it had to take another
    // name.
    void follow_renamed(std::string& url) const {
        if (!ftp_ && url_scheme(url) == url_scheme_file && !where_.path.empty() &&
            url_path(url) != where_.path)
            url = make_url(where_.path);
    }

    // The sidecars to note as still to come as the copy takes its name (none for an upload).
    void expect_sidecars(std::vector<std::string> sources) { coming_.sources = std::move(sources); }
    coming_sidecars& coming() { return coming_; }

    // Puts the written bytes in place once they prove to be size bytes with the digest.
    bool commit(std::int64_t size, const sha256_digest& digest) {
        if (ftp_) return ftp_->commit(size);
        staged_copy& staged = filled_ ? *filled_ : staged_;
        copy_check written;
        if ((!filled_ && !file_.close()) || !staged.seal(written) || written.size != size ||
            written.digest != digest) {
            logf(log_level::warning, subsystem,
                 "ingest: the copy for \"%s\" did not read back whole", where_.path.c_str());
            return false;
        }
        coming_.photo = placed_photo{written.size, written.digest};
        return place_at_ingest_target(staged, where_, sidecar_extensions_, &coming_);
    }

  private:
    ingest_target where_;
    std::vector<std::string> sidecar_extensions_;
    staged_copy staged_;
    staged_copy* filled_ = nullptr;
    coming_sidecars coming_;
    fs_stream file_;
    std::unique_ptr<ingest_ftp_target> ftp_;
};

// Copies the source into the target and puts it in place, checked; a target that already holds
// the source's bytes (take_local) is only checked and put in place.
bool copy_into(stream& source, stream_target& target, bool filled = false) {
    stream* body = target.body();
    std::int64_t size = 0;
    sha256_digest digest{};
    return (filled || (body != nullptr && copy_stream(source, *body))) &&
           hash_stream(source, size, digest) && target.commit(size, digest);
}

bool stop(ingest_item& item, ingest_result result, const char* why) {
    item.result = result;
    logf(log_level::info, subsystem, "stream ingest of %s stopped: %s",
         url_without_login(item.source.url).c_str(), why);
    return false;
}

// Settles a local target by the policy and opens it; the item's url follows a renamed target.
// 0 when it opened, else the result to give.
ingest_result open_local_target(stream_target& target, std::string& url, std::uint8_t policy,
                                std::string_view stamp, const std::vector<std::string>& sidecars,
                                ingest_result taken, ingest_result unopened) {
    const std::string path = url_path(url);
    const std::optional<ingest_target> settled = settle_ingest_target(path, policy, stamp);
    if (!settled) return taken;
    if (settled->path != path) url = make_url(settled->path);
    return target.open_local(*settled, sidecars) ? ingest_not_done : unopened;
}

// Settles a local target by the policy for a download that is to land beside it; the item's url
// follows a renamed target. The settled target, or nothing when the policy keeps the file there.
std::optional<ingest_target> settle_local_target(std::string& url, std::uint8_t policy,
                                                 std::string_view stamp) {
    const std::string path = url_path(url);
    std::optional<ingest_target> settled = settle_ingest_target(path, policy, stamp);
    if (settled && settled->path != path) url = make_url(settled->path);
    return settled;
}

}  // namespace

bool ingest_file_by_stream(ingest_item& item) {
    // What a run that ended left unfinished goes before any name is looked at, so that no
    // leftover of ours counts as an existing file.
    (void)settle_unfinished_placements();
    const std::string stamp = time_stamp_name();
    const std::string source_scheme = url_scheme(item.source.url);
    const std::string source_path = url_path(item.source.url);
    const std::string destination_scheme = url_scheme(item.destination.url);
    const auto unnamed = [&] {
        std::string name;
        base_name(url_path(item.destination.url), name);
        return destination_scheme == url_scheme_file && name.empty();
    };

    // Source. An FTP source is fetched to the disk as it arrives, not into memory: for a local
    // destination into the destination's own hidden temporary, which then takes its name (so
    // the photo needs room once), else into the temporary folder.
    spooled_download fetched;
    fs_stream source_file;
    stream* source = nullptr;
    std::optional<copy_check> source_state;
    stream_target destination;
    bool has_destination = false;
    bool filled = false;
    if (source_scheme == url_scheme_ftp) {
        std::optional<ingest_target> settled;
        if (unnamed()) return stop(item, ingest_destination_unnamed, "the destination has no name");
        if (destination_scheme == url_scheme_file) {
            settled = settle_local_target(item.destination.url, item.collision_policy, stamp);
            if (!settled)
                return stop(item, ingest_destination_not_created,
                            "the destination exists or cannot be written");
            remove_ingest_leftovers(parent_folder(settled->path));
        }
        if (!fetched.fetch(item.source, settled ? settled->path : std::string()))
            return stop(item, ingest_source_unopened, "the FTP source could not be fetched");
        source = &fetched.body();
        if (settled && parent_folder(fetched.staged().path()) == parent_folder(settled->path)) {
            destination.take_local(*settled, item.sidecar_extensions, fetched.staged());
            has_destination = filled = true;
        } else if (settled) {
            if (!destination.open_local(*settled, item.sidecar_extensions))
                return stop(item, ingest_destination_not_created,
                            "the destination cannot be written");
            has_destination = true;
        }
    } else if (source_scheme == url_scheme_file) {
        if (!file_exists(source_path))
            return stop(item, ingest_source_missing, "the source file does not exist");
        source_state = file_state(source_path);
        if (!source_state || !source_file.open(source_path, fs_read))
            return stop(item, ingest_source_unopened, "the source file cannot be opened");
        source = &source_file;
    }

    // Destination: an existing file is settled by the policy (replace, rename) or kept (4).
    if (destination_scheme == url_scheme_ftp) {
        if (!destination.open_ftp(item.destination))
            return stop(item, ingest_destination_not_created,
                        "the FTP destination was not created");
        has_destination = true;
    } else if (destination_scheme == url_scheme_file && !has_destination) {
        if (unnamed()) return stop(item, ingest_destination_unnamed, "the destination has no name");
        const ingest_result opened =
            open_local_target(destination, item.destination.url, item.collision_policy, stamp,
                              item.sidecar_extensions, ingest_destination_not_created,
                              ingest_destination_not_created);
        if (opened != ingest_not_done)
            return stop(item, opened, "the destination exists or cannot be written");
        has_destination = true;
    }

    // Backup, settled as the destination is.
    stream_target backup;
    bool has_backup = false;
    if (!item.backup.url.empty()) {
        const std::string backup_scheme = url_scheme(item.backup.url);
        if (backup_scheme == url_scheme_ftp) {
            if (!backup.open_ftp(item.backup))
                return stop(item, ingest_backup_not_created, "the FTP backup was not created");
            has_backup = true;
        } else if (backup_scheme == url_scheme_file) {
            const ingest_result opened =
                open_local_target(backup, item.backup.url, item.collision_policy, stamp, {},
                                  ingest_backup_not_created, ingest_not_done);
            if (opened != ingest_not_done) return stop(item, opened, "the backup file exists");
            has_backup = backup.body() != nullptr && backup.body()->opened.value;
        }
        const bool made = source && has_backup && copy_into(*source, backup);
        backup.follow_renamed(item.backup.url);
        if (!made) return stop(item, ingest_backup_incomplete, "the backup copy failed");
    }

    // Main copy; a moved local source is deleted only once its copy is proven whole.
    if (!source || !has_destination) {
        logf(log_level::info, subsystem, "stream ingest of %s: no %s stream",
             url_without_login(item.source.url).c_str(), source ? "destination" : "source");
        return false;
    }
    // A local source's sidecars are noted as still to come before a local copy takes its name.
    if (source_scheme == url_scheme_file && destination.is_local())
        destination.expect_sidecars(find_sidecars(source_path, item.sidecar_extensions));
    const bool copied = copy_into(*source, destination, filled);
    destination.follow_renamed(item.destination.url);
    // A photo not copied brings no sidecar along: none may stand in the destination alone.
    if (!copied) {
        item.result = ingest_copy_incomplete;
        return true;
    }
    const bool moving = item.operation == ingest_move && source_scheme == url_scheme_file;
    ingest_tail tail;
    tail.moving = moving;
    if (source_scheme == url_scheme_file) {
        tail.source = source_path;
        // Closing a source that was only read: the copy is already proven whole.
        (void)source_file.close();
        tail.photo_unchanged = moving && source_unchanged(source_path, *source_state);
        if (destination.is_local()) {
            tail.sidecars = std::move(destination.coming().sources);
            tail.noted = std::move(destination.coming().notes);
        } else {
            tail.sidecars = find_sidecars(source_path, item.sidecar_extensions);
        }
    }
    if (destination_scheme != url_scheme_ftp) tail.local_copy = url_path(item.destination.url);
    // Each sidecar, a local file beside the local source, into a new file beside the copy or
    // up to the FTP server beside it.
    tail.send = [&](const std::string& sidecar, const std::string& extension, copy_check& check,
                    std::string& landed) {
        if (destination_scheme != url_scheme_ftp) {
            landed = replace_extension(url_path(item.destination.url), extension);
            return copy_file(sidecar, landed, false, check);
        }
        open_option location = item.destination;
        location.url = replace_url_extension(item.destination.url, extension);
        fs_stream sidecar_file;
        stream_target target;
        const std::optional<copy_check> state = file_state(sidecar);
        if (!state || !sidecar_file.open(sidecar, fs_read) || !target.open_ftp(location) ||
            !copy_into(sidecar_file, target))
            return false;
        (void)sidecar_file.close();
        check = *state;
        return true;
    };
    tail.release = [](const std::string& path) { return delete_file(path); };
    tail.release_words = "be deleted";
    finish_ingest(item, tail);
    return true;
}

}  // namespace osb
