// meta::xmp_packet: the XMP object that the metadata writer edits (through the toolkit layer
// of xmp/exempi.h): parsed from a packet or started empty, changed property by property, and
// serialised in the compact form without padding. Its user holds an exempi::session from before
// its making to after its end (the writer does).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "metadata/byte_block.h"

namespace meta {

class xmp_packet {
  public:
    // An empty object; valid() is false when the toolkit could not make one.
    xmp_packet();
    ~xmp_packet();
    xmp_packet(xmp_packet&&) noexcept;
    xmp_packet& operator=(xmp_packet&&) noexcept;
    // The packet's object (the packet in UTF-8, UTF-16 or UTF-32); empty when the toolkit
    // cannot parse it, when its UTF-16 or UTF-32 text is broken, or when it holds an XML
    // document that is not XMP (the document would be lost by writing the object back).
    [[nodiscard]] static std::optional<xmp_packet> parse(bytes_view packet);

    [[nodiscard]] bool valid() const;
    [[nodiscard]] bool changed() const { return changed_; }

    // The edits; each is false when the toolkit refuses it (the object is then unchanged).
    [[nodiscard]] bool set_property(std::string_view ns, std::string_view name,
                                    std::string_view value);
    [[nodiscard]] bool delete_property(std::string_view ns, std::string_view name);
    // Appends to an unordered (bag) or ordered (seq) array, creating it when missing.
    [[nodiscard]] bool append_item(std::string_view ns, std::string_view name,
                                   std::string_view value, bool ordered);
    // The "x-default" item of a language alternative.
    [[nodiscard]] bool set_default_text(std::string_view ns, std::string_view name,
                                        std::string_view value);

    // Copies each top-level property of `other` (whole, with its items, fields and
    // qualifiers) that this object does not hold; those it holds keep their values. False when
    // the toolkit refuses a copy (this object may then hold some of them).
    [[nodiscard]] bool add_missing(const xmp_packet& other);

    // A simple property's value, when it has one.
    [[nodiscard]] std::optional<std::string> property(std::string_view ns,
                                                      std::string_view name) const;

    // The whole packet with its wrapper, on one line, without padding; empty on failure.
    [[nodiscard]] std::optional<std::string> serialize() const;

  private:
    struct object;  // the toolkit's object
    explicit xmp_packet(std::unique_ptr<object> o);

    std::unique_ptr<object> object_;
    bool changed_ = false;
};

// The namespace URI that the toolkit has registered for a prefix; empty when none.
[[nodiscard]] std::optional<std::string> registered_namespace(std::string_view prefix);

}  // namespace meta
