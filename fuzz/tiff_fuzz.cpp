// Fuzz target: the TIFF directory walker itself (every entry that may point at a directory
// followed, while its entry is read or after its directory), then the readers over it: the
// metadata reader's walk (directory chains, Exif, GPS and interoperability sub-directories, and
// the IPTC, Photoshop and XMP blocks they embed), the capture-date rule, the Exif thumbnail and
// orientation readers of the JPEG codec, and the metadata writer's block (parsed, edited,
// written back condensed and appended).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/jpeg_signatures.h"
#include "formats/tiff_tags.h"
#include "formats/tiff_walker.h"

#include "imaging/jpeg/exif_blocks.h"
#include "metadata/reading/capture_date.h"
#include "metadata/reading/scan_options.h"
#include "metadata/reading/tiff_scan.h"
#include "metadata/writer/tiff_block.h"

namespace {

// Follows every LONG or IFD value (of at most four) as a directory offset, while the entry is
// read or once its directory is read, and checks what the walker reports against the block:
// each entry's 12 bytes and its value's bytes lie inside it.
class pointer_follower : public formats::tiff_visitor {
  public:
    pointer_follower(formats::bytes_view block, bool after_directory)
        : block_(block), after_directory_(after_directory) {}

    formats::tiff_walker* walker = nullptr;
    std::uint64_t entries = 0;

    bool entry(const formats::tiff_entry& e, int chain) override {
        ++entries;
        if (e.at > block_.size() || block_.size() - e.at < 12) __builtin_trap();
        if (e.value_size != formats::tiff_value_size(e.type, e.count)) __builtin_trap();
        if (e.value_inline() && e.value_at != e.at + 8) __builtin_trap();
        const formats::bytes_view value = walker->value_bytes(e);
        if (!value.empty() && (value.data() < block_.data() ||
                               value.data() + value.size() > block_.data() + block_.size()))
            __builtin_trap();
        if (walker->value_fits(e) && value.size() != e.value_size) __builtin_trap();
        if ((e.type == formats::tiff_long || e.type == 13) && e.count <= 4) {
            const formats::byte_block b(value, walker->block().big_endian());
            for (std::uint64_t at = 0; at + 4 <= value.size(); at += 4) {
                const std::uint32_t offset = *b.u32(at);
                if (after_directory_)
                    pending_[directory_].push_back(offset);
                else
                    walker->walk_chain(offset, chain + 1);
            }
        }
        return true;
    }
    void begin_directory(std::uint64_t at, std::uint16_t, int) override { directory_ = at; }
    void end_directory(std::uint64_t at, int chain) override {
        const auto found = pending_.find(at);
        if (found == pending_.end()) return;
        const std::vector<std::uint32_t> offsets = std::move(found->second);
        pending_.erase(found);
        for (const std::uint32_t offset : offsets) walker->walk_chain(offset, chain + 1);
    }

  private:
    formats::bytes_view block_;
    bool after_directory_;
    std::uint64_t directory_ = 0;
    std::map<std::uint64_t, std::vector<std::uint32_t>> pending_;
};

void walk_directly(formats::bytes_view block) {
    const auto header = formats::read_tiff_header(block);
    if (!header) return;
    for (const bool after_directory : {false, true}) {
        formats::walk_budget budget;
        pointer_follower follower(block, after_directory);
        formats::tiff_walk_options options;
        options.each_entry_once = after_directory;
        options.partial_directories = !after_directory;
        formats::tiff_walker walker(block, header->big_endian, budget, follower, 0, options);
        follower.walker = &walker;
        walker.walk_chain(header->first_directory, 0);
        if (budget.depth() != 0) __builtin_trap();
        if (budget.directories() > budget.limits().max_directories) __builtin_trap();
        if (follower.entries > budget.limits().max_entries) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const meta::bytes_view block(data, size);
    walk_directly(block);
    meta::scan_options options;
    options.exif = options.gps = options.iptc = options.xmp = true;
    meta::tag_list tags;
    meta::scan_tiff(options, block, 0, "TIFF file", tags);

    // The same block as a JPEG's Exif payload.
    std::vector<std::uint8_t> payload(formats::jpeg_signature::exif.begin(),
                                      formats::jpeg_signature::exif.end());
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
    edited->set_short(meta::tiff_main, formats::tiff_tag::orientation, 6);
    edited->set_ascii(meta::tiff_exif, formats::tiff_tag::date_time_original,
                      "2024:05:01 10:20:30");
    (void)edited->remove(meta::tiff_main, formats::tiff_tag::xmp);
    if (const auto written = edited->condensed()) {
        // A condensed stream parses again.
        if (!meta::tiff_block::parse(*written)) __builtin_trap();
    }
    (void)edited->appended();
    return 0;
}
