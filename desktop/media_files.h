// Movies and sound files among imported files: which extensions an import accepts, which files
// show a picture in their place, and which picture: a movie's ".THM" preview beside it, else
// one of three placeholders in the resources folder's "skin/layer".
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace osb {

// Whether the image readers list ".MOV" (".AVI") among their extensions, so that such a file
// is read as an image and not shown as a movie. Both false until importable_extensions runs,
// which must happen before imports are submitted.
extern std::atomic<bool> mov_is_image;
extern std::atomic<bool> avi_is_image;

// The placeholders' names under the resources folder.
inline constexpr std::string_view video_placeholder_name = "/skin/layer/video_file_500px.png";
inline constexpr std::string_view audio_placeholder_name = "/skin/layer/audio_file_500px.png";
inline constexpr std::string_view unknown_placeholder_name = "/skin/layer/unknown_file_500px.png";

// Whether the file's own extension (its name's text from the last "."), without regard to
// case, names a movie (".MOV" unless mov_is_image, ".AVI" unless avi_is_image) or a sound
// (".WAV"). Folder names take no part: "a.WAV.d/x.jpg" is a photo.
[[nodiscard]] bool is_media_file(std::string_view path);

// What to show instead of the file at the path: for a movie of extension ".MOV" its preview
// (the path with the extension ".THM", or ".thm") when one exists, else the video placeholder;
// the video placeholder for ".AVI", the sound one for ".WAV", the general one for anything else.
std::string media_placeholder_path(std::string_view path);

// Whether a placeholder path names a ".THM" preview (a JPEG picture, not a placeholder).
[[nodiscard]] bool is_movie_preview(std::string_view path);

// Appends the image readers' extensions, then ".mov" ".MOV" (unless mov_is_image), ".WAV"
// ".wav", ".AVI" ".avi" (unless avi_is_image); sets the two flags.
void importable_extensions(std::vector<std::string>& out);

}  // namespace osb
