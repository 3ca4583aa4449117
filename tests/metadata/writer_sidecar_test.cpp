// The metadata writer on TIFF-structured files, sidecar-list files and files it cannot
// rebuild: where the XMP goes, which copy wins, and that nothing else changes.
#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/writer/write_metadata.h"
#include "tests/common/long_names.h"
#include "tests/foundation/fuse_card.h"
#include "tests/foundation/volume_fakes.h"
#include "tests/foundation/volume_name_pairs.h"
#include "writer_fixtures.h"

namespace {

using test::byte_vector;

meta::tag_list one_tag(const std::string& group, const std::string& key, const std::string& value) {
    meta::tag_list out;
    meta::add_tag(out, "", group, key, value, "", 1, 1);
    return out;
}

std::string xmp_packet_with(const std::string& attributes, const std::string& elements = "") {
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
           "xmlns:x='adobe:ns:meta/'>" +
           test::rdf_packet(attributes, elements) + "</x:xmpmeta><?xpacket end='w'?>";
}

// The value the reader gives for an XMP property of the photo ("" when it gives none).
std::string read_xmp_value(const std::string& path, const std::string& key) {
    meta::tag_list read;
    meta::read_xmp_metadata(path, read);
    const meta::tag* t = meta::find_tag(read, "xmp", key);
    return t != nullptr ? t->value : std::string();
}

class WriterFiles : public test::tool_writer_test {
  protected:
    test::temp_dir dir;
};

TEST_F(WriterFiles, RatingOfARawFileGoesToItsSidecarOnly) {
    const std::string raw = dir / "IMG_1.CR2";
    test::write_file(raw, test::tiff_file("Canon", xmp_packet_with("xmp:Label='Green'")));
    const byte_vector before = test::read_file(raw);

    ASSERT_TRUE(quietly([&] {
        return meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "3"));
    })) << output;
    EXPECT_EQ(test::read_file(raw), before);
    const std::string sidecar = dir / "IMG_1.xmp";
    EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Rating"), "3");
    EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{"IMG_1.CR2", "IMG_1.xmp"}));

    // The existing sidecar is read and kept whole.
    test::tool("exiftool -q -overwrite_original -XMP-dc:Title=Harbour " +
               test::shell_quoted(sidecar));
    ASSERT_TRUE(
        quietly([&] { return meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Label", "Red")); }));
    EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Rating"), "3");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-dc:Title"), "Harbour");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Label"), "Red");
    EXPECT_EQ(test::read_file(raw), before);
}

TEST_F(WriterFiles, AnUpperCaseSidecarIsTheOneWritten) {
    const std::string raw = dir / "IMG_2.NEF";
    test::write_file(raw, test::tiff_file("Nikon", ""));
    test::write_file(dir / "IMG_2.XMP", test::bytes_of(xmp_packet_with("xmp:Label='Blue'")));
    ASSERT_TRUE(
        quietly([&] { return meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "5")); }));
    EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{"IMG_2.NEF", "IMG_2.XMP"}));
    EXPECT_EQ(test::exif_value(dir / "IMG_2.XMP", "XMP-xmp:Rating"), "5");
    EXPECT_EQ(test::exif_value(dir / "IMG_2.XMP", "XMP-xmp:Label"), "Blue");
}

// A sidecar of any case is the one written, under the name it has; no second one is made.
TEST_F(WriterFiles, ASidecarOfAnyCaseKeepsItsName) {
    for (const std::string extension : {".Xmp", ".xMP", ".XMP"}) {
        SCOPED_TRACE(extension);
        test::temp_dir here;
        const std::string raw = here / "r2.NEF";
        test::write_file(raw, test::tiff_file("Nikon", ""));
        const std::string sidecar = here / ("r2" + extension);
        test::write_file(sidecar, test::bytes_of(xmp_packet_with("xmp:Label='Blue'")));
        ASSERT_TRUE(quietly(
            [&] { return meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "4")); }));
        EXPECT_TRUE(quietly([&] { return meta::write_metadata(raw, one_tag("exif", "Orientation", "6")); }));
        EXPECT_EQ(test::names_in(here.path()), (std::set<std::string>{"r2.NEF", "r2" + extension}));
        EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Rating"), "4");
        EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Label"), "Blue");
        // The reader takes the rating from the sidecar the writer wrote.
        EXPECT_EQ(read_xmp_value(raw, "xmp:Rating"), "4");
    }
}

// Where a raw file has two sidecars that differ only in case, the writer writes the one the
// reader reads: "name.xmp", else the first by name. The other stays as it was.
TEST_F(WriterFiles, ReaderAndWriterTakeTheSameOfTwoSidecars) {
    struct row {
        const char* chosen;
        const char* other;
    };
    for (const row& r : {row{".xmp", ".XMP"}, row{".XMP", ".Xmp"}, row{".Xmp", ".xMP"}}) {
        SCOPED_TRACE(r.chosen);
        test::temp_dir here;
        const std::string raw = here / "r4.NEF";
        test::write_file(raw, test::tiff_file("Nikon", ""));
        const std::string other_packet = xmp_packet_with("xmp:Label='Green'");
        test::write_file(here / (std::string("r4") + r.chosen),
                         test::bytes_of(xmp_packet_with("xmp:Label='Blue'")));
        test::write_file(here / (std::string("r4") + r.other), test::bytes_of(other_packet));
        ASSERT_TRUE(quietly(
            [&] { return meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "1")); }));
        EXPECT_EQ(test::exif_value(here / (std::string("r4") + r.chosen), "XMP-xmp:Rating"), "1");
        EXPECT_EQ(test::read_file(here / (std::string("r4") + r.other)),
                  test::bytes_of(other_packet));
        EXPECT_EQ(read_xmp_value(raw, "xmp:Label"), "Blue");
    }
}

// On volumes without links (exFAT; FAT through FUSE, which refuses modes as well) a raw file
// without a sidecar gets a new one from a rating and from a turn, and nothing else is left.
TEST_F(WriterFiles, ANewSidecarOnVolumesWithoutLinks) {
    for (const bool modes : {true, false}) {
        SCOPED_TRACE(modes ? "exFAT" : "FAT through FUSE");
        osb::volume_calls calls;
        (modes ? osb::test::refuse_links : osb::test::refuse_links_and_modes)(calls);
        const osb::scoped_volume_calls volume(calls);
        for (const bool turn : {false, true}) {
            SCOPED_TRACE(turn ? "a turn" : "a rating");
            test::temp_dir here;
            const std::string raw = here / "r3.NEF";
            test::write_file(raw, test::tiff_file("Nikon", ""));
            ASSERT_TRUE(quietly([&] {
                return turn ? meta::write_metadata(raw, one_tag("exif", "Orientation", "6"))
                            : meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "2"));
            }));
            EXPECT_EQ(test::names_in(here.path()), (std::set<std::string>{"r3.NEF", "r3.xmp"}));
            if (!turn) EXPECT_EQ(test::exif_value(here / "r3.xmp", "XMP-xmp:Rating"), "2");
        }
    }
}

// On a volume that ignores case (a card), a sidecar whose stem differs from the photo's in case
// is the photo's: a rating and a turn write it under the name it has, and the reader reads it.
TEST_F(WriterFiles, ALowerCaseStemSidecarOnAVolumeThatIgnoresCaseKeepsItsName) {
    for (const auto numbering : {osb::test::spellings::own_inodes, osb::test::spellings::one_inode})
        for (const bool turn : {false, true}) {
            SCOPED_TRACE(std::string(turn ? "a turn, " : "a rating, ") +
                         osb::test::spellings_name(numbering));
            test::temp_dir here;
            osb::volume_calls calls;
            osb::test::ignore_case_below(calls, here.path(), numbering);
            const osb::scoped_volume_calls volume(calls);
            const std::string raw = here / "IMG_0002.CR2";
            test::write_file(raw, test::tiff_file("Canon", ""));
            const std::string sidecar = here / "img_0002.xmp";
            test::write_file(sidecar, test::bytes_of(xmp_packet_with("xmp:Label='Blue'")));
            ASSERT_TRUE(quietly([&] {
                return turn ? meta::write_metadata(raw, one_tag("exif", "Orientation", "6"))
                            : meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "4"));
            })) << output;
            EXPECT_EQ(test::names_in(here.path()),
                      (std::set<std::string>{"IMG_0002.CR2", "img_0002.xmp"}));
            EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Label"), "Blue");
            if (turn) {
                EXPECT_EQ(test::exif_value(raw, "IFD0:Orientation"), "6");
            } else {
                EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Rating"), "4");
                EXPECT_EQ(read_xmp_value(raw, "xmp:Rating"), "4");
            }
        }
}

// The same on real cards as exfat-fuse and fusefat mount them, where the machine can: a rating
// keeps the lower-case stem's sidecar under its name.
TEST_F(WriterFiles, ALowerCaseStemSidecarOnARealFuseCardKeepsItsName) {
    int skipped = 0;
    for (const auto kind : {osb::test::fuse_volume::exfat, osb::test::fuse_volume::fat}) {
        SCOPED_TRACE(osb::test::fuse_volume_name(kind));
        const osb::test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            continue;
        }
        const std::string raw = card.path() + "/IMG_0002.CR2";
        test::write_file(raw, test::tiff_file("Canon", ""));
        const std::string sidecar = card.path() + "/img_0002.xmp";
        test::write_file(sidecar, test::bytes_of(xmp_packet_with("xmp:Label='Blue'")));
        ASSERT_TRUE(quietly([&] {
            return meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "4"));
        })) << output;
        std::set<std::string> names = test::names_in(card.path());
        std::erase_if(names, [](const std::string& n) { return n.starts_with(".Trash"); });
        EXPECT_EQ(names, (std::set<std::string>{"IMG_0002.CR2", "img_0002.xmp"}));
        EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Rating"), "4");
        EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Label"), "Blue");
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE card can be mounted here";
}

// On real exFAT and NTFS (ignore_case) mounts, a photo whose stem the volume keeps apart from
// another's ("Maße" beside "Masse", the Kelvin sign beside "k") is neither read from nor
// written into the other's sidecar; a stem the volume takes for the same is.
TEST_F(WriterFiles, ARatingGoesOnlyToASidecarTheVolumeTakesForThePhotos) {
    int skipped = 0;
    for (const auto kind : osb::test::case_blind_volumes) {
        SCOPED_TRACE(osb::test::fuse_volume_name(kind));
        const osb::test::fuse_card card(kind);
        if (!card.reason().empty()) {
            ++skipped;
            continue;
        }
        int folder = 0;
        for (const osb::test::volume_name_pair& p : osb::test::volume_name_pairs) {
            SCOPED_TRACE(p.name);
            const std::string dir = card.path() + "/f" + std::to_string(++folder);
            ASSERT_TRUE(std::filesystem::create_directory(dir));
            const std::string other_raw = dir + "/" + p.other + ".CR2";
            const std::string other_sidecar = dir + "/" + p.other + ".xmp";
            test::write_file(other_raw, test::tiff_file("Canon", ""));
            test::write_file(other_sidecar, test::bytes_of(xmp_packet_with("xmp:Rating='5'")));
            const std::string raw = dir + "/" + p.stem + ".CR2";
            test::write_file(raw, test::tiff_file("Canon", ""));
            const bool one = p.one_on(kind);
            EXPECT_EQ(read_xmp_value(raw, "xmp:Rating"), one ? "5" : "");
            ASSERT_TRUE(quietly([&] {
                return meta::write_xmp_metadata(raw, one_tag("xmp", "xmp:Rating", "2"));
            })) << output;
            // Read back under the name written (exfat-fuse caches each spelling on its own).
            if (!one) EXPECT_EQ(read_xmp_value(raw, "xmp:Rating"), "2");
            EXPECT_EQ(read_xmp_value(other_raw, "xmp:Rating"), one ? "2" : "5");
            EXPECT_EQ(test::exif_value(other_sidecar, "XMP-xmp:Rating"), one ? "2" : "5");
        }
    }
    if (skipped == 2) GTEST_SKIP() << "no FUSE volume can be mounted here";
}

// A long name in any script, on a volume that refuses a name that is not UTF-8 or longer than
// 255 bytes (exFAT, NTFS): a rating and a turn of a JPEG and of a raw file succeed, and nothing
// else is left in the folder.
TEST_F(WriterFiles, ALongNameInAnyScriptOnAVolumeThatRefusesBrokenNames) {
    osb::volume_calls calls;
    osb::test::refuse_invalid_names(calls);
    const osb::scoped_volume_calls volume(calls);
    for (const osb::test::long_name& name : osb::test::long_stems())
        for (const bool raw : {false, true})
            for (const bool turn : {false, true}) {
                SCOPED_TRACE(std::string(name.what) + (raw ? ", raw" : ", JPEG") +
                             (turn ? ", a turn" : ", a rating"));
                test::temp_dir here;
                const std::string photo = here / (name.stem + (raw ? ".NEF" : ".jpg"));
                if (raw)
                    test::write_file(photo, test::tiff_file("Nikon", ""));
                else
                    test::write_file(photo, test::tiny_jpeg(32, 16));
                ASSERT_TRUE(quietly([&] {
                    return turn
                               ? meta::write_metadata(photo, one_tag("exif", "Orientation", "6"))
                               : meta::write_xmp_metadata(photo, one_tag("xmp", "xmp:Rating", "3"));
                })) << output;
                std::set<std::string> expected = {name.stem + (raw ? ".NEF" : ".jpg")};
                if (raw) expected.insert(name.stem + ".xmp");
                EXPECT_EQ(test::names_in(here.path()), expected);
                if (!turn) {
                    EXPECT_EQ(read_xmp_value(photo, "xmp:Rating"), "3");
                }
            }
}

// Turning a TIFF-structured raw file writes its sidecar and the file itself, which takes the
// sidecar's XMP; the file's own packet only seeds a sidecar that does not exist yet.
TEST_F(WriterFiles, TurningARawFileWritesBothAndTheSidecarWins) {
    for (bool sidecar_exists : {false, true}) {
        SCOPED_TRACE(sidecar_exists ? "with a sidecar" : "without a sidecar");
        test::temp_dir here;
        const std::string raw = here / "IMG_3.CR2";
        const std::string sidecar = here / "IMG_3.xmp";
        test::write_file(raw, test::tiff_file("Canon", xmp_packet_with("xmp:Label='Green'")));
        if (sidecar_exists)
            test::write_file(sidecar, test::bytes_of(xmp_packet_with("xmp:Label='Red'")));
        const auto tags = test::all_tags(raw, {"Orientation", "Label", "XMPToolkit"});
        const auto strips = test::tiff_strips(raw);
        ASSERT_FALSE(strips.empty());
        const auto warnings = test::warnings(raw);

        ASSERT_TRUE(quietly([&] {
            return meta::write_metadata(raw, one_tag("exif", "Orientation", "6"));
        })) << output;
        EXPECT_EQ(test::exif_value(raw, "IFD0:Orientation"), "6");
        const std::string label = sidecar_exists ? "Red" : "Green";
        EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Label"), label);
        EXPECT_EQ(test::exif_value(raw, "XMP-xmp:Label"), label);
        EXPECT_EQ(
            test::difference(tags, test::all_tags(raw, {"Orientation", "Label", "XMPToolkit"})),
            "");
        EXPECT_EQ(test::tiff_strips(raw), strips);
        EXPECT_EQ(test::difference(warnings, test::warnings(raw)), "");
        EXPECT_EQ(test::names_in(here.path()), (std::set<std::string>{"IMG_3.CR2", "IMG_3.xmp"}));
    }
}

// Turning a raw file whose embedded packet and sidecar hold different properties loses none:
// both files end up with every property, the sidecar's value where both hold one.
TEST_F(WriterFiles, TurningARawFileKeepsTheEmbeddedPropertiesTheSidecarLacks) {
    const std::string raw = dir / "IMG_4.NEF";
    const std::string sidecar = dir / "IMG_4.xmp";
    test::write_file(
        raw,
        test::tiff_file("Nikon", xmp_packet_with("xmp:Label='Green' xmp:Rating='1'",
                                                 "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>"
                                                 "Harbour</rdf:li></rdf:Alt></dc:title><dc:subject>"
                                                 "<rdf:Bag><rdf:li>sea</rdf:li><rdf:li>sky</rdf:li>"
                                                 "</rdf:Bag></dc:subject>")));
    test::write_file(sidecar, test::bytes_of(xmp_packet_with("xmp:Rating='4'")));

    ASSERT_TRUE(quietly([&] {
        return meta::write_metadata(raw, one_tag("exif", "Orientation", "6"));
    })) << output;
    EXPECT_EQ(test::exif_value(raw, "IFD0:Orientation"), "6");
    for (const std::string& path : {raw, sidecar}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(test::exif_value(path, "XMP-dc:Title"), "Harbour");
        EXPECT_EQ(test::exif_value(path, "XMP-dc:Subject"), "sea, sky");
        EXPECT_EQ(test::exif_value(path, "XMP-xmp:Label"), "Green");
        EXPECT_EQ(test::exif_value(path, "XMP-xmp:Rating"), "4");
    }
    // Where the reader looks for a raw file's XMP.
    meta::tag_list read;
    meta::read_xmp_metadata(raw, read);
    for (const auto& [key, value] : {std::pair{"dc:title[1]", "Harbour"},
                                     {"dc:subject[2]", "sky"},
                                     {"xmp:Label", "Green"},
                                     {"xmp:Rating", "4"}}) {
        const meta::tag* t = meta::find_tag(read, "xmp", key);
        ASSERT_NE(t, nullptr) << key;
        EXPECT_EQ(t->value, value) << key;
    }
    EXPECT_EQ(test::names_in(dir.path()), (std::set<std::string>{"IMG_4.NEF", "IMG_4.xmp"}));
}

TEST_F(WriterFiles, ATiffFileTakesItsXmpInTag700) {
    const std::string path = dir / "scan.tif";
    test::write_file(path, test::tiff_file("Epson", "", "Old headline"));
    const auto tags = test::all_tags(path, {"Rating", "XMPToolkit"});
    const auto strips = test::tiff_strips(path);
    ASSERT_FALSE(strips.empty());
    const auto warnings = test::warnings(path);
    ASSERT_TRUE(quietly([&] {
        return meta::write_xmp_metadata(path, one_tag("xmp", "xmp:Rating", "2"));
    })) << output;
    EXPECT_EQ(test::exif_value(path, "XMP-xmp:Rating"), "2");
    EXPECT_EQ(test::exif_value(path, "IPTC:Headline"), "Old headline");
    EXPECT_EQ(test::difference(tags, test::all_tags(path, {"Rating", "XMPToolkit"})), "");
    EXPECT_EQ(test::tiff_strips(path), strips);
    EXPECT_EQ(test::difference(warnings, test::warnings(path)), "");
    EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"scan.tif"});

    // An IPTC change in a TIFF file: tag 33723 and the digest resource.
    ASSERT_TRUE(quietly([&] {
        return meta::write_metadata(path, one_tag("iptc", "Headline", "New"));
    })) << output;
    EXPECT_EQ(test::exif_value(path, "IPTC:Headline"), "New");
    EXPECT_EQ(test::exif_value(path, "XMP-xmp:Rating"), "2");
    EXPECT_EQ(test::exif_value(path, "CurrentIPTCDigest"), test::exif_value(path, "IPTCDigest"));
    EXPECT_EQ(test::tiff_strips(path), strips);
    EXPECT_EQ(test::difference(warnings, test::warnings(path)), "");
}

TEST_F(WriterFiles, FilesThatCannotBeRebuiltKeepTheirXmpInTheSidecar) {
    const std::string psd = dir / "layers.psd";
    byte_vector header = test::bytes_of("8BPS");
    test::append(header, byte_vector(64, 0));
    header[5] = 1;
    test::write_file(psd, header);
    ASSERT_TRUE(
        quietly([&] { return meta::write_xmp_metadata(psd, one_tag("xmp", "xmp:Rating", "1")); }));
    EXPECT_EQ(test::read_file(psd), header);
    EXPECT_EQ(test::exif_value(dir / "layers.xmp", "XMP-xmp:Rating"), "1");

    // An Exif change cannot be kept: the call fails and writes nothing.
    EXPECT_FALSE(
        quietly([&] { return meta::write_metadata(psd, one_tag("exif", "Orientation", "6")); }));
    EXPECT_EQ(test::read_file(psd), header);
    const std::string raf = dir / "DSC_1.RAF";
    test::write_file(raf, test::bytes_of("FUJIFILMCCD-RAW 0201FF383501"));
    EXPECT_FALSE(
        quietly([&] { return meta::write_metadata(raf, one_tag("exif", "Orientation", "6")); }));
    EXPECT_EQ(test::names_in(dir.path()),
              (std::set<std::string>{"layers.psd", "layers.xmp", "DSC_1.RAF"}));
    // Its XMP can.
    ASSERT_TRUE(
        quietly([&] { return meta::write_metadata(raf, one_tag("xmp", "xmp:Label", "Red")); }));
    EXPECT_EQ(test::exif_value(dir / "DSC_1.xmp", "XMP-xmp:Label"), "Red");
}

}  // namespace
