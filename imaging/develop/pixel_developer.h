// `pix::pixel_developer`: the HSL filter's per-pixel development made ready
// for many pixels. The filter's switches, factors and tables are resolved once;
// pixels are then developed in blocks, each step running over the whole block,
// so that the compiler can take several pixels at a time. `develop_pixel` is
// a block of one.
#pragma once

#include <array>

#include "imaging/develop/hsl_filter.h"

namespace pix {

// Up to `capacity` pixels: the channels (0..1) go in and come out developed;
// the work-image values are read only when the developer uses them. The
// developer runs over the whole block, the entries past `count` set to 0
// first; what it leaves there means nothing.
struct pixel_block {
    static constexpr int capacity = 64;
    int count = 0;
    alignas(32) float red[capacity];
    alignas(32) float green[capacity];
    alignas(32) float blue[capacity];
    alignas(32) float sharpen[capacity];
    alignas(32) float vignette[capacity];
};

class pixel_developer {
  public:
    // The filter's level slopes and tone copies must be set; the filter (and
    // its tables) must outlive the developer and stay unchanged while it is used.
    explicit pixel_developer(const hsl_filter& filter);
    pixel_developer(const pixel_developer&) = delete;
    pixel_developer& operator=(const pixel_developer&) = delete;

    [[nodiscard]] bool uses_sharpen() const { return unsharp_; }
    [[nodiscard]] bool uses_vignette() const { return vignetting_; }

    // Develops the block's pixels in place.
    void develop(pixel_block& block) const;

  private:
    // The tone step's power of each of a block's values.
    void raise(float* y) const;

    // A weight table indexed 0..255: the filter's own when it is that long,
    // else a held copy (missing entries repeat the last, an empty table is 0).
    class weights {
      public:
        void set(const std::vector<float>& table);
        const float* data() const { return data_; }

      private:
        const float* data_ = nullptr;
        std::array<float, 256> held_;  // filled only when used
    };

    const hsl_filter& filter_;
    weights saturation_weights_;
    weights highlight_weights_, midtone_weights_, shadow_weights_;
    weights white_balance_weights_, tint_weights_;

    bool hue_shift_ = false;        // the whole image's hue
    bool lightness_shift_ = false;  // the whole image's lightness
    bool tone_ranges_ = false;      // hue or saturation of a tone range
    bool tone_hue_shift_ = false;   // hue of a tone range
    bool colour_ranges_ = false;    // saturation of a colour range
    bool saturation_ = false;       // the whole image's saturation
    bool saturation_ramp_ = false;  // saturation weights needed, entry i = i / 255
    bool temperature_ = false;
    bool tint_ = false;
    bool tone_ = false;
    bool unsharp_ = false;
    bool vignetting_ = false;
    bool levels_ = false;

    float saturation_factor_ = 0.0f;  // the whole image's saturation x 0.01
    float tint_shift_ = 0.0f;         // full-weight shift of Cr for the tint
    float exponent_ = 1.0f;           // of the tone step's gamma
    bool power_ = false;              // exponent other than 1
    bool fast_power_ = false;         // exponent in the range the fast power serves
    double exact_exponent_ = 1.0;
    float contrast_factor_ = 1.0f;
    float highlight_factor_ = 0.0f;
    float shadow_factor_ = 0.0f;

    // Levels: comparison bounds that give for a float lightness the same
    // answers as the double-precision values, and the single-precision values.
    float below_black_ = 0.0f;  // L < below_black_  <=>  L < in_black
    float above_white_ = 0.0f;  // L > above_white_  <=>  L > in_white
    float below_mid_ = 0.0f;    // L < below_mid_    <=>  L < midpoint
    float in_black_ = 0.0f;
    float midpoint_ = 0.0f;
    float out_black_ = 0.0f;
    float out_white_ = 0.0f;
    float out_half_ = 0.0f;  // (out_white - out_black) x 0.5
};

}  // namespace pix
