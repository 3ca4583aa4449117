#include "metadata/xmp/rdf_alt_text.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "foundation/text.h"
#include "metadata/xmp/exempi.h"
#include "metadata/xmp/xmp_namespaces.h"
#include "metadata/xmp/xmp_nesting.h"

namespace meta {
namespace {

// expat joins a namespace URI and a local name with this character.
constexpr char name_separator = '\x01';
constexpr std::string_view rdf_uri = xmp_ns::rdf;
constexpr std::string_view xml_lang = "http://www.w3.org/XML/1998/namespace\x01lang";

// The paths that one packet may give: a few times its size (each repeats the names of the
// properties around it).
constexpr std::uint64_t max_path_per_packet_byte = 4;
constexpr std::uint64_t path_allowance = 1u << 20;

bool is_rdf(std::string_view name, std::string_view local) {
    return name.size() == rdf_uri.size() + 1 + local.size() && name.starts_with(rdf_uri) &&
           name[rdf_uri.size()] == name_separator && name.ends_with(local);
}

// What an element is to the RDF around it.
enum class role {
    outside,  // before rdf:RDF: its children are looked at for rdf:RDF
    rdf,      // rdf:RDF: its children are descriptions
    fields,   // a description (or a parseType="Resource" property): its children are fields
    value,    // a property, field, array item or rdf:value: its value is text, an array or fields
    array,    // rdf:Bag, rdf:Seq or rdf:Alt: its children are items
    ignored,  // anything else, with all it holds
};

struct item {
    std::optional<std::string> lang;
    std::optional<std::string> text;
};

struct frame {
    role kind = role::outside;
    std::string segment;              // what the element adds to its property's path
    const std::string* ns = nullptr;  // the top-level property's namespace, inside one
    bool is_item = false;             // an array item: tells its array its language and text
    bool is_rdf_value = false;        // rdf:value: gives its text to the element around it
    bool is_alt = false;
    bool has_elements = false;
    std::string text;
    std::optional<std::string> lang;
    std::optional<std::string> rdf_value;
    std::size_t item_count = 0;  // of an array
    std::vector<item> items;     // its first two
};

class walker {
  public:
    explicit walker(std::size_t text_size)
        : path_left_(path_allowance + max_path_per_packet_byte * text_size) {}

    void start(XML_Parser parser, std::string_view name, const XML_Char** attributes) {
        if (stack_.size() >= max_xmp_element_depth) return stop(parser);
        const frame* parent = stack_.empty() ? nullptr : &stack_.back();
        frame f;
        switch (parent ? parent->kind : role::outside) {
            case role::outside:
                f.kind = is_rdf(name, "RDF") ? role::rdf : role::outside;
                break;
            case role::rdf:
                f.kind = role::fields;
                break;
            case role::fields:
                if (is_rdf(name, "value")) {
                    f.kind = role::value;
                    f.is_rdf_value = true;
                    f.ns = parent->ns;
                } else if (const auto prefixed = field_name(name)) {
                    f.kind = role::value;
                    f.ns = parent->ns ? parent->ns : prefixed->first;
                    f.segment = (parent->ns ? "/" : "") + prefixed->second;
                } else {
                    f.kind = role::ignored;
                }
                break;
            case role::value:
                stack_.back().has_elements = true;
                f.ns = parent->ns;
                if (is_rdf(name, "Bag") || is_rdf(name, "Seq") || is_rdf(name, "Alt")) {
                    f.kind = role::array;
                    f.is_alt = is_rdf(name, "Alt");
                } else {
                    f.kind = is_rdf(name, "Description") ? role::fields : role::ignored;
                }
                break;
            case role::array:
                if (is_rdf(name, "li")) {
                    f.kind = role::value;
                    f.is_item = true;
                    f.ns = parent->ns;
                    frame& array = stack_.back();
                    f.segment = "[";
                    f.segment += std::to_string(++array.item_count);
                    f.segment += ']';
                    if (array.items.size() < 2) array.items.emplace_back();
                } else {
                    f.kind = role::ignored;
                }
                break;
            case role::ignored:
                f.kind = role::ignored;
                break;
        }
        if (f.kind == role::value)
            for (const XML_Char** a = attributes; a[0]; a += 2) {
                const std::string_view attribute = a[0];
                if (attribute == xml_lang)
                    f.lang = a[1];
                else if (is_rdf(attribute, "parseType") && std::string_view(a[1]) == "Resource")
                    f.kind = role::fields;
            }
        stack_.push_back(std::move(f));
    }

    void text(std::string_view s) {
        if (!stack_.empty() && stack_.back().kind == role::value) stack_.back().text += s;
    }

    void end(XML_Parser parser) {
        if (stack_.empty()) return;
        frame f = std::move(stack_.back());
        stack_.pop_back();
        if (f.kind == role::array && f.is_alt && f.item_count == 2 && !found(parser, f)) return;
        if (stack_.empty()) return;
        frame& parent = stack_.back();
        const bool simple = f.kind == role::value && !f.has_elements;
        if (f.is_rdf_value && simple) parent.rdf_value = std::move(f.text);
        if (f.is_item && parent.item_count <= parent.items.size()) {
            item& it = parent.items[parent.item_count - 1];
            it.lang = std::move(f.lang);
            if (simple)
                it.text = std::move(f.text);
            else if (f.kind == role::fields)
                it.text = std::move(f.rdf_value);
        }
    }

    void stop(XML_Parser parser) {
        refused_ = true;
        XML_StopParser(parser, XML_FALSE);
    }

    bool refused() const { return refused_; }
    std::vector<rdf_alt_text_pair> take() { return std::move(pairs_); }

  private:
    // The toolkit's prefix and "prefix:local" of an element in a namespace it knows.
    std::optional<std::pair<const std::string*, std::string>> field_name(std::string_view name) {
        const std::size_t cut = name.find(name_separator);
        if (cut == std::string_view::npos) return std::nullopt;
        auto [at, added] = prefixes_.try_emplace(std::string(name.substr(0, cut)));
        if (added) {
            exempi::string prefix = exempi::new_string();
            if (xmp_namespace_prefix(at->first.c_str(), prefix.get()))
                at->second = std::string(exempi::view(prefix));
        }
        if (!at->second) return std::nullopt;
        // The toolkit's prefixes end with ":".
        return std::pair{&at->first, *at->second + std::string(name.substr(cut + 1))};
    }

    // Records a finished alternative of two items when it is x-default and one language with
    // different texts; false when the paths have outgrown their allowance.
    bool found(XML_Parser parser, const frame& alt) {
        const item& a = alt.items[0];
        const item& b = alt.items[1];
        if (!a.lang || !b.lang || !a.text || !b.text || *a.text == *b.text || !alt.ns) return true;
        const bool a_default = osb::to_lower(*a.lang) == "x-default";
        const bool b_default = osb::to_lower(*b.lang) == "x-default";
        if (a_default == b_default) return true;
        const item& fallback = a_default ? a : b;
        const item& language = a_default ? b : a;
        std::string path;
        for (const frame& f : stack_) path += f.segment;
        if (path.size() > path_left_) {
            stop(parser);
            return false;
        }
        path_left_ -= path.size();
        pairs_.push_back({*alt.ns, std::move(path), *fallback.text, *language.lang, *language.text});
        return true;
    }

    std::vector<frame> stack_;
    std::map<std::string, std::optional<std::string>> prefixes_;  // namespace URI -> prefix
    std::vector<rdf_alt_text_pair> pairs_;
    std::uint64_t path_left_;
    bool refused_ = false;
};

struct free_parser {
    void operator()(XML_Parser p) const noexcept { XML_ParserFree(p); }
};

}  // namespace

std::vector<rdf_alt_text_pair> rdf_alt_text_pairs(std::string_view text) {
    // The encoding is UTF-8 whatever the text declares.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, free_parser> parser(
        XML_ParserCreateNS("UTF-8", name_separator));
    if (!parser) return {};
    walker w(text.size());
    XML_SetUserData(parser.get(), &w);
    XML_SetElementHandler(
        parser.get(),
        [](void* p, const XML_Char* name, const XML_Char** attributes) {
            auto* parser = static_cast<XML_Parser>(p);
            static_cast<walker*>(XML_GetUserData(parser))->start(parser, name, attributes);
        },
        [](void* p, const XML_Char*) {
            auto* parser = static_cast<XML_Parser>(p);
            static_cast<walker*>(XML_GetUserData(parser))->end(parser);
        });
    XML_SetCharacterDataHandler(parser.get(), [](void* p, const XML_Char* s, int length) {
        auto* parser = static_cast<XML_Parser>(p);
        static_cast<walker*>(XML_GetUserData(parser))
            ->text(std::string_view(s, static_cast<std::size_t>(length)));
    });
    // No document type: its entities could make a short packet long.
    XML_SetStartDoctypeDeclHandler(parser.get(), [](void* p, const XML_Char*, const XML_Char*,
                                                    const XML_Char*, int) {
        auto* parser = static_cast<XML_Parser>(p);
        static_cast<walker*>(XML_GetUserData(parser))->stop(parser);
    });
    // The handlers get the parser, which holds the walker.
    XML_UseParserAsHandlerArg(parser.get());

    constexpr std::size_t chunk = 1u << 20;
    for (std::size_t at = 0;;) {
        const std::size_t size = std::min(chunk, text.size() - at);
        const bool last = at + size == text.size();
        if (XML_Parse(parser.get(), text.data() + at, static_cast<int>(size), last) !=
                XML_STATUS_OK ||
            last)
            break;
        at += size;
    }
    if (w.refused()) return {};
    return w.take();
}

}  // namespace meta
