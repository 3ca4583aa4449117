/*
 * Parses a Photoshop resource block into a list of resources that point into the given bytes, lets
 * callers replace, add or drop resources by id, and serialises the list back in the same layout.
 * Each resource is a signature, a 16-bit big-endian id, a length-prefixed name padded to even, a
 * 32-bit size and data padded to even. Parsing stops at the first resource that does not fit or
 * lacks a known signature, and what follows is kept as a tail and written back unchanged.
 */
#include "metadata/writer/psir_block.h"

#include <algorithm>
#include <string_view>

namespace meta {
namespace {

// Resource signatures that Photoshop and other writers use.
bool known_signature(bytes_view s) {
    static constexpr std::string_view known[] = {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"};
    return std::any_of(std::begin(known), std::end(known), [&](std::string_view k) {
        return std::equal(k.begin(), k.end(), s.begin(), s.end());
    });
}

// Rounds up to even: 5 gives 6, 4 stays 4.
constexpr std::uint64_t padded_even(std::uint64_t n) {
    return n + (n & 1);
}

// Writes the low width bytes of v, most significant first.
void put_be(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::optional<psir_block> psir_block::parse(bytes_view bytes) {
    psir_block p;
    const byte_block b(bytes, true);
    std::uint64_t at = 0;
    for (;;) {
        // Seven bytes cover the signature, the id and the name's length byte, so the u16 and u8
        // reads below cannot fail.
        if (!b.fits(at, 4 + 2 + 1) || !known_signature(bytes.subspan(at, 4))) break;
        resource r;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 4, r.signature.begin());
        r.id = *b.u16(at + 4);
        const std::uint64_t name_length = *b.u8(at + 6);
        // The length byte plus the name, padded to even: an empty name takes 2 bytes, putting the
        // size at at + 8; a 3-byte name takes 4.
        const std::uint64_t name_field = padded_even(1 + name_length);
        const std::uint64_t size_at = at + 6 + name_field;
        const auto size = b.u32(size_at);
        if (!b.fits(at + 7, name_length) || !size || !b.fits(size_at + 4, *size)) break;
        r.name = bytes.subspan(at + 7, name_length);
        r.original = bytes.subspan(size_at + 4, *size);
        p.resources_.push_back(r);
        at = size_at + 4 + *size;
        // Data of odd size is followed by a pad byte, which is skipped unless the data ended the
        // block exactly.
        if (at & 1) at = at < bytes.size() ? at + 1 : at;
    }
    // An empty block parses to no resources; non-empty bytes with no readable resource are
    // refused.
    if (p.resources_.empty() && !bytes.empty()) return std::nullopt;
    p.tail_ = at < bytes.size() ? bytes.subspan(at) : bytes_view{};
    return p;
}

const psir_block::resource* psir_block::find(std::uint16_t id) const {
    for (const resource& r : resources_)
        if (r.id == id) return &r;
    return nullptr;
}

void psir_block::set(std::uint16_t id, bytes_view data) {
    changed_ = true;
    auto first = std::find_if(resources_.begin(), resources_.end(),
                              [id](const resource& r) { return r.id == id; });
    if (first == resources_.end()) {
        // Searches from the back for the last resource with a smaller id and inserts after it;
        // with none, base() of rend is begin, so the new resource goes first. It keeps the default
        // 8BIM signature and an empty name.
        auto after = std::find_if(resources_.rbegin(), resources_.rend(),
                                  [id](const resource& r) { return r.id < id; });
        first = resources_.insert(after.base(), resource{});
        first->id = id;
    } else {
        resources_.erase(std::remove_if(std::next(first), resources_.end(),
                                        [id](const resource& r) { return r.id == id; }),
                         resources_.end());
    }
    first->owned.assign(data.begin(), data.end());
    // Clearing the parsed view, together with changed, makes data() read the owned bytes.
    first->original = {};
    first->changed = true;
}

bool psir_block::remove(std::uint16_t id) {
    const auto end = std::remove_if(resources_.begin(), resources_.end(),
                                    [id](const resource& r) { return r.id == id; });
    if (end == resources_.end()) return false;
    resources_.erase(end, resources_.end());
    changed_ = true;
    return true;
}

std::vector<std::uint8_t> psir_block::serialize() const {
    std::vector<std::uint8_t> out;
    for (const resource& r : resources_) {
        out.insert(out.end(), r.signature.begin(), r.signature.end());
        put_be(out, r.id, 2);
        out.push_back(static_cast<std::uint8_t>(r.name.size()));
        out.insert(out.end(), r.name.begin(), r.name.end());
        // Pads the length byte plus the name to even, mirroring the parse.
        if ((r.name.size() + 1) & 1) out.push_back(0);
        const bytes_view data = r.data();
        put_be(out, data.size(), 4);
        out.insert(out.end(), data.begin(), data.end());
        if (data.size() & 1) out.push_back(0);
    }
    out.insert(out.end(), tail_.begin(), tail_.end());
    return out;
}

}  // namespace meta
