/*
 * Finds where a request head ends in bytes that arrive piece by piece, and splits a whole head
 * into method, decoded path, query and headers, refusing it whole on any malformed part.
 * parseRequestHead skips blank lines before the request line, cuts the head into lines, checks the
 * request line, and sends the target through decodeTargetPath, which percent-decodes, then
 * normalises, then checks UTF-8. It then checks each header line and picks out Content-Length,
 * Transfer-Encoding and Expect. HeadEndFinder keeps its position between calls; findHeadEnd runs a
 * fresh one over a single buffer.
 */
#include "server/http/request_head.h"

#include <vector>

#include "foundation/string_bridge.h"

namespace {

bool is_token_char(char c) {
    if (c >= '0' && c <= '9') return true;
    // OR-ing 0x20 turns 'A'..'Z' into 'a'..'z' and leaves lowercase as it is, so one range test
    // covers both cases.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII letters are folded; every other byte must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The lines of the head without their line ends, the blank line not included.
std::vector<std::string_view> head_lines(std::string_view head) {
    // A last line without '\n' is still kept, and the first empty line stops the split, so a body
    // after the blank line is never read.
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 1);
    }
    return lines;
}

// Drops "" and "." segments, lets ".." take the segment before it back; keeps a final "/".
std::string normalise_path(std::string_view path) {
    std::vector<std::string_view> segments;
    bool ends_with_slash = false;
    // The scan starts at 1, past the leading '/'. For example, "/a/./b/../c/" keeps a, drops ".",
    // pushes b, pops it for "..", pushes c, and the final empty segment sets the slash: "/a/c/".
    // "/.." gives "/".
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(at, end - at);
        const bool last = end == path.size();
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
            ends_with_slash = last;
        } else if (segment == "." || segment.empty()) {
            ends_with_slash = last && (segment == "." || !segments.empty());
        } else {
            segments.push_back(segment);
            ends_with_slash = false;
        }
        at = end + 1;
    }
    std::string out;
    for (std::string_view segment : segments) {
        out += '/';
        out += segment;
    }
    if (out.empty() || ends_with_slash) out += '/';
    return out;
}

bool parse_length(std::string_view text, long long& value) {
    text = trim(text);
    // At most 18 digits keep v below 10^18, so v * 10 + digit cannot overflow a long long.
    if (text.empty() || text.size() > 18) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

}  // namespace

std::size_t findHeadEnd(std::string_view bytes) {
    return HeadEndFinder().find(bytes);
}

std::size_t HeadEndFinder::find(std::string_view bytes) {
    constexpr std::size_t none = std::string_view::npos;
    // Once the end is found it is returned without looking at the bytes again.
    if (end_ != none) return end_;
    if (start_ == none) {
        // Empty lines before the request line are skipped.
        std::size_t at = scanned_;
        while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) ++at;
        // Leading CR and LF bytes count as examined, though they are skipped.
        examined_ += at - scanned_;
        scanned_ = at;
        if (at == bytes.size()) return none;
        start_ = at;
        scanned_ = at;
    }
    // A line end directly followed by another ("\n\n" or "\n\r\n") ends the head. A line end
    // whose next bytes have not come yet is looked at again by the next call.
    for (std::size_t at = scanned_;;) {
        const std::size_t line_end = bytes.find('\n', at);
        if (line_end == none) {
            examined_ += bytes.size() - at;
            scanned_ = bytes.size();
            return none;
        }
        examined_ += line_end + 1 - at;
        // scanned_ stays on the '\n' itself, so a call that lacks the following bytes leaves it
        // for the next call to find and check again.
        scanned_ = line_end;
        if (line_end + 1 >= bytes.size()) return none;
        // For example, "GET / HTTP/1.1\n\n" has its '\n' at 14 and returns 16, the whole input.
        if (bytes[line_end + 1] == '\n') return end_ = line_end + 2;
        if (bytes[line_end + 1] == '\r') {
            if (line_end + 2 >= bytes.size()) return none;
            if (bytes[line_end + 2] == '\n') return end_ = line_end + 3;
        }
        at = line_end + 1;
    }
}

std::optional<std::string> decodeTargetPath(std::string_view target, bool& holdsNul) {
    holdsNul = false;
    // The query is cut at the first literal '?' before decoding, so "%3F" becomes a '?' inside the
    // path.
    std::string_view raw = target.substr(0, target.find('?'));
    if (raw.empty() || raw.front() != '/') return std::nullopt;
    std::string decoded;
    decoded.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // The bound i + 2 < size ensures both digits exist: "%41" gives 'A', while a trailing "%4"
        // is kept as written.
        if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
            hex_value(raw[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
            i += 2;
        } else {
            decoded.push_back(raw[i]);
        }
    }
    // Only a NUL sets the flag; the other failures leave the head parseable with no path.
    if (decoded.find('\0') != std::string::npos) {
        holdsNul = true;
        return std::nullopt;
    }
    std::string path = normalise_path(decoded);
    if (!osb::is_valid_utf8(path)) return std::nullopt;
    return path;
}

std::optional<RequestHead> parseRequestHead(std::string_view head) {
    // Empty lines before the request line are skipped.
    while (!head.empty() && (head.front() == '\r' || head.front() == '\n')) head.remove_prefix(1);
    const std::vector<std::string_view> lines = head_lines(head);
    // lines is not empty here, so lines.size() - 1, the header count, cannot wrap.
    if (lines.empty() || lines.size() - 1 > maxHeaderLines) return std::nullopt;

    // METHOD SP TARGET SP VERSION, single spaces.
    const std::string_view line = lines[0];
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    // The version takes the rest of the line, so a third space spoils it and the line is refused.
    const std::string_view version = line.substr(second + 1);
    if (!is_token(method) || target.empty() || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return std::nullopt;
    for (char c : target) {
        // Space, control bytes and DEL are refused, and the unsigned cast lets bytes of 0x80 and
        // above pass.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return std::nullopt;
    }

    RequestHead parsed;
    parsed.record.method = std::string(method);
    bool holdsNul = false;
    parsed.record.path = decodeTargetPath(target, holdsNul);
    // A target not starting with '/' (such as "*") still gives a head, with no path.
    if (holdsNul) return std::nullopt;
    const std::size_t question = target.find('?');
    if (question != std::string_view::npos)
        parsed.record.query = std::string(target.substr(question + 1));

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view header = lines[i];
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const std::string_view name = header.substr(0, colon);
        // A folded line begins with a space or tab, which is_token rejects.
        if (!is_token(name)) return std::nullopt;  // also refuses folded lines
        const std::string_view raw_value = header.substr(colon + 1);
        // A bare CR or a NUL could end the value early for a reader further on.
        if (raw_value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
            return std::nullopt;
        const std::string_view value = trim(raw_value);
        if (equals_ignoring_case(name, "Content-Length")) {
            long long length = 0;
            if (!parse_length(value, length)) return std::nullopt;
            // A repeated Content-Length with the same value is accepted; a different value refuses
            // the head.
            if (parsed.contentLength && *parsed.contentLength != length) return std::nullopt;
            parsed.contentLength = length;
        } else if (equals_ignoring_case(name, "Transfer-Encoding")) {
            // Any Transfer-Encoding refuses the head, so a body's length can come only from
            // Content-Length.
            return std::nullopt;
        } else if (equals_ignoring_case(name, "Expect")) {
            // A later Expect line overrides an earlier one.
            parsed.expectsContinue = equals_ignoring_case(value, "100-continue");
        }
        // Every header, the three examined above included, is kept in order with its value
        // trimmed.
        parsed.record.headers.emplace_back(std::string(name), std::string(value));
    }
    return parsed;
}
