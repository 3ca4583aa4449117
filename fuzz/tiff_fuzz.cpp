// Fuzz target: the walks over a TIFF block: the metadata reader's (directory chains, Exif, GPS
// and interoperability sub-directories, and the IPTC, Photoshop and XMP blocks they embed), the
// capture-date rule, the Exif thumbnail and orientation readers of the JPEG codec, and the
// metadata writer's block (parsed, edited, written back condensed and appended).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/jpeg/exif_blocks.h"
#include "metadata/capture_date.h"
#include "metadata/scan_options.h"
#include "metadata/tiff_scan.h"
#include "metadata/writer/tiff_block.h"

#include "fuzz/xmp_toolkit_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keep_xmp_toolkit_started();
    const meta::bytes_view block(data, size);
    meta::scan_options options;
    options.exif = options.gps = options.iptc = options.xmp = true;
    meta::tag_list tags;
    meta::scan_tiff(options, block, 0, "TIFF file", tags);

    // The same block as a JPEG's Exif payload.
    std::vector<std::uint8_t> payload{'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), data, data + size);
    std::string date;
    meta::update_capture_date(payload, date);
    if (const auto thumbnail = pix::jpeg::find_exif_thumbnail(payload))
        if (thumbnail->offset > payload.size() ||
            thumbnail->length > payload.size() - thumbnail->offset)
            __builtin_trap();
    if (const auto orientation = pix::jpeg::find_orientation_entry(block))
        if (orientation->type_field > size || size - orientation->type_field < 10)
            __builtin_trap();

    auto edited = meta::tiff_block::parse(block);
    if (!edited) return 0;
    (void)edited->condensed();
    edited->set_short(meta::tiff_main, 274, 6);
    edited->set_ascii(meta::tiff_exif, 36867, "2024:05:01 10:20:30");
    edited->remove(meta::tiff_main, 700);
    if (const auto written = edited->condensed()) {
        // A condensed stream parses again.
        if (!meta::tiff_block::parse(*written)) __builtin_trap();
    }
    (void)edited->appended();
    return 0;
}
