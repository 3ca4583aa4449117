/*
 * Holds an IPTC IIM stream as an ordered list of datasets read from the caller's bytes, edits it
 * in place and writes it back out. parse keeps views into the input for each dataset and keeps any
 * unreadable remainder as a tail; edits give a dataset owned bytes and set the changed flags. New
 * datasets are inserted in record-then-number order, and writing non-ASCII text makes the whole
 * block UTF-8, marked by dataset 1:90. serialize emits each dataset followed by the tail; the
 * input bytes must outlive the block, since unchanged datasets still view them.
 */
#include "metadata/writer/iptc_block.h"

#include <algorithm>
#include <string_view>

#include "foundation/string_bridge.h"

namespace meta {
namespace {

// is_utf8 compares the data of dataset 1:90 with this sequence exactly.
constexpr std::uint8_t utf8_marking[] = {0x1B, 0x25, 0x47};  // ESC % G

// Record-2 datasets that hold binary data rather than text.
bool is_binary(std::uint8_t number) {
    // mark_utf8 leaves these datasets as they are.
    return number == 0 || number == 125 || (number >= 200 && number <= 202);
}

bool is_ascii(bytes_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t c) { return c < 0x80; });
}

// Latin-1 bytes are their own code points, so each byte at 0x80 or above becomes two UTF-8 bytes;
// for example, 0xE9 becomes C3 A9.
std::vector<std::uint8_t> latin1_to_utf8(bytes_view bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t c : bytes) {
        if (c < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
            out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

std::optional<iptc_block> iptc_block::parse(bytes_view bytes) {
    iptc_block block;
    const byte_block b(bytes, true);
    std::uint64_t at = 0;
    // Each dataset starts with 0x1C, the record, the number and a two-byte length. Reading stops
    // at the first byte that is not 0x1C, or at anything that would run past the end.
    while (b.u8(at) == 0x1C && b.fits(at, 5)) {
        dataset d;
        d.record = *b.u8(at + 1);
        d.number = *b.u8(at + 2);
        std::uint64_t length = *b.u16(at + 3);
        std::uint64_t data_at = at + 5;
        // A length with the top bit set is extended: its low 15 bits give how many following bytes
        // (1 to 4) hold the real length, so 80 04 followed by 00 01 00 00 means 65536 bytes.
        if (length & 0x8000) {
            const std::uint64_t width = length & 0x7FFF;
            if (width == 0 || width > 4 || !b.fits(data_at, width)) break;
            length = 0;
            for (std::uint64_t i = 0; i < width; ++i) length = (length << 8) | *b.u8(data_at + i);
            data_at += width;
        }
        if (!b.fits(data_at, length)) break;
        d.original = bytes.subspan(data_at, length);
        block.datasets_.push_back(d);
        at = data_at + length;
    }
    // Non-empty bytes that yield no dataset at all are refused; an empty input gives an empty
    // block.
    if (block.datasets_.empty() && !bytes.empty()) return std::nullopt;
    // Whatever follows the last dataset read is kept unchanged as the tail.
    block.tail_ = at < bytes.size() ? bytes.subspan(at) : bytes_view{};
    return block;
}

bool iptc_block::is_utf8() const {
    // Only the first 1:90 counts, and its data must equal the marking exactly.
    for (const dataset& d : datasets_)
        if (d.record == 1 && d.number == 90)
            return std::equal(d.data().begin(), d.data().end(), std::begin(utf8_marking),
                              std::end(utf8_marking));
    return false;
}

std::vector<std::string> iptc_block::values(std::uint8_t number) const {
    std::vector<std::string> out;
    for (const dataset& d : datasets_)
        if (d.record == 2 && d.number == number) out.emplace_back(d.data().begin(), d.data().end());
    return out;
}

std::vector<iptc_block::dataset>::iterator iptc_block::insert_position(std::uint8_t record,
                                                                       std::uint8_t number) {
    // Finds the first dataset that sorts after (record, number), so a new dataset goes after any
    // existing ones with the same number.
    return std::find_if(datasets_.begin(), datasets_.end(), [&](const dataset& d) {
        return d.record > record || (d.record == record && d.number > number);
    });
}

void iptc_block::mark_utf8() {
    for (dataset& d : datasets_) {
        // Text that already reads as UTF-8 is taken for UTF-8 (many writers leave the marking
        // out); only the rest is Latin-1.
        if (d.record != 2 || is_binary(d.number) || is_ascii(d.data()) ||
            osb::is_valid_utf8(
                std::string_view(reinterpret_cast<const char*>(d.data().data()), d.data().size())))
            continue;
        d.owned = latin1_to_utf8(d.data());
        d.original = {};
        d.changed = true;
    }
    // The marking goes into the existing 1:90, or into a new dataset inserted in order.
    auto it = std::find_if(datasets_.begin(), datasets_.end(),
                           [](const dataset& d) { return d.record == 1 && d.number == 90; });
    if (it == datasets_.end())
        it = datasets_.insert(insert_position(1, 90), dataset{1, 90, {}, {}, false});
    it->owned.assign(std::begin(utf8_marking), std::end(utf8_marking));
    it->original = {};
    it->changed = true;
    changed_ = true;
}

// Index -1 replaces the first match and erases the others; an index within range replaces that
// match; an index equal to the count appends after the last match, or inserts in order when there
// is none. A larger index fails without any change.
bool iptc_block::set_text(std::uint8_t number, std::string_view utf8, int index) {
    const bytes_view text(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size());
    auto positions = [&] {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < datasets_.size(); ++i)
            if (datasets_[i].record == 2 && datasets_[i].number == number) found.push_back(i);
        return found;
    };
    std::vector<std::size_t> at = positions();
    if (index > static_cast<long>(at.size())) return false;
    if (!is_ascii(text) && !is_utf8()) {
        mark_utf8();
        // The positions are taken again because mark_utf8 may insert 1:90 ahead of the record-2
        // datasets and shift them.
        at = positions();
    }

    changed_ = true;
    dataset value{2, number, {}, std::vector<std::uint8_t>(text.begin(), text.end()), true};
    if (index < 0 && !at.empty()) {
        datasets_[at.front()] = std::move(value);
        // Erasing from the back keeps the earlier positions in at valid.
        for (auto i = at.size(); i-- > 1;)
            datasets_.erase(datasets_.begin() + static_cast<std::ptrdiff_t>(at[i]));
    } else if (index >= 0 && static_cast<std::size_t>(index) < at.size()) {
        datasets_[at[static_cast<std::size_t>(index)]] = std::move(value);
    } else if (!at.empty()) {
        datasets_.insert(datasets_.begin() + static_cast<std::ptrdiff_t>(at.back() + 1),
                         std::move(value));
    } else {
        datasets_.insert(insert_position(2, number), std::move(value));
    }
    return true;
}

// Removes every record-2 dataset with the number; returns false, with no change, when there was
// none.
bool iptc_block::remove(std::uint8_t number) {
    const auto end = std::remove_if(datasets_.begin(), datasets_.end(), [&](const dataset& d) {
        return d.record == 2 && d.number == number;
    });
    if (end == datasets_.end()) return false;
    datasets_.erase(end, datasets_.end());
    changed_ = true;
    return true;
}

std::vector<std::uint8_t> iptc_block::serialize() const {
    std::vector<std::uint8_t> out;
    auto put = [&](const dataset& d) {
        const bytes_view data = d.data();
        out.insert(out.end(), {0x1C, d.record, d.number});
        // Lengths up to 0x7FFF use the plain two bytes; longer data gets the extended form, 80 04
        // followed by a four-byte big-endian size.
        if (data.size() <= 0x7FFF) {
            out.push_back(static_cast<std::uint8_t>(data.size() >> 8));
            out.push_back(static_cast<std::uint8_t>(data.size()));
        } else {
            out.insert(out.end(), {0x80, 0x04});
            for (int i = 3; i >= 0; --i)
                out.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));
        }
        out.insert(out.end(), data.begin(), data.end());
    };
    for (const dataset& d : datasets_) put(d);
    out.insert(out.end(), tail_.begin(), tail_.end());
    return out;
}

}  // namespace meta
