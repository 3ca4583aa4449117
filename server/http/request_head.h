// Reading the head of one HTTP request as a client sent it: the request line, the header lines,
// the target split into path and query (the path percent-decoded, "." and ".." segments and
// repeated "/" removed) and the announced body length. A malformed head is refused whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/request_record.h"

struct RequestHead {
    RequestRecord record;
    std::optional<long long> contentLength;  // none without a "Content-Length" header
    bool expectsContinue = false;            // "Expect: 100-continue"
};

// The most header lines a request may carry.
inline constexpr std::size_t maxHeaderLines = 64;

// The offset just past the blank line that ends the head in the bytes received so far (a line
// end is "\r\n" or "\n"); npos while the head is incomplete.
std::size_t findHeadEnd(std::string_view bytes);

// The same for a head that arrives piece by piece: each call is given all the bytes so far
// (those of earlier calls unchanged) and looks only at what it has not looked at before, so a
// client sending a byte at a time costs time in proportion to its bytes.
class HeadEndFinder {
  public:
    std::size_t find(std::string_view bytes);
    // How many bytes the calls have looked at in all.
    std::size_t examined() const { return examined_; }

  private:
    std::size_t start_ = std::string_view::npos;  // the request line's first byte, once seen
    std::size_t scanned_ = 0;                     // where the next call goes on looking
    std::size_t end_ = std::string_view::npos;    // the head's end, once found
    std::size_t examined_ = 0;
};

// The head's parts; none when it is malformed: a request line that is not "METHOD TARGET
// HTTP/1.0|1.1", a header line without a name and ":", folded or too many header lines, a
// "Content-Length" that is not a plain decimal number (or given twice with different values), a
// "Transfer-Encoding", a header value holding a bare CR or a NUL byte, or a path that decodes
// to a NUL byte.
[[nodiscard]] std::optional<RequestHead> parseRequestHead(std::string_view head);

// The path of a request target as a servlet sees it: the target up to "?" percent-decoded
// ("%" without two hexadecimal digits stands for itself, "+" stays "+"), then normalised. None
// when the target does not start with "/" or the decoded path is not valid UTF-8; the flag is
// set when it decodes to a NUL byte.
[[nodiscard]] std::optional<std::string> decodeTargetPath(std::string_view target, bool& holdsNul);
