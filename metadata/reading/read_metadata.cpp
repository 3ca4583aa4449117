/*
 * Maps each entry point to a choice of parts in scan_options and hands it to the scanner, with the
 * path or the already opened file. The sidecar flag comes from is_sidecar_file on the path.
 * Embedded XMP is asked for only when the file is not a sidecar-list file.
 */
#include "metadata/reading/read_metadata.h"

#include "metadata/reading/scanner.h"

namespace meta {
namespace {

// The arguments are, in order, sidecar, exif, xmp, gps and iptc; every other option keeps its
// default.
scan_options parts(bool sidecar, bool exif, bool xmp, bool gps, bool iptc) {
    scan_options options;
    options.sidecar = sidecar;
    options.exif = exif;
    options.xmp = xmp;
    options.gps = gps;
    options.iptc = iptc;
    return options;
}

}  // namespace

void read_metadata(const std::string& path, tag_list& tags) {
    const bool s = is_sidecar_file(path);
    scan_options options = parts(s, true, !s, true, true);
    scan_file_metadata(options, path, tags);
}

void read_metadata(const pix::photo_file& file, tag_list& tags) {
    const bool s = is_sidecar_file(file.path);
    scan_options options = parts(s, true, !s, true, true);
    scan_file_metadata(options, file.path, file.opened, tags);
}

void read_xmp_metadata(const std::string& path, tag_list& tags) {
    const bool s = is_sidecar_file(path);
    scan_options options = parts(s, false, !s, false, false);
    scan_xmp_metadata(options, path, tags);
}

void read_xmp_metadata(const pix::photo_file& file, tag_list& tags) {
    const bool s = is_sidecar_file(file.path);
    scan_options options = parts(s, false, !s, false, false);
    scan_xmp_metadata(options, file.path, file.opened, tags);
}

void read_exif_metadata(const std::string& path, tag_list& tags) {
    // Sidecar and XMP stay off for any path, so no is_sidecar_file check is needed here.
    scan_options options = parts(false, true, false, true, false);
    scan_file_metadata(options, path, tags);
}

void read_exif_metadata(const pix::photo_file& file, tag_list& tags) {
    scan_options options = parts(false, true, false, true, false);
    scan_file_metadata(options, file.path, file.opened, tags);
}

void read_metadata_except_exif(const std::string& path, tag_list& tags) {
    const bool s = is_sidecar_file(path);
    // For a sidecar-list file only sidecar and GPS are set; otherwise XMP, GPS and IPTC.
    scan_options options = parts(s, false, !s, true, !s);
    scan_file_metadata(options, path, tags);
}

void read_exif_or_sidecar_metadata(const std::string& path, tag_list& tags) {
    const bool s = is_sidecar_file(path);
    // Every part flips with s, so a sidecar-list file reads its sidecar alone.
    scan_options options = parts(s, !s, false, !s, false);
    scan_file_metadata(options, path, tags);
}

}  // namespace meta
