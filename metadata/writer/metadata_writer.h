// The metadata writer's common step: read a photo (and its XMP sidecar) into the writer's
// blocks, apply the caller's tags, and write the sidecar and the rebuilt photo back, committed
// together so that a failure at any point leaves both files as they were.
#pragma once

#include <optional>
#include <string>

#include "foundation/atomic_write.h"
#include "metadata/tag.h"
#include "metadata/writer/xmp_packet.h"

namespace meta {

// Which parts one call reads and writes. The sidecar flag loads (or writes) the XMP sidecar;
// any of the other four reads (or rebuilds) the image file with every block it holds.
struct write_parts {
    bool sidecar = false;
    bool exif = false;
    bool xmp = false;
    bool gps = false;
    bool iptc = false;

    [[nodiscard]] bool file() const { return exif || xmp || gps || iptc; }
};

// A photo's XMP sidecar as the writer found it.
struct sidecar_file {
    std::string path;             // beside the name the photo is known by
    osb::file_identity identity;  // when it was read; exists is false when there was none
};

// Finds the sidecar of the photo at `path` ("name.xmp" or an existing "name.XMP") and reads
// its XMP into `xmp`, or an empty object when there is no sidecar. False when the sidecar
// cannot be read ("## Can't open ...", "## buffer allocation error for ...", "## Reading
// error for ...", with `xmp` left as it was) or the toolkit cannot parse it.
[[nodiscard]] bool load_sidecar_xmp(const std::string& path, sidecar_file& sidecar,
                                    std::optional<xmp_packet>& xmp);

// Writes `xmp` (when there is one) as the sidecar's whole new text, in the compact form,
// through a safe commit: on failure ("  ** Can't open file.") the sidecar stays as it was.
// With `photo`, the photo's new version, already written, is committed after the sidecar;
// when its commit fails ("  ** Write failure") the sidecar gets its old text back, or goes
// when it is new. True when everything is in place.
[[nodiscard]] bool write_sidecar_xmp(const sidecar_file& sidecar,
                                     const std::optional<xmp_packet>& xmp,
                                     osb::pending_replacement* photo,
                                     const osb::replace_options& options = {});

// Reads, applies the tags in order and writes. True only when every change the tags ask for
// is on disk; false (with a message on standard output) when the file or the sidecar cannot
// be read or parsed, a tag is refused, a block is too large for its place, the file's kind
// cannot hold what changed, or a commit fails. `commit` is passed to every file replacement
// (tests interrupt commits through it). A path ending in "*" stands for the path without it.
[[nodiscard]] bool write_tags_to_file(const std::string& path, const tag_list& tags,
                                      const write_parts& read, const write_parts& write,
                                      const osb::replace_options& commit = {});

}  // namespace meta
