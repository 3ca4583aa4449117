// The hidden temporary file a copy is written under beside its target, made so that whoever
// finds one can tell what it is: a copy still being written (its writer holds an open file
// description lock on it, which works across processes and goes with a killed process), one
// that a killed copy left (the writer's mark is on it, the lock is free), or a file of that
// name that no copy is known to have made (no mark: the user's own, say). It is also noted in
// the process's record of unfinished placements (placement_records.h) before it is made, so that
// the next run removes it also where the volume keeps no marks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/placement_records.h"
#include "foundation/posix_file.h"

namespace osb {

// The temporaries' names: this, then six random letters or digits.
inline constexpr std::string_view copy_temporary_prefix = ".copy-";
inline constexpr std::size_t copy_temporary_letters = 6;

// The extended attribute a copy's writer puts on its temporary while it writes.
inline constexpr const char* copy_temporary_mark = "user.kestrelview.copy-temporary";

class live_temporary {
  public:
    live_temporary() = default;
    // Removes the file unless it was kept, then lets go of the lock.
    ~live_temporary();
    live_temporary(const live_temporary&) = delete;
    live_temporary& operator=(const live_temporary&) = delete;

    // Makes a new, empty temporary in the folder of target, open for reading and writing,
    // locked and marked; one already held is removed first. False when none could be made.
    [[nodiscard]] bool make_beside(const std::string& target);
    // "" when none is held.
    const std::string& path() const { return path_; }
    // The descriptor it was made with (-1 when none is held).
    int fd() const { return fd_.get(); }
    // After the file was renamed into place: the name is no longer this temporary's, the mark
    // comes off, and the lock goes when this object does.
    void keep();
    // Removes the file now and lets go of it. Where it cannot be removed (other than being
    // gone already), its note stays in the record for the next run to remove it.
    void discard();

  private:
    std::string path_;
    unique_fd fd_;
    // The next run removes the file should this process end before it is kept or discarded.
    unfinished_note note_;
};

// What a file of the temporaries' name form is, as looked at through a descriptor open on it.
enum class temporary_state {
    live,          // its writer still holds it
    left_by_copy,  // a copy made it and no longer holds it
    unproven,      // free, but nothing shows that a copy made it
    unknown,       // the file system cannot lock it: nothing can be told
};

// Looks at the file open on fd (open for reading). Unless it is live or unknown, fd keeps a
// read lock on it until it is closed, so that no writer can take the file meanwhile.
[[nodiscard]] temporary_state inspect_temporary(int fd);

}  // namespace osb
