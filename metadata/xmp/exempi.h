// Our small layer over Exempi, the XMP toolkit: owning handles for its objects, strings and
// iterators, a session that holds the started toolkit around calls, and the texts of its
// error ids.
// Only sources of the metadata module include it.
#pragma once

#include <exempi/xmp.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>

namespace meta::exempi {

struct free_object {
    void operator()(XmpPtr p) const noexcept { xmp_free(p); }
};
struct free_string {
    void operator()(XmpStringPtr p) const noexcept { xmp_string_free(p); }
};
struct free_iterator {
    void operator()(XmpIteratorPtr p) const noexcept { xmp_iterator_free(p); }
};

using object = std::unique_ptr<std::remove_pointer_t<XmpPtr>, free_object>;
using string = std::unique_ptr<std::remove_pointer_t<XmpStringPtr>, free_string>;
using iterator = std::unique_ptr<std::remove_pointer_t<XmpIteratorPtr>, free_iterator>;

inline string new_string() {
    return string(xmp_string_new());
}

inline std::string_view view(const string& s) {
    const char* text = xmp_string_cstr(s.get());
    return text ? std::string_view(text, xmp_string_len(s.get())) : std::string_view();
}

// Holds the toolkit for a stretch of calls into it: its lock (xmp_toolkit.h) for the session's
// life, and the toolkit started, by the process's one start (keep_xmp_toolkit_started), which
// the session does not end. Open one only around the calls themselves.
class session {
  public:
    session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    [[nodiscard]] bool started() const { return started_; }

  private:
    std::unique_lock<std::recursive_mutex> lock_;
    bool started_;
};

// The toolkit's last error as its SDK id (a positive number) and a short text.
struct error {
    long id;
    std::string_view message;
};
error last_error();
// The SDK id of text that is not well-formed Unicode.
inline constexpr long bad_unicode = 205;
std::string_view error_text(long id);

}  // namespace meta::exempi
