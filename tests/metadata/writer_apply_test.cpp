// Tag application and reconciliation on the writer's blocks, and the value readers it uses.
#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "metadata/writer/tag_tokens.h"
#include "metadata/writer/writer_blocks.h"
#include "metadata/xmp/xmp_toolkit.h"

namespace {

// These are the namespace URIs the assertions use to read properties back from the XMP block.
constexpr const char* ns_xmp = "http://ns.adobe.com/xap/1.0/";
constexpr const char* ns_dc = "http://purl.org/dc/elements/1.1/";
constexpr const char* ns_photoshop = "http://ns.adobe.com/photoshop/1.0/";

class Apply : public testing::Test {
  protected:
    bool apply(const std::string& group, const std::string& key, const std::string& value) {
        // The recording log lives for one call only, and its text is added to output before the
        // result is returned.
        osb::recording_log log;
        const bool ok = meta::apply_tag(blocks, meta::tag(group, key, value, "", ""));
        output += log.text();
        return ok;
    }
    std::string ascii(int dir, std::uint16_t tag) {
        const auto* e = blocks.exif ? blocks.exif->find(dir, tag) : nullptr;
        if (!e) return "<none>";
        std::string s(e->data().begin(), e->data().end());
        // Only one trailing NUL is removed, so any other stored byte still shows up in the
        // comparison.
        if (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    std::vector<std::string> iim(std::uint8_t n) {
        return blocks.iptc ? blocks.iptc->values(n) : std::vector<std::string>{};
    }
    std::string xmp(const char* ns, const char* name) {
        const auto v = blocks.xmp ? blocks.xmp->property(ns, name) : std::nullopt;
        return v ? *v : "<none>";
    }

    // TearDown empties the blocks before the toolkit is terminated, so no XMP object outlives it.
    void SetUp() override { ASSERT_TRUE(meta::xmp_initialize()); }
    void TearDown() override {
        blocks = {};
        meta::xmp_terminate();
    }

    meta::writer_blocks blocks;
    std::string output;
};

TEST_F(Apply, RatingLabelAndFlag) {
    // The XMP block is made up front so that the Flag property exists before the tag that removes
    // it.
    blocks.xmp.emplace();
    ASSERT_TRUE(blocks.xmp->set_property(meta::kv_namespace_uri(), "Flag", "1"));
    // Leading blanks and tabs are skipped and only the first number is kept, so the stored rating
    // is "4".
    EXPECT_TRUE(apply("xmp", "xmp:Rating", " \t4 more words"));
    EXPECT_TRUE(apply("xmp", "xmp:Label", "Red"));
    // An empty value removes the property instead of storing empty text.
    EXPECT_TRUE(apply("xmp", "kv:Flag", ""));
    EXPECT_EQ(xmp(ns_xmp, "Rating"), "4");
    EXPECT_EQ(xmp(ns_xmp, "Label"), "Red");
    EXPECT_EQ(xmp(meta::kv_namespace_uri().c_str(), "Flag"), "<none>");
    // Without a prefix, or with one nobody registered, nothing changes.
    EXPECT_TRUE(apply("xmp", "Rating", "5"));
    EXPECT_TRUE(apply("xmp", "nosuch:Rating", "5"));
    // The unknown prefix is reported in the log, yet apply still returns true.
    EXPECT_NE(output.find("Unknown XMP prefix \"nosuch\""), std::string::npos);
    EXPECT_EQ(xmp(ns_xmp, "Rating"), "4");
    // Only XMP tags were applied, so no Exif or IIM block has been created.
    EXPECT_FALSE(blocks.exif);
    EXPECT_FALSE(blocks.iptc);
}

TEST_F(Apply, OrientationTouchesOnlyExifAndTheThumbnailWhenItHasOne) {
    // Tag 274 of the main directory receives the orientation.
    EXPECT_TRUE(apply("exif", "Orientation", "6"));
    EXPECT_EQ(blocks.exif->get_short(meta::tiff_main, 274), 6);
    // The thumbnail directory gets the value only once it already holds that entry.
    EXPECT_FALSE(blocks.exif->find(meta::tiff_thumbnail, 274));
    blocks.exif->set_short(meta::tiff_thumbnail, 274, 1);
    // A hexadecimal text is accepted, and both directories now read 3.
    EXPECT_TRUE(apply("exif", "Orientation", "0x3"));
    EXPECT_EQ(blocks.exif->get_short(meta::tiff_thumbnail, 274), 3);
    EXPECT_FALSE(blocks.xmp);
    // Each of these fails, and the stored 3 stays unchanged after every one.
    for (const char* bad : {"0", "9", "", "x", "99999999999"}) {
        EXPECT_FALSE(apply("exif", "Orientation", bad)) << bad;
        EXPECT_EQ(blocks.exif->get_short(meta::tiff_main, 274), 3);
    }
}

TEST_F(Apply, KeywordsGoToIimAndXmpInOrderWithoutEmptyItems) {
    // The list splits on both ';' and ',', trims blanks and drops empty items. It then fills IIM
    // dataset 25 and the dc:subject array in the same order.
    EXPECT_TRUE(apply("iptc", "Keyword", "a; b,c;;  ;"));
    EXPECT_EQ(iim(25), (std::vector<std::string>{"a", "b", "c"}));
    std::string items;
    // Four indexes are read to show that no fourth item was added.
    for (int i = 1; i <= 4; ++i) {
        const auto v = blocks.xmp->property(ns_dc, ("subject[" + std::to_string(i) + "]").c_str());
        items += v ? *v + "|" : "";
    }
    EXPECT_EQ(items, "a|b|c|");
}

TEST_F(Apply, DatesAcrossTheThreeBlocks) {
    // One ISO text fills all three blocks. Exif gets the colon form plus the fraction "05" in
    // 37521, IIM gets date and time-with-offset datasets, and XMP keeps the text whole.
    EXPECT_TRUE(apply("exif", "DateTimeOriginal", "2010-05-06T07:08:09.05+02:00"));
    EXPECT_EQ(ascii(meta::tiff_exif, 36867), "2010:05:06 07:08:09");
    EXPECT_EQ(ascii(meta::tiff_exif, 37521), "05");
    EXPECT_EQ(iim(55), std::vector<std::string>{"20100506"});
    EXPECT_EQ(iim(60), std::vector<std::string>{"070809+0200"});
    EXPECT_EQ(xmp(ns_photoshop, "DateCreated"), "2010-05-06T07:08:09.05+02:00");

    // A date without a time blank-pads the Exif time part, removes the fraction entry and clears
    // the IIM time.
    EXPECT_TRUE(apply("all", "date created", "2010-05-06"));
    EXPECT_EQ(ascii(meta::tiff_exif, 36867), "2010:05:06   :  :  ");
    EXPECT_EQ(ascii(meta::tiff_exif, 37521), "<none>");
    EXPECT_TRUE(iim(60).empty());
    EXPECT_EQ(iim(55), std::vector<std::string>{"20100506"});

    EXPECT_TRUE(apply("xmp", "ModifyDate", "RIGHT"));
    EXPECT_EQ(ascii(meta::tiff_main, 306), "2001:03:03 01:33:33");
    EXPECT_EQ(ascii(meta::tiff_exif, 37520), "133");
    EXPECT_EQ(xmp(ns_xmp, "ModifyDate"), "2003-03-03T03:33:33.333+03:00");

    // An impossible month and day only produce a log message. apply still returns true, and no
    // entry 36868 is written.
    EXPECT_TRUE(apply("exif", "CreateDate", "2013-13-45"));
    EXPECT_NE(output.find("  ** Date must be in ISO 8601 form."), std::string::npos);
    EXPECT_EQ(ascii(meta::tiff_exif, 36868), "<none>");
}

TEST_F(Apply, DescriptionRightsAndCreatorAreReconciled) {
    // One value per field reaches all three blocks. It goes to the TIFF main entry, the matching
    // IIM dataset and the first item of the dc array.
    EXPECT_TRUE(apply("xmp", "dc:description", "A bay"));
    EXPECT_TRUE(apply("iptc", "Copyright Notice", "(c) Ann"));
    EXPECT_TRUE(apply("exif", "Artist", "Ann"));
    EXPECT_EQ(ascii(meta::tiff_main, 270), "A bay");
    EXPECT_EQ(iim(120), std::vector<std::string>{"A bay"});
    EXPECT_EQ(xmp(ns_dc, "description[1]"), "A bay");
    EXPECT_EQ(ascii(meta::tiff_main, 33432), "(c) Ann");
    EXPECT_EQ(iim(116), std::vector<std::string>{"(c) Ann"});
    EXPECT_EQ(xmp(ns_dc, "rights[1]"), "(c) Ann");
    EXPECT_EQ(ascii(meta::tiff_main, 315), "Ann");
    EXPECT_EQ(iim(80), std::vector<std::string>{"Ann"});
    EXPECT_EQ(xmp(ns_dc, "creator[1]"), "Ann");
    // dc:rights in the group "xmp" stays a language alternative.
    EXPECT_TRUE(apply("xmp", "dc:rights", "(c) Bob"));
    EXPECT_EQ(xmp(ns_dc, "rights[1]"), "(c) Bob");
}

TEST_F(Apply, ExifGpsAndIptcFields) {
    EXPECT_TRUE(apply("exif", "Make", "Canon"));
    EXPECT_TRUE(apply("exif", "FNumber", "28/10"));
    // An ISO value above 16 bits is stored as 65535.
    EXPECT_TRUE(apply("exif", "ISOSpeedRatings", "70000"));
    EXPECT_TRUE(apply("gps", "GPSLatitude", "52,22,30.9 extra"));
    EXPECT_TRUE(apply("gps", "GPSAltitude", "-12.345"));
    EXPECT_TRUE(apply("iptc", "Headline", "Hello"));
    EXPECT_TRUE(apply("iptc", "IPTC Scene", "ignored"));
    EXPECT_EQ(ascii(meta::tiff_main, 271), "Canon");
    EXPECT_EQ(blocks.exif->find(meta::tiff_exif, 33437)->type, meta::tiff_rational);
    EXPECT_EQ(blocks.exif->get_short(meta::tiff_exif, 34855), 65535);
    const auto* lat = blocks.exif->find(meta::tiff_gps, 2);
    ASSERT_TRUE(lat);
    const meta::byte_block b(lat->data(), true);
    // Each GPS rational takes eight bytes, so the numerators sit at offsets 0, 8 and 16. 30.9 is
    // kept as 30, and the trailing text is ignored.
    EXPECT_EQ((std::vector<std::uint32_t>{*b.u32(0), *b.u32(8), *b.u32(16)}),
              (std::vector<std::uint32_t>{52, 22, 30}));
    const meta::byte_block alt(blocks.exif->find(meta::tiff_gps, 6)->data(), true);
    // The altitude numerator is read as signed, and -12.345 gives -1234.
    EXPECT_EQ(static_cast<std::int32_t>(*alt.u32(0)), -1234);
    // XMP keeps the raw GPS text, extra words included.
    EXPECT_EQ(xmp("http://ns.adobe.com/exif/1.0/", "GPSLatitude"), "52,22,30.9 extra");
    EXPECT_EQ(iim(105), std::vector<std::string>{"Hello"});
    // Values that cannot be read as numbers make apply return false.
    EXPECT_FALSE(apply("exif", "ExposureTime", "fast"));
    EXPECT_FALSE(apply("gps", "GPSLongitude", "east"));
}

TEST_F(Apply, UnknownGroupsEndTheCall) {
    // An unknown group makes the call return false with a log message, before any block is
    // created.
    EXPECT_FALSE(apply("tiff", "Orientation", "6"));
    EXPECT_NE(output.find("** Unrecognized data form: \"tiff\"."), std::string::npos);
    EXPECT_FALSE(blocks.exif);
}

TEST_F(Apply, UserCommentForms) {
    // The first word picks the form. ASCII writes an eight-byte header, then the quoted text with
    // doubled quotes reduced to one and anything after the closing quote dropped. The UNICODE
    // forms write UTF-16, big-endian with a FE FF mark or little-endian without one.
    const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
        {"ASCII \"say \"\"hi\"\"\" rest",
         {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 's', 'a', 'y', ' ', '"', 'h', 'i', '"'}},
        {"BE+BOM ab", {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 0xFE, 0xFF, 0, 'a', 0, 'b'}},
        {"LE-BOM ab", {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0, 'a', 0, 'b', 0}},
    };
    for (const auto& [value, bytes] : cases) {
        EXPECT_TRUE(apply("usercomment", "", value));
        // Each application replaces entry 37510, so only the bytes of the current case are
        // compared.
        const auto* e = blocks.exif->find(meta::tiff_exif, 37510);
        ASSERT_TRUE(e);
        EXPECT_EQ(std::vector<std::uint8_t>(e->data().begin(), e->data().end()), bytes) << value;
    }
    EXPECT_TRUE(apply("usercomment", "", "UTF16 ab"));
    // A bare UTF16 form still returns true but logs that byte order and mark must be given.
    EXPECT_NE(output.find("  ** Need to tell endianness and BOMness"), std::string::npos);
}

TEST(TagTokens, TokensNumbersAndLists) {
    // take_token skips leading blanks, takes one word and leaves the rest with its leading blank.
    std::string v = "  one two";
    std::string t;
    meta::take_token(t, v);
    EXPECT_EQ(t, "one");
    EXPECT_EQ(v, " two");
    // take_number reads decimal, 0x hexadecimal and leading-zero octal numbers, so "08" fails.
    // Blank text gives 0, and negatives or values beyond 32 bits give no number. Trailing words
    // after a number are ignored.
    const std::pair<std::string, std::optional<std::uint32_t>> numbers[] = {
        {"12", 12},
        {"0x1F", 31},
        {"017", 15},
        {"", 0},
        {"   ", 0},
        {"08", std::nullopt},
        {"4294967296", std::nullopt},
        {"-1", std::nullopt},
        {"6 more", 6}};
    for (auto [text, n] : numbers) EXPECT_EQ(meta::take_number(text), n) << text;
    EXPECT_EQ(meta::split_list("a; b,c;;  ;, d"), (std::vector<std::string>{"a", "b", "c", "d"}));
}

}  // namespace
