// Location texts: scheme "://" host "/" path, with an optional "?" query and "#" fragment. A
// text without "://" is a plain path. The parts are taken apart here; missing parts are "".
#pragma once

#include <string>
#include <string_view>

namespace osb {

inline constexpr std::string_view url_scheme_file = "file";
inline constexpr std::string_view url_scheme_ftp = "ftp";
inline constexpr std::string_view url_scheme_http = "http";
inline constexpr std::string_view url_scheme_https = "https";
inline constexpr std::string_view url_scheme_mailto = "mailto";

// The text itself when it holds "://", otherwise "file://" and the text.
std::string make_url(std::string_view text);

// The text before the first ":".
std::string url_scheme(std::string_view url);
// Between the first "://" and the first "/" after it.
std::string url_host(std::string_view url);
// From the first "?" to the end, "?" included.
std::string url_query(std::string_view url);
// From the first "#" to the end, "#" included.
std::string url_fragment(std::string_view url);
// For "http": behind the host up to the query or fragment. For another scheme: everything
// behind "://". A plain path (no "://") is itself.
std::string url_path(std::string_view url);

// The url with a login ("user:password@" before the host) left out, for logs and error texts.
std::string url_without_login(std::string_view url);
// Whether the host part of the url holds a login ("@" before the path).
[[nodiscard]] bool url_has_login(std::string_view url);
// Whether the text holds a carriage return, a line feed or a zero byte: such a text, sent to a
// server, could end one command line and start another.
[[nodiscard]] bool holds_line_break(std::string_view text);

}  // namespace osb
