// Which codec handles a file: decided by the file's last extension, compared
// without regard to case, the same rule the folder listings use; the extension
// lists that the listings show; and the photo file value that carries the kind,
// decided once, to the readers.
#pragma once

#include <string>
#include <vector>

#include "foundation/posix_file.h"

namespace pix {

enum class image_format { none, png, jpeg, tiff, raw };

[[nodiscard]] bool is_png_file(const std::string& path);
[[nodiscard]] bool is_jpeg_file(const std::string& path);
[[nodiscard]] bool is_tiff_file(const std::string& path);
[[nodiscard]] bool is_raw_file(const std::string& path);

// The tests tried in the order PNG, JPEG, TIFF, raw.
image_format image_format_of(const std::string& path);

// A photo file as a request or a listing row first meets it: its path, its kind
// decided once (image_format_of's rule) and, when it was opened, the file open
// for reading with its dates, size and writability (posix_file.h). It is handed
// down to the metadata readers and the image road, which take the kind and the
// open file from it instead of deciding, opening and looking again.
struct photo_file {
    std::string path;
    image_format kind = image_format::none;
    osb::opened_file opened;  // empty unless made by open_photo_file
};

// The path and its kind, not opened (for the image road, whose codecs open the
// file themselves).
photo_file name_photo_file(std::string path);
// The path and its kind, and the file opened and looked at (open_and_look).
photo_file open_photo_file(std::string path);

// Append the listed extensions, in the listings' order.
void jpeg_extensions(std::vector<std::string>& out);  // .jpg .JPG .jpeg .JPEG
void raw_extensions(std::vector<std::string>& out);   // .DNG .CR2 .cr2 .CRW .NEF ...
void tiff_extensions(std::vector<std::string>& out);  // .tif .TIF .tiff .TIFF

// JPEG, then raw, then TIFF; PNG is not listed.
void get_image_extensions(std::vector<std::string>& out);

}  // namespace pix
