// The records of unfinished file placements: whatever a placement leaves for a moment (a
// temporary, a reservation of a name, an old file moved aside) is first noted in a small record
// of this process beside the application's state, so that the next run that finds the record of
// a process that ended settles it: a temporary goes, an empty reservation goes, an old file
// moved aside comes back when nothing took its name, and a sidecar still to come beside a photo
// that was placed is copied there. A note names the volume it was made on by the identity its
// file system carries (platform/volume_identity.h) and is carried out only there; where no
// identity could be read (or the note is of an older run that wrote none), only where something
// that very placement made is found in its folder: a temporary or an old file's hidden name,
// a file that took a name with the size and time the incoming file had, the photo a sidecar
// waits for with its size and digest. Otherwise it stays (another card of the same names may be
// in). A sidecar still to come is brought only beside the photo its note was written for. Only
// a look that finds nothing there counts as nothing there, a note carried out is marked done,
// and a record goes only once all its work is done.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/sha256.h"

namespace osb {

// What tells a photo's copy from any other file: its size and the digest of its bytes.
struct placed_photo {
    std::int64_t size = 0;
    sha256_digest digest{};
};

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
    // An exclusive create of an empty file at path that a rename of the file at incoming (when
    // given) is to replace: a later run removes it while it is still an empty regular file. The
    // incoming file's size and time are noted, by which it is known again at path.
    void reservation(const std::string& path, const std::string& incoming = {});
    // The file of path, moved (or about to be moved) to aside while the file at incoming takes
    // its place: a later run puts it back when nothing is at path, else removes it.
    void moved_aside(const std::string& aside, const std::string& path,
                     const std::string& incoming);
    // A sidecar still to come: its copy from source to target, beside the photo's copy placed
    // at photo (its size and digest read from it now). A later run copies it there while that
    // photo's copy is there and nothing is at target yet, only from the volume source was on
    // onto the one target is on (or says in the log why it could not).
    void sidecar_to_come(const std::string& target, const std::string& source,
                         const std::string& photo);
    // The note goes: the work it describes is finished.
    void clear();
    // The work was not finished and cannot be now (what it left could not be removed): the note
    // stays in the record for the run that settles it, and this object lets go of it.
    void keep() { id_ = 0; }

  private:
    friend void note_sidecars_to_come(std::span<unfinished_note>, std::span<const std::string>,
                                      std::span<const std::string>, const std::string&,
                                      const std::optional<placed_photo>&);
    void write(char kind, const std::vector<std::string>& paths);
    std::uint64_t id_ = 0;
};

// Notes each sidecar still to come (sources[i] to targets[i], beside the photo about to take
// its name at photo, whose copy is `placed`; without it, the file at photo now) into notes[i],
// all in one record write: written before the photo takes its name, so that no kill leaves the
// photo without the note of its sidecars.
void note_sidecars_to_come(std::span<unfinished_note> notes, std::span<const std::string> targets,
                           std::span<const std::string> sources, const std::string& photo,
                           const std::optional<placed_photo>& placed);

// Settles what the records of processes that ended (killed, or their volume gone) describe; a
// record stays for a later run while one of its notes cannot be settled: its folder is not
// there, or lies on another volume than when the note was made (a volume not mounted, its
// mount folder standing empty, another card in the reader), nothing its placement made is
// found on a volume whose identity could not be read, an item cannot be looked at, or cannot be
// removed or put back (a read-only volume, a disk error), each said in the log; the notes
// carried out meanwhile are marked done in it. Does its work once per process; later calls do nothing.
// The number of items removed, put back or brought.
int settle_unfinished_placements();

// The folder the records are kept in ("" when there is none): under the application's state in
// the data home.
std::string unfinished_placements_folder();

}  // namespace osb
