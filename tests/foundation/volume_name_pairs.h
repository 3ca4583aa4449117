// Names that a volume ignoring case may or may not take for one, for the tests on real exFAT and
// NTFS mounts: signs and letters that full Unicode case folding, or a simple case mapping,
// makes one with another letter but that exFAT and NTFS keep apart, and pairs both keep
// together (Roman numerals and circled letters among them, which are not letters to Unicode).
// Each pair is a photo's stem and another stem.
#pragma once

#include "tests/foundation/fuse_card.h"

namespace osb::test {

struct volume_name_pair {
    const char* name;
    const char* stem;   // the photo's
    const char* other;  // beside it
    bool one_on_exfat;
    bool one_on_ntfs;

    [[nodiscard]] bool one_on(fuse_volume kind) const {
        return kind == fuse_volume::exfat ? one_on_exfat : one_on_ntfs;
    }
};

// The volumes that ignore case and take names beyond ASCII.
constexpr fuse_volume case_blind_volumes[] = {fuse_volume::exfat, fuse_volume::ntfs_ignore_case};

constexpr volume_name_pair volume_name_pairs[] = {
    {"accented capitals and small letters", "\xC3\x89T\xC3\x89_1", "\xC3\xA9t\xC3\xA9_1", true,
     true},
    {"ASCII capitals and small letters", "IMG_0001", "img_0001", true, true},
    {"sharp s and ss", "Ma\xC3\x9F" "e_01", "Masse_01", false, false},
    {"ss and sharp s", "Masse_02", "Ma\xC3\x9F" "e_02", false, false},
    {"the ligature fi and fi", "\xEF\xAC\x81_1", "fi_1", false, false},
    {"the Kelvin sign and k", "\xE2\x84\xAA_1", "k_1", false, false},
    {"k and the Kelvin sign", "k_2", "\xE2\x84\xAA_2", false, false},
    {"the Ohm sign and omega", "\xE2\x84\xA6_1", "\xCF\x89_1", false, false},
    {"the Angstrom sign and a with ring", "\xE2\x84\xAB_1", "\xC3\xA5_1", false, false},
    {"the micro sign and mu", "\xC2\xB5_1", "\xCE\xBC_1", false, false},
    {"long s and s", "\xC5\xBF_1", "s_1", false, false},
    {"final sigma and capital sigma", "\xCF\x82_1", "\xCE\xA3_1", true, false},
    {"a capital Roman numeral and its small form", "\xE2\x85\xAB_1", "\xE2\x85\xBB_1", true,
     true},
    {"a small Roman numeral and its capital", "\xE2\x85\xB0_2", "\xE2\x85\xA0_2", true, true},
    {"a Roman numeral and the letter I", "\xE2\x85\xA0_3", "I_3", false, false},
    {"a circled capital and its small letter", "\xE2\x92\xB6_1", "\xE2\x93\x90_1", true, true},
    {"a small circled letter and its capital", "\xE2\x93\xA9_2", "\xE2\x93\x8F_2", true, true},
    {"a first name beginning with dotless i", "\xC4\xB1lk_1", "\xC4\xB1LK_1", true, true},
    {"a first name beginning with the Kelvin sign", "\xE2\x84\xAA" "a_1", "\xE2\x84\xAA" "A_1",
     true, true},
    {"a first name beginning with final sigma", "\xCF\x82" "a_1", "\xCF\x82" "A_1", true, true},
};

}  // namespace osb::test
