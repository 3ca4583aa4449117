// Translation files built to hurt: each leaves the tables whole, with what was read before the
// harm at most, and none makes the loader hang, crash or read past its limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "foundation/log_recorder.h"
#include "foundation/string_bridge.h"
#include "tests/text_tables/translation_fixture.h"
#include "text_tables/string_rows.h"
#include "text_tables/translation_files.h"
#include "text_tables/xml_children.h"

namespace osb {
namespace {

using test::translation_document;

// Loads strings.xml on a thread of its own. A load still running at the deadline is a failure;
// opening the other end of a FIFO then releases a reader blocked on it, so the test ends.
void load_within_deadline(const std::string& path) {
    auto done = std::async(std::launch::async, [&path] { load_strings_xml(path); });
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
    ADD_FAILURE() << "the load of " << path << " did not end";
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    done.wait();
}

// Ten entities, each ten of the one before: 10^10 bytes if they were ever expanded.
std::string expansion_bomb() {
    std::string doc =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE translations [\n"
        "<!ENTITY e0 \"laughlaugh\">\n";
    for (int i = 1; i < 10; ++i) {
        doc += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) doc += "&e" + std::to_string(i - 1) + ";";
        doc += "\">\n";
    }
    return doc + "]>\n<translations><str_yes name=\"&e9;\"/></translations>\n";
}

// A translation read first, then elements nested far deeper than any translation.
std::string deep_nesting(int levels) {
    std::string doc = "<translations><str_yes name=\"Oui\"/>";
    doc.reserve(doc.size() + static_cast<std::size_t>(levels) * 7 + 64);
    for (int i = 0; i < levels; ++i) doc += "<d>";
    for (int i = 0; i < levels; ++i) doc += "</d>";
    return doc + "<str_no name=\"Non\"/></translations>";
}

// A good translation padded with a comment to exactly `size` bytes.
std::string padded_document(std::size_t size) {
    const std::string head = "<translations><str_yes name=\"Oui\"/><!--";
    const std::string tail = "--></translations>";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

struct hostile_case {
    const char* what;
    // Puts the file at path, in a fresh folder where nothing else is.
    std::function<void(const test::temp_folder& folder, const std::string& path)> make;
    bool warned;       // the loader says it cannot open the file
    std::string row0;  // the text of row 0 afterwards: "Oui" where the file's first words count
};

std::string repeated(std::string_view text, std::size_t times) {
    std::string all;
    all.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class TranslationHostile : public test::translation_fixture {};

TEST_F(TranslationHostile, FilesThatHurtLeaveTheTablesWhole) {
    constexpr std::size_t placeholders = 500000;
    const hostile_case cases[] = {
        {"an entity-expansion bomb",
         [](auto&, const std::string& path) { write_file(path, expansion_bomb()); }, false, "Yes"},
        {"an external entity",
         [](const test::temp_folder& folder, const std::string& path) {
             const std::string secret = folder.file("secret.txt", "leaked");
             const std::string entity = "<!ENTITY x SYSTEM \"file://" + secret + "\">\n";
             write_file(path, "<?xml version=\"1.0\"?>\n<!DOCTYPE translations [\n" + entity +
                                  "]>\n<translations><str_yes name=\"&x;\"/></translations>\n");
         },
         false, "Yes"},
        {"an entity declared in the document type",
         [](auto&, const std::string& path) {
             write_file(path,
                        "<?xml version=\"1.0\"?>\n<!DOCTYPE translations [\n"
                        "<!ENTITY yes \"Oui\">\n]>\n"
                        "<translations><str_yes name=\"&yes;\"/></translations>\n");
         },
         false, "Yes"},
        {"100,000 nested elements",
         [](auto&, const std::string& path) { write_file(path, deep_nesting(100000)); }, false,
         "Oui"},
        {"a file cut off inside an element",
         [](auto&, const std::string& path) {
             write_file(path,
                        "<?xml version=\"1.0\"?>\n<translations><str_yes name=\"Oui\"/>"
                        "<str_no name=\"No");
         },
         false, "Oui"},
        {"invalid UTF-8 in an attribute",
         [](auto&, const std::string& path) {
             write_file(path,
                        "<translations><str_yes name=\"Oui\"/><str_no name=\"N\xC3\x28n\"/>"
                        "<str_ok name=\"\xFF\xFE\"/></translations>");
         },
         false, "Oui"},
        {"a character reference to no character",
         [](auto&, const std::string& path) {
             write_file(path,
                        "<translations><str_yes name=\"Oui\"/><str_no name=\"&#xD800;\"/>"
                        "</translations>");
         },
         false, "Oui"},
        {"a FIFO",
         [](auto&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, true,
         "Yes"},
        {"a device",
         [](auto&, const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
         true, "Yes"},
        {"a folder",
         [](auto&, const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }, true,
         "Yes"},
        {"a 5 MiB file",
         [](auto&, const std::string& path) { write_file(path, padded_document(5u << 20)); }, true,
         "Yes"},
        {"half a million placeholders in one text",
         [](auto&, const std::string& path) {
             write_file(path, "<translations><str_yes name=\"Oui" +
                                  repeated("&lt;lf>", placeholders) + "\"/></translations>");
         },
         false, "Oui" + std::string(placeholders, '\n')},
        {"a file of the largest size read, 4 MiB",
         [](auto&, const std::string& path) {
             write_file(path, padded_document(most_xml_file_bytes));
         },
         false, "Oui"},
        {"no root element",
         [](auto&, const std::string& path) {
             write_file(path, "<?xml version=\"1.0\"?>\n<!-- strings -->\n");
         },
         false, "Yes"},
        {"an empty file", [](auto&, const std::string& path) { write_file(path, ""); }, false,
         "Yes"},
        {"text that is no XML",
         [](auto&, const std::string& path) { write_file(path, "str_yes = Oui\n"); }, false, "Yes"},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_tables();
        test::temp_folder folder;
        const std::string path = folder / "strings.xml";
        c.make(folder, path);
        recording_log log(log_level::warning);
        load_within_deadline(path);
        EXPECT_EQ(log.contains("WARNING: File '" + path + "' not found."), c.warned) << log.text();
        for (const string_row& row : string_rows) {
            const std::string& text = string_table_entry(row.id).text;
            EXPECT_TRUE(is_valid_utf8(text)) << row.id;
            if (row.id == 0) {
                EXPECT_TRUE(text == c.row0) << text.substr(0, 40);
            } else {
                EXPECT_EQ(text, row.text) << row.id;
            }
        }
    }
}

}  // namespace
}  // namespace osb
