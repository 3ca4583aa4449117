// ICC profile handling shared by the JPEG, PNG and TIFF codecs: Little CMS profiles
// owned by a handle, the conversion of decoded pixels to the display profile,
// and the serialised form of a profile for embedding.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/image_options.h"

namespace pix {

struct profile_closer {
    void operator()(void* profile) const noexcept;
};
// An open Little CMS profile (cmsHPROFILE), closed with the handle.
using profile_handle = std::unique_ptr<void, profile_closer>;

// Opens a profile from its serialised bytes; null when they do not parse.
profile_handle open_profile(std::span<const std::uint8_t> bytes);
// Takes over a profile that Little CMS built; null stays null.
profile_handle adopt_profile(void* profile);
// The built-in sRGB profile of Little CMS.
profile_handle srgb_profile();

// Whether the profile describes RGB colours.
[[nodiscard]] bool is_rgb_profile(const profile_handle& profile);

// The display profile of this library (a Little CMS profile handle): none, so
// the readers never convert colours. The one place the codecs ask for it.
icc_profile get_display_profile();

// Converts the pixels in place from `input` to the display profile when both
// exist (the display profile is none in this system) for RGB 8-bit, RGBA 8-bit
// and RGB 16-bit bitmaps, with the given rendering intent; anything else is
// left as it is.
void convert_to_display(const profile_handle& input, bitmap& image, unsigned intent = 0);

// The profile in serialised form; empty when there is none or it cannot be saved.
std::vector<std::uint8_t> serialise_profile(icc_profile profile);

}  // namespace pix
