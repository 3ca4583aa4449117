// Test helper: builds little TIFF structures byte by byte in either byte order
// (directories linked as sub-directories or in a chain, out-of-line values and
// strips laid out after them): DNG and CR2-like files, and hostile structures
// through raw entries and patched bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace pix::test {

class tiff_builder {
  public:
    enum type : std::uint16_t {
        BYTE = 1,
        ASCII = 2,
        SHORT = 3,
        LONG = 4,
        RATIONAL = 5,
        UNDEFINED = 7,
        SRATIONAL = 10,
    };

    explicit tiff_builder(bool big_endian = false) : big_(big_endian) {}

    // A new directory; its index names it in links.
    int add_directory() {
        directories_.emplace_back();
        return static_cast<int>(directories_.size()) - 1;
    }
    // A block of bytes (strip data) laid out after the directories.
    int add_blob(std::vector<std::uint8_t> bytes) {
        blobs_.push_back(std::move(bytes));
        return static_cast<int>(blobs_.size()) - 1;
    }
    std::size_t blob_size(int blob) const { return blobs_[blob].size(); }

    void shorts(int dir, std::uint16_t tag, std::vector<std::uint32_t> values) {
        std::vector<std::uint8_t> d;
        for (auto v : values) put16(d, v);
        add(dir, {tag, SHORT, static_cast<std::uint32_t>(values.size()), d});
    }
    void longs(int dir, std::uint16_t tag, std::vector<std::uint32_t> values) {
        std::vector<std::uint8_t> d;
        for (auto v : values) put32(d, v);
        add(dir, {tag, LONG, static_cast<std::uint32_t>(values.size()), d});
    }
    void bytes(int dir, std::uint16_t tag, std::vector<std::uint8_t> values) {
        add(dir, {tag, BYTE, static_cast<std::uint32_t>(values.size()), values});
    }
    void undefined(int dir, std::uint16_t tag, std::vector<std::uint8_t> values) {
        add(dir, {tag, UNDEFINED, static_cast<std::uint32_t>(values.size()), values});
    }
    void ascii(int dir, std::uint16_t tag, const std::string& text) {
        std::vector<std::uint8_t> d(text.begin(), text.end());
        d.push_back(0);
        add(dir, {tag, ASCII, static_cast<std::uint32_t>(d.size()), d});
    }
    // Rationals as (numerator, denominator) pairs; signed when `is_signed`.
    void rationals(int dir, std::uint16_t tag, std::vector<std::pair<std::int64_t, std::int64_t>> v,
                   bool is_signed = false) {
        std::vector<std::uint8_t> d;
        for (auto [n, q] : v) {
            put32(d, static_cast<std::uint32_t>(n));
            put32(d, static_cast<std::uint32_t>(q));
        }
        add(dir, {tag, is_signed ? SRATIONAL : RATIONAL, static_cast<std::uint32_t>(v.size()), d});
    }
    // An entry whose value field holds `value` whatever its type and count
    // say (a SHORT of count 1 in the field's first half): for hostile files.
    void raw_entry(int dir, std::uint16_t tag, std::uint16_t kind, std::uint32_t count,
                   std::uint32_t value) {
        std::vector<std::uint8_t> d;
        if ((kind == SHORT || kind == 8) && count == 1) {
            put16(d, value);
            put16(d, 0);
        } else {
            put32(d, value);
        }
        add(dir, {tag, kind, count, d});
    }
    // An entry whose value field holds the offset of a blob, or of another
    // directory (a LONG of count 1 unless said otherwise).
    void blob_offset(int dir, std::uint16_t tag, int blob, std::uint16_t kind = LONG,
                     std::uint32_t count = 1) {
        entry e{tag, kind, count, {0, 0, 0, 0}};
        e.blob = blob;
        add(dir, e);
    }
    // A LONG entry holding the offsets of places inside a blob (`deltas` from its start): the
    // strips of one picture laid out in one blob.
    void blob_offsets(int dir, std::uint16_t tag, int blob, std::vector<std::uint32_t> deltas) {
        entry e{tag, LONG, static_cast<std::uint32_t>(deltas.size()),
                std::vector<std::uint8_t>(4 * deltas.size())};
        e.blob = blob;
        e.deltas = std::move(deltas);
        add(dir, e);
    }
    void directory_offset(int dir, std::uint16_t tag, int target, std::uint16_t kind = LONG,
                          std::uint32_t count = 1) {
        entry e{tag, kind, count, {0, 0, 0, 0}};
        e.directory = target;
        add(dir, e);
    }
    // Chains `next` after `dir` (the next-directory link).
    void chain(int dir, int next) { directories_[dir].next = next; }

    // The file: the header, the directories in the order they were added (the
    // first at offset 8) with their out-of-line values, then the blobs.
    std::vector<std::uint8_t> build() const {
        // Offsets: header, directories with their out-of-line values, blobs.
        std::vector<std::uint32_t> dir_at(directories_.size());
        std::uint32_t at = 8;
        for (std::size_t i = 0; i < directories_.size(); ++i) {
            dir_at[i] = at;
            at += 2 + 12 * static_cast<std::uint32_t>(directories_[i].entries.size()) + 4;
            for (const entry& e : directories_[i].entries) {
                if (e.data.size() > 4) at += static_cast<std::uint32_t>((e.data.size() + 1) & ~1u);
            }
        }
        std::vector<std::uint32_t> blob_at(blobs_.size());
        for (std::size_t i = 0; i < blobs_.size(); ++i) {
            blob_at[i] = at;
            at += static_cast<std::uint32_t>((blobs_[i].size() + 1) & ~1u);
        }

        std::vector<std::uint8_t> out;
        out.push_back(big_ ? 'M' : 'I');
        out.push_back(big_ ? 'M' : 'I');
        put16(out, 42);
        put32(out, directories_.empty() ? 0 : dir_at[0]);
        for (std::size_t i = 0; i < directories_.size(); ++i) {
            std::vector<entry> entries = directories_[i].entries;
            std::stable_sort(entries.begin(), entries.end(),
                             [](const entry& a, const entry& b) { return a.tag < b.tag; });
            std::uint32_t extra =
                dir_at[i] + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
            std::vector<std::uint8_t> tail;
            put16(out, static_cast<std::uint32_t>(entries.size()));
            for (entry e : entries) {
                if (e.blob >= 0 && e.deltas.empty()) e.data = encode32(blob_at[e.blob]);
                if (e.blob >= 0 && !e.deltas.empty()) {
                    e.data.clear();
                    for (const std::uint32_t d : e.deltas) put32(e.data, blob_at[e.blob] + d);
                }
                if (e.directory >= 0) e.data = encode32(dir_at[e.directory]);
                put16(out, e.tag);
                put16(out, e.kind);
                put32(out, e.count);
                if (e.data.size() <= 4) {
                    std::vector<std::uint8_t> v = e.data;
                    v.resize(4, 0);
                    out.insert(out.end(), v.begin(), v.end());
                } else {
                    put32(out, extra + static_cast<std::uint32_t>(tail.size()));
                    tail.insert(tail.end(), e.data.begin(), e.data.end());
                    if (tail.size() % 2) tail.push_back(0);
                }
            }
            const int next = directories_[i].next;
            put32(out, next >= 0 ? dir_at[next] : 0);
            out.insert(out.end(), tail.begin(), tail.end());
        }
        for (const auto& b : blobs_) {
            out.insert(out.end(), b.begin(), b.end());
            if (b.size() % 2) out.push_back(0);
        }
        return out;
    }

    void put16(std::vector<std::uint8_t>& d, std::uint32_t v) const {
        if (big_)
            d.insert(d.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else
            d.insert(d.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    }
    void put32(std::vector<std::uint8_t>& d, std::uint32_t v) const {
        if (big_) {
            put16(d, v >> 16);
            put16(d, v & 0xFFFF);
        } else {
            put16(d, v & 0xFFFF);
            put16(d, v >> 16);
        }
    }

    // Overwrites the 32-bit number at `at` of a built file.
    void patch32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t v) const {
        std::vector<std::uint8_t> d;
        put32(d, v);
        std::copy(d.begin(), d.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    }

  private:
    struct entry {
        std::uint16_t tag;
        std::uint16_t kind;
        std::uint32_t count;
        std::vector<std::uint8_t> data;
        int blob = -1;
        std::vector<std::uint32_t> deltas = {};  // offsets into the blob, when not one
        int directory = -1;
    };
    struct directory {
        std::vector<entry> entries;
        int next = -1;
    };

    void add(int dir, entry e) { directories_[dir].entries.push_back(std::move(e)); }
    std::vector<std::uint8_t> encode32(std::uint32_t v) const {
        std::vector<std::uint8_t> d;
        put32(d, v);
        return d;
    }

    bool big_;
    std::vector<directory> directories_;
    std::vector<std::vector<std::uint8_t>> blobs_;
};

}  // namespace pix::test
