/*
 * Streams a file through expat in 64 KiB chunks. parse_state collects the wanted direct children
 * of the root, the first of each name, with copies of their attributes. The start and end handlers
 * track depth; a handler that must end the parse calls stop, which keeps the first reason and
 * halts expat, after which on_start does nothing. read_root_children checks the file size before
 * and during reading. It returns what was collected even after a failed parse and logs why at
 * debug level.
 */
#include "text_tables/xml_children.h"

#include <expat.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>

#include "foundation/log.h"
#include "foundation/regular_file.h"

namespace osb {
namespace {

// Deeper nesting ends the parse; no translation nests more than two levels.
constexpr int most_depth = 64;
constexpr std::size_t chunk_bytes = 64 * 1024;

struct parser_free {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using parser_handle = std::unique_ptr<XML_ParserStruct, parser_free>;

struct parse_state {
    XML_Parser parser = nullptr;
    const std::unordered_set<std::string_view>* wanted = nullptr;
    xml_children result;
    int depth = 0;
    const char* stop_reason = nullptr;  // set when a handler ended the parse

    void stop(const char* reason) {
        // Only the first reason is kept, and expat is halted once.
        if (stop_reason != nullptr) return;
        stop_reason = reason;
        // XML_FALSE makes the stop final: the running XML_Parse call returns an error, which ends
        // the read loop.
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<parse_state*>(data);
    if (state.stop_reason != nullptr) return;
    // The depth is raised before the check, so the 65th nested level is the one that stops the
    // parse.
    if (++state.depth > most_depth) {
        state.stop("elements nested too deeply");
        return;
    }
    if (state.depth == 1) {
        state.result.has_root = true;
        return;
    }
    if (state.depth != 2) return;
    const std::string_view element_name(name);
    if (element_name.empty() || !state.wanted->contains(element_name)) return;
    // A repeated name keeps the first: of two children with the same name, only the first one's
    // attributes are kept.
    if (state.result.first.contains(std::string(element_name))) return;
    xml_element element;
    element.name = element_name;
    // Expat passes the attributes as name/value pairs in one array that ends with a null pointer.
    for (const XML_Char** a = attributes; a[0] != nullptr && a[1] != nullptr; a += 2)
        element.attributes.emplace_back(a[0], a[1]);
    state.result.first.emplace(element.name, std::move(element));
}

void XMLCALL on_end(void* data, const XML_Char*) {
    auto& state = *static_cast<parse_state*>(data);
    // After a stop the depth is left as it is; on_start ignores everything from then on.
    if (state.stop_reason == nullptr) --state.depth;
}

// Called as a document type declaration begins, before any of it is read: no entity is
// declared, expanded or fetched.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<parse_state*>(data)->stop("document type declarations are refused");
}

}  // namespace

void read_xml_attribute(const xml_element& element, std::string_view name, std::string& out) {
    for (const auto& [attribute, value] : element.attributes) {
        // The first attribute with that name wins.
        if (attribute == name) {
            out = value;
            return;
        }
    }
}

const xml_element* xml_children::find(std::string_view name) const {
    // The map is keyed by std::string, so the lookup builds one from the view.
    auto found = first.find(std::string(name));
    return found == first.end() ? nullptr : &found->second;
}

std::optional<xml_children> read_root_children(const std::string& path,
                                               const std::unordered_set<std::string_view>& wanted) {
    osb::file_handle file = osb::open_regular_file(path, osb::open_mode::read);
    if (!file) return std::nullopt;
    struct stat info {};
    // The size is taken from the open descriptor, so it belongs to the file being read; a negative
    // size is refused before the cast.
    if (::fstat(::fileno(file.get()), &info) != 0 || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > most_xml_file_bytes) {
        return std::nullopt;
    }

    parser_handle parser(XML_ParserCreate(nullptr));
    if (!parser) return std::nullopt;
    parse_state state;
    state.parser = parser.get();
    state.wanted = &wanted;
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);

    std::array<char, chunk_bytes> chunk;
    std::uint64_t total = 0;
    bool parsing = true;
    while (parsing) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
        // A read error discards everything gathered so far.
        if (std::ferror(file.get())) return std::nullopt;
        total += got;
        if (total > most_xml_file_bytes) return std::nullopt;  // it grew while being read
        // A short read means the end. A file of exactly 65536 bytes gives 65536 and then 0 bytes;
        // the empty second call is passed to expat as final.
        const bool last = got < chunk.size();
        parsing =
            XML_Parse(parser.get(), chunk.data(), static_cast<int>(got), last) == XML_STATUS_OK &&
            !last;
    }
    const XML_Error error = XML_GetErrorCode(parser.get());
    // A stop from a handler shows as an error too, so the handler's reason is logged in preference
    // to expat's message.
    if (state.stop_reason != nullptr || error != XML_ERROR_NONE) {
        logf(log_level::debug, "text_tables", "%s: reading ended at line %lu: %s", path.c_str(),
             static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
             state.stop_reason != nullptr ? state.stop_reason : XML_ErrorString(error));
    }
    // The result is returned even after an error, holding the children read before it.
    return std::move(state.result);
}

}  // namespace osb
