// Which codec handles a file: decided by the file's last extension, compared
// without regard to case, the same rule the folder listings use; and the
// extension lists that the listings show.
#pragma once

#include <string>
#include <vector>

namespace pix {

enum class image_format { none, png, jpeg, tiff, raw };

[[nodiscard]] bool is_png_file(const std::string& path);
[[nodiscard]] bool is_jpeg_file(const std::string& path);
[[nodiscard]] bool is_tiff_file(const std::string& path);
[[nodiscard]] bool is_raw_file(const std::string& path);

// The tests tried in the order PNG, JPEG, TIFF, raw.
image_format image_format_of(const std::string& path);

// Append the listed extensions, in the listings' order.
void jpeg_extensions(std::vector<std::string>& out);  // .jpg .JPG .jpeg .JPEG
void raw_extensions(std::vector<std::string>& out);   // .DNG .CR2 .cr2 .CRW .NEF ...
void tiff_extensions(std::vector<std::string>& out);  // .tif .TIF .tiff .TIFF

// JPEG, then raw, then TIFF; PNG is not listed.
void get_image_extensions(std::vector<std::string>& out);

}  // namespace pix
