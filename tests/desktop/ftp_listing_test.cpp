// Reading FTP listings: their lines (carriage returns, empty lines) and the name in a line of a
// long listing (blanks in names, short lines, the total line).
#include "desktop/ftp_listing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The rows show that listing_lines cuts at each LF, drops only the one CR just before an LF, and
// drops empty lines. A CR elsewhere and any blanks around a name are kept, so "a.jpg\r\r\n" gives
// "a.jpg\r" and " My Photo.jpg " keeps both blanks.
TEST(FtpListing, CutsLinesAndDropsTheirCarriageReturns) {
    struct row {
        const char* name;
        std::string text;
        osb::string_list expected;
    };
    const row rows[] = {
        {"CR LF", "a.jpg\r\nAlbum\r\n", {"a.jpg", "Album"}},
        {"LF", "a.jpg\nAlbum", {"a.jpg", "Album"}},
        {"empty lines", "\r\n\na.jpg\r\n\r\n", {"a.jpg"}},
        {"CR inside kept", "a\rb.jpg\r\n", {"a\rb.jpg"}},
        {"only the last CR", "a.jpg\r\r\n", {"a.jpg\r"}},
        {"blanks kept", " My Photo.jpg \r\n", {" My Photo.jpg "}},
        {"nothing", "", {}},
    };
    for (const row& r : rows) EXPECT_EQ(osb::listing_lines(r.text), r.expected) << r.name;
}

// The name is everything after the eighth blank-separated field, so a second blank before it stays
// in the name (" two blanks.jpg"). A line with eight fields and nothing after them, even with a
// trailing blank, gives no name; so do the total line and an empty line.
TEST(FtpListing, FindsTheNameAfterEightFields) {
    struct row {
        const char* line;
        std::optional<std::string> expected;
    };
    const row rows[] = {
        {"-rw-r--r--   1 owner group      5 Dec 14 21:00 notes.txt", "notes.txt"},
        {"-rw-r--r-- 1 owner group 12 Jan  3  2012 My Photo.jpg", "My Photo.jpg"},
        {"-rw-r--r-- 1 owner group 12 Jan  3  2012  two blanks.jpg", " two blanks.jpg"},
        {"drwxr-xr-x 2 owner group 4096 Dec 14 21:00 Album", "Album"},
        {"-rw-r--r-- 1 owner group 12 Jan  3  2012", std::nullopt},
        {"-rw-r--r-- 1 owner group 12 Jan  3  2012 ", std::nullopt},
        {"total 12", std::nullopt},
        {"", std::nullopt},
    };
    for (const row& r : rows) EXPECT_EQ(osb::long_listing_name(r.line), r.expected) << r.line;
}

// The rows show that "total" must open the line and stand as a word of its own. "totals.jpg",
// "Total 0" with a capital and a long-listing line that only contains "total 0" are not total
// lines.
TEST(FtpListing, KnowsTheTotalLine) {
    for (const char* line : {"total 0", "total 4096", "total"})
        EXPECT_TRUE(osb::is_total_line(line));
    for (const char* line : {"totals.jpg", "-rw-r--r-- 1 o g 1 Dec 1 2012 total 0", "Total 0"})
        EXPECT_FALSE(osb::is_total_line(line)) << line;
}

}  // namespace
