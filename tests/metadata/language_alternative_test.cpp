// Language alternatives of two items, "x-default" and one language: each item keeps its own
// text when a packet is read, and when the writer rewrites a packet for another change
// (exiftool reads the written files).
#include <gtest/gtest.h>

#include <map>

#include "foundation/log_recorder.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/writer/write_metadata.h"
#include "metadata/writer/xmp_packet.h"
#include "metadata/xmp/rdf_alt_text.h"
#include "metadata/xmp/xmp_scan.h"
#include "metadata/xmp/xmp_toolkit.h"
#include "writer_fixtures.h"

namespace {

// Namespace declarations written as attribute text with a trailing space, so they can be passed to
// rdf_packet alone or joined with more attributes, as the sidecar packet does with xmp:Rating.
const std::string ns_rights = "xmlns:xmpRights='http://ns.adobe.com/xap/1.0/rights/' ";
const std::string ns_ext = "xmlns:Iptc4xmpExt='http://iptc.org/std/Iptc4xmpExt/2008-02-29/' ";

// An alternative of the given {language, text} items.
std::string alt(const std::string& property,
                std::initializer_list<std::pair<std::string, std::string>> items) {
    // For example, alt("dc:title", {{"x-default", "Hello"}, {"de", "Hallo"}}) gives
    // <dc:title><rdf:Alt> with two rdf:li items carrying xml:lang, then the closing tags.
    // Languages and texts go in unescaped, so callers pass entities already escaped, as the &amp;
    // case does.
    std::string out = "<" + property + "><rdf:Alt>";
    for (const auto& [lang, text] : items)
        out += "<rdf:li xml:lang='" + lang + "'>" + text + "</rdf:li>";
    return out + "</rdf:Alt></" + property + ">";
}

// The read tags as key -> value.
std::map<std::string, std::string> scan(const std::string& packet) {
    // The recording log collects messages from the scan, so a failed scan prints them with the
    // assertion.
    osb::recording_log log;
    meta::tag_list tags;
    EXPECT_TRUE(meta::scan_xmp_packet(test::bytes_of(packet), 0, 0, "", tags)) << log.text();
    std::map<std::string, std::string> out;
    // A later tag with the same key overwrites an earlier one, so each key keeps its last value.
    for (const auto& t : tags) out[t.key] = t.value;
    return out;
}

// One packet to read: extra namespace attributes, the elements, and the keys to check; keys not
// listed may appear with any value or not at all.
struct read_case {
    const char* what;
    std::string namespaces;
    std::string elements;
    std::map<std::string, std::string> expected;  // keys that must have these values
};

TEST(LanguageAlternative, EachItemKeepsItsOwnTextWhenReadAndSerialized) {
    // Keys are paths as the scanner reports them: [n] is the 1-based item index and /?xml:lang is
    // that item's language qualifier. The cases show that x-default is read as item 1 even when
    // written second, and that a language such as DE-ch is normalised to de-CH.
    const std::vector<read_case> cases = {
        {"title, x-default first", "", alt("dc:title", {{"x-default", "Hello"}, {"de", "Hallo"}}),
         {{"dc:title[1]", "Hello"},
          {"dc:title[1]/?xml:lang", "x-default"},
          {"dc:title[2]", "Hallo"},
          {"dc:title[2]/?xml:lang", "de"}}},
        {"x-default second (the toolkit puts it first)", "",
         alt("dc:title", {{"de", "Hallo"}, {"x-default", "Hello"}}),
         {{"dc:title[1]", "Hello"},
          {"dc:title[1]/?xml:lang", "x-default"},
          {"dc:title[2]", "Hallo"},
          {"dc:title[2]/?xml:lang", "de"}}},
        {"description, rights and usage terms", ns_rights,
         alt("dc:description", {{"x-default", "Sea"}, {"de", "Meer"}}) +
             alt("dc:rights", {{"x-default", "Mine"}, {"fr", "Le mien"}}) +
             alt("xmpRights:UsageTerms", {{"x-default", "Ask"}, {"de", "Fragen"}}),
         {{"dc:description[1]", "Sea"},
          {"dc:description[2]", "Meer"},
          {"dc:rights[1]", "Mine"},
          {"dc:rights[2]", "Le mien"},
          {"xmpRights:UsageTerms[1]", "Ask"},
          {"xmpRights:UsageTerms[2]", "Fragen"}}},
        {"languages in capitals", "", alt("dc:title", {{"X-DEFAULT", "Hello"}, {"DE-ch", "Grüezi"}}),
         {{"dc:title[1]", "Hello"}, {"dc:title[2]", "Grüezi"}, {"dc:title[2]/?xml:lang", "de-CH"}}},
        {"an empty x-default, entities and blanks", "",
         alt("dc:title", {{"x-default", ""}, {"de", " Hallo &amp; &#x263A; "}}),
         {{"dc:title[1]", ""}, {"dc:title[2]", " Hallo & \u263A "}}},
        {"another prefix and a second description",
         "xmlns:dcx='http://purl.org/dc/elements/1.1/' ",
         alt("dcx:title", {{"x-default", "Hello"}, {"de", "Hallo"}}) +
             "</rdf:Description><rdf:Description rdf:about='' "
             "xmlns:dc='http://purl.org/dc/elements/1.1/'>" +
             alt("dc:rights", {{"x-default", "Mine"}, {"de", "Meins"}}),
         {{"dc:title[2]", "Hallo"}, {"dc:rights[2]", "Meins"}}},
        {"an item given as rdf:value", "",
         "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Hello</rdf:li>"
         "<rdf:li xml:lang='de' rdf:parseType='Resource'><rdf:value>Hallo</rdf:value></rdf:li>"
         "</rdf:Alt></dc:title>",
         {{"dc:title[1]", "Hello"}, {"dc:title[2]", "Hallo"}}},
        {"an alternative with qualifiers", "",
         "<dc:title><rdf:Description>" +
             alt("rdf:value", {{"x-default", "Hello"}, {"de", "Hallo"}}) +
             "<xmp:Label>q</xmp:Label></rdf:Description></dc:title>",
         {{"dc:title[1]", "Hello"}, {"dc:title[2]", "Hallo"}, {"dc:title/?xmp:Label", "q"}}},
        {"inside a structure in an array", ns_ext,
         "<Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li rdf:parseType='Resource'>"
         "<Iptc4xmpExt:City>Bonn</Iptc4xmpExt:City></rdf:li><rdf:li><rdf:Description>" +
             alt("Iptc4xmpExt:LocationName", {{"x-default", "Munich"}, {"de", "München"}}) +
             "</rdf:Description></rdf:li></rdf:Bag></Iptc4xmpExt:LocationShown>",
         {{"Iptc4xmpExt:LocationShown[1]/Iptc4xmpExt:City", "Bonn"},
          {"Iptc4xmpExt:LocationShown[2]/Iptc4xmpExt:LocationName[1]", "Munich"},
          {"Iptc4xmpExt:LocationShown[2]/Iptc4xmpExt:LocationName[2]", "München"}}},
        // Not the two-item case: as the toolkit reads them.
        {"three items", "",
         alt("dc:title", {{"x-default", "Hello"}, {"de", "Hallo"}, {"fr", "Bonjour"}}),
         {{"dc:title[1]", "Hello"}, {"dc:title[2]", "Hallo"}, {"dc:title[3]", "Bonjour"}}},
        {"two languages without x-default", "", alt("dc:title", {{"en", "Hello"}, {"de", "Hallo"}}),
         {{"dc:title[1]", "Hello"}, {"dc:title[2]", "Hallo"}}},
        {"equal texts", "", alt("dc:title", {{"x-default", "Hello"}, {"de", "Hello"}}),
         {{"dc:title[1]", "Hello"}, {"dc:title[2]", "Hello"}}},
    };
    // The toolkit is initialised once for all cases, and both xmp_packet::parse and the scans run
    // between this call and xmp_terminate.
    ASSERT_TRUE(meta::xmp_initialize());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string packet = test::rdf_packet(c.namespaces, c.elements);
        // As read, and as the writer serialises it again.
        const auto parsed = meta::xmp_packet::parse(test::bytes_of(packet));
        ASSERT_TRUE(parsed);
        const auto rewritten = parsed->serialize();
        ASSERT_TRUE(rewritten);
        // Both texts are scanned with the same expectations, so an item text that serialisation
        // loses or swaps fails with the packet shown.
        for (const std::string& text : {packet, *rewritten}) {
            const auto tags = scan(text);
            for (const auto& [key, value] : c.expected) {
                const auto found = tags.find(key);
                // ASSERT rather than EXPECT, because found is dereferenced on the next line.
                ASSERT_NE(found, tags.end()) << key << " in " << text;
                EXPECT_EQ(found->second, value) << key << " in " << text;
            }
        }
    }
    meta::xmp_terminate();
}

// A packet that declares a document type is not read by the toolkit at all.
TEST(LanguageAlternative, APacketWithADocumentTypeStaysRefused) {
    // The DOCTYPE declares an internal entity that is used as the de text; the scan must fail and
    // yield no tags, rather than read a title with the entity expanded.
    const std::string packet =
        "<!DOCTYPE x [<!ENTITY e 'Hallo'>]>" +
        test::rdf_packet("", alt("dc:title", {{"x-default", "Hello"}, {"de", "&e;"}}));
    osb::recording_log log;
    meta::tag_list tags;
    EXPECT_FALSE(meta::scan_xmp_packet(test::bytes_of(packet), 0, 0, "", tags));
    EXPECT_TRUE(tags.empty());
}

// The second reading of a packet's RDF refuses what the toolkit's parse refuses.
TEST(LanguageAlternative, TheRdfReadingRefusesDocumentTypesAndDeepNesting) {
    ASSERT_TRUE(meta::xmp_initialize());
    const std::string pair = alt("dc:title", {{"x-default", "Hello"}, {"de", "Hallo"}});
    // For one two-item alternative there is one record: the namespace URI, the property path, the
    // x-default text, and the other item's language and text.
    const auto found = meta::rdf_alt_text_pairs(test::rdf_packet("", pair));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].ns, "http://purl.org/dc/elements/1.1/");
    EXPECT_EQ(found[0].path, "dc:title");
    EXPECT_EQ(found[0].default_text, "Hello");
    EXPECT_EQ(found[0].lang, "de");
    EXPECT_EQ(found[0].lang_text, "Hallo");

    // Even an empty DOCTYPE makes the whole reading return nothing.
    EXPECT_TRUE(meta::rdf_alt_text_pairs("<!DOCTYPE x>" + test::rdf_packet("", pair)).empty());
    std::string open, close;
    // Wraps the pair in 200 nested parseType='Resource' elements; since the result must be empty,
    // the reading gives up at some depth below 200 instead of returning the pair.
    for (int i = 0; i < 200; ++i) {
        open += "<dc:a rdf:parseType='Resource'>";
        close += "</dc:a>";
    }
    EXPECT_TRUE(meta::rdf_alt_text_pairs(test::rdf_packet("", open + pair + close)).empty());
    // What ends before a fault is read; an unknown namespace is passed over.
    EXPECT_EQ(meta::rdf_alt_text_pairs(test::rdf_packet("", pair + "<dc:x>&bad;</dc:x>")).size(),
              1u);
    // The same two-item shape gives nothing once its prefix is bound to a namespace URI the
    // reading does not know, so the namespace matters and not just the element shape.
    EXPECT_TRUE(meta::rdf_alt_text_pairs(
                    test::rdf_packet("xmlns:u='http://unknown.example/'",
                                     alt("u:title", {{"x-default", "Hello"}, {"de", "Hallo"}})))
                    .empty());
    meta::xmp_terminate();
}

// Fixture for write tests that run the external tools; each test gets its own temporary directory
// in dir and is skipped when the tools are missing.
class LanguageAlternativeWrite : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::has_tools()) GTEST_SKIP() << "exiftool and exiv2 are needed";
    }
    // Tags that set only xmp:Rating, so any other change to a file comes from how the writer
    // handles what it was not asked to touch.
    static meta::tag_list rating(const char* value) {
        return test::tags_of({{"xmp", "xmp:Rating", value}});
    }
    // Writes the rating and checks that exiftool sees every other tag as before.
    void rate_and_compare(const std::string& written, const std::function<bool()>& write) {
        // Rating and XMPToolkit are left out of both listings, since the write sets the first and
        // may rewrite the second.
        const auto before = test::all_tags(written, {"Rating", "XMPToolkit"});
        osb::recording_log log;
        ASSERT_TRUE(write()) << log.text();
        // An empty difference between the before and after listings is the pass condition.
        EXPECT_EQ(test::difference(before, test::all_tags(written, {"Rating", "XMPToolkit"})), "");
    }
    test::temp_dir dir;
};

TEST_F(LanguageAlternativeWrite, ARatingKeepsEveryLanguageOfAJpeg) {
    const std::string path = dir / "a.jpg";
    test::write_file(path, test::tiny_jpeg(8, 8));
    // exiftool writes the x-default item under the plain tag name and another language under a
    // -lang suffix; the LocationShown structure gets a City and a two-language LocationName. The
    // backslash keeps the space in "Le mien" inside one shell argument.
    test::tool(
        "exiftool -q -overwrite_original -XMP-dc:Title=Hello -XMP-dc:Title-de=Hallo "
        "-XMP-dc:Description=Sea -XMP-dc:Description-de=Meer -XMP-dc:Rights=Mine "
        "-XMP-dc:Rights-fr=Le\\ mien -XMP-xmpRights:UsageTerms=Ask "
        "-XMP-xmpRights:UsageTerms-de=Fragen -XMP-iptcExt:LocationShownCity=Bonn "
        "-XMP-iptcExt:LocationShownLocationName=Munich "
        "-XMP-iptcExt:LocationShownLocationName-de=München " +
        test::shell_quoted(path));
    // Confirms exiftool really wrote the second language before the reader and the writer are
    // tested.
    ASSERT_EQ(test::exif_value(path, "XMP-dc:Title-de"), "Hallo");

    meta::tag_list read;
    meta::read_xmp_metadata(path, read);
    // The reader reports the de item as dc:title[2], because x-default is item 1.
    const meta::tag* title = meta::find_tag(read, "xmp", "dc:title[2]");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->value, "Hallo");

    rate_and_compare(path, [&] { return meta::write_xmp_metadata(path, rating("3")); });
    EXPECT_EQ(test::exif_value(path, "XMP-xmp:Rating"), "3");
    // Each second-language item, including the one inside the LocationShown structure, must read
    // back unchanged after the rating is written.
    for (const auto& [tag, value] : {std::pair{"XMP-dc:Title", "Hello"},
                                     {"XMP-dc:Title-de", "Hallo"},
                                     {"XMP-dc:Description-de", "Meer"},
                                     {"XMP-dc:Rights-fr", "Le mien"},
                                     {"XMP-xmpRights:UsageTerms-de", "Fragen"},
                                     {"XMP-iptcExt:LocationShownLocationName-de", "München"}})
        EXPECT_EQ(test::exif_value(path, tag), value) << tag;
}

// A sidecar, and the embedded packet's properties that turning a raw file copies into it.
TEST_F(LanguageAlternativeWrite, SidecarsKeepEveryLanguage) {
    // A raw file with a sidecar of the same base name beside it; writing XMP for the raw path is
    // expected to land in the sidecar.
    const std::string raw = dir / "IMG_1.NEF";
    const std::string sidecar = dir / "IMG_1.xmp";
    // Builds a full packet with the xpacket wrapper and x:xmpmeta, with xmp:Rating='1' as a
    // description attribute, so the later write of 4 replaces an existing value.
    const auto packet = [](const std::string& elements) {
        return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
               "xmlns:x='adobe:ns:meta/'>" +
               test::rdf_packet(ns_rights + "xmp:Rating='1'", elements) +
               "</x:xmpmeta><?xpacket end='w'?>";
    };
    // The raw file embeds a two-language description; the sidecar holds a title with x-default
    // written second, plus two-language usage terms.
    test::write_file(raw, test::tiff_file("Nikon", packet(alt("dc:description", {{"x-default", "Sea"},
                                                                               {"de", "Meer"}}))));
    test::write_file(sidecar,
                     test::bytes_of(packet(alt("dc:title", {{"de", "Hallo"}, {"x-default", "Hello"}}) +
                                           alt("xmpRights:UsageTerms",
                                               {{"x-default", "Ask"}, {"de", "Fragen"}}))));

    // The write is made for the raw path, but the sidecar is the file compared before and after
    // and then checked for rating 4.
    rate_and_compare(sidecar, [&] { return meta::write_xmp_metadata(raw, rating("4")); });
    EXPECT_EQ(test::exif_value(sidecar, "XMP-xmp:Rating"), "4");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-dc:Title-de"), "Hallo");
    EXPECT_EQ(test::exif_value(sidecar, "XMP-xmpRights:UsageTerms-de"), "Fragen");

    osb::recording_log log;
    // An Exif-only change to the raw file; afterwards the loop expects both the sidecar's title
    // and the embedded description, in both languages, in the raw file and in the sidecar alike.
    ASSERT_TRUE(meta::write_metadata(raw, test::tags_of({{"exif", "Orientation", "6"}})))
        << log.text();
    for (const std::string& path : {raw, sidecar}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(test::exif_value(path, "XMP-dc:Title"), "Hello");
        EXPECT_EQ(test::exif_value(path, "XMP-dc:Title-de"), "Hallo");
        EXPECT_EQ(test::exif_value(path, "XMP-dc:Description"), "Sea");
        EXPECT_EQ(test::exif_value(path, "XMP-dc:Description-de"), "Meer");
    }
}

}  // namespace
