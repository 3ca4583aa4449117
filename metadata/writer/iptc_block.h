// meta::iptc_block: an editable IPTC IIM block (Photoshop resource 1028, TIFF tag 33723) for
// the metadata writer: its datasets parsed in place (short and extended lengths), record-2
// datasets set from UTF-8 text (repeatable ones by index) or removed, serialised in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/byte_block.h"

namespace meta {

class iptc_block {
  public:
    struct dataset {
        std::uint8_t record = 0;
        std::uint8_t number = 0;
        bytes_view original;              // the data as parsed
        std::vector<std::uint8_t> owned;  // the data once set
        bool changed = false;

        bytes_view data() const { return changed ? bytes_view(owned) : original; }
    };

    iptc_block() = default;

    // Parses the datasets; the bytes must outlive the block. Bytes after the last dataset
    // that can be read are kept as they are. Empty when a non-empty block does not begin
    // with a readable dataset.
    [[nodiscard]] static std::optional<iptc_block> parse(bytes_view bytes);

    [[nodiscard]] bool changed() const { return changed_; }
    // The block declares UTF-8 text (dataset 1:90 holds ESC % G).
    [[nodiscard]] bool is_utf8() const;
    // The values of record-2 dataset `number`, in order.
    std::vector<std::string> values(std::uint8_t number) const;

    // Sets record-2 dataset `number` from UTF-8 text. Index -1: the dataset's one value (every
    // earlier value replaced); index i: the i-th value, or a new last value when i equals the
    // number of values. Non-ASCII text marks the block as UTF-8 first (existing record-2 text
    // that is not already UTF-8 is taken as Latin-1 and converted). False for an index beyond the last value plus one.
    [[nodiscard]] bool set_text(std::uint8_t number, std::string_view utf8, int index);
    // Removes every value of record-2 dataset `number`; true when one was there.
    [[nodiscard]] bool remove(std::uint8_t number);

    // The datasets in order (lengths above 32767 in the extended form), then the kept tail.
    std::vector<std::uint8_t> serialize() const;

  private:
    void mark_utf8();
    std::vector<dataset>::iterator insert_position(std::uint8_t record, std::uint8_t number);

    std::vector<dataset> datasets_;
    bytes_view tail_;
    bool changed_ = false;
};

}  // namespace meta
