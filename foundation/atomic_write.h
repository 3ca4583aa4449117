// Replacing a file's contents so that the old version stays whole until the new one is
// complete on disk: the new contents go to a nameless temporary file in the same folder,
// which takes the old file's place by one rename, and only while the old file still looks
// as it did when the caller read it. Photos and their XMP sidecars are written this way; a
// photo and its sidecar can be replaced together, so that either both change or neither.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace osb {

// What a path named when it was looked at: nothing, or a regular file with these fields.
struct file_identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t size = 0;
    timespec modified{};
    timespec changed{};
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;

    [[nodiscard]] bool same_as(const file_identity& other) const;
};

// The identity of an open descriptor.
file_identity identify_descriptor(int fd);
// The identity of the item at the path (not following a final symbolic link); empty (exists
// false) when nothing is there. False when the path cannot be looked at, or names something
// other than a regular file.
[[nodiscard]] bool identify_path(const std::string& path, file_identity& out);

struct replace_options {
    // Refuse to replace a file that the process could not open for writing (the file's own
    // permission bits count, not only the folder's).
    bool require_writable = true;
    // Called when the new contents are complete and flushed, before the old file is checked
    // and replaced. Tests use it to interrupt the commit or to change the file meanwhile.
    std::function<void()> before_commit;
    // Called with the path just before the last look at the file and its replacement (when
    // files are replaced together: after the files before it have taken their new contents).
    // Tests use it to make one file's commit fail after another's.
    std::function<void(const std::string& path)> before_rename;
};

// Writes a file's new contents into the open descriptor, or through the path given with it,
// which names the same new file (for writers that open files by name); answers whether
// everything was written.
using new_contents_writer = std::function<bool(int fd, const std::string& name)>;

// A file's new contents, complete and flushed but not yet in place (made by
// prepare_replacement). Dropped uncommitted, it leaves nothing behind.
class pending_replacement {
  public:
    pending_replacement();
    ~pending_replacement();
    pending_replacement(pending_replacement&&) noexcept;
    pending_replacement& operator=(pending_replacement&&) noexcept;

    // Puts the new contents in place, provided the path still names what the caller
    // expected; on failure the old file is left as it was and the new contents go. Once only.
    [[nodiscard]] bool commit();
    // As commit, but the old version (or its absence) is kept aside, under a hidden name,
    // until settle() or the end of this object, so that undo() can put it back.
    [[nodiscard]] bool commit_undoably();
    // After commit_undoably: the old file back in place (no file, when there was none),
    // provided the path still holds the new contents. False when it cannot be done.
    [[nodiscard]] bool undo();
    // After commit_undoably: the old version kept aside goes; there is no undo any more.
    void settle();

  private:
    friend bool prepare_replacement_with(const std::string&, const new_contents_writer&,
                                         const file_identity&, const replace_options&,
                                         pending_replacement&);
    struct state;
    [[nodiscard]] bool place(bool undoably);
    std::unique_ptr<state> s_;
};

// Writes the pieces, joined, as the future contents of the regular file at `path` (see
// replace_file), without touching the file itself yet. False, with nothing left behind, when
// the path does not name what `expected` describes or the new contents cannot be written.
[[nodiscard]] bool prepare_replacement(const std::string& path,
                                       std::span<const std::span<const std::uint8_t>> pieces,
                                       const file_identity& expected,
                                       const replace_options& options, pending_replacement& out);

// As prepare_replacement, with the new contents written by `fill`.
[[nodiscard]] bool prepare_replacement_with(const std::string& path,
                                            const new_contents_writer& fill,
                                            const file_identity& expected,
                                            const replace_options& options,
                                            pending_replacement& out);

// Commits prepared replacements in order; when one fails, those before it are undone, so
// that every file keeps its old contents. Gives the index of the one that failed, or the
// number of files when all are in place.
std::size_t commit_together(std::span<pending_replacement* const> files);

// Makes the pieces, joined, the new contents of the regular file at `path`, provided the
// path still names what `expected` describes (a file with the same device, inode, size and
// times, or nothing when `expected.exists` is false). The new file gets the old one's
// permission bits (and owner and group where the process may set them); a new file gets
// 0666 less the process's umask. Every write, the flush and the close are checked; the folder
// is flushed after the rename. On any failure the old file is left as it was, no temporary
// file remains, and the result is false.
[[nodiscard]] bool replace_file(const std::string& path,
                                std::span<const std::span<const std::uint8_t>> pieces,
                                const file_identity& expected, const replace_options& options = {});

// As replace_file, with the new contents written by `write` through the name it is given:
// a name of the new file while it is not yet in place (in the same folder, or a name of the
// still nameless file), for writers that open files by name, such as the image codecs.
// Whatever `write` leaves behind when it fails goes with the new file.
[[nodiscard]] bool replace_file_by(const std::string& path,
                                   const std::function<bool(const std::string& new_file)>& write,
                                   const file_identity& expected,
                                   const replace_options& options = {});

}  // namespace osb
