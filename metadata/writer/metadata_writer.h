// The metadata writer's common step: read a photo (and its XMP sidecar) into the writer's
// blocks, apply the caller's tags, and write the sidecar and the rebuilt photo back, each
// through osb::replace_file so that a failure at any point leaves the files as they were.
#pragma once

#include <string>

#include "foundation/atomic_write.h"
#include "metadata/tag.h"

namespace meta {

// Which parts one call reads and writes. The sidecar flag loads (or writes) the XMP sidecar;
// any of the other four reads (or rebuilds) the image file with every block it holds.
struct write_parts {
    bool sidecar = false;
    bool exif = false;
    bool xmp = false;
    bool gps = false;
    bool iptc = false;

    bool file() const { return exif || xmp || gps || iptc; }
};

// Reads, applies the tags in order and writes. True only when every change the tags ask for
// is on disk; false (with a message on standard output) when the file or the sidecar cannot
// be read or parsed, a tag is refused, a block is too large for its place, the file's kind
// cannot hold what changed, or a commit fails. `commit` is passed to every replace_file call
// (tests interrupt commits through it). A path ending in "*" stands for the path without it.
bool write_tags_to_file(const std::string& path, const tag_list& tags, const write_parts& read,
                        const write_parts& write, const osb::replace_options& commit = {});

}  // namespace meta
