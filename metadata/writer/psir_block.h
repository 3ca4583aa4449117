// meta::psir_block: an editable list of Photoshop image resources (the payload of a JPEG's
// "Photoshop 3.0" segments, TIFF tag 34377) for the metadata writer: parsed in place, resources
// read, set and removed by id, serialised in their original order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "metadata/byte_block.h"

namespace meta {

class psir_block {
  public:
    struct resource {
        std::array<std::uint8_t, 4> signature{'8', 'B', 'I', 'M'};
        std::uint16_t id = 0;
        bytes_view name;                  // the Pascal name's characters
        bytes_view original;              // the data as parsed
        std::vector<std::uint8_t> owned;  // the data once set
        bool changed = false;

        bytes_view data() const { return changed ? bytes_view(owned) : original; }
    };

    psir_block() = default;

    // Parses the resources; the bytes must outlive the block. Bytes after the last resource
    // that can be read are kept as they are and written back after the resources. Empty when
    // not even the first resource can be read from a non-empty block.
    [[nodiscard]] static std::optional<psir_block> parse(bytes_view bytes);

    [[nodiscard]] bool changed() const { return changed_; }
    const resource* find(std::uint16_t id) const;
    // Sets the data of the first resource with the id (removing any later ones with that id),
    // or adds a new unnamed resource after the last one with a smaller id.
    void set(std::uint16_t id, bytes_view data);
    // Removes every resource with the id; true when one was there.
    [[nodiscard]] bool remove(std::uint16_t id);

    // The resources in order, each with its padded name and data padded to even; then the
    // kept tail.
    std::vector<std::uint8_t> serialize() const;

  private:
    std::vector<resource> resources_;
    bytes_view tail_;
    bool changed_ = false;
};

}  // namespace meta
