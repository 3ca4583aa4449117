// Turning the raw decoder's camera values into tags.
#include "metadata/reading/raw_metadata.h"

#include "imaging/raw/raw_camera_tags.h"
#include "imaging/raw/raw_decoder.h"

namespace meta {

bool raw_read_metadata(const std::string& path, tag_list& tags) {
    const auto id = pix::raw_identify(path);
    if (!id) return false;
    for (const pix::raw_tag_text& t : pix::raw_camera_tag_texts(id->camera)) {
        tags.emplace_back().set(t.id, "exif", t.key, t.value, t.type, 1, t.second_flag ? 1 : 0);
    }
    return true;
}

}  // namespace meta
