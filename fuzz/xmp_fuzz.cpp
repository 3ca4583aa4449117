// Fuzz target: XMP packets: the element-nesting guard, the metadata reader's packet scan and
// the metadata writer's parse, edit and serialisation of a packet.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metadata/writer/xmp_packet.h"
#include "metadata/xmp/xmp_namespaces.h"
#include "metadata/xmp/xmp_nesting.h"
#include "metadata/xmp/xmp_scan.h"
#include "metadata/xmp/xmp_toolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)meta::keep_xmp_toolkit_started();  // the packet objects below are used without the writer
    const meta::bytes_view packet(data, size);
    (void)meta::xmp_nested_deeper_than(
        std::string_view(reinterpret_cast<const char*>(data), size), 8);

    meta::tag_list tags;
    (void)meta::scan_xmp_packet(packet, 0, 0, "XMP sidecar", tags);

    auto parsed = meta::xmp_packet::parse(packet);
    if (!parsed) return 0;
    (void)parsed->property(meta::xmp_ns::xmp, "Rating");
    (void)parsed->set_property(meta::xmp_ns::xmp, "Rating", "3");
    (void)parsed->delete_property(meta::xmp_ns::xmp, "Label");
    (void)parsed->append_item(meta::xmp_ns::dc, "subject", "keyword", false);
    (void)parsed->set_default_text(meta::xmp_ns::dc, "title", "Title");
    if (const auto text = parsed->serialize()) {
        // What the writer serialises, the reader and the writer read again.
        const meta::bytes_view again(reinterpret_cast<const std::uint8_t*>(text->data()),
                                     text->size());
        meta::tag_list reread;
        (void)meta::scan_xmp_packet(again, 0, 0, "XMP sidecar", reread);
        (void)meta::xmp_packet::parse(again);
    }
    return 0;
}
