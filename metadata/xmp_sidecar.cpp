// The XMP sidecar a photo's reader and writer agree on.
#include "metadata/xmp_sidecar.h"

#include "foundation/file_queries.h"
#include "foundation/file_sidecars.h"
#include "foundation/folder_listing.h"
#include "foundation/path.h"

namespace meta {
namespace {

// A function-local static, so the one-entry list is built once, on first use, and lives for the
// rest of the process.
const osb::string_list& xmp_extension() {
    static const osb::string_list xmp = {".xmp"};
    return xmp;
}

}  // namespace

std::string chosen_xmp_sidecar(std::string_view path, const std::vector<std::string>& sidecars) {
    if (sidecars.empty()) return {};
    const std::string plain = osb::replace_extension(path, "xmp");
    const std::string_view plain_name = osb::last_component(plain);
    for (const std::string& sidecar : sidecars)
        if (osb::last_component(sidecar) == plain_name) return sidecar;
    // With no sidecar named exactly "name.xmp", the first by name is taken. For example, of
    // "IMG.Xmp" and "IMG.xmp" the second wins by its name, and of "IMG.XMP" and "IMG.Xmp" the
    // first wins by order.
    return sidecars.front();
}

std::string xmp_sidecar_to_read(const std::string& path) {
    for (const char* extension : {"xmp", "XMP"}) {
        std::string sidecar = osb::replace_extension(path, extension);
        if (osb::is_regular_file(sidecar)) return sidecar;
    }
    // This is reached only when neither usual name exists as a regular file. A folder with no
    // listing gives no sidecar.
    const auto listing = osb::process_listings().of(osb::sidecar_folder(path));
    if (!listing) return {};
    return chosen_xmp_sidecar(path, osb::find_sidecars(path, xmp_extension(), *listing));
}

}  // namespace meta
