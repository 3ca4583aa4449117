#include "metadata/writer/xmp_packet.h"

#include <string>
#include <string_view>

#include "metadata/xmp/exempi.h"
#include "metadata/xmp/language_pairs.h"
#include "metadata/xmp/xmp_namespaces.h"
#include "metadata/xmp/xmp_nesting.h"
#include "metadata/xmp/xmp_text.h"

namespace meta {

struct xmp_packet::object {
    exempi::object xmp;
    XmpPtr get() const { return xmp.get(); }
};

xmp_packet::xmp_packet()
    : object_(std::make_unique<object>(object{exempi::object(xmp_new_empty())})) {}
xmp_packet::xmp_packet(std::unique_ptr<object> o) : object_(std::move(o)) {}
xmp_packet::~xmp_packet() = default;
xmp_packet::xmp_packet(xmp_packet&&) noexcept = default;
xmp_packet& xmp_packet::operator=(xmp_packet&&) noexcept = default;

bool xmp_packet::valid() const {
    return object_ && object_->xmp;
}

namespace {

// The toolkit takes a well-formed XML document without any XMP in it for an empty packet;
// writing that back would drop the document. A packet is taken only when it names the XMP or
// RDF namespace, or holds nothing but blanks.
bool holds_xmp_or_nothing(std::string_view text) {
    return text.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos ||
           text.find("adobe:ns:meta/") != std::string_view::npos ||
           text.find(xmp_ns::rdf) != std::string_view::npos;
}

}  // namespace

std::optional<xmp_packet> xmp_packet::parse(bytes_view packet) {
    // A UTF-16 or UTF-32 packet is read as UTF-8 text (and written back in UTF-8).
    std::string decoded;
    const std::optional<std::string_view> text = packet_utf8(packet, decoded);
    if (!text || !holds_xmp_or_nothing(*text)) return std::nullopt;
    // The toolkit's parser recurses per nested element: a crafted packet would overflow the stack.
    if (xmp_nested_deeper_than(*text)) return std::nullopt;
    exempi::object xmp(xmp_new(text->data(), text->size()));
    if (!xmp) return std::nullopt;
    restore_language_pairs(xmp.get(), *text);
    return xmp_packet(std::make_unique<object>(object{std::move(xmp)}));
}

bool xmp_packet::set_property(std::string_view ns, std::string_view name, std::string_view value) {
    const bool ok =
        valid() && xmp_set_property(object_->get(), std::string(ns).c_str(),
                                    std::string(name).c_str(), std::string(value).c_str(), 0);
    changed_ |= ok;
    return ok;
}

bool xmp_packet::delete_property(std::string_view ns, std::string_view name) {
    if (!valid()) return false;
    const std::string n(ns), p(name);
    if (!xmp_has_property(object_->get(), n.c_str(), p.c_str())) return true;
    const bool ok = xmp_delete_property(object_->get(), n.c_str(), p.c_str());
    changed_ |= ok;
    return ok;
}

bool xmp_packet::append_item(std::string_view ns, std::string_view name, std::string_view value,
                             bool ordered) {
    const auto options =
        ordered ? XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED : XMP_PROP_VALUE_IS_ARRAY;
    const bool ok = valid() && xmp_append_array_item(object_->get(), std::string(ns).c_str(),
                                                     std::string(name).c_str(), options,
                                                     std::string(value).c_str(), 0);
    changed_ |= ok;
    return ok;
}

bool xmp_packet::set_default_text(std::string_view ns, std::string_view name,
                                  std::string_view value) {
    const bool ok = valid() && xmp_set_localized_text(object_->get(), std::string(ns).c_str(),
                                                      std::string(name).c_str(), "", "x-default",
                                                      std::string(value).c_str(), 0);
    changed_ |= ok;
    return ok;
}

bool xmp_packet::add_missing(const xmp_packet& other) {
    if (!valid() || !other.valid()) return false;
    // Every node of the other tree in document order: a composite node before its items or
    // fields, each node before its qualifiers; paths in the toolkit's own syntax.
    exempi::iterator nodes(
        xmp_iterator_new(other.object_->get(), nullptr, nullptr, XMP_ITER_PROPERTIES));
    if (!nodes) return false;
    exempi::string ns = exempi::new_string(), path = exempi::new_string(),
                   value = exempi::new_string();
    constexpr uint32_t schema_node = 0x80000000u;  // a namespace's node, above its properties
    uint32_t options = 0;
    while (xmp_iterator_next(nodes.get(), ns.get(), path.get(), value.get(), &options)) {
        if (options & schema_node) continue;
        const std::string n(exempi::view(ns)), p(exempi::view(path));
        const bool top_level = p.find_first_of("/[") == std::string::npos;
        if (top_level && xmp_has_property(object_->get(), n.c_str(), p.c_str())) {
            xmp_iterator_skip(nodes.get(), XMP_ITER_SKIPSUBTREE);
            continue;
        }
        const bool composite = (options & XMP_PROP_COMPOSITE_MASK) != 0;
        const uint32_t form = options & (XMP_PROP_COMPOSITE_MASK | XMP_PROP_VALUE_IS_URI);
        if (!xmp_set_property(object_->get(), n.c_str(), p.c_str(),
                              composite ? "" : std::string(exempi::view(value)).c_str(), form))
            return false;
        changed_ = true;
    }
    return true;
}

std::optional<std::string> xmp_packet::property(std::string_view ns, std::string_view name) const {
    if (!valid()) return std::nullopt;
    exempi::string value = exempi::new_string();
    uint32_t options = 0;
    if (!xmp_get_property(object_->get(), std::string(ns).c_str(), std::string(name).c_str(),
                          value.get(), &options))
        return std::nullopt;
    return std::string(exempi::view(value));
}

std::optional<std::string> xmp_packet::serialize() const {
    if (!valid()) return std::nullopt;
    // The toolkit would give a language item of a two-item alternative the x-default's text.
    const exempi::object copy = copy_for_serializing(object_->get());
    exempi::string out = exempi::new_string();
    // Compact RDF without any formatting; a padding of 1 byte (0 would ask for the default).
    if (!xmp_serialize_and_format(copy ? copy.get() : object_->get(), out.get(),
                                  XMP_SERIAL_USECOMPACTFORMAT | XMP_SERIAL_OMITALLFORMATTING, 1, "",
                                  "", 0))
        return std::nullopt;
    return std::string(exempi::view(out));
}

std::optional<std::string> registered_namespace(std::string_view prefix) {
    exempi::string uri = exempi::new_string();
    if (!xmp_prefix_namespace_uri(std::string(prefix).c_str(), uri.get())) return std::nullopt;
    return std::string(exempi::view(uri));
}

}  // namespace meta
