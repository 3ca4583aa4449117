/*
 * Keeps both texts of a language alternative that holds an x-default item and one other language,
 * through the toolkit's parse and serialisation, because the toolkit would give the language item
 * the x-default's text. restore_language_pairs runs after a parse: it scans the packet text for
 * such pairs and writes the packet's own language text back into the item the toolkit changed.
 * copy_for_serializing runs before serialisation: it gathers each such alternative whose two texts
 * differ and returns a copy in which each is a plain alternative with the same nodes below it. An
 * empty result means the original object is serialised instead.
 */
#include "metadata/xmp/language_pairs.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "metadata/xmp/rdf_alt_text.h"

namespace meta {
namespace {

// Matched exactly when the toolkit's items are checked, but without regard to case when the raw
// text is scanned.
constexpr std::string_view default_lang = "x-default";
// The toolkit's option that empties a node before setting it.
constexpr std::uint32_t delete_existing = 0x20000000u;
// The iterator's mark of a namespace's node.
constexpr std::uint32_t schema_node = 0x80000000u;

// Lowers ASCII letters only, so the result does not depend on the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the text may hold such an alternative: two language qualifiers and an x-default (a
// cheap look before the second parse).
bool may_hold_pairs(std::string_view text) {
    // All three conditions must hold. "xml:lang" must appear twice, and "x-default" must appear in
    // any case: "X-Default" matches because each text character is lowered before it is compared
    // with the lowercase pattern.
    const std::size_t first = text.find("xml:lang");
    return first != std::string_view::npos &&
           text.find("xml:lang", first + 1) != std::string_view::npos &&
           std::search(text.begin(), text.end(), default_lang.begin(), default_lang.end(),
                       [](char a, char b) { return lower(a) == b; }) != text.end();
}

struct lang_item {
    std::string lang;
    std::string text;
};

// Item `index` of the array at `path` when it is a simple text with a language.
std::optional<lang_item> item_at(XmpPtr xmp, const std::string& ns, const std::string& path,
                                 int index) {
    // For path "dc:title" and index 2, the item path is "dc:title[2]" and its language qualifier
    // path is "dc:title[2]/?xml:lang".
    const std::string item_path = path + "[" + std::to_string(index) + "]";
    exempi::string text = exempi::new_string(), lang = exempi::new_string();
    std::uint32_t options = 0, lang_options = 0;
    // The item is rejected when it is missing, composite, or has no language qualifier.
    if (!xmp_get_property(xmp, ns.c_str(), item_path.c_str(), text.get(), &options) ||
        (options & XMP_PROP_COMPOSITE_MASK) ||
        !xmp_get_property(xmp, ns.c_str(), (item_path + "/?xml:lang").c_str(), lang.get(),
                          &lang_options))
        return std::nullopt;
    return lang_item{std::string(exempi::view(lang)), std::string(exempi::view(text))};
}

// A node below an alternative, to be set again under the alternative's path.
struct below {
    // The suffix is relative to the alternative's path, for example "[1]" or "[1]/?xml:lang". The
    // form keeps only the composite and URI bits, which are enough to set the node again.
    std::string suffix;
    std::string value;
    std::uint32_t form;
};
struct alternative {
    std::string ns;
    std::string path;
    std::vector<below> nodes;
};

const below* find(const alternative& a, std::string_view suffix) {
    for (const below& n : a.nodes)
        if (n.suffix == suffix) return &n;
    return nullptr;
}

// x-default and one other language, with different texts.
bool is_differing_pair(const alternative& a) {
    // Only the items themselves are counted: "[1]" and "[2]" have no '/', while qualifiers such as
    // "[1]/?xml:lang" do. The suffix is never empty, because it is collected only from paths
    // longer than the alternative's own path.
    const auto items = std::count_if(a.nodes.begin(), a.nodes.end(), [](const below& n) {
        return n.suffix.front() == '[' && n.suffix.find_first_of("/") == std::string::npos;
    });
    const below* first = find(a, "[1]");
    const below* second = find(a, "[2]");
    const below* first_lang = find(a, "[1]/?xml:lang");
    const below* second_lang = find(a, "[2]/?xml:lang");
    // Exactly one of the two languages may be x-default. Equal texts are left out because the
    // toolkit's own output already keeps them.
    return items == 2 && first && second && first_lang && second_lang &&
           (first_lang->value == default_lang) != (second_lang->value == default_lang) &&
           first->value != second->value;
}

}  // namespace

void restore_language_pairs(XmpPtr xmp, std::string_view text) {
    if (!xmp || !may_hold_pairs(text)) return;
    for (const rdf_alt_text_pair& pair : rdf_alt_text_pairs(text)) {
        // The toolkit's alternative must be the packet's, with the language item collapsed.
        exempi::string unused = exempi::new_string();
        std::uint32_t options = 0;
        // The alternative is skipped when the toolkit lacks it, does not mark it as language text,
        // or holds a third item.
        if (!xmp_get_property(xmp, pair.ns.c_str(), pair.path.c_str(), unused.get(), &options) ||
            !(options & XMP_PROP_ARRAY_IS_ALTTEXT) ||
            xmp_has_property(xmp, pair.ns.c_str(), (pair.path + "[3]").c_str()))
            continue;
        const auto first = item_at(xmp, pair.ns, pair.path, 1);
        const auto second = item_at(xmp, pair.ns, pair.path, 2);
        if (!first || !second) continue;
        const bool first_default = first->lang == default_lang;
        const lang_item& fallback = first_default ? *first : *second;
        const lang_item& language = first_default ? *second : *first;
        // The item is rewritten only when it looks collapsed. The language must match the scanned
        // pair without regard to case, the x-default text must equal the packet's, and the
        // language item must carry that same text.
        if (fallback.lang != default_lang || language.lang == default_lang ||
            osb::to_lower(language.lang) != osb::to_lower(pair.lang) ||
            fallback.text != pair.default_text || language.text != fallback.text)
            continue;
        const std::string item_path = pair.path + (first_default ? "[2]" : "[1]");
        // The result is not checked: if the set fails, the item keeps the text the toolkit gave
        // it.
        xmp_set_property(xmp, pair.ns.c_str(), item_path.c_str(), pair.lang_text.c_str(), 0);
    }
}

exempi::object copy_for_serializing(XmpPtr xmp) {
    if (!xmp) return {};
    // Every language alternative with the nodes below it, in document order.
    std::vector<alternative> alternatives;
    {
        exempi::iterator nodes(xmp_iterator_new(xmp, nullptr, nullptr, XMP_ITER_PROPERTIES));
        if (!nodes) return {};
        exempi::string ns = exempi::new_string(), path = exempi::new_string(),
                       value = exempi::new_string();
        std::uint32_t options = 0;
        // The iterator gives nodes in document order, so the nodes below an alternative come right
        // after it. A node counts as below only when the alternative's path is followed by '[' or
        // '/', so "dc:titleX" is not taken as a node of "dc:title".
        bool inside = false;
        while (xmp_iterator_next(nodes.get(), ns.get(), path.get(), value.get(), &options)) {
            if (options & schema_node) continue;
            const std::string_view p = exempi::view(path);
            if (inside) {
                const std::string& top = alternatives.back().path;
                if (p.size() > top.size() && p.starts_with(top) &&
                    (p[top.size()] == '[' || p[top.size()] == '/')) {
                    alternatives.back().nodes.push_back(
                        {std::string(p.substr(top.size())), std::string(exempi::view(value)),
                         options & (XMP_PROP_COMPOSITE_MASK | XMP_PROP_VALUE_IS_URI)});
                    continue;
                }
            }
            // Any node outside the open alternative closes it, and a new alternative opens only
            // when that node itself is language text.
            inside = (options & XMP_PROP_ARRAY_IS_ALTTEXT) != 0;
            if (inside) alternatives.push_back({std::string(exempi::view(ns)), std::string(p), {}});
        }
    }
    // Only the alternatives that the serialiser would change stay in the list. When none remain,
    // no copy is made.
    std::erase_if(alternatives, [](const alternative& a) { return !is_differing_pair(a); });
    if (alternatives.empty()) return {};

    // Each again as a plain alternative with the same nodes below it.
    exempi::object copy(xmp_copy(xmp));
    // An empty result here, or from any failed set below, means the whole copy is dropped and the
    // caller serialises the original.
    if (!copy) return {};
    constexpr std::uint32_t plain = XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED |
                                    XMP_PROP_ARRAY_IS_ALT;
    for (const alternative& a : alternatives) {
        // delete_existing empties the node and sets it again as an ordered alternative without the
        // language-text mark. The stored nodes are then set back: composite nodes get an empty
        // value with their form, and simple nodes get their own text.
        if (!xmp_set_property(copy.get(), a.ns.c_str(), a.path.c_str(), "", plain | delete_existing))
            return {};
        for (const below& n : a.nodes)
            if (!xmp_set_property(copy.get(), a.ns.c_str(), (a.path + n.suffix).c_str(),
                                  (n.form & XMP_PROP_COMPOSITE_MASK) ? "" : n.value.c_str(),
                                  n.form))
                return {};
    }
    return copy;
}

}  // namespace meta
