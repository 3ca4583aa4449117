#include "imaging/image_formats.h"

#include "foundation/path.h"

namespace pix {

namespace {

constexpr const char* png_list = ".png";
constexpr const char* jpeg_list = ".jpg;.jpeg";
constexpr const char* tiff_list = ".tif;.tiff";
constexpr const char* raw_list =
    ".dng;.cr2;.crw;.nef;.nrw;.raf;.3fr;.raw;.mef;.rw2;.srw;.orf;.pef;.arw";

}  // namespace

bool is_png_file(const std::string& path) {
    return osb::has_extension(path, png_list);
}
bool is_jpeg_file(const std::string& path) {
    return osb::has_extension(path, jpeg_list);
}
bool is_tiff_file(const std::string& path) {
    return osb::has_extension(path, tiff_list);
}
bool is_raw_file(const std::string& path) {
    return osb::has_extension(path, raw_list);
}

image_format image_format_of(const std::string& path) {
    if (is_png_file(path)) return image_format::png;
    if (is_jpeg_file(path)) return image_format::jpeg;
    if (is_tiff_file(path)) return image_format::tiff;
    if (is_raw_file(path)) return image_format::raw;
    return image_format::none;
}

void jpeg_extensions(std::vector<std::string>& out) {
    out.insert(out.end(), {".jpg", ".JPG", ".jpeg", ".JPEG"});
}

void raw_extensions(std::vector<std::string>& out) {
    out.insert(out.end(), {".DNG", ".CR2", ".cr2", ".CRW", ".NEF", ".RAF", ".3FR", ".RAW", ".MEF",
                           ".ORF", ".PEF", ".ARW", ".NRW", ".RW2", ".SRW"});
}

void tiff_extensions(std::vector<std::string>& out) {
    out.insert(out.end(), {".tif", ".TIF", ".tiff", ".TIFF"});
}

void get_image_extensions(std::vector<std::string>& out) {
    jpeg_extensions(out);
    raw_extensions(out);
    tiff_extensions(out);
}

}  // namespace pix
