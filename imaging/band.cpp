// The tone curve tables of `pix::band`.
#include "imaging/band.h"

namespace pix {

band::band(const band& other)
    : type_(other.type_), curve_(other.curve_), values_(other.values_), maximum_(other.maximum_) {}

band& band::operator=(const band& other) {
    if (this != &other) {
        type_ = other.type_;
        maximum_ = other.maximum_;
        curve_ = other.curve_;
        values_ = other.values_;
    }
    return *this;
}

void band::reset(pixel_type type) {
    type_ = type;
    const int max = max_sample(type);  // 0 for an invalid type
    maximum_ = static_cast<float>(max);
    // For example, an 8-bit type gives shift 8 and a 16-bit type gives 0; an invalid type, with 0
    // bits, gives 16.
    shift_ = static_cast<std::uint8_t>(16 - bits_per_sample(type));
    // For example, RGB 8 has maximum 255, so there are 256 entries, a step of 1/255 and curve[255]
    // = 1.0. A float type, with maximum 1, gets two entries {0, 1}.
    const std::size_t entries = static_cast<std::size_t>(max) + 1;
    curve_.assign(entries, 0.0f);
    values_.assign(entries, 0);
    // Skipped for an invalid type so 1/maximum never divides by zero; its single entry stays 0.
    if (max > 0) {
        const float step = 1.0f / maximum_;
        for (std::size_t i = 0; i < entries; ++i) curve_[i] = static_cast<float>(i) * step;
    }
}

}  // namespace pix
