// Fuzz target: IPTC IIM blocks, as the metadata reader walks them and as the metadata writer
// parses, edits and writes them back.
#include <cstddef>
#include <cstdint>

#include "metadata/reading/iptc_scan.h"
#include "metadata/writer/iptc_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const meta::bytes_view bytes(data, size);
    meta::tag_list tags;
    meta::scan_iptc(bytes, tags);

    auto block = meta::iptc_block::parse(bytes);
    if (!block) return 0;
    const auto unchanged = block->serialize();
    (void)block->values(25);
    (void)block->is_utf8();
    (void)block->set_text(120, "Caption \xC3\xA9t\xC3\xA9", -1);
    (void)block->set_text(25, "keyword", 0);
    (void)block->remove(80);
    const auto changed = block->serialize();
    // A block written back reads again.
    if (!changed.empty() && !meta::iptc_block::parse(changed)) __builtin_trap();
    (void)unchanged;
    return 0;
}
