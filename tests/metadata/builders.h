// Byte builders for the metadata tests: TIFF blocks in either byte order, IPTC IIM datasets,
// Photoshop resources and JPEG segments, so that well-formed and hostile inputs can be
// written out exactly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

using byte_vector = std::vector<std::uint8_t>;

inline byte_vector bytes_of(std::string_view text) {
    return byte_vector(text.begin(), text.end());
}

inline void append(byte_vector& to, const byte_vector& from) {
    to.insert(to.end(), from.begin(), from.end());
}

inline void put_be(byte_vector& to, std::uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) to.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One directory entry; `data` is the value's bytes in the block's order (built with the
// helpers below). With `offset` set, the entry points there and `data` is not stored.
struct entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    byte_vector data;
    std::optional<std::uint32_t> offset = std::nullopt;
};

class tiff_block {
  public:
    explicit tiff_block(bool big_endian) : big_(big_endian) {
        bytes = big_ ? byte_vector{'M', 'M', 0, '*'} : byte_vector{'I', 'I', '*', 0};
        put(8, 4);
    }

    byte_vector u16s(std::initializer_list<std::uint16_t> values) const {
        byte_vector out;
        for (auto v : values) put_to(out, v, 2);
        return out;
    }
    byte_vector u32s(std::initializer_list<std::uint32_t> values) const {
        byte_vector out;
        for (auto v : values) put_to(out, v, 4);
        return out;
    }
    static byte_vector ascii(std::string_view text) {
        byte_vector out = bytes_of(text);
        out.push_back(0);
        return out;
    }

    // Appends a directory (entries, then the next-directory offset, then the out-of-line
    // values) and returns its offset.
    std::uint32_t add_directory(const std::vector<entry>& entries, std::uint32_t next = 0) {
        if (bytes.size() % 2) bytes.push_back(0);
        const auto at = static_cast<std::uint32_t>(bytes.size());
        std::uint64_t data_at = at + 2 + 12 * entries.size() + 4;
        put(static_cast<std::uint16_t>(entries.size()), 2);
        byte_vector data;
        for (const entry& e : entries) {
            put(e.tag, 2);
            put(e.type, 2);
            put(e.count, 4);
            if (e.offset) {
                put(*e.offset, 4);
            } else if (e.data.size() <= 4) {
                byte_vector inline_value = e.data;
                inline_value.resize(4, 0);
                append(bytes, inline_value);
            } else {
                put(static_cast<std::uint32_t>(data_at + data.size()), 4);
                append(data, e.data);
                if (data.size() % 2) data.push_back(0);
            }
        }
        put(next, 4);
        append(bytes, data);
        return at;
    }

    void set_first_directory(std::uint32_t offset) { set_u32(4, offset); }
    // The position of a directory's next-directory offset.
    std::uint32_t next_field(std::uint32_t directory) const {
        const std::uint32_t count = big_ ? (bytes[directory] << 8) | bytes[directory + 1]
                                         : (bytes[directory + 1] << 8) | bytes[directory];
        return directory + 2 + 12 * count;
    }
    void set_u32(std::uint32_t at, std::uint32_t v) {
        byte_vector b;
        put_to(b, v, 4);
        std::copy(b.begin(), b.end(), bytes.begin() + at);
    }

    byte_vector bytes;

  private:
    void put(std::uint32_t v, int width) { put_to(bytes, v, width); }
    void put_to(byte_vector& out, std::uint32_t v, int width) const {
        for (int i = 0; i < width; ++i) {
            int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    bool big_;
};

// One IIM dataset with the short length form, or the extended form when `length_bytes` > 0.
inline byte_vector iim(int record, int dataset, std::string_view data, int length_bytes = 0) {
    byte_vector out{0x1C, static_cast<std::uint8_t>(record), static_cast<std::uint8_t>(dataset)};
    if (length_bytes == 0) {
        put_be(out, data.size(), 2);
    } else {
        put_be(out, 0x8000u | static_cast<unsigned>(length_bytes), 2);
        put_be(out, data.size(), length_bytes);
    }
    append(out, bytes_of(data));
    return out;
}

// One Photoshop image resource: signature, id, padded name, size, padded data.
inline byte_vector resource(std::uint16_t id, const byte_vector& data, std::string_view name = "",
                            std::string_view signature = "8BIM") {
    byte_vector out = bytes_of(signature);
    put_be(out, id, 2);
    out.push_back(static_cast<std::uint8_t>(name.size()));
    append(out, bytes_of(name));
    if ((name.size() + 1) % 2) out.push_back(0);
    put_be(out, data.size(), 4);
    append(out, data);
    if (data.size() % 2) out.push_back(0);
    return out;
}

// One JPEG marker segment: FF, code, a length that counts itself, the payload.
inline byte_vector segment(std::uint8_t code, const byte_vector& payload) {
    byte_vector out;
    out.reserve(payload.size() + 4);
    out.push_back(0xFF);
    out.push_back(code);
    put_be(out, payload.size() + 2, 2);
    append(out, payload);
    return out;
}

// Well-formed UTF-8 text in UTF-16 (`width` 2) or UTF-32 (`width` 4), in either byte order,
// with a byte-order mark in front when `bom` is set.
inline byte_vector encoded(std::string_view utf8, int width, bool big_endian, bool bom) {
    byte_vector out;
    auto unit = [&](std::uint32_t v) {
        for (int i = 0; i < width; ++i) {
            const int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    auto code_point = [&](std::uint32_t c) {
        if (width == 2 && c > 0xFFFF) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    };
    if (bom) code_point(0xFEFF);
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        std::uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k)
            c = (c << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        code_point(c);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return out;
}

inline byte_vector joined(std::initializer_list<byte_vector> parts) {
    byte_vector out;
    for (const auto& p : parts) append(out, p);
    return out;
}

}  // namespace test
