// File operations applied to a file together with its sidecar files: the files of the
// same path with the extension replaced by one of a list of extensions (".THM", ".xmp"), the
// extension matched in any case (find_sidecars). The file comes first, then each sidecar that
// exists, in the order of the list; a sidecar keeps its own extension where it is copied or
// moved to. The result is that of the file. The list forms apply the single form to each path in order
// and give the result for the last path (false for an empty list).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text.h"

namespace osb {

class folder_listing;
class run_listings;

// The sidecars of the file at path: the regular files in its folder named as the file without
// its extension, followed by one of the extensions, compared without regard to ASCII case
// (".XMP", ".Xmp", ".xmp" and ".thm" alike), each once under the name it has, in the order of
// the list (then by name); never the file itself. The folder is read once.
std::vector<std::string> find_sidecars(std::string_view path, const string_list& extensions);
// The same from a listing of the file's folder (sidecar_folder), read before.
std::vector<std::string> find_sidecars(std::string_view path, const string_list& extensions,
                                       const folder_listing& listing);
// The same from the run's listing of the folder (read at the run's first lookup there).
std::vector<std::string> find_sidecars(std::string_view path, const string_list& extensions,
                                       run_listings& listings);

// The same names whatever they name (a link, a folder, a regular file).
std::vector<std::string> find_sidecar_names(std::string_view path, const string_list& extensions);

[[nodiscard]] bool copy_with_sidecars(std::string_view from, std::string_view to, bool overwrite,
                                      const string_list& extensions);
[[nodiscard]] bool move_with_sidecars(std::string_view from, std::string_view to,
                                      const string_list& extensions);
[[nodiscard]] bool move_into_folder_with_sidecars(std::string_view path, std::string_view folder,
                                                  const string_list& extensions);
[[nodiscard]] bool delete_with_sidecars(std::string_view path, const string_list& extensions);
// True only when the file itself went to the Trash.
[[nodiscard]] bool trash_with_sidecars(std::string_view path, const string_list& extensions);

// Copies each path into the folder under its own name.
[[nodiscard]] bool copy_files_to_folder(const string_list& paths, std::string_view folder,
                                        bool overwrite, const string_list& extensions);
[[nodiscard]] bool move_files_into_folder(const string_list& paths, std::string_view folder,
                                          const string_list& extensions);
[[nodiscard]] bool delete_files(const string_list& paths, const string_list& extensions);
[[nodiscard]] bool trash_files(const string_list& paths, const string_list& extensions);

}  // namespace osb
