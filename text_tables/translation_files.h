// Translations of the command table, the string table and the metadata label table from the
// XML files of a language folder in the application's resources ("commands.xml",
// "strings.xml", "meta_strings.xml"). Each direct child of a file's root element named by a
// row's key carries that row's words in its attributes; rows a file is silent about keep what
// they hold. The loaders write the tables without a lock: call them before anything reads.
#pragma once

#include <string>

namespace osb {

// The resources folder followed by "/French.lproj" for the language "fr", "/English.lproj"
// for "en", "/<code>.lproj" for any other code; "/English.lproj" (existing or not) when that
// folder does not exist.
std::string language_folder();

// Translates the three tables from the language folder: strings.xml, meta_strings.xml, then
// commands.xml.
void load_string_tables();

// Each translates its table from the file at path. Nothing happens for an empty path or a path
// where nothing exists. Anything else that is not a regular file of at most 4 MiB that can be
// read logs "WARNING: File '<path>' not found." and changes nothing. A parse that ends early
// (malformed XML, a document type declaration, nesting deeper than 64) keeps what was read.
//
// strings.xml: attribute "name" -> the text, then "<lf>", "<tab>", "<browser>", "<os>" and
// "<command>" are replaced; every row, the two that share a key included.
void load_strings_xml(const std::string& path);
// meta_strings.xml: "name" -> the label, "tooltips" -> the help text, taken as written.
void load_meta_strings_xml(const std::string& path);
// commands.xml: "name" -> the name, then "<star>", "<browser>", "<os>" and "<command>" are
// replaced; "shortcut" -> the shortcut as written. Row 0, the separator, is never translated.
void load_commands_xml(const std::string& path);

// "/_skin/snow": where a skin's images sit below the resources folder.
std::string skin_folder_suffix();

}  // namespace osb
