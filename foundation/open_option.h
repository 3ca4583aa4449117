// Open options name a source or a destination: a location with the user name and password
// needed to reach it. Also the list operations on them and the copy of one stream into another.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/stream.h"

namespace osb {

class open_option {
  public:
    open_option() = default;
    // Through set: a plain path becomes a "file://" location.
    open_option(std::string_view url, std::string_view user, std::string_view password);
    // Copies the three texts unchanged.
    open_option(const open_option&) = default;
    open_option& operator=(const open_option&) = default;
    virtual ~open_option() = default;

    // A heap copy made through set, so the location is normalised again.
    virtual std::unique_ptr<open_option> clone() const;

    void set(std::string_view url, std::string_view user, std::string_view password);
    // user ":" password "@" url.
    std::string credentials() const;

    // All three texts byte for byte.
    [[nodiscard]] bool operator==(const open_option& other) const;

    std::string url;
    std::string user;
    std::string password;
};

using open_options = std::vector<open_option>;

// Appends an option for each text (made a location) with no user and password.
void open_options_from_strings(std::span<const std::string_view> texts, open_options& out);
// Appends the path part of each option's location.
void paths_from_open_options(const open_options& options, std::vector<std::string>& out);
// Appends copies of all options.
void append_open_options(const open_options& from, open_options& to);
[[nodiscard]] bool open_options_contain(const open_options& options, const open_option& option);
// added: the new list less, for each old element found in it, its first equal element;
// removed: the old elements not in the new list, in order.
void open_options_difference(const open_options& old_list, const open_options& new_list,
                             open_options& added, open_options& removed);

// Bytes moved per read and write when copying a large stream.
inline constexpr std::int64_t copy_block_size = 1'048'576;

// Copies the source, from its start, into the target at the target's position. False when the
// source is not open, the target not writable, or a block is read or written short. An empty
// source copies nothing and succeeds. Between two file streams the kernel moves the bytes where
// the files allow it, with the same result.
[[nodiscard]] bool copy_stream(stream& source, stream& target);
// The same in blocks of block_size bytes (at least 1).
[[nodiscard]] bool copy_stream(stream& source, stream& target, std::int64_t block_size);

}  // namespace osb
