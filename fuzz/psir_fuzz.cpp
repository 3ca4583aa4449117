// Fuzz target: Photoshop image-resource blocks, as the metadata reader walks them (with the
// Exif, IPTC and XMP blocks inside) and as the metadata writer parses, edits and writes them.
#include <cstddef>
#include <cstdint>

#include "metadata/reading/photoshop_scan.h"
#include "metadata/reading/scan_options.h"
#include "metadata/writer/psir_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const meta::bytes_view bytes(data, size);
    meta::scan_options options;
    options.exif = options.gps = options.iptc = options.xmp = true;
    meta::tag_list tags;
    meta::scan_photoshop_resources(options, bytes, 0, tags);

    auto block = meta::psir_block::parse(bytes);
    if (!block) return 0;
    (void)block->find(1028);
    const std::uint8_t digest[16] = {};
    block->set(1061, digest);
    (void)block->remove(1036);
    const auto written = block->serialize();
    // A block written back reads again and still holds the resource set.
    const auto again = meta::psir_block::parse(written);
    if (!again || !again->find(1061)) __builtin_trap();
    return 0;
}
