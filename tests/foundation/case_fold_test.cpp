// The case folding of names against the up-case tables the volumes that ignore case compare
// names by: the table a fresh mkfs.exfat writes (exfatprogs) and the one mkntfs writes
// (ntfs-3g), each read off an image made here, character by character over the BMP.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/case_fold.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/mounted_card.h"

namespace osb {
namespace {

using test::read_text;
using test::run_program;
using test::temp_folder;

// An up-case table: the capital each BMP character is compared as.
using upcase_table = std::vector<char16_t>;

std::uint64_t little_endian(const std::string& bytes, std::uint64_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<unsigned>(i)]);
    return value;
}

// The table as its 16-bit entries, a run of characters that map to themselves written as 0xFFFF
// and the run's length (the exFAT form; NTFS writes all 65536 entries). Empty when malformed.
upcase_table expand(const std::string& bytes) {
    upcase_table table;
    for (std::uint64_t at = 0; at + 2 <= bytes.size() && table.size() < 0x10000; at += 2) {
        const auto entry = static_cast<char16_t>(little_endian(bytes, at, 2));
        if (entry == 0xFFFF && at + 4 <= bytes.size()) {
            at += 2;
            const std::uint64_t run = little_endian(bytes, at, 2);
            for (std::uint64_t k = 0; k < run && table.size() < 0x10000; ++k)
                table.push_back(static_cast<char16_t>(table.size()));
        } else {
            table.push_back(entry);
        }
    }
    while (!table.empty() && table.size() < 0x10000)
        table.push_back(static_cast<char16_t>(table.size()));
    return table;
}

// The up-case table of the exFAT image: the root folder's up-case table entry (type 0x82) names
// its first cluster and length; mkfs.exfat writes it in one run of clusters.
upcase_table exfat_table(const std::string& image) {
    const std::string bytes = read_text(image);
    if (bytes.size() < 512) return {};
    const unsigned sector_shift = static_cast<unsigned char>(bytes[108]);
    const unsigned cluster_shift = static_cast<unsigned char>(bytes[109]);
    if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25) return {};
    const std::uint64_t heap = little_endian(bytes, 88, 4) << sector_shift;
    const std::uint64_t cluster_size = std::uint64_t{1} << (sector_shift + cluster_shift);
    const auto cluster_at = [&](std::uint64_t cluster) -> std::optional<std::uint64_t> {
        if (cluster < 2 || cluster > bytes.size()) return std::nullopt;
        const std::uint64_t at = heap + (cluster - 2) * cluster_size;
        if (at > bytes.size() || bytes.size() - at < cluster_size) return std::nullopt;
        return at;
    };
    const auto root = cluster_at(little_endian(bytes, 96, 4));
    if (!root) return {};
    for (std::uint64_t entry = *root; entry < *root + cluster_size; entry += 32) {
        if (static_cast<unsigned char>(bytes[entry]) != 0x82) continue;
        const auto first = cluster_at(little_endian(bytes, entry + 20, 4));
        const std::uint64_t length = little_endian(bytes, entry + 24, 8);
        if (!first || length > bytes.size() - *first) return {};
        return expand(bytes.substr(*first, length));
    }
    return {};
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Every two characters the volume's table compares as one fold alike, so that the folding
// proposes each name the volume may take for another (of the names it proposes, a lookup tells
// which the volume takes).
void expect_fold_holds(const upcase_table& table, const char* volume) {
    ASSERT_EQ(table.size(), 0x10000u) << volume;
    int joined = 0;
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const char32_t capital = table[c];
        if (capital >= 0xD800 && capital <= 0xDFFF) continue;
        if (capital != c) ++joined;
        EXPECT_EQ(fold_case(utf8(c)), fold_case(utf8(capital)))
            << volume << ": U+" << std::hex << static_cast<std::uint32_t>(c) << " and U+"
            << static_cast<std::uint32_t>(capital);
    }
    EXPECT_GT(joined, 800) << volume << ": the table maps its letters";
}

TEST(CaseFold, NamesOneOnExfatFoldAlike) {
    temp_folder dir;
    const std::string image = dir.file("card.img", "");
    std::filesystem::resize_file(image, 8 << 20);
    std::string output;
    if (run_program({"mkfs.exfat", image}, output) != 0)
        GTEST_SKIP() << "mkfs.exfat (package exfatprogs) could not make an image: " << output;
    expect_fold_holds(exfat_table(image), "exFAT");
}

TEST(CaseFold, NamesOneOnNtfsFoldAlike) {
    temp_folder dir;
    const std::string image = dir.file("card.img", "");
    std::filesystem::resize_file(image, 8 << 20);
    std::string output;
    if (run_program({"mkntfs", "-F", "-Q", image}, output) != 0)
        GTEST_SKIP() << "mkntfs (package ntfs-3g) could not make an image: " << output;
    // The up-case table is the volume's file number 10 ($UpCase).
    const std::string table = dir / "upcase.bin";
    if (run_program({"sh", "-c", "ntfscat -i 10 \"$0\" > \"$1\"", image, table}, output) != 0)
        GTEST_SKIP() << "ntfscat (package ntfs-3g) could not read the up-case table: " << output;
    expect_fold_holds(expand(read_text(table)), "NTFS");
}

// Characters each volume keeps apart stay apart in the folding too, and the signs and letters
// outside the letter categories that the tables pair fold with their partners.
TEST(CaseFold, FoldsCharacterByCharacterAsTheVolumesDo) {
    struct row {
        const char* a;
        const char* b;
        bool alike;
    };
    const row rows[] = {
        {"IMG_0001.JPG", "img_0001.jpg", true},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", true},          // ÉTÉ, été
        {"\xE2\x85\xA0_01", "\xE2\x85\xB0_01", true},              // Roman numeral one
        {"\xE2\x85\xAF", "\xE2\x85\xBF", true},                    // Roman numeral one thousand
        {"\xE2\x92\xB6", "\xE2\x93\x90", true},                    // circled A
        {"\xE2\x93\x8F", "\xE2\x93\xA9", true},                    // circled Z
        {"\xCF\x82", "\xCE\xA3", true},                            // final sigma, capital sigma
        {"Ma\xC3\x9F" "e", "Masse", false},                        // sharp s
        {"\xEF\xAC\x81", "fi", false},                             // the ligature fi
        {"\xE2\x84\xAA", "k", false},                              // the Kelvin sign
        {"\xC2\xB5", "\xCE\xBC", false},                           // the micro sign, mu
        {"\xC5\xBF", "s", false},                                  // long s
        {"\xC4\xB1", "i", false},                                  // dotless i
        {"\xC7\x85", "\xC7\x86", false},                           // title case dz
        {"\xE2\x85\xA0", "I", false},                              // Roman numeral one, I
    };
    for (const row& r : rows)
        EXPECT_EQ(same_folded(r.a, r.b), r.alike) << r.a << " and " << r.b;
}

}  // namespace
}  // namespace osb
