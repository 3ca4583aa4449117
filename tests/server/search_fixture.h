// Test helpers for the photo search index: an index file in a temporary folder, read back with
// the sqlite3 shell; photos made with the imaging encoder and tagged by exiftool (with a
// configuration that teaches it the zenta namespace, for the notes).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "metadata/xmp/xmp_toolkit.h"
#include "server/search/search_index.h"
#include "tests/server/data_fixture.h"

namespace osb::test {

// The sqlite3 shell's answer to statements on the file: one line per row, columns joined by "|".
inline std::string sqlite_cli(const std::string& file, const std::string& statements) {
    return run_command("sqlite3 -batch " + shell_quoted(file) + " " + shell_quoted(statements) +
                       " 2>&1");
}

class search_index_test : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }

    // The index's rows as the shell prints them.
    std::string rows(const std::string& statements) const { return sqlite_cli(index, statements); }

    // Every row of every table, for "nothing changed" checks.
    std::string dump() const {
        std::string all;
        for (const char* table :
             {"urls_table", "keywords_table", "info_table", "exif_table", "gps_table",
              "iptc_contact_table", "iptc_content_table", "iptc_image_table",
              "iptc_status_table", "note_table"}) {
            all += std::string(table) + ":\n" + rows(std::string("SELECT * FROM ") + table + ";");
        }
        return all;
    }

    // exiftool's configuration for the zenta namespace (notes are an ordered list).
    std::string zenta_config() const {
        const std::string path = dir / "zenta.config";
        std::ofstream(path) << "%Image::ExifTool::UserDefined = (\n"
                               "  'Image::ExifTool::XMP::Main' => {\n"
                               "    zenta => { SubDirectory => { TagTable =>\n"
                               "      'Image::ExifTool::UserDefined::zenta' } },\n"
                               "  },\n"
                               ");\n"
                               "%Image::ExifTool::UserDefined::zenta = (\n"
                               "  GROUPS => { 0 => 'XMP', 1 => 'XMP-zenta', 2 => 'Image' },\n"
                               "  NAMESPACE => { 'zenta' => '"
                            << meta::zenta_namespace_uri()
                            << "' },\n"
                               "  WRITABLE => 'string',\n"
                               "  notes => { List => 'Seq' },\n"
                               ");\n1;\n";
        return path;
    }

    // A small JPEG at the relative path, tagged by exiftool with the arguments.
    std::string photo(const std::string& relative, const std::vector<std::string>& tags = {}) {
        const std::string path = make_photo(dir / relative, 32, 24);
        if (!tags.empty()) {
            std::string command = "exiftool -config " + shell_quoted(zenta_config()) +
                                  " -q -q -overwrite_original";
            for (const std::string& t : tags) command += " " + shell_quoted(t);
            const std::string out = run_command(command + " " + shell_quoted(path) + " 2>&1");
            EXPECT_EQ(out, "") << relative;
        }
        return path;
    }

    temp_folder dir;
    std::string index = dir / "ZENTA_search.idx";
};

}  // namespace osb::test
