// Text from outside (a path, a decoder's message) as one log line may show it.
#pragma once

#include <string>
#include <string_view>

namespace osb {

// Every control character but tab (C0, DEL and C1, the next-line U+0085 among them) and the
// line and paragraph separators U+2028 and U+2029 each become one '?', so the text never
// starts a line of its own. Other bytes, UTF-8 or not, stay as they are.
[[nodiscard]] std::string shown_in_log(std::string_view text);

}  // namespace osb
