// Taking location texts apart.
#include "foundation/url.h"

#include <utility>

namespace osb {

namespace {
// Every function here looks for the first "://" only, so a later one inside a path or query is
// ignored.
constexpr std::string_view separator = "://";
}

std::string make_url(std::string_view text) {
    if (text.find(separator) != std::string_view::npos) return std::string(text);
    std::string url = "file://";
    url += text;
    return url;
}

// The first colon counts even in a plain path, so "/a:b" gives "/a".
std::string url_scheme(std::string_view url) {
    const auto colon = url.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(url.substr(0, colon));
}

std::string url_host(std::string_view url) {
    const auto sep = url.find(separator);
    if (sep == std::string_view::npos) return {};
    const auto start = sep + separator.size();
    const auto slash = url.find('/', start);
    if (slash == std::string_view::npos) return {};
    return std::string(url.substr(start, slash - start));
}

// The query runs to the end, fragment included: "h/p?q#f" gives "?q#f".
std::string url_query(std::string_view url) {
    const auto mark = url.find('?');
    return mark == std::string_view::npos ? std::string() : std::string(url.substr(mark));
}

std::string url_fragment(std::string_view url) {
    const auto mark = url.find('#');
    return mark == std::string_view::npos ? std::string() : std::string(url.substr(mark));
}

std::string url_path(std::string_view url) {
    if (url.empty()) return {};
    const auto sep = url.find(separator);
    // No "://": a plain path, also when it holds a ":".
    if (sep == std::string_view::npos) return std::string(url);
    const auto behind = sep + separator.size();
    if (url_scheme(url) != url_scheme_http) return std::string(url.substr(behind));
    const auto start = behind + url_host(url).size();
    auto end = url.size();
    char mark = '\0';
    // Which mark ends the path depends on where it appears anywhere in the url, and "?" wins over
    // "#" whenever both appear.
    if (url.find('?') != std::string_view::npos) {
        mark = '?';
    } else if (url.find('#') != std::string_view::npos) {
        mark = '#';
    }
    if (mark != '\0') {
        end = url.find(mark, start);
        // The query or fragment lies before the path's start.
        if (end == std::string_view::npos) return {};
    }
    return std::string(url.substr(start, end - start));
}

namespace {

// Where the authority (login, host, port) of the url begins and ends; npos when no "://".
std::pair<std::size_t, std::size_t> authority_of(std::string_view url) {
    const std::size_t begin = url.find("://");
    if (begin == std::string_view::npos) return {std::string_view::npos, std::string_view::npos};
    const std::size_t from = begin + 3;
    std::size_t end = url.find_first_of("/?#", from);
    if (end == std::string_view::npos) end = url.size();
    return {from, end};
}

}  // namespace

std::string url_without_login(std::string_view url) {
    const auto [from, end] = authority_of(url);
    if (from == std::string_view::npos) return std::string(url);
    const std::size_t at = url.substr(from, end - from).rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, from)) + std::string(url.substr(from + at + 1));
}

bool url_has_login(std::string_view url) {
    const auto [from, end] = authority_of(url);
    // An '@' only in the path or query does not count, since the search stays inside the
    // authority.
    return from != std::string_view::npos &&
           url.substr(from, end - from).find('@') != std::string_view::npos;
}

bool holds_line_break(std::string_view text) {
    // The explicit length 3 keeps the zero byte in the set; a plain literal would end at it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace osb
