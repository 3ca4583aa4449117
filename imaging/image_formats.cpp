/*
 * Maps a path to an image format by testing its extension against the semicolon-separated list of
 * each format through osb::has_extension. PNG, JPEG, TIFF and raw are tried in that order, and
 * none is the result when no list matches. name_photo_file and open_photo_file bundle that kind
 * with the path; the latter also opens the file through osb::open_and_look. The
 * extension-appending functions give fixed mixed-case lists for listings, separate from the lists
 * used for matching.
 */
#include "imaging/image_formats.h"

#include <utility>

#include "foundation/path.h"

namespace pix {

namespace {

constexpr const char* png_list = ".png";
constexpr const char* jpeg_list = ".jpg;.jpeg";
constexpr const char* tiff_list = ".tif;.tiff";
constexpr const char* raw_list =
    ".dng;.cr2;.crw;.nef;.nrw;.raf;.3fr;.raw;.mef;.rw2;.srw;.orf;.pef;.arw";

// The kinds in the order they are tried, each with its extensions.
struct kind_row {
    image_format format;
    const char* extensions;
};
// The first row whose list matches wins, so this order decides the kind if an extension ever
// appeared in two lists.
constexpr kind_row kind_rows[] = {
    {image_format::png, png_list},
    {image_format::jpeg, jpeg_list},
    {image_format::tiff, tiff_list},
    {image_format::raw, raw_list},
};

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
    for (const kind_row& row : kind_rows)
        if (osb::has_extension(path, row.extensions)) return row.format;
    return image_format::none;
}

photo_file name_photo_file(std::string path) {
    photo_file file;
    // The kind is taken before the path is moved out; after the move, image_format_of would see a
    // moved-from string.
    file.kind = image_format_of(path);
    file.path = std::move(path);
    return file;
}

photo_file open_photo_file(std::string path) {
    photo_file file;
    file.kind = image_format_of(path);
    // The file is opened while path still holds its value, before it is moved into the result.
    file.opened = osb::open_and_look(path);
    file.path = std::move(path);
    return file;
}

void jpeg_extensions(std::vector<std::string>& out) {
    out.insert(out.end(), {".jpg", ".JPG", ".jpeg", ".JPEG"});
}

void raw_extensions(std::vector<std::string>& out) {
    // Only .cr2 appears in both cases here; every other raw extension is listed in upper case
    // only.
    out.insert(out.end(), {".DNG", ".CR2", ".cr2", ".CRW", ".NEF", ".RAF", ".3FR", ".RAW", ".MEF",
                           ".ORF", ".PEF", ".ARW", ".NRW", ".RW2", ".SRW"});
}

void tiff_extensions(std::vector<std::string>& out) {
    out.insert(out.end(), {".tif", ".TIF", ".tiff", ".TIFF"});
}

// Appends without clearing `out`, so entries already present stay in front.
void get_image_extensions(std::vector<std::string>& out) {
    jpeg_extensions(out);
    raw_extensions(out);
    tiff_extensions(out);
}

}  // namespace pix
