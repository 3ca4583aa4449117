// Which XMP sidecar belongs to a photo: one rule for the file the reader reads and the file the
// writer writes, so that an edit is read back from where it went.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meta {

// Of a photo's sidecars of the extension ".xmp" in any case (existing regular files, sorted by
// name as find_sidecars gives them), the one named "name.xmp", else the first by name (so
// "name.XMP" before the mixed cases); "" when there is none.
std::string chosen_xmp_sidecar(std::string_view path, const std::vector<std::string>& sidecars);

// The chosen sidecar of the photo at path, for reading; "" when there is none. The usual names
// are tried first, "name.xmp" and then "name.XMP", since either decides the choice alone; only
// then are the other cases looked for, in the folder's listing that is kept while the folder
// is unchanged, so that a folder's photos without a sidecar do not read the folder once each.
// (On volumes that compare names without regard to case, FAT and exFAT, the usual names find
// every case already.)
std::string xmp_sidecar_to_read(const std::string& path);

}  // namespace meta
