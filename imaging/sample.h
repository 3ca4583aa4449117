// Sample access shared by the pixel loops: unaligned-safe loads and stores of
// 16-bit and float samples, and the clamping float-to-integer conversions.
#pragma once

#include <cstdint>
#include <cstring>

namespace pix::sample {

inline std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store16(std::uint8_t* p, std::uint16_t v) {
    std::memcpy(p, &v, sizeof v);
}

inline float loadf(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storef(std::uint8_t* p, float v) {
    std::memcpy(p, &v, sizeof v);
}

// trunc(v x 255) held to 0..255; NaN gives 0.
inline std::uint8_t to8(float v) {
    if (v >= 1.0f) return 255;
    if (v > 0.0f) return static_cast<std::uint8_t>(v * 255.0f);
    return 0;
}

// trunc(v x 65534) held to 0..65534; NaN gives 0.
inline std::uint16_t to16(float v) {
    if (v >= 1.0f) return 65534;
    if (v > 0.0f) return static_cast<std::uint16_t>(v * 65534.0f);
    return 0;
}

inline constexpr float max8 = 255.0f;
inline constexpr float max16 = 65534.0f;

}  // namespace pix::sample
