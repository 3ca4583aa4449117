/*
 * Pure text operations on "/"-separated paths: normalize_path is the common first step, and
 * split_path, base_name, file_name, file_extension and replace_extension all work on its result,
 * while last_component and parent_folder take the path as given. The extension helpers share
 * extension_start, so "extension" always means the last "." after the last "/", dot included. The
 * extension tests compare that text against ";"-separated lists without building upper-case
 * copies. The out-parameter functions assign only on success, so a caller's preset value survives
 * a path without the part asked for.
 */
#include "foundation/path.h"

#include <algorithm>
#include <ctime>

namespace osb {

namespace {

constexpr size_t npos = std::string::npos;

// Where the extension of a normalised path begins: its last "." within the last component.
size_t extension_start(const std::string& path) {
    // Example: "/p/a.b/c" has its last "." at 4 and its last "/" at 6, so the dot lies in a folder
    // name and there is no extension; "/p/.rc" gives ".rc".
    size_t dot = path.rfind('.');
    if (dot == npos) return npos;
    size_t slash = path.rfind('/');
    if (slash != npos && slash > dot) return npos;
    return dot;
}

// The text up to its first NUL, as to_upper reads it.
std::string_view up_to_nul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// to_upper(a) == to_upper(b) for texts of one length, without making either.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    a = up_to_nul(a);
    b = up_to_nul(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    return true;
}

// Whether `ext` is one of the ";"-separated entries of the list (as split_at_char gives them).
bool extension_in_list(std::string_view ext, std::string_view list) {
    // Example: ".cr2" against ".CRW;.CR2" fails on the first entry and matches the second. An
    // empty entry from ";;" never equals a non-empty extension, and a trailing ";" simply ends the
    // loop.
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        if (same_ignoring_case(ext, list.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string normalize_path(std::string_view path) {
    std::string out(path);
    // Each pass of replace_all only halves runs of "/", so "a///b" keeps one doubled "/"; only one
    // trailing "/" is dropped afterwards.
    replace_all(out, "//", "/");
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

void split_path(std::string_view path, std::string& folder, std::string& name) {
    const std::string p = normalize_path(path);
    size_t slash = p.rfind('/');
    // Example: "/x" gives folder "" and name "x"; "x" alone leaves both untouched.
    if (slash == npos) return;
    folder = p.substr(0, slash);
    name = p.substr(slash + 1);
}

void base_name(std::string_view path, std::string& out) {
    const std::string p = normalize_path(path);
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    // A path with no "." at all, or no "/", leaves out as it was. Example: "/p/a.tar.gz" gives
    // "a.tar", and "/p.d/file" gives "file", because that dot lies before the last "/".
    if (slash == npos || dot == npos) return;
    if (dot > slash)
        out = p.substr(slash + 1, dot - slash - 1);
    else
        out = p.substr(slash + 1);
}

void file_name(std::string_view path, std::string& out) {
    const std::string p = normalize_path(path);
    size_t slash = p.rfind('/');
    if (slash == npos) return;
    out = p.substr(slash + 1);
}

void file_extension(std::string_view path, std::string& out) {
    const std::string p = normalize_path(path);
    size_t dot = extension_start(p);
    if (dot == npos) return;
    out = p.substr(dot);
}

std::string replace_extension(std::string_view path, std::string_view extension) {
    std::string p = normalize_path(path);
    size_t dot = extension_start(p);
    // With a dotted extension the old one is erased from its dot; otherwise the dot stays. ".xmp"
    // or "xmp" on "/p/a.CR2" both give "/p/a.xmp".
    if (dot != npos) p.erase(extension.starts_with('.') ? dot : dot + 1);
    p.append(extension);
    return p;
}

std::string join_path(std::string_view folder, std::string_view name) {
    std::string out(folder);
    // An empty folder yields "/" + name.
    if (!out.ends_with('/')) out.push_back('/');
    out.append(name);
    return out;
}

std::string join_path_with_extension(std::string_view folder, std::string_view name,
                                     std::string_view extension) {
    std::string out = join_path(folder, name);
    if (!extension.starts_with('.')) out.push_back('.');
    out.append(extension);
    return out;
}

std::string path_in_folder(std::string_view path, std::string_view folder,
                           std::string_view extension) {
    // A bare name (no "/") is its own file name.
    std::string folder_part;
    // name is preset to the normalised path because split_path leaves both outputs unchanged when
    // there is no "/", so a bare name passes through as itself.
    std::string name = normalize_path(path);
    split_path(path, folder_part, name);
    std::string out = join_path(folder, name);
    if (!extension.empty()) out = replace_extension(out, extension);
    return out;
}

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parent_folder(std::string_view path) {
    const size_t slash = path.rfind('/');
    // Example: "a" gives ".", "/a" gives "/", "/a/b" gives "/a".
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

bool has_extension(std::string_view path, std::string_view list) {
    std::string ext;
    file_extension(path, ext);
    // Without an extension, file_extension leaves ext empty, which never matches any list.
    return !ext.empty() && extension_in_list(ext, list);
}

bool has_extension_in_list(std::string_view path, const string_list& extensions) {
    std::string ext;
    file_extension(path, ext);
    if (ext.empty()) return false;
    // Each entry as the ";"-joined list would give it back: an entry holding ";" is read as
    // its pieces.
    for (const std::string& entry : extensions)
        if (extension_in_list(ext, entry)) return true;
    return false;
}

void path_prefixes(std::string_view path, string_list& out) {
    // Starting at index 1 skips a leading "/", so "/a" never yields an empty prefix.
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') out.emplace_back(path.substr(0, i));
    out.emplace_back(path);
}

std::string time_stamp_name() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    // localtime_r fills the caller's tm rather than shared storage. tm_mon counts from 0 and
    // tm_year from 1900, hence the + 1 and + 1900 below.
    if (localtime_r(&now, &t) == nullptr) return {};
    return std::to_string(t.tm_mday) + "-" + std::to_string(t.tm_mon + 1) + "-" +
           std::to_string(t.tm_year + 1900) + "_" + std::to_string(t.tm_hour) + "-" +
           std::to_string(t.tm_min) + "-" + std::to_string(t.tm_sec);
}

}  // namespace osb
