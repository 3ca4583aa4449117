// The GPX reader: an expat parse fed in blocks, with a small state machine in place of a
// document tree.
//
// expat (2.5) scans a token it has not seen the end of again from its start at every block it
// is given, so a token longer than a block (a huge comment or attribute value) would cost time
// quadratic in its length. While such a token is unfinished, the reader therefore gives expat
// at least as many new bytes as are still waiting in it, and reaches on to the next '>' (no
// markup token ends without one), looked for ahead in the file: a token of n bytes is
// scanned about once when it holds no '>', at most about 2n times in all when it is full of
// them. A token may take at most most_token_bytes, and elements nest at most
// most_element_depth deep, so memory follows the points, not the markup.
#include "foundation/gpx_track.h"

#include <expat.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "foundation/log.h"
#include "foundation/posix_file.h"

namespace osb {
namespace {

constexpr std::string_view subsystem = "gpx";
constexpr std::size_t block_bytes = 256 * 1024;
// The longest single token (a tag with its attributes, a comment, a processing instruction)
// taken; expat holds it whole, in a buffer of up to four times its size. A longer one is
// refused when the look ahead for its end passes this, before expat holds it.
constexpr std::uint64_t most_token_bytes = std::uint64_t{128} << 20;
// How deeply elements may nest (xmllint without --huge stops at about the same depth): a GPX
// track needs six levels; expat keeps a record for every open element.
constexpr std::uint64_t most_element_depth = 256;
// The longest "ele" or "time" text kept; real ones are under 40 characters.
constexpr std::size_t most_text_bytes = 64;
constexpr std::string_view gpx_layout = "%04d-%02d-%02dT%02d:%02d:%dZ";
// The room reserved ahead for the points: one for every 100 bytes of the file (a logged point
// takes 120 to 200), so a usual track never moves while it is read.
constexpr std::uint64_t file_bytes_per_point = 100;

struct parser_free {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using parser_handle = std::unique_ptr<XML_ParserStruct, parser_free>;

struct locale_free {
    void operator()(locale_t l) const { freelocale(l); }
};

// strtod in the C locale, whatever the process's locale; 0 for no text.
double strtod_c(const char* text) {
    static const std::unique_ptr<std::remove_pointer_t<locale_t>, locale_free> c_locale(
        newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)));
    return c_locale ? strtod_l(text, nullptr, c_locale.get()) : std::strtod(text, nullptr);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the whole text is a plain decimal number: an optional sign, digits with an optional
// fraction, an optional exponent. strtod and from_chars read such a text to the same value.
bool is_plain_decimal(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t digits = 0;
    for (; i < t.size() && is_digit(t[i]); ++i) ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && is_digit(t[i]); ++i) ++digits;
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        std::size_t exponent = 0;
        for (; i < t.size() && is_digit(t[i]); ++i) ++exponent;
        if (exponent == 0) return false;
    }
    return i == t.size();
}

// A number as strtod reads it in the C locale; 0 for no text. Plain decimals, what GPX files
// hold, take the faster from_chars, which reads them to the same value.
double read_number(const char* text) {
    if (text == nullptr) return 0;
    std::string_view t(text);
    if (is_plain_decimal(t)) {
        if (t[0] == '+') t.remove_prefix(1);
        double value = 0;
        const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
        if (error == std::errc() && end == t.data() + t.size()) return value;
    }
    return strtod_c(text);
}

int two_digits(std::string_view t, std::size_t at) {
    return (t[at] - '0') * 10 + (t[at + 1] - '0');
}

// GPX times as date_time::parse reads them with the GPX layout. Points come about a second
// apart, so the day of a time in the usual form ("2024-05-01T10:00:00Z") is parsed once and
// its time of day added (UTC has no daylight saving); any other form goes to the parse.
class gpx_time_reader {
  public:
    date_time read(std::string_view t) {
        static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
        bool usual = t.size() >= shape.size() && (t.size() == shape.size() || !is_digit(t[19]));
        for (std::size_t i = 0; usual && i < shape.size(); ++i)
            usual = shape[i] == 'd' ? is_digit(t[i]) : t[i] == shape[i];
        if (!usual) return date_time::parse(t, gpx_layout);
        const std::string_view day = t.substr(0, 10);
        if (day != day_) {
            day_.assign(day);
            day_start_ = date_time::parse(day_ + "T00:00:00Z", gpx_layout);
        }
        const int hour = two_digits(t, 11);
        const int minute = two_digits(t, 14);
        const int second = two_digits(t, 17);
        // The parse's ranges; second 60 is a leap second carried into the next minute.
        if (!day_start_.is_valid() || hour > 23 || minute > 59 || second > 60)
            return date_time(date_time::invalid);
        return date_time(day_start_.value() + hour * 3600 + minute * 60 + second);
    }

  private:
    std::string day_;
    date_time day_start_{date_time::invalid};
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the walk is. Depth 1 is the root, 2 its children (tracks), 3 their children
// (segments), 4 points, 5 a point's children.
struct walk_state {
    XML_Parser parser = nullptr;
    std::uint64_t depth = 0;
    bool root_is_gpx = false;
    bool tracks_begun = false;  // a "trk" child of the root was met
    bool in_track = false;
    bool segments_begun = false;  // within this track, a "trkseg" was met
    bool in_segment = false;
    bool in_point = false;
    track_point point;
    bool ele_seen = false;
    bool time_seen = false;
    std::string* collecting = nullptr;  // the text being gathered, directly inside depth 5
    std::string ele_text;
    std::string time_text;
    std::vector<track_point>* points = nullptr;  // the caller's list
    std::size_t first = 0;                       // where this file's points begin in it
    gpx_time_reader times;
    const char* stop_reason = nullptr;

    void stop(const char* reason) {
        if (stop_reason != nullptr) return;
        stop_reason = reason;
        XML_StopParser(parser, XML_FALSE);
    }
};

const char* attribute(const XML_Char** attributes, std::string_view name) {
    for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
        if (name == a[0]) return a[1];
    return nullptr;
}

void XMLCALL on_text(void* data, const XML_Char* text, int length);

void XMLCALL on_start(void* data, const XML_Char* name_text, const XML_Char** attributes) {
    auto& s = *static_cast<walk_state*>(data);
    const std::string_view name(name_text);
    if (++s.depth > most_element_depth) {
        s.stop("elements nested more than 256 deep");
        return;
    }
    switch (s.depth) {
        case 1:
            s.root_is_gpx = name == "gpx";
            break;
        case 2:
            if (!s.root_is_gpx) break;
            if (name == "trk") s.tracks_begun = true;
            s.in_track = s.tracks_begun;
            s.segments_begun = false;
            break;
        case 3:
            if (!s.in_track) break;
            if (name == "trkseg") s.segments_begun = true;
            s.in_segment = s.segments_begun;
            break;
        case 4:
            if (!s.in_segment || name != "trkpt") break;
            if (s.points->size() - s.first >= most_track_points) {
                s.stop("more track points than one file may hold");
                return;
            }
            s.in_point = true;
            s.point = track_point{};
            s.point.latitude = read_number(attribute(attributes, "lat"));
            s.point.longitude = read_number(attribute(attributes, "lon"));
            s.ele_seen = false;
            s.time_seen = false;
            s.ele_text.clear();
            s.time_text.clear();
            break;
        case 5:
            if (!s.in_point) break;
            if (name == "ele" && !s.ele_seen) {
                s.ele_seen = true;
                s.collecting = &s.ele_text;
                XML_SetCharacterDataHandler(s.parser, on_text);
            } else if (name == "time" && !s.time_seen) {
                s.time_seen = true;
                s.collecting = &s.time_text;
                XML_SetCharacterDataHandler(s.parser, on_text);
            }
            break;
        default:
            break;
    }
}

void XMLCALL on_end(void* data, const XML_Char*) {
    auto& s = *static_cast<walk_state*>(data);
    switch (s.depth) {
        case 2:
            s.in_track = false;
            break;
        case 3:
            s.in_segment = false;
            break;
        case 4:
            if (!s.in_point) break;
            s.in_point = false;
            while (!s.ele_text.empty() && is_blank(s.ele_text.back())) s.ele_text.pop_back();
            while (!s.time_text.empty() && is_blank(s.time_text.back())) s.time_text.pop_back();
            s.point.elevation = s.ele_seen ? read_number(s.ele_text.c_str()) : 0;
            s.point.time = s.time_seen ? s.times.read(s.time_text) : date_time();
            try {
                s.points->push_back(s.point);
            } catch (const std::bad_alloc&) {
                s.stop("no memory for more track points");
            }
            break;
        case 5:
            if (s.collecting != nullptr) XML_SetCharacterDataHandler(s.parser, nullptr);
            s.collecting = nullptr;
            break;
        default:
            break;
    }
    --s.depth;
}

// The text directly inside "ele" or "time": leading blanks skipped, at most most_text_bytes
// kept.
void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    auto& s = *static_cast<walk_state*>(data);
    if (s.collecting == nullptr || s.depth != 5 || length <= 0) return;
    std::string& into = *s.collecting;
    std::size_t i = 0;
    const auto n = static_cast<std::size_t>(length);
    if (into.empty())
        while (i < n && is_blank(text[i])) ++i;
    const std::size_t room = most_text_bytes - into.size();
    into.append(text + i, std::min(room, n - i));
}

// Entities are never expanded: a declaration of one ends the parse.
void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<walk_state*>(data)->stop("the file declares entities");
}

// Windows-1252, which some GPX writers declare; expat knows UTF-8, UTF-16, ISO-8859-1 and
// US-ASCII itself. Its five unassigned bytes are malformed.
int XMLCALL on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
    const std::string_view n(name);
    auto equal_ignoring_case = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
            if (x != b[i]) return false;
        }
        return true;
    };
    if (!equal_ignoring_case(n, "windows-1252") && !equal_ignoring_case(n, "cp1252"))
        return XML_STATUS_ERROR;
    static constexpr std::array<int, 32> high = {
        0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, -1,     0x017D, -1,     -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};
    for (int b = 0; b < 256; ++b)
        info->map[b] = (b >= 0x80 && b < 0xA0) ? high[static_cast<std::size_t>(b - 0x80)] : b;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// The bytes expat holds but has not parsed yet: the start of a token whose end it has not
// seen. Its position is where its next event would begin.
std::uint64_t unparsed_bytes(XML_Parser parser, std::uint64_t given) {
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    if (at < 0 || static_cast<std::uint64_t>(at) > given) return 0;
    return given - static_cast<std::uint64_t>(at);
}

// How many bytes to give expat next: a block; or, while a token of `waiting` bytes (at least a
// block) is unfinished, at least `waiting` bytes and on through the next '>' of the file from
// `offset` (to its end when there is none). None when the token would pass most_token_bytes.
std::optional<std::uint64_t> next_length(int fd, std::uint64_t offset, std::uint64_t waiting,
                                         std::vector<char>& scratch) {
    if (waiting < block_bytes) return block_bytes;
    scratch.resize(block_bytes);
    std::uint64_t looked = 0;  // bytes after `offset` seen to hold no '>'
    for (;;) {
        if (waiting + looked > most_token_bytes) return std::nullopt;
        const ssize_t got = ::pread(fd, scratch.data(), scratch.size(),
                                    static_cast<off_t>(offset + looked));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::max(waiting, looked);  // the end (or a read error, met again)
        const void* close = std::memchr(scratch.data(), '>', static_cast<std::size_t>(got));
        if (close != nullptr) {
            const auto at = static_cast<std::uint64_t>(static_cast<const char*>(close) -
                                                       scratch.data());
            return std::max(waiting, looked + at + 1);
        }
        looked += static_cast<std::uint64_t>(got);
    }
}

// Reads up to `wanted` bytes of the file into expat's buffer, filling it as far as the file
// allows (a pipe-like short read must not leave a small block behind). The bytes read, 0 at
// the end of the file; -1 with errno on a read error or ENOMEM when expat has no room.
ssize_t read_block(int fd, XML_Parser parser, std::size_t wanted) {
    auto* block = static_cast<char*>(XML_GetBuffer(parser, static_cast<int>(wanted)));
    if (block == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    std::size_t filled = 0;
    while (filled < wanted) {
        const ssize_t got = ::read(fd, block + filled, wanted - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(filled);
}

}  // namespace

// Asks for huge pages under the list's free room, where whole 2 MiB pages fit: a large track
// then costs a page fault per 2 MiB rather than per 4 KiB. Advice only.
void advise_huge_pages(const std::vector<track_point>& out) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
    const auto end = reinterpret_cast<std::uintptr_t>(out.data() + out.capacity());
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t last = end & ~(huge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Takes the points of a file back out of the list unless the read is committed.
class appended_points {
  public:
    explicit appended_points(std::vector<track_point>& out) : out_(out), first_(out.size()) {}
    ~appended_points() {
        if (!committed_) out_.resize(first_);
    }
    appended_points(const appended_points&) = delete;
    appended_points& operator=(const appended_points&) = delete;
    std::size_t first() const { return first_; }
    void commit() { committed_ = true; }

  private:
    std::vector<track_point>& out_;
    std::size_t first_;
    bool committed_ = false;
};

void read_gpx_track(const std::string& path, std::vector<track_point>& out) {
    // A FIFO or a device under a GPX name must not hang the reader.
    const unique_fd file = open_regular_descriptor(path);
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) {
        logf(log_level::warning, subsystem, "%s: not a regular file that can be opened",
             path.c_str());
        return;
    }
    const std::uint64_t room = std::clamp<std::uint64_t>(
        static_cast<std::uint64_t>(info.st_size) / file_bytes_per_point, 16000, most_track_points);
    try {
        out.reserve(out.size() + room);
        advise_huge_pages(out);
    } catch (const std::exception&) {
        // Not that much memory at once: the list grows as points come.
    }

    parser_handle parser(XML_ParserCreate(nullptr));
    if (!parser) {
        log(log_level::error, subsystem, "no memory for an XML parser");
        return;
    }
    appended_points appended(out);
    walk_state state;
    state.parser = parser.get();
    state.points = &out;
    state.first = appended.first();
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetEntityDeclHandler(parser.get(), on_entity);
    XML_SetUnknownEncodingHandler(parser.get(), on_unknown_encoding, nullptr);
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

    std::uint64_t given = 0;  // bytes handed to expat so far
    std::vector<char> scratch;
    bool done = false;
    while (!done) {
        const auto wanted =
            next_length(file.get(), given, unparsed_bytes(parser.get(), given), scratch);
        if (!wanted) {
            state.stop("a markup token longer than 128 MiB");
            break;
        }
        const ssize_t got = read_block(file.get(), parser.get(), static_cast<std::size_t>(*wanted));
        if (got < 0) {
            if (errno == ENOMEM) {
                log(log_level::error, subsystem, "no memory for an XML block");
            } else {
                logf(log_level::warning, subsystem, "%s: read error: %s", path.c_str(),
                     std::strerror(errno));
            }
            return;
        }
        given += static_cast<std::uint64_t>(got);
        done = got == 0;
        if (XML_ParseBuffer(parser.get(), static_cast<int>(got), done) != XML_STATUS_OK) break;
    }
    const XML_Error error = XML_GetErrorCode(parser.get());
    if (state.stop_reason != nullptr || error != XML_ERROR_NONE) {
        logf(log_level::warning, subsystem, "%s: not read, line %lu: %s", path.c_str(),
             static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
             state.stop_reason != nullptr ? state.stop_reason : XML_ErrorString(error));
        return;
    }
    appended.commit();
}

}  // namespace osb
