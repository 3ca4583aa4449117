// The metadata scanner: the whole-file scan with its format sniffing, the walks over JPEG
// segments and a PSD file's sections, the XMP sidecar read and the road that reads XMP
// alone. The entry points (read_metadata.h) set the options and call these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/posix_file.h"
#include "metadata/byte_block.h"
#include "metadata/reading/file_head.h"
#include "metadata/reading/scan_options.h"
#include "metadata/tag.h"
#include "metadata/xmp/xmp_scan.h"

namespace meta {

// The extensions of the files whose XMP lives in a sidecar file beside them.
inline constexpr std::string_view sidecar_extensions =
    ".CRW;.CR2;.NEF;.RAF;.3FR;.RAW;.MEF;.ORF;.PEF;.ARW;.NRW;.RW2;.SRW;.X3F;.MOV;.PNG;.PSD;.styleml";

// The path's extension is one of sidecar_extensions (without regard to case).
[[nodiscard]] bool is_sidecar_file(std::string_view path);

// Reads the sidecar (when asked), then the file's blocks of the kinds the options ask for.
// Unreadable or unrecognised files add nothing; failures are reported on standard output.
void scan_file_metadata(scan_options& options, const std::string& path, tag_list& tags);
// The same through the file already opened at the path (an empty one: "can't open").
void scan_file_metadata(scan_options& options, const std::string& path,
                        const osb::opened_file& file, tag_list& tags);

// The sidecar alone when asked; otherwise the file's XMP: TIFF tag 700 through libtiff for
// ".tif" and ".tiff", the XMP segment through libjpeg for ".jpg" and ".jpeg", else the
// whole-file scan.
void scan_xmp_metadata(scan_options& options, const std::string& path, tag_list& tags);
// The same, the whole-file scan going through the file already opened at the path.
void scan_xmp_metadata(scan_options& options, const std::string& path,
                       const osb::opened_file& file, tag_list& tags);

// Whether the road above takes the XMP of a file that is not a sidecar-list file from its
// JPEG XMP segment (".jpg" and ".jpeg" files, but not those also named like TIFF files).
[[nodiscard]] bool xmp_road_is_jpeg_segment(std::string_view path);

// That road's reading of the XMP segment, from the file's head: the packet's tags; `header`
// gets what else libjpeg's header pass gives (xmp_scan.h), its packet left empty.
void scan_jpeg_head_xmp(file_head& head, tag_list& tags, jpeg_header_xmp& header);

// The XMP of the sidecar beside the image that the writer writes ("IMG.xmp", else "IMG.XMP",
// else one of any other case); false when there is none or it cannot be read.
[[nodiscard]] bool read_sidecar_xmp(const std::string& path, tag_list& tags);

// "JPEG", "TIFF", "PSD " or four blanks, from the file's first bytes and its whole length.
std::string_view sniff_file_format(bytes_view first_bytes, std::uint64_t file_length);

// The walk over a whole JPEG file's marker segments; its Exif, Photoshop and XMP segments
// (the last of each kind) are then scanned.
void scan_jpeg(scan_options& options, bytes_view file, tag_list& tags);

// A whole PSD file: its image-resources section.
void scan_psd(scan_options& options, bytes_view file, tag_list& tags);

}  // namespace meta
