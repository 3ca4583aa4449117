// Putting a finished file under its name, the one way every copy, move, ingest, metadata write,
// export, report and download does it, on every volume: without replacing anything (by the
// no-replace rename, else a second hard link, else a reservation of the name by an exclusive
// create), or replacing the old file while it is kept aside for an undo (by an exchange, else a
// second link, else by moving it aside first). Whatever such a step leaves for a moment (a
// temporary, a reservation, an old file moved aside) is first noted in a small record of this
// process beside the application's state, so that the next run that finds the record of a
// process that ended settles it: a temporary goes, an empty reservation goes, and an old file
// moved aside comes back when nothing took its name.
#pragma once

#include <cstdint>
#include <string>

namespace osb {

// One note in this process's record of unfinished placements; it goes when this object does
// (or at clear()). A note that cannot be written (no state folder, say) never stops the work it
// describes: that work is then only not settled after a kill.
class unfinished_note {
  public:
    unfinished_note() = default;
    ~unfinished_note() { clear(); }
    unfinished_note(const unfinished_note&) = delete;
    unfinished_note& operator=(const unfinished_note&) = delete;
    unfinished_note(unfinished_note&& other) noexcept : id_(other.id_) { other.id_ = 0; }
    unfinished_note& operator=(unfinished_note&& other) noexcept;

    // A temporary of ours at path: a later run removes it.
    void temporary(const std::string& path);
    // An exclusive create of an empty file at path that a rename is to replace: a later run
    // removes it while it is still an empty regular file.
    void reservation(const std::string& path);
    // The file of path, moved (or about to be moved) to aside while a new one takes its place:
    // a later run puts it back when nothing is at path, else removes it.
    void moved_aside(const std::string& aside, const std::string& path);
    // The note goes: the work it describes is finished.
    void clear();

  private:
    void write(char kind, const std::string& first, const std::string& second);
    std::uint64_t id_ = 0;
};

// Renames from to to (in the same folder) where nothing is at to yet; errno is EEXIST when
// something is. The name is taken atomically on every volume: by the no-replace rename, else by
// a second hard link that exists only where the name was free (the first name then goes), else
// by an exclusive reservation of the name that the rename then replaces (noted while it stands,
// and removed again when the rename fails). A folder may take only a free name as well.
[[nodiscard]] bool place_new(const std::string& from, const std::string& to);

// Renames from over the item at to, replacing it (one rename: the path names the old or the new
// file at every moment).
[[nodiscard]] bool place_over(const std::string& from, const std::string& to);

// Puts the file at from in place of the file at to, the old one kept under the free name aside
// until the caller is done with it: by an exchange, else by a second link under aside and a
// rename, else (a volume without links) by moving the old file to aside and the new one in.
// note records aside until the caller removes it (the old file) or puts it back, so that a
// later run puts the old file back when a kill left nothing at to. False, with the old file at
// to and the note clear, when it could not be done.
[[nodiscard]] bool place_keeping_old(const std::string& from, const std::string& to,
                                     std::string& aside, unfinished_note& note);

// Settles what the records of processes that ended (killed, or their volume gone) describe; a
// record whose folders are not there (a volume not mounted) stays for a later run. Does its work
// once per process; later calls do nothing. The number of items removed or put back.
int settle_unfinished_placements();

// The folder the records are kept in ("" when there is none): under the application's state in
// the data home.
std::string unfinished_placements_folder();

}  // namespace osb
