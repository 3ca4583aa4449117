#include "metadata/reading/capture_date.h"

#include <optional>

#include "formats/jpeg_segments.h"
#include "formats/jpeg_signatures.h"
#include "formats/tiff_tags.h"
#include "formats/tiff_walker.h"
#include "foundation/regular_file.h"

namespace meta {
namespace {

namespace tiff_tag = formats::tiff_tag;
constexpr std::size_t date_length = 19;
// Entries of more values than this are passed over, as the Exif tool does.
constexpr std::uint32_t most_values = 0x10000;

bool starts_with_digit(const std::string& s) {
    return !s.empty() && s[0] >= '0' && s[0] <= '9';
}

// Up to 19 characters of the value, stopping at a zero byte, within the value's bytes.
std::string date_text(bytes_view value) {
    std::size_t n = 0;
    while (n < value.size() && n < date_length && value[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(value.data()), n);
}

// The date rule over the entries of an Exif block: DateTimeOriginal wins; DateTime and
// DateTimeDigitized serve while no date starting with a digit was taken. The Exif and
// interoperability directories are walked where their pointers stand.
class date_rule final : public formats::tiff_visitor {
  public:
    explicit date_rule(std::string& date) : date_(date) {}
    formats::tiff_walker* walker = nullptr;

    bool entry(const formats::tiff_entry& e, int) override {
        if (formats::tiff_type_size(e.type) == 0 || e.count > most_values || !walker->value_fits(e))
            return true;
        const byte_block& b = walker->block();
        const bytes_view value = b.bytes().subspan(e.value_at, e.value_size);
        switch (e.tag) {
            case tiff_tag::date_time_original:
                date_ = date_text(value);
                break;
            case tiff_tag::date_time_digitized:
            case tiff_tag::date_time:
                if (!starts_with_digit(date_)) date_ = date_text(value);
                break;
            case tiff_tag::exif_ifd:
            case tiff_tag::interop_ifd:
                if (auto sub = b.u32(e.value_at)) walker->walk_chain(*sub, 1);
                break;
            default:
                break;
        }
        return true;
    }

  private:
    std::string& date_;
};

}  // namespace

void update_capture_date(bytes_view payload, std::string& date) {
    namespace jpeg_signature = formats::jpeg_signature;
    if (payload.size() < 14 || !jpeg_signature::opens(payload, jpeg_signature::exif)) return;
    const bytes_view tiff = payload.subspan(jpeg_signature::exif.size());
    const std::optional<formats::tiff_header> header = formats::read_tiff_header(tiff);
    if (!header) return;
    const std::uint32_t first = header->first_directory;
    if (first < 8 || (first > 16 && first + std::uint64_t{8} > tiff.size()))
        return;  // an offset of the first directory that cannot be right
    // Directories are read whole or not at all, and each entry once: directories that
    // overlap in crafted data stop at the first entry read before.
    formats::walk_budget budget;
    date_rule rule(date);
    formats::tiff_walker walker(tiff, header->big_endian, budget, rule, 0,
                                {.partial_directories = false, .each_entry_once = true});
    rule.walker = &walker;
    walker.walk_chain(first, 0);
}

std::string read_exif_capture_date(const std::string& path) {
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::read);
    if (!file) return {};
    const formats::jpeg_head head = formats::read_jpeg_head(file.get());
    return exif_capture_date_in_head(head.bytes);
}

std::string exif_capture_date_in_head(bytes_view bytes) {
    std::string date;
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != formats::jpeg_marker::soi) return date;
    // Bytes between segments are stepped over; the walk ends at the image data or its end
    // (no metadata after them), or at a segment that runs past the end of the file.
    formats::jpeg_segment_reader reader(bytes, 2, {.skip_stray_bytes = true});
    formats::jpeg_segment s;
    while (reader.next(s)) {
        if (s.marker == formats::jpeg_marker::sos || s.marker == formats::jpeg_marker::eoi ||
            !s.complete())
            break;
        if (s.marker == formats::jpeg_marker::app1) update_capture_date(s.payload, date);
    }
    return date;
}

}  // namespace meta
