/*
 * Classifies paths as movie or sound files by their upper-cased extension and picks a placeholder
 * picture to show for them. importable_extensions gathers the image readers' extensions, adds the
 * media ones and records in two shared atomic flags whether the readers already take MOV and AVI.
 * kind_of reads those flags, so before importable_extensions runs, MOV and AVI count as media.
 * Placeholders come from the resources folder, except for a MOV with a THM preview beside it.
 */
#include "desktop/media_files.h"

#include "foundation/file_queries.h"
#include "foundation/path.h"
#include "foundation/standard_folders.h"
#include "foundation/text.h"
#include "imaging/image_formats.h"

namespace osb {

// Set by importable_extensions; while true, the extension counts as an image and not as media.
std::atomic<bool> mov_is_image{false};
std::atomic<bool> avi_is_image{false};

namespace {

enum class media_kind { none, mov, avi, sound };

// The upper-cased extension of the path's last component ("" when it has none).
std::string upper_extension(std::string_view path) {
    const std::string_view name = last_component(path);
    const std::size_t dot = name.rfind('.');
    // The extension keeps its dot, and only the last component is looked at: "clip.mov" gives
    // ".MOV", while "/a.mov/x" gives "".
    return dot == std::string_view::npos ? std::string() : to_upper(name.substr(dot));
}

media_kind kind_of(std::string_view path) {
    const std::string extension = upper_extension(path);
    if (extension == ".MOV" && !mov_is_image.load()) return media_kind::mov;
    if (extension == ".AVI" && !avi_is_image.load()) return media_kind::avi;
    if (extension == ".WAV") return media_kind::sound;
    return media_kind::none;
}

std::string resource(std::string_view name) {
    std::string base;
    (void)resources_folder_path(
        base);  // a failed lookup leaves it empty: the path then names nothing
    return base + std::string(name);
}

}  // namespace

bool is_media_file(std::string_view path) {
    return kind_of(path) != media_kind::none;
}

std::string media_placeholder_path(std::string_view path) {
    switch (kind_of(path)) {
        case media_kind::mov:
            // Both cases are tried because the volume may tell them apart; the upper-case preview
            // wins when both exist.
            for (std::string_view preview : {".THM", ".thm"}) {
                std::string beside = replace_extension(path, preview);
                if (file_exists(beside)) return beside;
            }
            return resource(video_placeholder_name);
        case media_kind::avi:
            return resource(video_placeholder_name);
        case media_kind::sound:
            return resource(audio_placeholder_name);
        case media_kind::none:
            break;
    }
    return resource(unknown_placeholder_name);
}

bool is_movie_preview(std::string_view path) {
    return upper_extension(path) == ".THM";
}

void importable_extensions(std::vector<std::string>& out) {
    std::vector<std::string> readers;
    pix::get_image_extensions(readers);
    bool mov = false;
    bool avi = false;
    for (std::string& extension : readers) {
        if (extension == ".MOV") mov = true;
        if (extension == ".AVI") avi = true;
        out.push_back(std::move(extension));
    }
    mov_is_image = mov;
    avi_is_image = avi;
    // Movie extensions the readers do not take are added in both cases, so those files can be
    // imported as media; WAV is always added.
    if (!mov) out.insert(out.end(), {".mov", ".MOV"});
    out.insert(out.end(), {".WAV", ".wav"});
    if (!avi) out.insert(out.end(), {".AVI", ".avi"});
}

}  // namespace osb
