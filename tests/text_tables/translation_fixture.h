// What the translation loader tests share: a temporary resources folder, the preferred
// language set per test, the three tables back in English before and after every test, and a
// check that they still are.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/standard_folders.h"
#include "metadata/display/label_table.h"
#include "tests/foundation/folder_fixture.h"
#include "text_tables/command_rows.h"
#include "text_tables/string_rows.h"
#include "text_tables/text_tables.h"

namespace osb::test {

// A translation file whose root holds the given children.
inline std::string translation_document(std::string_view children) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<translations>" + std::string(children) +
           "</translations>\n";
}

class translation_fixture : public ::testing::Test {
  public:
    // The three tables in English again.
    static void reset_tables() {
        init_text_tables();
        meta::init_label_table();
    }

  protected:
    void SetUp() override {
        reset_tables();
        for (int id = 0; id <= meta::label_table_last_id(); ++id)
            english_labels_.push_back(meta::label_table_entry(id));
        set_resources_folder(resources.path());
        env.set("LANGUAGE", "en");
    }
    void TearDown() override {
        set_resources_folder("");
        reset_tables();
    }

    // Writes a file below the resources folder and gives its path.
    std::string write(const std::string& relative, const std::string& content) {
        return resources.file(relative, content);
    }

    // Every row of the three tables holds its built-in English words.
    void expect_english_tables() const {
        for (const command_row& row : command_rows) {
            const command_entry& now = command_table_entry(row.id);
            EXPECT_EQ(now.name, row.name) << "command " << row.id;
            EXPECT_EQ(now.shortcut, row.shortcut) << "command " << row.id;
        }
        for (const string_row& row : string_rows)
            EXPECT_EQ(string_table_entry(row.id).text, row.text) << "text " << row.id;
        for (const meta::label_entry& row : english_labels_) {
            EXPECT_EQ(meta::label_table_entry(row.id).label, row.label) << "label " << row.id;
            EXPECT_EQ(meta::label_table_entry(row.id).help, row.help) << "label " << row.id;
        }
    }

    temp_folder resources;
    scoped_env env;

  private:
    std::vector<meta::label_entry> english_labels_;
};

}  // namespace osb::test
