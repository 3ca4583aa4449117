// Operations on single files and folders: copy, move, delete, create folders, remove a
// folder tree and move an item to the user's Trash. Results are true on success.
#pragma once

#include <string_view>

namespace osb {

// Copies the file at from to the path to (whose folder must exist). The copy is written
// under a temporary name in the target folder and renamed into place, so the target is
// never seen half-written. An existing item at to is replaced only when overwrite is true.
bool copy_file(std::string_view from, std::string_view to, bool overwrite);

// Moves or renames the item at from (taken as it stands) to the path to, replacing an
// existing file there. A file moved to another volume is copied, then removed.
bool move_file(std::string_view from, std::string_view to);

// Moves or renames the item at from to the path to as move_file does, but an existing item at
// to (a dangling link included) is kept and the move fails.
bool move_file_no_replace(std::string_view from, std::string_view to);

// Moves the item into the folder under its own name; an existing item there is kept and
// the move fails.
bool move_into_folder(std::string_view path, std::string_view folder);

// Deletes the file (or empty folder) at once, without the Trash.
bool delete_file(std::string_view path);

// Creates the last component of the path as a folder in its existing parent; false when
// the path is empty, the parent is missing or the folder cannot be made (or exists).
bool create_folder(std::string_view path);

// Creates every missing folder along the path, from the top down. Always true.
bool make_folders(std::string_view path);

// Removes the item at the path and, for a folder, everything inside it; symbolic links
// are removed, not followed. An empty path removes nothing. Always true.
bool remove_folder_tree(std::string_view path);

// Moves the item at the path (taken as it stands) to the user's Trash. True only when
// the item was moved; a missing item gives false.
bool move_to_trash(std::string_view path);

}  // namespace osb
