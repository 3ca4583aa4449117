// Open options, their lists, and the stream copy.
#include "foundation/open_option.h"

#include <algorithm>
#include <new>
#include <typeinfo>

#include "foundation/fs_stream.h"
#include "foundation/url.h"

namespace osb {

// The location passes through set, so it is run through make_url like every other assignment.
open_option::open_option(std::string_view url, std::string_view user, std::string_view password) {
    set(url, user, password);
}

// Unlike the copy constructor, the clone re-runs make_url on the already stored url.
std::unique_ptr<open_option> open_option::clone() const {
    auto copy = std::make_unique<open_option>();
    copy->set(url, user, password);
    return copy;
}

void open_option::set(std::string_view new_url, std::string_view new_user,
                      std::string_view new_password) {
    url = make_url(new_url);
    user = new_user;
    password = new_password;
}

// Example: user "u", password "p" and url "x" give "u:p@x"; empty parts leave their separators in
// place.
std::string open_option::credentials() const { return user + ":" + password + "@" + url; }

bool open_option::operator==(const open_option& other) const {
    return url == other.url && user == other.user && password == other.password;
}

void open_options_from_strings(std::span<const std::string_view> texts, open_options& out) {
    for (const std::string_view text : texts) out.emplace_back(text, "", "");
}

void paths_from_open_options(const open_options& options, std::vector<std::string>& out) {
    for (const open_option& option : options) out.push_back(url_path(option.url));
}

void append_open_options(const open_options& from, open_options& to) {
    // The copy is taken first because inserting into to may reallocate it; when from is the same
    // list, iterating it during the insert would then be invalid.
    const open_options copies = from;  // from and to may be the same list
    to.insert(to.end(), copies.begin(), copies.end());
}

bool open_options_contain(const open_options& options, const open_option& option) {
    return std::find(options.begin(), options.end(), option) != options.end();
}

// Example: old [A, B, B] and new [B, C]. rest starts as [B, C], and the first B removes its match,
// leaving [C]. Both Bs are in new, so only A is removed, and C is added.
void open_options_difference(const open_options& old_list, const open_options& new_list,
                             open_options& added, open_options& removed) {
    open_options rest = new_list;
    for (const open_option& old : old_list) {
        const auto found = std::find(rest.begin(), rest.end(), old);
        if (found != rest.end()) rest.erase(found);
        if (!open_options_contain(new_list, old)) removed.push_back(old);
    }
    added.insert(added.end(), rest.begin(), rest.end());
}

bool copy_stream(stream& source, stream& target) {
    return copy_stream(source, target, copy_block_size);
}

bool copy_stream(stream& source, stream& target, std::int64_t block_size) {
    if (!source.opened.value || !target.writable.value) return false;
    // A source that cannot go back to its start is copied from where it stands.
    (void)source.seek(0, seek_start);
    // Counted from the source's position, so a source whose seek failed is copied only from there,
    // and a position past size fails.
    const std::int64_t n = source.size.value - source.position.value;
    if (n < 0) return false;
    if (n == 0) return true;
    std::int64_t left = n;
    // Only plain file streams: a kind derived from them may read or write differently.
    if (typeid(source) == typeid(fs_stream) && typeid(target) == typeid(fs_stream)) {
        // copy_to reports how many bytes it moved; whatever it did not move is copied by the block
        // loop below.
        left -= static_cast<fs_stream&>(source).copy_to(static_cast<fs_stream&>(target), n);
        if (left == 0) return true;
    }
    // The block is at least 1 byte and never larger than what is left: a 300-byte source with a 1
    // MiB block size allocates 300 bytes.
    const std::int64_t block = std::min(left, std::max<std::int64_t>(block_size, 1));
    // nothrow turns an allocation failure into a false return instead of an exception.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<std::size_t>(block)]);
    if (!buffer) return false;
    const std::span<char> room(buffer.get(), static_cast<std::size_t>(block));
    while (left > 0) {
        const std::int64_t part = std::min(left, block);
        // A short read or write ends the copy with false; the bytes already written stay in the
        // target.
        if (source.read(room, 0, part) != part) return false;
        if (target.write(room, 0, part) != part) return false;
        left -= part;
    }
    return true;
}

}  // namespace osb
