// Owners of the GLib values the platform code holds: errors, strings, key files and
// reference-counted objects, each freed the way GLib wants.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace osb::platform {

struct glib_error_free {
    void operator()(GError* error) const { g_error_free(error); }
};
using glib_error = std::unique_ptr<GError, glib_error_free>;

struct glib_free {
    void operator()(void* p) const { g_free(p); }
};
using glib_string = std::unique_ptr<gchar, glib_free>;

struct key_file_free {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using key_file = std::unique_ptr<GKeyFile, key_file_free>;

struct object_unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

}  // namespace osb::platform
