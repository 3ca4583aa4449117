// Little CMS profile handles, display conversion and serialisation.
#include "imaging/icc.h"

#include <lcms2.h>

#include <algorithm>

namespace pix {

// Deleter of profile_handle. unique_ptr calls it only for a non-null pointer, so cmsCloseProfile
// is never handed null through a handle.
void profile_closer::operator()(void* profile) const noexcept {
    cmsCloseProfile(static_cast<cmsHPROFILE>(profile));
}

profile_handle open_profile(std::span<const std::uint8_t> bytes) {
    // An empty span has nothing to parse, and a size above UINT32_MAX cannot be passed as the
    // 32-bit length Little CMS takes, so both give a null handle.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    return profile_handle(
        cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

profile_handle adopt_profile(void* profile) { return profile_handle(profile); }

profile_handle srgb_profile() { return profile_handle(cmsCreate_sRGBProfile()); }

bool is_rgb_profile(const profile_handle& profile) {
    return profile && cmsGetColorSpace(static_cast<cmsHPROFILE>(profile.get())) == cmsSigRgbData;
}

icc_profile get_display_profile() { return nullptr; }

void convert_to_display(const profile_handle& input, bitmap& image, unsigned intent) {
    const auto display = static_cast<cmsHPROFILE>(get_display_profile());
    // get_display_profile returns null, so this returns at once; the rest runs only when a display
    // profile exists.
    if (!input || display == nullptr || image.empty()) return;
    cmsUInt32Number format = 0;
    // The same format is used for input and output, so each row is converted in place; any other
    // pixel type leaves the bitmap as it was.
    switch (image.type()) {
        case pixel_rgb8: format = TYPE_RGB_8; break;
        case pixel_rgba8: format = TYPE_RGBA_8; break;
        case pixel_rgb16: format = TYPE_RGB_16; break;
        default: return;
    }
    cmsHTRANSFORM transform =
        cmsCreateTransform(static_cast<cmsHPROFILE>(input.get()), format, display, format, intent, 0);
    if (transform == nullptr) return;
    for (int y = 0; y < image.height(); ++y) {
        cmsDoTransform(transform, image.row(y), image.row(y),
                       static_cast<cmsUInt32Number>(image.width()));
    }
    cmsDeleteTransform(transform);
}

std::vector<std::uint8_t> serialise_profile(icc_profile profile) {
    std::vector<std::uint8_t> bytes;
    if (profile == nullptr) return bytes;
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only asks for the size needed; the second call fills the
    // buffer of that size.
    if (!cmsSaveProfileToMem(static_cast<cmsHPROFILE>(profile), nullptr, &size) || size == 0)
        return bytes;
    bytes.resize(size);
    if (!cmsSaveProfileToMem(static_cast<cmsHPROFILE>(profile), bytes.data(), &size)) bytes.clear();
    // Trims to the size the second call reported, which is no larger than the buffer.
    bytes.resize(std::min<std::size_t>(bytes.size(), size));
    return bytes;
}

}  // namespace pix
