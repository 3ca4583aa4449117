// The metadata reader's entry points: each appends the tags of one photo file (and of its
// XMP sidecar where the file's kind keeps its XMP there) to a tag list; none clears the list.
// The XMP toolkit is started and locked where a packet is read (xmp_toolkit.h).
#pragma once

#include <string>

#include "imaging/image_formats.h"
#include "metadata/tag.h"

namespace meta {

// Each reader that takes a photo file (image_formats.h, made by open_photo_file) reads the
// file through its open descriptor, as the path's reader would read the path.

// Exif, GPS and IPTC; the sidecar's XMP for sidecar-list files, the embedded XMP otherwise.
void read_metadata(const std::string& path, tag_list& tags);
void read_metadata(const pix::photo_file& file, tag_list& tags);
// XMP only: the sidecar for sidecar-list files, otherwise the file's own packet.
void read_xmp_metadata(const std::string& path, tag_list& tags);
void read_xmp_metadata(const pix::photo_file& file, tag_list& tags);
// Exif and GPS only, never the sidecar.
void read_exif_metadata(const std::string& path, tag_list& tags);
void read_exif_metadata(const pix::photo_file& file, tag_list& tags);
// GPS, and for other than sidecar-list files XMP and IPTC; the sidecar for sidecar-list files.
void read_metadata_except_exif(const std::string& path, tag_list& tags);
// The sidecar for sidecar-list files; Exif and GPS for the others.
void read_exif_or_sidecar_metadata(const std::string& path, tag_list& tags);

}  // namespace meta
