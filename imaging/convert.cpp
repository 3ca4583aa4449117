// Pixel conversion: one loop per supported pair, the pair chosen once per call.
#include "imaging/convert.h"

#include <cstring>
#include <utility>

#include "imaging/sample.h"

namespace pix {

namespace {

using namespace pix::sample;

// Converts count pixels of `Sb` source bytes to `Db` target bytes each with `F`.
template <int Sb, int Db, auto F>
void run(const std::uint8_t* s, std::uint8_t* d, int count) {
    // `F` is a template argument, so each pair gets its own function with the per-pixel step
    // inlined into the loop.
    for (int i = 0; i < count; ++i, s += Sb, d += Db) F(s, d);
}

using converter = void (*)(const std::uint8_t*, std::uint8_t*, int);

// (30 R + 59 G + 11 B) / 100, truncated.
inline std::uint8_t luma8(const std::uint8_t* p) {
    // The weights sum to 100, so the result never exceeds 255, e.g. pure red 255 gives 7650 / 100
    // = 76.
    return static_cast<std::uint8_t>((30u * p[0] + 59u * p[1] + 11u * p[2]) / 100u);
}

// (0.3 R + 0.59 G + 0.11 B) / 65534 of a 16-bit RGB pixel, single precision.
inline float luma16_norm(const std::uint8_t* p) {
    const float r = load16(p), g = load16(p + 2), b = load16(p + 4);
    // Dividing by the 16-bit maximum puts the luma on the float layouts' 0..1 scale.
    return (0.3f * r + 0.59f * g + 0.11f * b) / max16;
}

inline void grey_to_rgb(std::uint8_t v, std::uint8_t* d) {
    d[0] = d[1] = d[2] = v;
}

constexpr bool is_table_only(pixel_type t) {
    // For these four layouts `conversion_supported` refuses even a same-type copy.
    return t == 0 || t == 1 || t == 4 || t == 6;
}

// The loop for a pair of different types; null for a pair not handled.
converter find_converter(pixel_type from, pixel_type to) {
    if (from >= pixel_type_count || to >= pixel_type_count) return nullptr;
    // Both types are below 13, so every pair gets its own key, e.g. RGB 8 to RGBA 8 is 305.
    const unsigned key = from * 100 + to;
    switch (key) {
        // grey 8
        case 203:
            return run<1, 3, [](auto p, auto q) { grey_to_rgb(p[0], q); }>;
        case 205:
            return run<1, 4, [](auto p, auto q) {
                grey_to_rgb(p[0], q);
                // The added alpha is fully opaque.
                q[3] = 255;
            }>;
        // RGB 8
        case 302:
            return run<3, 1, [](auto p, auto q) { q[0] = luma8(p); }>;
        case 305:
            return run<3, 4,
                       [](auto p, auto q) { q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255; }>;
        case 310:
            return run<3, 6, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c)
                    store16(q + 2 * c, static_cast<std::uint16_t>(p[c] << 8));
            }>;
        case 311:
            return run<3, 4, [](auto p, auto q) { storef(q, luma8(p) / max8); }>;
        case 312:
            return run<3, 12, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c) storef(q + 4 * c, p[c] / max8);
            }>;
        // RGBA 8
        case 502:
            // Alpha is dropped before the luma.
            return run<4, 1, [](auto p, auto q) { q[0] = luma8(p); }>;
        case 503:
            return run<4, 3, [](auto p, auto q) { q[0] = p[0], q[1] = p[1], q[2] = p[2]; }>;
        case 510:
            return run<4, 6, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c)
                    store16(q + 2 * c, static_cast<std::uint16_t>(p[c] << 8));
            }>;
        case 511:
            return run<4, 4, [](auto p, auto q) { storef(q, luma8(p) / max8); }>;
        case 512:
            return run<4, 12, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c) storef(q + 4 * c, p[c] / max8);
            }>;
        // four bytes, the first three R, G, B
        case 703:
        // Both four-byte layouts hold R, G, B in the first three bytes; the fourth is dropped.
        case 803:
            return run<4, 3, [](auto p, auto q) { q[0] = p[0], q[1] = p[1], q[2] = p[2]; }>;
        // grey 16
        case 903:
            // Keeps the top byte of the 16-bit sample.
            return run<2, 3, [](auto p, auto q) { grey_to_rgb(load16(p) >> 8, q); }>;
        case 905:
            return run<2, 4, [](auto p, auto q) {
                grey_to_rgb(load16(p) >> 8, q);
                q[3] = 255;
            }>;
        // RGB 16
        case 1002:
            return run<6, 1, [](auto p, auto q) { q[0] = to8(luma16_norm(p)); }>;
        case 1003:
            return run<6, 3, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c)
                    q[c] = static_cast<std::uint8_t>(load16(p + 2 * c) >> 8);
            }>;
        case 1005:
            return run<6, 4, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c)
                    q[c] = static_cast<std::uint8_t>(load16(p + 2 * c) >> 8);
                q[3] = 255;
            }>;
        case 1011:
            return run<6, 4, [](auto p, auto q) { storef(q, luma16_norm(p)); }>;
        case 1012:
            return run<6, 12, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c) storef(q + 4 * c, load16(p + 2 * c) / max16);
            }>;
        // grey float
        case 1103:
            return run<4, 3, [](auto p, auto q) { grey_to_rgb(to8(loadf(p)), q); }>;
        case 1105:
            return run<4, 4, [](auto p, auto q) {
                grey_to_rgb(to8(loadf(p)), q);
                q[3] = 255;
            }>;
        case 1110:
            return run<4, 6, [](auto p, auto q) {
                const std::uint16_t v = to16(loadf(p));
                // One grey value is written to all three channels.
                store16(q, v), store16(q + 2, v), store16(q + 4, v);
            }>;
        // RGB float
        case 1203:
            return run<12, 3, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c) q[c] = to8(loadf(p + 4 * c));
            }>;
        case 1205:
            return run<12, 4, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c) q[c] = to8(loadf(p + 4 * c));
                q[3] = 255;
            }>;
        case 1210:
            return run<12, 6, [](auto p, auto q) {
                for (int c = 0; c < 3; ++c) store16(q + 2 * c, to16(loadf(p + 4 * c)));
            }>;
        default:
            // Any other pair, including every conversion into layouts 7, 8 and 9, has no loop.
            return nullptr;
    }
}

}  // namespace

bool conversion_supported(pixel_type from, pixel_type to) {
    // Same type is a plain copy, allowed for any valid layout not in the table-only set.
    if (from == to) return from < pixel_type_count && !is_table_only(from);
    return find_converter(from, to) != nullptr;
}

bool convert_pixels(pixel_type from, const std::uint8_t* source, pixel_type to,
                    std::uint8_t* target, int count) {
    if (!conversion_supported(from, to)) return false;
    // Nothing to convert, yet true, since the pair itself is supported.
    if (count < 1 || source == nullptr || target == nullptr) return true;
    if (from == to) {
        std::memcpy(target, source, static_cast<std::size_t>(count) * bytes_per_pixel(from));
    } else {
        find_converter(from, to)(source, target, count);
    }
    return true;
}

bool convert_bitmap(bitmap&& source, pixel_type to, bitmap& target) {
    // Converting a bitmap into itself only succeeds when it already has the wanted type.
    if (&source == &target) return !source.empty() && source.type() == to;
    if (source.empty() || !conversion_supported(source.type(), to)) {
        // Emptied on failure so the caller never sees old pixels under a false.
        target.release();
        return false;
    }
    if (source.type() == to) {
        // Same type hands over the buffer without copying.
        target = std::move(source);
        return true;
    }
    // Layout holds sizes to max_pixel_count (2^28), so the pixel count fits the int below.
    if (!target.layout(to, source.width(), source.height())) return false;
    return convert_pixels(source.type(), source.pixels(), to, target.pixels(),
                          static_cast<int>(source.pixel_count()));
}

void cmyk_to_rgb(const std::uint8_t* source, std::uint8_t* target, std::size_t count,
                 bool inverted) {
    // paper x (1 - ink) x (1 - black), rounded: with the bytes as stored the
    // remaining light is 255 - value, in the inverted form the value itself.
    const unsigned flip = inverted ? 0 : 255;
    for (std::size_t i = 0; i < count; ++i, source += 4, target += 3) {
        const unsigned c = source[0] ^ flip, m = source[1] ^ flip, y = source[2] ^ flip,
                       k = source[3] ^ flip;
        // Adding 127 rounds the scaled product, e.g. no ink and no black (stored 0, 0): (255 x 255
        // + 127) / 255 = 255.
        target[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
        target[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        target[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
}

}  // namespace pix
