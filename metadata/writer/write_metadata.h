// The metadata writer's entry points: they write a tag list into one image file, or into its
// XMP sidecar for the kinds of files whose XMP lives beside them. Each returns true only when
// the change is on disk; a failure leaves the photo and its sidecar as they were.
#pragma once

#include <string>

#include "metadata/tag.h"

namespace meta {

// The writer's options: the ";"-joined extension lists. `sidecar_extensions` names the files
// whose XMP goes to a sidecar (the reader's list without ".PSD"); `extensions` is kept for
// callers that want the same list.
class write_metadata_option {
  public:
    write_metadata_option();
    write_metadata_option(const write_metadata_option&) = default;
    write_metadata_option& operator=(const write_metadata_option&) = default;

    std::string extensions;
    std::string sidecar_extensions;
};

// The process-wide options.
write_metadata_option& get_write_metadata_option();

// Every part: for a sidecar file the sidecar, and a TIFF-structured file itself too (with that
// XMP embedded); for other files the file itself (JPEG and TIFF-structured files are rebuilt,
// the XMP of any other kind goes to its sidecar).
[[nodiscard]] bool write_metadata(const std::string& path, const tag_list& tags);
// XMP only: the sidecar of a sidecar file (the file is not opened), else the file itself.
[[nodiscard]] bool write_xmp_metadata(const std::string& path, const tag_list& tags);
// The sidecar of a sidecar file, else every part of the file itself.
[[nodiscard]] bool write_metadata_exclusive(const std::string& path, const tag_list& tags);
// As write_metadata, for callers that handle unexpected failures (memory) themselves: those
// propagate instead of becoming false.
[[nodiscard]] bool write_metadata_unguarded(const std::string& path, const tag_list& tags);

}  // namespace meta
