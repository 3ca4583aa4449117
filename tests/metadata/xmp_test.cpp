/*
 * Tests for reading XMP packets, stripping the padding before their closing wrapper, taking the
 * XMP segment out of a JPEG, and parsing ISO 8601 dates. scan_bytes and scan_packet run
 * meta::scan_xmp_packet under a recording log, so each result carries the success flag, the tags
 * and everything printed during the scan. rows flattens tags into one string per tag, so a single
 * comparison checks every field and their order. Some tests start and end the toolkit themselves
 * to show that scanning works with or without that.
 */
#include <gtest/gtest.h>

#include "fixtures.h"
#include "foundation/log_recorder.h"
#include "metadata/iso8601.h"
#include "metadata/xmp/xmp_scan.h"
#include "metadata/xmp/xmp_toolkit.h"
#include "metadata/xmp/xmp_text.h"

namespace {

// One scan's outcome: whether it succeeded, the tags it added, and the log text it produced.
struct scanned {
    bool ok = false;
    meta::tag_list tags;
    std::string printed;
};

// The log is opened before the scan and read after it, so it captures the header and any error
// lines. Going by the test below, with offset 0x20 and second 0x10 the header shows
// "0x10-00000020", second first.
scanned scan_bytes(const test::byte_vector& packet, std::uint64_t offset = 0,
                   std::uint64_t second = 0, std::string_view label = "") {
    scanned s;
    osb::recording_log log;
    s.ok = meta::scan_xmp_packet(packet, offset, second, label, s.tags);
    s.printed = log.text();
    return s;
}

scanned scan_packet(const std::string& packet, std::uint64_t offset = 0, std::uint64_t second = 0,
                    std::string_view label = "") {
    return scan_bytes(test::bytes_of(packet), offset, second, label);
}

// Each tag becomes "group|key|type|value|id", so a test catches a change in any of the five fields
// or in tag order.
std::vector<std::string> rows(const meta::tag_list& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags)
        out.push_back(t.group + "|" + t.key + "|" + t.type + "|" + t.value + "|" + t.id);
    return out;
}

// A single attribute gives one string tag with an empty id, and the header quotes the label and
// the offset.
TEST(XmpPacket, OneRatingGivesOneTag) {
    auto s = scan_packet(test::rdf_packet("xmp:Rating='3'"), 0x1234, 0, "JPEG XMP APP1");
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(rows(s.tags), (std::vector<std::string>{"xmp|xmp:Rating|string|3|"}));
    EXPECT_EQ(s.printed.substr(0, 40), "XMP from JPEG XMP APP1, file offset 0x12");
    EXPECT_EQ(scan_packet(test::rdf_packet(""), 0x20, 0x10).printed.substr(0, 40),
              "XMP from , file offset 0x10-00000020, si");
}

// The packet binds the kv and zenta namespaces to the prefixes k and z, but the rows use kv: and
// zenta:. Attributes come first, then elements. An array gives its own empty row followed by
// indexed items. A language qualifier appears as "/?xml:lang", and struct fields are joined with
// "/".
TEST(XmpPacket, EveryNodeInTheToolkitsOrderWithOurNamespaces) {
    const std::string elements =
        "<dc:subject><rdf:Bag><rdf:li>sea</rdf:li><rdf:li>sky</rdf:li></rdf:Bag></dc:subject>"
        "<dc:creator><rdf:Seq/></dc:creator>"
        "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Dusk</rdf:li></rdf:Alt></dc:title>"
        "<Iptc4xmpCore:CreatorContactInfo rdf:parseType='Resource'>"
        "<Iptc4xmpCore:CiAdrCity>Lyon</Iptc4xmpCore:CiAdrCity>"
        "</Iptc4xmpCore:CreatorContactInfo>";
    const std::string packet = test::rdf_packet(
        "xmlns:k='" + meta::kv_namespace_uri() + "' xmlns:z='" + meta::zenta_namespace_uri() +
            "' xmlns:Iptc4xmpCore='http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/' "
            "xmp:Label='Red' k:Flag='1' z:notes='n'",
        elements);
    const std::vector<std::string> expected = {
        "xmp|xmp:Label|string|Red|",
        "xmp|kv:Flag|string|1|",
        "xmp|zenta:notes|string|n|",
        "xmp|dc:subject|string||",
        "xmp|dc:subject[1]|string|sea|",
        "xmp|dc:subject[2]|string|sky|",
        "xmp|dc:creator|string||",
        "xmp|dc:title|string||",
        "xmp|dc:title[1]|string|Dusk|",
        "xmp|dc:title[1]/?xml:lang|string|x-default|",
        "xmp|Iptc4xmpCore:CreatorContactInfo|string||",
        "xmp|Iptc4xmpCore:CreatorContactInfo/Iptc4xmpCore:CiAdrCity|string|Lyon|",
    };
    // Without a start by the caller, with one, and after the toolkit was ended and
    // started again (which forgets registered namespaces).
    EXPECT_EQ(rows(scan_packet(packet).tags), expected);
    // Identical rows after an explicit start, and again after a terminate and restart, show the
    // scan registers its namespaces itself rather than relying on earlier state.
    ASSERT_TRUE(meta::xmp_initialize());
    EXPECT_EQ(rows(scan_packet(packet).tags), expected);
    meta::xmp_terminate();
    ASSERT_TRUE(meta::xmp_initialize());
    EXPECT_EQ(rows(scan_packet(packet).tags), expected);
    meta::xmp_terminate();
}

// The packet stops inside rdf:RDF, so the scan must fail, add no tags, and pass on the toolkit's
// error 201 in the log.
TEST(XmpPacket, DamagedPacketReportsTheToolkitError) {
    auto s = scan_packet("<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF");
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.tags.empty());
    EXPECT_NE(s.printed.find("## Caught XMP error\n   #201 : XML parsing failure\n"),
              std::string::npos)
        << s.printed;
}

// packet_without_padding removes a long run of blanks only when a closing wrapper ends the text,
// optionally followed by blanks. Text among the blanks, a missing or non-final wrapper, or an
// opening wrapper in last place all leave the text unchanged, and so does text that is only
// padding and a wrapper.
TEST(XmpPacket, PaddingBeforeTheClosingWrapperIsLeftOut) {
    const std::string body =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='3'/>"
        "</rdf:RDF></x:xmpmeta>";
    // The padding mixes spaces with a newline, so newlines must count as part of the run. Without
    // the wrapper rows, the 2041 characters would be kept.
    const std::string padding = std::string(2000, ' ') + "\n" + std::string(40, ' ');
    const std::string end = "<?xpacket end='w'?>";
    struct row {
        const char* name;
        std::string text;
        std::string expected;
    } rows_[] = {
        {"padding", body + padding + end, body + end},
        {"padding, then blanks after the wrapper", body + padding + end + "\n  ",
         body + end + "\n  "},
        {"double quotes", body + padding + "<?xpacket end=\"r\"?>", body + "<?xpacket end=\"r\"?>"},
        {"a short run stays", body + "\n  " + end, body + "\n  " + end},
        {"text among the blanks", body + padding + "x" + padding + end,
         body + padding + "x" + padding + end},
        {"no closing wrapper", body + padding, body + padding},
        {"a wrapper that does not end the text", body + padding + end + "<a/>",
         body + padding + end + "<a/>"},
        {"an opening wrapper last", body + padding + "<?xpacket begin=''?>",
         body + padding + "<?xpacket begin=''?>"},
        {"only blanks and a wrapper", padding + end, padding + end},
        {"empty", "", ""},
    };
    for (const row& r : rows_) {
        SCOPED_TRACE(r.name);
        std::string joined;
        EXPECT_EQ(meta::packet_without_padding(r.text, joined), r.expected);
    }
    // The toolkit reads a padded packet as it reads the same packet without the padding,
    // and fails on a padded one that is not well-formed as on the unpadded one.
    const std::string damaged = body.substr(0, body.size() - 12);  // no </x:xmpmeta>
    // The header line is skipped in the log comparison. Every line after it, the flag and the tags
    // must match between padded and unpadded text, both for the well-formed body and for the one
    // cut 12 characters short, which is exactly the length of "</x:xmpmeta>".
    for (const std::string& text : {body, damaged}) {
        const scanned plain = scan_packet(text + end);
        const scanned padded = scan_packet(text + padding + end);
        EXPECT_EQ(padded.ok, plain.ok);
        EXPECT_EQ(rows(padded.tags), rows(plain.tags));
        EXPECT_EQ(padded.printed.substr(padded.printed.find('\n')),
                  plain.printed.substr(plain.printed.find('\n')));
    }
    EXPECT_EQ(rows(scan_packet(body + padding + end).tags),
              (std::vector<std::string>{"xmp|xmp:Rating|string|3|"}));
}

// Two limits are tested: nesting depth, and the total size of the keys the scan produces.
TEST(XmpPacket, DeepOrLongPathsCannotExhaustStackOrMemory) {
    // 100,000 nested structures overflow the toolkit's recursive parse.
    std::string open, close;
    for (int i = 0; i < 100000; ++i) {
        open += "<rdf:Description><dc:a>";
        close += "</dc:a></rdf:Description>";
    }
    const std::string deep_packet = test::rdf_packet("", "<dc:x>" + open + "v" + close + "</dc:x>");
    // The UTF-8 packet is expected to fail with no tags and a "** " line in the log.
    auto deep = scan_packet(deep_packet);
    EXPECT_FALSE(deep.ok);
    EXPECT_TRUE(deep.tags.empty());
    EXPECT_NE(deep.printed.find("\n** "), std::string::npos) << deep.printed.substr(0, 200);
    // The same in UTF-16: the guard reads the text, not its bytes.
    deep = scan_bytes(test::encoded(deep_packet, 2, false, true));
    EXPECT_FALSE(deep.ok);
    EXPECT_TRUE(deep.tags.empty());
    EXPECT_NE(deep.printed.find("nested more than 100 elements deep"), std::string::npos)
        << deep.printed.substr(0, 200);

    // Twenty structures with 1000-character names around 2000 fields: every field's path
    // repeats the 20,000 characters, 40 MB of keys from an 82 KB packet.
    const std::string name(1000, 'a');
    // Each of the 2000 fields sits under 20 structures of 1000 characters each, so its key is at
    // least 20,000 characters long. Kept in full, the keys would total about 40 MB.
    open.clear();
    close.clear();
    for (int i = 0; i < 20; ++i) {
        open += "<dc:" + name + " rdf:parseType='Resource'>";
        close += "</dc:" + name + ">";
    }
    std::string fields;
    for (int i = 0; i < 2000; ++i)
        fields += "<dc:b" + std::to_string(i) + ">1</dc:b" + std::to_string(i) + ">";
    const std::string packet = test::rdf_packet("xmp:Rating='2'", open + fields + close);
    auto wide = scan_packet(packet);
    // The rating, an attribute, must come first and survive. The key and value text may not exceed
    // four times the packet size plus 1 MiB, roughly 1.4 MB for an 82 KB packet. A "** " line
    // reports the cut.
    ASSERT_FALSE(wide.tags.empty());
    EXPECT_EQ(wide.tags[0].key, "xmp:Rating");
    std::size_t text = 0;
    for (const auto& t : wide.tags) text += t.key.size() + t.value.size();
    EXPECT_LE(text, 4 * packet.size() + (1u << 20));
    EXPECT_NE(wide.printed.find("\n** "), std::string::npos);
}

// The packet wrapper allows UTF-8, UTF-16 and UTF-32 in either byte order, the text told by a
// byte-order mark or by its first character; each form gives the tags of the UTF-8 one.
TEST(XmpPacket, EveryCharacterFormReadsLikeUtf8) {
    // The title holds U+1F305, which UTF-16 must write as a surrogate pair, so the conversion of
    // four-byte characters is tested too.
    const std::string body = test::rdf_packet("xmp:Rating='3' xmp:Label='Gr\u00fcn'",
                                              "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Bay "
                                              "\U0001F305</rdf:li></rdf:Alt></dc:title>" +
                                                  test::keyword_bag(60));
    const std::string wrapped =
        "<?xpacket begin='\uFEFF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" +
        body + "</x:xmpmeta><?xpacket end='w'?>";
    const auto expected = rows(scan_packet(wrapped).tags);
    // 66 tags: rating, label, the title's three rows, then the bag's own row and its 60 keywords.
    ASSERT_EQ(expected.size(), 66u);
    EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.begin() + 7),
              (std::vector<std::string>{
                  "xmp|xmp:Rating|string|3|",
                  "xmp|xmp:Label|string|Gr\u00fcn|",
                  "xmp|dc:title|string||",
                  "xmp|dc:title[1]|string|Bay \U0001F305|",
                  "xmp|dc:title[1]/?xml:lang|string|x-default|",
                  "xmp|dc:subject|string||",
                  "xmp|dc:subject[1]|string|k1|",
              }));
    EXPECT_EQ(expected.back(), "xmp|dc:subject[60]|string|k60|");
    // Each form gives a unit width in bytes, a byte order, whether a byte-order mark leads, and
    // whether the text is wrapped. The last two forms are the bare body, so the encoding must be
    // told from its first character.
    struct row {
        int width;
        bool big_endian, bom;
        std::string packet;
    } forms[] = {
        {2, true, false, wrapped}, {2, true, true, wrapped},  {2, false, false, wrapped},
        {2, false, true, wrapped}, {4, true, false, wrapped}, {4, false, true, wrapped},
        {2, false, false, body},   {2, true, true, body},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(std::to_string(f.width * 8) + (f.big_endian ? "BE" : "LE") +
                     (f.bom ? " with a mark" : "") + (f.packet == body ? ", bare" : ""));
        // Every form must give exactly the UTF-8 rows, in the same order.
        const auto s = scan_bytes(test::encoded(f.packet, f.width, f.big_endian, f.bom));
        EXPECT_TRUE(s.ok) << s.printed;
        EXPECT_EQ(rows(s.tags), expected);
    }
}

// Text that is not whole UTF-16 or UTF-32 is refused as the toolkit refuses bad Unicode.
TEST(XmpPacket, BrokenUtf16AndUtf32AreRefused) {
    const std::string packet = test::rdf_packet("xmp:Rating='3'");
    // Returns a copy of bytes with units inserted at byte offset at.
    auto with = [](test::byte_vector bytes, std::size_t at, test::byte_vector units) {
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), units.begin(), units.end());
        return bytes;
    };
    const auto be16 = test::encoded(packet, 2, true, false);
    const auto le16 = test::encoded(packet, 2, false, true);
    const auto be32 = test::encoded(packet, 4, true, false);
    // The packet before the rating is single-byte text, so doubling the character index gives the
    // byte offset of the '3' in UTF-16. Doubling it again gives the offset in UTF-32.
    const std::size_t value = 2 * packet.find("3'");  // the rating's first unit
    // Each row breaks the encoding in one way: a byte count that is not a whole number of units,
    // an unpaired high or low surrogate, a high surrogate followed by another, a UTF-32 value
    // above 0x10FFFF, or a UTF-32 surrogate value.
    const struct row {
        const char* name;
        test::byte_vector bytes;
    } rows_[] = {
        {"odd length", test::byte_vector(be16.begin(), be16.end() - 1)},
        {"odd length after a mark", test::joined({le16, {'\n'}})},
        {"lone high surrogate", with(be16, value, {0xD8, 0x3C})},
        {"high surrogate at the end", test::joined({le16, {0x3C, 0xD8}})},
        {"lone low surrogate", with(be16, value, {0xDF, 0x05})},
        {"two high surrogates", with(be16, value, {0xD8, 0x3C, 0xD8, 0x3C, 0xDF, 0x05})},
        {"UTF-32 length", test::byte_vector(be32.begin(), be32.end() - 2)},
        {"UTF-32 above U+10FFFF", with(be32, 2 * value, {0, 0x11, 0, 0})},
        {"UTF-32 surrogate", with(be32, 2 * value, {0, 0, 0xD8, 0})},
    };
    // Every broken form must fail the same way, with no tags and the toolkit's error 205.
    for (const auto& r : rows_) {
        SCOPED_TRACE(r.name);
        const auto s = scan_bytes(r.bytes);
        EXPECT_FALSE(s.ok);
        EXPECT_TRUE(s.tags.empty());
        EXPECT_NE(s.printed.find("\n## Caught XMP error\n   #205 : Bad Unicode\n"),
                  std::string::npos)
            << s.printed;
    }
}

// In the rows, an Exif-only file still returns true but with an empty packet. With two XMP
// segments, the later one wins.
TEST(JpegXmp, TakesTheLastQualifyingSegment) {
    test::temp_dir dir;
    const std::string first = test::rdf_packet("xmp:Rating='1'");
    const std::string second = test::rdf_packet("xmp:Rating='2'");
    // The namespace with its closing NUL, then filler.
    test::byte_vector short_one(49, 'x');
    const std::string_view ns("http://ns.adobe.com/xap/1.0/", 29);
    std::copy(ns.begin(), ns.end(), short_one.begin());  // one byte short of a qualifying segment
    test::byte_vector fifty = short_one;
    fifty.push_back('x');
    struct row {
        std::vector<test::byte_vector> segments;
        std::string packet;
    } rows[] = {
        {{test::segment(0xE1, test::joined({test::bytes_of("Exif"), {0, 0}}))}, ""},
        {{test::xmp_segment(first), test::xmp_segment(second)}, second},
        {{test::xmp_segment(first), test::segment(0xE1, short_one)}, first},
        {{test::xmp_segment(first), test::segment(0xE1, fifty)}, std::string(21, 'x')},
    };
    for (const auto& r : rows) {
        const std::string path = dir / "a.jpg";
        test::write_file(path, test::jpeg_with(r.segments));
        // The packet starts non-empty, so each comparison also shows that a read replaces earlier
        // contents.
        std::vector<std::uint8_t> packet{1};
        EXPECT_TRUE(meta::read_jpeg_xmp(path, packet));
        EXPECT_EQ(std::string(packet.begin(), packet.end()), r.packet);
    }

    // A missing file and a non-JPEG file both return false and leave the packet empty. The missing
    // file is also expected to log "can't open" followed by its path.
    std::vector<std::uint8_t> packet;
    osb::recording_log log;
    EXPECT_FALSE(meta::read_jpeg_xmp(dir / "missing.jpg", packet));
    test::write_file(dir / "b.jpg", test::bytes_of("not a jpeg at all"));
    EXPECT_FALSE(meta::read_jpeg_xmp(dir / "b.jpg", packet));
    const std::string errors = log.text();
    EXPECT_NE(errors.find("can't open " + (dir / "missing.jpg") + "\n"), std::string::npos);
    EXPECT_TRUE(packet.empty());
}

// Each row gives the input text, whether parsing succeeds, and the expected fields. Partial dates
// fill the missing month and day with 1. A time alone leaves the year at 0 with has_date false.
// zone_sign is 1 for "+", -1 for "-" and 0 for "Z". ".25" becomes 250,000,000 nanoseconds. The
// rows refuse out-of-range or non-leap dates, a space or colon-separated form, hour 24, an offset
// without a colon, and an hour without minutes.
TEST(Iso8601, ReadsXmpDatesAndRefusesEverythingElse) {
    struct row {
        const char* text;
        bool ok;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ns = 0;
        bool date = false, time = false, zone = false;
        int zsign = 0, zh = 0, zm = 0;
    } rows[] = {
        {"2013", true, 2013, 1, 1, 0, 0, 0, 0, true, false, false, 0, 0, 0},
        {"2013-05", true, 2013, 5, 1, 0, 0, 0, 0, true, false, false, 0, 0, 0},
        {"2013-05-17", true, 2013, 5, 17, 0, 0, 0, 0, true, false, false, 0, 0, 0},
        {"2013-05-17T10:20", true, 2013, 5, 17, 10, 20, 0, 0, true, true, false, 0, 0, 0},
        {"2013-05-17T10:20:30.25+02:00", true, 2013, 5, 17, 10, 20, 30, 250000000, true, true, true,
         1, 2, 0},
        {"2013-05-17T10:20:30Z", true, 2013, 5, 17, 10, 20, 30, 0, true, true, true, 0, 0, 0},
        {"2012-02-29T23:59:59-05:30", true, 2012, 2, 29, 23, 59, 59, 0, true, true, true, -1, 5,
         30},
        {"T08:15:00", true, 0, 1, 1, 8, 15, 0, 0, false, true, false, 0, 0, 0},
        {"2013-13-45", false},
        {"2013-02-29", false},
        {"2013:05:17 10:20:30", false},
        {"17/05/2013", false},
        {"2013-05-17 10:20:30", false},
        {"2013-05-17T24:00", false},
        {"2013-05-17T10:20:30+0200", false},
        {"2013-05-17T10", false},
        {"", false},
        {"abc", false},
        {"20130517", true, 20130517, 1, 1, 0, 0, 0, 0, true, false, false, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        meta::iso_date_time d;
        // The year is set to -7 first, so the check below shows that a refused text leaves the
        // result untouched.
        d.year = -7;
        ASSERT_EQ(meta::parse_iso8601(r.text, d), r.ok);
        if (!r.ok) {
            EXPECT_EQ(d.year, -7);
            continue;
        }
        EXPECT_EQ(d.year, r.y);
        EXPECT_EQ(d.month, r.mo);
        EXPECT_EQ(d.day, r.d);
        EXPECT_EQ(d.hour, r.h);
        EXPECT_EQ(d.minute, r.mi);
        EXPECT_EQ(d.second, r.s);
        EXPECT_EQ(d.nanosecond, r.ns);
        EXPECT_EQ(d.has_date, r.date);
        EXPECT_EQ(d.has_time, r.time);
        EXPECT_EQ(d.has_time_zone, r.zone);
        EXPECT_EQ(d.zone_sign, r.zsign);
        EXPECT_EQ(d.zone_hour, r.zh);
        EXPECT_EQ(d.zone_minute, r.zm);
    }
}

}  // namespace
