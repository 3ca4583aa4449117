// The user's standard folders (Pictures, Documents, ...), the Preferences, Caches and
// Application Support folders, and the application's own folders, as Linux places them.
//
// User folders come from the XDG user dirs ($XDG_CONFIG_HOME/user-dirs.dirs) with
// $HOME/<English name> as the fallback; a folder that the file sets to $HOME itself is
// disabled. Movies is the XDG Videos folder. Preferences, Caches and Application Support are
// the XDG config, cache and data homes; callers put their own names below them.
#pragma once

#include <string>

namespace osb {

// User folders: out := the path ("" when there is none); true when out is not empty.
// Existence is not tested.
[[nodiscard]] bool documents_folder(std::string& out);
[[nodiscard]] bool pictures_folder(std::string& out);
[[nodiscard]] bool movies_folder(std::string& out);  // XDG_VIDEOS_DIR, else ~/Videos
[[nodiscard]] bool music_folder(std::string& out);
[[nodiscard]] bool desktop_folder(std::string& out);
[[nodiscard]] bool downloads_folder(std::string& out);  // XDG_DOWNLOAD_DIR, else ~/Downloads

// ~/Applications; out is always assigned; true when it is not empty.
[[nodiscard]] bool applications_folder(std::string& out);

// The XDG cache home, created (without intermediate folders) when nothing exists there; a
// creation failure is ignored. out is always assigned; true when it is not empty.
[[nodiscard]] bool caches_folder(std::string& out);

// Folders that leave out untouched and return false when they cannot be found.
[[nodiscard]] bool preferences_folder(std::string& out);          // the XDG config home
[[nodiscard]] bool application_support_folder(std::string& out);  // the XDG data home
[[nodiscard]] bool trash_folder(std::string& out);                // <XDG data home>/Trash
[[nodiscard]] bool root_folder(std::string& out);                 // "/"
[[nodiscard]] bool temporary_folder(std::string& out);  // $TMPDIR when absolute, else "/tmp"
[[nodiscard]] bool picture_documents_folder(std::string& out);  // the Pictures folder

// The folder that holds the running executable. False, out untouched, when it is unknown.
[[nodiscard]] bool application_folder(std::string& out);

// The application's resources folder (translation files, skin images): the folder set with
// set_resources_folder, else "resources" beside the executable when that folder exists.
// False, out untouched, when there is none.
[[nodiscard]] bool resources_folder_path(std::string& out);

// Makes resources_folder_path answer `folder` (for start-up code and tests); "" restores the
// lookup beside the executable.
void set_resources_folder(std::string folder);

// The lookup beside an executable: out := <folder of executable_path>/resources when that
// folder exists. False, out untouched, otherwise.
[[nodiscard]] bool resources_folder_beside(const std::string& executable_path, std::string& out);

}  // namespace osb
