/*
 * Splits a path on '/', e.g. "a/b/c.jpg" gives file "c.jpg" and folder "b".
 */
#include "imaging/image_names.h"

namespace pix {

void set_image_names(const std::string& path, image_info& info) {
    std::size_t last = path.rfind('/');
    if (last == std::string::npos) {
        info.file_name = path;
        info.folder_name = path;
        return;
    }
    info.file_name = path.substr(last + 1);
    // With the last '/' at 0, as in "/c.jpg", no earlier '/' is sought and the folder comes out
    // empty.
    std::size_t before = last == 0 ? std::string::npos : path.rfind('/', last - 1);
    std::size_t start = before == std::string::npos ? 0 : before + 1;
    info.folder_name = path.substr(start, last - start);
}

}  // namespace pix
