// The Trash through GIO's g_file_trash: the item goes to the freedesktop.org Trash of its
// volume (the home Trash under $XDG_DATA_HOME when it lies on the device of $HOME), with
// its .trashinfo record, so the desktop's file manager can put it back.
#include <gio/gio.h>
#include <stdlib.h>

#include <memory>
#include <string_view>

#include "foundation/path.h"
#include "foundation/platform/trash.h"

namespace osb::platform {
namespace {

struct gobject_unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct gerror_free {
    void operator()(GError* error) const { g_error_free(error); }
};
struct c_free {
    void operator()(char* text) const { free(text); }
};
using file_ptr = std::unique_ptr<GFile, gobject_unref>;
using error_ptr = std::unique_ptr<GError, gerror_free>;

// GIO folds "." and ".." in a path as text, which can name another item than the kernel
// would when a folder on the way is a symbolic link. So the folder part is resolved by the
// kernel first; the last component stays as it is (a link is trashed, not its target).
std::string resolved_item_path(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::string_view name = last_component(path);
    if (name.empty() || name == "." || name == "..") return {};
    const std::unique_ptr<char, c_free> real(realpath(parent_folder(path).c_str(), nullptr));
    if (!real) return {};
    std::string full(real.get());
    if (full.back() != '/') full += '/';
    full += name;
    return full;
}

}  // namespace

bool trash_item(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    const std::string full = resolved_item_path(path);
    if (full.empty()) return false;
    const file_ptr file(g_file_new_for_path(full.c_str()));
    if (!file) return false;
    GError* raw_error = nullptr;
    const bool moved = g_file_trash(file.get(), nullptr, &raw_error);
    const error_ptr error(raw_error);
    return moved && !error;
}

}  // namespace osb::platform
