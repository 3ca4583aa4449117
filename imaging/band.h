// `pix::band`: a per-channel tone curve with one entry per possible sample value
// of a pixel type, so that filters map samples through a table lookup.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap.h"

namespace pix {

class band {
public:
    band() = default;
    virtual ~band() = default;
    // Copies take the other band's type, maximum and both tables; the shift is
    // not copied (a copy starts with shift 0, an assignment keeps its own).
    band(const band& other);
    band& operator=(const band& other);

    // Lays both tables out for `type` (maximum sample + 1 entries, one for an
    // invalid type) and makes the curve the identity: entry i = i x (1 / maximum).
    // The values table is zeroed; the filters fill it.
    void reset(pixel_type type);

    pixel_type type() const noexcept { return type_; }
    float maximum() const noexcept { return maximum_; }
    std::uint8_t shift() const noexcept { return shift_; }
    std::vector<float>& curve() noexcept { return curve_; }
    const std::vector<float>& curve() const noexcept { return curve_; }
    std::vector<std::uint32_t>& values() noexcept { return values_; }
    const std::vector<std::uint32_t>& values() const noexcept { return values_; }

private:
    pixel_type type_ = pixel_rgb8;
    std::vector<float> curve_;
    std::vector<std::uint32_t> values_;
    float maximum_ = 0.0f;
    std::uint8_t shift_ = 0;  // 16 minus the type's bits per sample
};

}  // namespace pix
