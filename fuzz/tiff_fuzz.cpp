// Fuzz target: the metadata reader's walk over a TIFF block (directory chains, Exif, GPS and
// interoperability sub-directories, and the IPTC, Photoshop and XMP blocks they embed).
#include <cstddef>
#include <cstdint>

#include "metadata/scan_options.h"
#include "metadata/tiff_scan.h"

#include "fuzz/xmp_toolkit_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keep_xmp_toolkit_started();
    meta::scan_options options;
    options.exif = options.gps = options.iptc = options.xmp = true;
    meta::tag_list tags;
    meta::scan_tiff(options, meta::bytes_view(data, size), 0, "TIFF file", tags);
    return 0;
}
