/*
 * Loads translations into the command, string and label tables. Each loader gathers the non-empty
 * keys of its rows, has read_root_children keep only the root's children with those names, and
 * copies attributes of a matching child into the row. Texts and command names then have their
 * placeholders replaced. The key set holds views into the tables' own key strings, so no row may
 * change while a file is read. language_folder picks the one folder all three files come from.
 */
#include "text_tables/translation_files.h"

#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "foundation/file_queries.h"
#include "foundation/log.h"
#include "foundation/standard_folders.h"
#include "foundation/string_bridge.h"
#include "metadata/display/label_table.h"
#include "text_tables/command_table.h"
#include "text_tables/string_table.h"
#include "text_tables/xml_children.h"

namespace osb {
namespace {

struct placeholder {
    std::string_view name;
    std::string_view replacement;
};

// In the order they are replaced.
constexpr placeholder text_placeholders[] = {
    {"<lf>", "\n"},  {"<tab>", "\t"},          {"<browser>", "Finder"},
    {"<os>", "OSX"}, {"<command>", "Command"},
};
// Names get "<star>" but not "<lf>" or "<tab>"; those two stay in a name as written.
constexpr placeholder name_placeholders[] = {
    {"<star>", "\u2605"},
    {"<browser>", "Finder"},
    {"<os>", "OSX"},
    {"<command>", "Command"},
};

// Every placeholder is replaced in one pass from left to right. That gives what replacing
// each placeholder in turn through the whole text gives, as no replacement holds a "<": it
// can neither make nor break a placeholder. Replacing one occurrence at a time moves the rest
// of the text each time, which a file packed with placeholders turns into minutes.
void replace_placeholders(std::string& text, std::span<const placeholder> placeholders) {
    // With no '<' anywhere the text is left as it is and nothing is copied.
    if (text.find('<') == std::string::npos) return;
    std::string replaced;
    replaced.reserve(text.size());
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t open = rest.find('<');
        // When no '<' remains, open is npos and substr takes the whole rest before the loop ends.
        replaced.append(rest.substr(0, open));
        if (open == std::string_view::npos) break;
        rest.remove_prefix(open);
        // A '<' that starts no listed placeholder is copied alone and scanning goes on one
        // character later, so "<<lf>" gives "<" and then a line feed.
        std::size_t used = 1;
        std::string_view with = rest.substr(0, 1);
        // The first listed placeholder the text starts with wins.
        for (const placeholder& p : placeholders) {
            if (rest.starts_with(p.name)) {
                used = p.name.size();
                with = p.replacement;
                break;
            }
        }
        replaced.append(with);
        rest.remove_prefix(used);
    }
    text = std::move(replaced);
}

// The wanted children of the file's root, or none when the table is to stay as it is.
std::optional<xml_children> read_translation(const std::string& path,
                                             const std::unordered_set<std::string_view>& keys) {
    // An empty path or one naming nothing is skipped without a word; only something that exists
    // but cannot be read as a regular file logs the warning.
    if (path.empty() || (!file_exists(path) && !folder_exists(path))) return std::nullopt;
    std::optional<xml_children> children = read_root_children(path, keys);
    if (!children) {
        logf(log_level::warning, "text_tables", "WARNING: File '%s' not found.", path.c_str());
        return std::nullopt;
    }
    // No root element was seen, so nothing is translated and nothing is logged.
    if (!children->has_root) return std::nullopt;
    return children;
}

}  // namespace

std::string language_folder() {
    std::string base;
    (void)resources_folder_path(base);  // a failed lookup leaves the base empty
    const std::string code = preferred_language();
    std::string folder = base;
    if (code == "fr") {
        folder += "/French.lproj";
    } else if (code == "en") {
        folder += "/English.lproj";
    } else {
        folder += "/" + code + ".lproj";
    }
    // The fallback is not checked; if it is missing too, read_translation finds nothing at each
    // file path and every table keeps its values.
    if (!folder_exists(folder)) folder = base + "/English.lproj";
    return folder;
}

void load_string_tables() {
    const std::string folder = language_folder();
    load_strings_xml(folder + "/strings.xml");
    load_meta_strings_xml(folder + "/meta_strings.xml");
    load_commands_xml(folder + "/commands.xml");
}

void load_strings_xml(const std::string& path) {
    constexpr int last_id = 428;
    std::unordered_set<std::string_view> keys;
    // An id past the table's end would log a warning and give a keyless blank row, which both
    // loops skip.
    for (int id = 0; id <= last_id; ++id) {
        const std::string& key = string_table_entry(id).key;
        if (!key.empty()) keys.insert(key);
    }
    const std::optional<xml_children> children = read_translation(path, keys);
    if (!children) return;
    for (int id = 0; id <= last_id; ++id) {
        string_entry& row = string_table_entry(id);
        if (row.key.empty()) continue;
        const xml_element* element = children->find(row.key);
        if (element == nullptr) continue;
        // The placeholders are replaced even when the element has no "name", so a built-in text of
        // such a row has its placeholders replaced as well.
        read_xml_attribute(*element, "name", row.text);
        replace_placeholders(row.text, text_placeholders);
    }
}

void load_meta_strings_xml(const std::string& path) {
    const int last_id = meta::label_table_last_id();
    std::unordered_set<std::string_view> keys;
    for (int id = 0; id <= last_id; ++id) {
        const std::string& key = meta::label_table_entry(id).key;
        if (!key.empty()) keys.insert(key);
    }
    const std::optional<xml_children> children = read_translation(path, keys);
    if (!children) return;
    for (int id = 0; id <= last_id; ++id) {
        meta::label_entry& row = meta::label_table_entry(id);
        if (row.key.empty()) continue;
        const xml_element* element = children->find(row.key);
        if (element == nullptr) continue;
        // Both values are copied as written, with no placeholder replacement.
        read_xml_attribute(*element, "name", row.label);
        read_xml_attribute(*element, "tooltips", row.help);
    }
}

void load_commands_xml(const std::string& path) {
    constexpr int first_id = 1;  // row 0, the separator, is never translated
    constexpr int last_id = 187;
    std::unordered_set<std::string_view> keys;
    for (int id = first_id; id <= last_id; ++id) {
        const std::string& key = command_table_entry(id).key;
        if (!key.empty()) keys.insert(key);
    }
    const std::optional<xml_children> children = read_translation(path, keys);
    if (!children) return;
    for (int id = first_id; id <= last_id; ++id) {
        command_entry& row = command_table_entry(id);
        if (row.key.empty()) continue;
        const xml_element* element = children->find(row.key);
        if (element == nullptr) continue;
        read_xml_attribute(*element, "name", row.name);
        // The shortcut is copied as it stands, so its bracketed key names such as "<cmd>" are left
        // intact.
        read_xml_attribute(*element, "shortcut", row.shortcut);
        replace_placeholders(row.name, name_placeholders);
    }
}

std::string skin_folder_suffix() {
    return "/_skin/snow";
}

}  // namespace osb
