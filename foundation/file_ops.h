// Operations on single files and folders: copy (also checked by digest, and staged under a
// hidden name to be placed later), move, delete, create folders, remove a folder tree, move an
// item to the user's Trash and show it in the file manager. Results are true on success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/live_temporary.h"
#include "foundation/posix_file.h"
#include "foundation/sha256.h"

namespace osb {

// Copies the file at from to the path to (whose folder must exist). The copy is written
// under a temporary name in the target folder and renamed into place, so the target is
// never seen half-written. An existing item at to is replaced only when overwrite is true.
// The copy keeps the source's permission bits and times as far as the target's volume holds
// them; what it refuses is logged once per volume and never fails the copy.
[[nodiscard]] bool copy_file(std::string_view from, std::string_view to, bool overwrite);

// What a checked copy found: the number of bytes it read from the source and their SHA-256
// digest (the copy, read back once it had reached the disk, gave the same), and the source's
// modification time, which stayed as it was while the source was read.
struct copy_check {
    std::int64_t size = 0;
    sha256_digest digest{};
    std::int64_t source_modified_ns = 0;  // since 1970-01-01 UTC
    // Whether the copy shows the source's modification time (as far as its volume keeps
    // times); false where the volume refused it or stamped the copy anew.
    bool copy_has_source_time = false;
};

// The coarsest step in which a volume keeps modification times: FAT keeps them to 2 s (exFAT
// 10 ms, 1 s through FUSE; NTFS 100 ns).
inline constexpr std::int64_t coarsest_time_step_ns = 2'000'000'000;

// copy_file, checked: the copy is only renamed into place when it reads back as the bytes read
// from the source, and the source kept its size and modification time while it was read.
[[nodiscard]] bool copy_file(std::string_view from, std::string_view to, bool overwrite,
                             copy_check& check);

// A finished, checked copy waiting under a hidden temporary name in its target's folder, so
// that it can be put in place later (after what stood there went to the Trash); the temporary
// file is held live while it is staged (live_temporary) and removed with the object unless it
// was placed.
class staged_copy {
  public:
    staged_copy() = default;
    staged_copy(const staged_copy&) = delete;
    staged_copy& operator=(const staged_copy&) = delete;

    [[nodiscard]] bool staged() const { return !temp_.path().empty(); }
    // Renames the copy to target, which must be in the same folder, never replacing an item
    // there, on every volume (the name is taken atomically, also where the no-replace rename or
    // hard links are refused). False (the copy still staged) when something is at target, then
    // with *taken set, or when the rename fails.
    [[nodiscard]] bool place(std::string_view target, bool* taken = nullptr);
    // Removes the staged copy now.
    void discard();
    // The hidden temporary file's path ("" when nothing is staged).
    const std::string& path() const { return temp_.path(); }
    // For a file the caller filled (stage_empty): flushes it to the disk and reads it back,
    // handing back its size and digest. False when the flush or the read fails.
    [[nodiscard]] bool seal(copy_check& check);

  private:
    friend bool stage_copy(std::string_view, std::string_view, staged_copy&, copy_check&);
    friend bool stage_empty(std::string_view, staged_copy&);
    live_temporary temp_;
};

// Writes a checked copy of the file at from under a hidden temporary name in the folder of to,
// which is not touched. A copy already staged in out is discarded first.
[[nodiscard]] bool stage_copy(std::string_view from, std::string_view to, staged_copy& out,
                              copy_check& check);

// Makes a new, empty hidden temporary file in the folder of to, for the caller to fill and then
// seal and place. A copy already staged in out is discarded first.
[[nodiscard]] bool stage_empty(std::string_view to, staged_copy& out);

// Whether a file name has the form of the hidden temporary files the copies above make beside
// their targets: ".copy-" and six letters or digits.
[[nodiscard]] bool is_copy_temporary_name(std::string_view name);

// Whether the file at path has the size and modification time that the check found at the
// source of its copy: the source has not changed since it was copied.
[[nodiscard]] bool source_unchanged(std::string_view path, const copy_check& check);

// After a checked copy took its name at path: whether its volume still shows the source's
// modification time on it is noted in check (FAT through FUSE stamps a renamed file anew), so
// that copy_unchanged compares the time later only where the volume keeps it.
void note_placed_copy(std::string_view path, copy_check& check);

// Whether the copy at path still is what a checked copy made: it has the size the check found
// and, where the copy was given the source's modification time, that time as closely as the
// coarsest volume keeps times (the digest, compared when the copy was read back, proves its
// bytes).
[[nodiscard]] bool copy_unchanged(std::string_view path, const copy_check& check);

// Moves or renames the item at from (taken as it stands) to the path to, replacing an
// existing file there. A file moved to another volume is copied, then removed.
[[nodiscard]] bool move_file(std::string_view from, std::string_view to);

// Moves or renames the item at from to the path to as move_file does, but an existing item at
// to (a dangling link included) is kept and the move fails.
[[nodiscard]] bool move_file_no_replace(std::string_view from, std::string_view to);

// Moves the item into the folder under its own name; an existing item there is kept and
// the move fails.
[[nodiscard]] bool move_into_folder(std::string_view path, std::string_view folder);

// Deletes the file (or empty folder) at once, without the Trash.
[[nodiscard]] bool delete_file(std::string_view path);

// Creates the last component of the path as a folder in its existing parent; false when
// the path is empty, the parent is missing or the folder cannot be made (or exists).
[[nodiscard]] bool create_folder(std::string_view path);

// Creates every missing folder along the path, from the top down. Always true.
[[nodiscard]] bool make_folders(std::string_view path);

// Removes the item at the path and, for a folder, everything inside it; symbolic links
// are removed, not followed. An empty path removes nothing. Always true.
[[nodiscard]] bool remove_folder_tree(std::string_view path);

// Moves the item at the path (taken as it stands) to the user's Trash. True only when
// the item was moved; a missing item gives false.
[[nodiscard]] bool move_to_trash(std::string_view path);

// Shows the item at the normalised path in the desktop's file manager: its folder opens with
// the item selected. False, with a log line saying why, when nothing exists at the path or no
// file manager on the session bus took the request.
[[nodiscard]] bool reveal_in_finder(std::string_view path);

}  // namespace osb
