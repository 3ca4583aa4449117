/*
 * Tests the metadata readers end to end on files built by the fixtures in a temporary folder.
 * Coverage includes format sniffing, the JPEG marker walk over valid, malformed and
 * scan-data-laden files, PSD image resources, raw TIFF-based files with sidecar .xmp lookup, the
 * XMP-only readers, UTF-16 packets and error output. The Scanner fixture starts the XMP toolkit in
 * SetUp and stops it in TearDown, so every TEST_F runs with it live. Its read helper captures the
 * log of a single reader call, and tag lists are compared as "group:key=value" strings.
 */
#include "metadata/reading/scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fixtures.h"
#include "foundation/log_recorder.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/xmp/xmp_toolkit.h"

namespace {

using test::byte_vector;
using test::joined;
using test::tiff_block;

class Scanner : public testing::Test {
  protected:
    // ASSERT stops the test when the toolkit can't start, so no reader runs without it.
    void SetUp() override { ASSERT_TRUE(meta::xmp_initialize()); }
    void TearDown() override { meta::xmp_terminate(); }

    using reader = void (*)(const std::string&, meta::tag_list&);
    // The log lives only for the reader call, so printed holds just that call's output; pass
    // nullptr to ignore the output.
    meta::tag_list read(reader r, const std::string& path, std::string* printed = nullptr) {
        meta::tag_list tags;
        osb::recording_log log;
        r(path, tags);
        const std::string out = log.text();
        if (printed) *printed = out;
        return tags;
    }
    // Writes bytes under the fixture's temporary folder and returns the full path; later calls
    // reuse names such as "h.jpg" and "a.psd".
    std::string file(const std::string& name, const byte_vector& bytes) {
        const std::string path = dir / name;
        test::write_file(path, bytes);
        return path;
    }

    test::temp_dir dir;
};

// XMP keys already carry their own prefix, which is why the expected strings read
// "xmp:xmp:Rating".
std::vector<std::string> keys(const meta::tag_list& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags) out.push_back(t.group + ":" + t.key + "=" + t.value);
    return out;
}

// Returns true only when the tag exists and its value matches exactly.
bool has(const meta::tag_list& tags, const std::string& group, const std::string& key,
         const std::string& value) {
    const meta::tag* t = meta::find_tag(tags, group, key);
    return t && t->value == value;
}

// Builds an Exif payload: the six-byte header, then a TIFF block whose first directory holds tag
// 271 as ASCII (type 2), which the reader reports as Make. The count includes the terminating
// zero, so "First" gives 6.
byte_vector exif_payload(const std::string& make, bool big_endian = true) {
    tiff_block t(big_endian);
    t.set_first_directory(t.add_directory(
        {{271, 2, static_cast<std::uint32_t>(make.size() + 1), tiff_block::ascii(make)}}));
    return joined({test::bytes_of(std::string("Exif\0\0", 6)), t.bytes});
}

// Puts the 14-byte signature, with its zero terminator, in front of the resource data.
byte_vector photoshop_payload(const byte_vector& resources) {
    return joined({test::bytes_of(std::string("Photoshop 3.0\0", 14)), resources});
}

std::string rating_packet(int rating) {
    return test::rdf_packet("xmp:Rating='" + std::to_string(rating) + "'");
}

// A signature alone is not enough; each format also needs a minimum file length, and a miss
// returns four spaces. JPEG needs 4 bytes (3 fails), TIFF needs 26 (20 fails) and PSD needs 42 (41
// fails). PSD version 1 or 2 is accepted and 3 is refused, and the RIFF/WEBP header is not
// recognised at all.
TEST(SniffFileFormat, SignaturesAndMinimumLengths) {
    const byte_vector jpeg{0xFF, 0xD8, 0xFF, 0xE0}, tiff_ii{'I', 'I', '*', 0},
        tiff_mm{'M', 'M', 0, '*'}, psd{'8', 'B', 'P', 'S', 0, 1}, psd2{'8', 'B', 'P', 'S', 0, 2},
        psd3{'8', 'B', 'P', 'S', 0, 3};
    struct row {
        byte_vector head;
        std::uint64_t length;
        std::string_view format;
    } rows[] = {
        {{0xFF, 0xD8, 0xFF}, 3, "    "},
        {jpeg, 4, "JPEG"},
        {tiff_ii, 20, "    "},
        {tiff_ii, 26, "TIFF"},
        {tiff_mm, 26, "TIFF"},
        {psd, 41, "    "},
        {psd, 42, "PSD "},
        {psd2, 42, "PSD "},
        {psd3, 42, "    "},
        {test::bytes_of("RIFFxxxxWEBP"), 4000, "    "},
    };
    for (const auto& r : rows) EXPECT_EQ(meta::sniff_file_format(r.head, r.length), r.format);
}

// With two Exif and two XMP segments, the later one of each kind wins: Make comes from the second,
// little-endian block and Rating is 4. The IPTC Headline comes from resource 1028 inside the 0xED
// segment.
TEST_F(Scanner, JpegSegmentsInOrderAndTheLastOfEachKind) {
    const auto iim_headline = test::resource(1028, test::iim(2, 105, "Sunset"));
    const auto jpeg = test::jpeg_with({
        test::segment(0xE1, exif_payload("First")),
        test::segment(0xE1, exif_payload("Canon", false)),
        test::segment(0xED, photoshop_payload(iim_headline)),
        test::xmp_segment(rating_packet(2)),
        test::xmp_segment(rating_packet(4)),
    });
    std::string printed;
    auto tags = read(meta::read_metadata, file("a.jpg", jpeg), &printed);
    EXPECT_EQ(keys(tags), (std::vector<std::string>{"exif:Make=Canon", "iptc:Headline=Sunset",
                                                    "xmp:xmp:Rating=4"}));
    EXPECT_EQ(printed.find("Unexpected end"), std::string::npos) << printed;

    // Bytes after the end-of-image marker: every tag still, and the report of the end.
    auto trailing = jpeg;
    // With three bytes appended, the walk still gives all three tags. It also reports an
    // unexpected end at the offset where the appended bytes start, with a delta of 3.
    trailing.insert(trailing.end(), {0, 0, 0});
    tags = read(meta::read_metadata, file("b.jpg", trailing), &printed);
    EXPECT_EQ(tags.size(), 3u);
    EXPECT_NE(printed.find("** Unexpected end of JPEG markers at offset " +
                           std::to_string(jpeg.size()) + " "),
              std::string::npos);
    EXPECT_NE(printed.find("delta 3 **"), std::string::npos);

    // Exif only: no IPTC, no XMP.
    EXPECT_EQ(keys(read(meta::read_exif_metadata, file("c.jpg", jpeg))),
              (std::vector<std::string>{"exif:Make=Canon"}));
}

// Each row holds a malformed file, the number of tags the walk must still produce, and a piece of
// expected output. An empty piece means no "**" warning may appear.
TEST_F(Scanner, HostileJpegSegmentsEndTheWalkSafely) {
    const auto exif = test::segment(0xE1, exif_payload("Canon"));
    // A length of 1 or 0 is smaller than the two bytes the length field itself occupies, so the
    // walk stops at offset 2, before the Exif segment, and gives no tags.
    byte_vector short_length{0xFF, 0xE1, 0x00, 0x01};
    byte_vector zero_length{0xFF, 0xE1, 0x00, 0x00};
    // These headers are too short for Exif, for the XMP namespace and for the image-resource
    // signature. They are passed over without a warning, and the full Exif segment after them
    // still gives one tag.
    byte_vector short_exif = test::segment(0xE1, test::bytes_of(std::string("Exif\0", 5)));
    byte_vector short_xmp = test::segment(0xE1, test::bytes_of("http://ns.adobe.com/xap/1.0"));
    byte_vector short_psir = test::segment(0xED, test::bytes_of("Photoshop 3.0"));
    byte_vector past_end = exif;
    // The tag is still read, and the walk's end report shows a negative delta.
    past_end[3] = 0xF0;  // the segment claims more than the file holds
    struct row {
        byte_vector bytes;
        std::size_t tags;
        std::string printed;
    } rows[] = {
        {joined({{0xFF, 0xD8}, short_length, exif}), 0,
         "Unexpected end of JPEG markers at offset 2 "},
        {joined({{0xFF, 0xD8}, zero_length, exif}), 0,
         "Unexpected end of JPEG markers at offset 2 "},
        {joined({{0xFF, 0xD8}, short_exif, short_xmp, short_psir, exif, {0xFF, 0xD9}}), 1, ""},
        {joined({{0xFF, 0xD8}, past_end}), 1, "delta -"},
        {joined({{0xFF, 0xD8}, exif, {0x12, 0x34}}), 1, ", ** invalid JPEG marker **\n"},
        {joined({{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xD0}, exif, {0xFF}}), 1, "delta 1 **"},
        {joined({{0xFF, 0xD8},
                 test::segment(0xDA, {1, 2}),
                 {1, 0xFF, 0, 2, 0xFF, 0xD3, 0xFF},
                 exif,
                 {0xFF, 0xD9}}),
         1, ""},
        {joined({{0xFF, 0xD8}, test::segment(0xDA, {1, 2}), {1, 2, 3}}), 0, ""},
    };
    // The rows have no names, so the index identifies a failing row.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        std::string printed;
        auto tags = read(meta::read_metadata, file("h.jpg", rows[i].bytes), &printed);
        EXPECT_EQ(tags.size(), rows[i].tags) << printed;
        if (rows[i].printed.empty()) {
            EXPECT_EQ(printed.find("**"), std::string::npos) << printed;
        } else {
            EXPECT_NE(printed.find(rows[i].printed), std::string::npos) << printed;
        }
    }
}

// This loop only passes if the walk lands on the Exif segment for every length with no warning.
TEST_F(Scanner, ScanDataIsSkippedToTheNextMarkerWhereverItLies) {
    // Scan data of every length up to 48 bytes, with stuffed FF 00 and restart markers at
    // every position, then an Exif segment: the walk finds the segment and ends exactly at
    // the end-of-image marker.
    const byte_vector pattern{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD5};
    for (std::size_t length = 0; length <= 48; ++length) {
        SCOPED_TRACE(length);
        byte_vector data;
        for (std::size_t i = 0; i < length; ++i) data.push_back(pattern[i % pattern.size()]);
        // Completes a stuffed pair so the scan data never ends in a bare FF: length 2 gives 12 FF
        // and becomes 12 FF 00.
        if (!data.empty() && data.back() == 0xFF) data.push_back(0x00);
        std::string printed;
        auto tags = read(meta::read_metadata,
                         file("s.jpg", joined({{0xFF, 0xD8},
                                               test::segment(0xDA, {1, 2}),
                                               data,
                                               test::segment(0xE1, exif_payload("Nikon")),
                                               {0xFF, 0xD9}})),
                         &printed);
        EXPECT_TRUE(has(tags, "exif", "Make", "Nikon"));
        EXPECT_EQ(printed.find("**"), std::string::npos) << printed;
    }
}

TEST_F(Scanner, PsdImageResources) {
    // Builds a PSD: "8BPS", version 1, the header zero-padded to 26 bytes, then the big-endian
    // colour-mode length. At most 64 filler bytes follow, so a large claimed length points past
    // the data. After that come the resources length and the resources, and the file is padded to
    // at least 64 bytes.
    auto psd = [](std::uint32_t colour_mode_length, const byte_vector& resources) {
        byte_vector b = test::bytes_of("8BPS");
        b.insert(b.end(), {0, 1});
        b.resize(26, 0);
        test::put_be(b, colour_mode_length, 4);
        b.resize(b.size() + std::min<std::uint32_t>(colour_mode_length, 64), 0xAA);
        test::put_be(b, resources.size(), 4);
        test::append(b, resources);
        b.resize(std::max<std::size_t>(b.size(), 64), 0);
        return b;
    };
    const auto resources = joined({test::resource(1028, test::iim(2, 105, "Dune")),
                                   test::resource(1060, test::bytes_of(rating_packet(5)))});
    // PSD is a sidecar-list type: its XMP comes from the sidecar, its IPTC from the file.
    EXPECT_EQ(keys(read(meta::read_metadata, file("a.psd", psd(8, resources)))),
              (std::vector<std::string>{"iptc:Headline=Dune"}));
    // The same file read without Exif gives no tags at all.
    EXPECT_EQ(keys(read(meta::read_metadata_except_exif, file("a.psd", psd(8, resources)))),
              (std::vector<std::string>{}));
    meta::scan_options options;
    options.xmp = options.iptc = true;
    meta::tag_list tags;
    osb::recording_log quiet;
    // scan_psd called directly with XMP and IPTC on reads the XMP from resource 1060 as well,
    // which read_metadata above did not report.
    meta::scan_psd(options, psd(8, resources), tags);
    // The second call adds nothing and does not throw, so the list holds only the first call's two
    // tags.
    meta::scan_psd(options, psd(0xFFFFFFF0u, resources), tags);  // sections past the end
    EXPECT_EQ(keys(tags), (std::vector<std::string>{"iptc:Headline=Dune", "xmp:xmp:Rating=5"}));
}

// The raw file carries its own packet (Rating 1) and a sidecar carries Rating 5. For the CR2, the
// sidecar's packet is the only XMP reported, while the TIFF Make and the IPTC Headline still come
// from the file.
TEST_F(Scanner, TiffFilesAndTheirSidecars) {
    const auto raw = test::tiff_file("Nikon", rating_packet(1), "Tundra");
    const std::string cr2 = file("IMG_1.CR2", raw);
    file("IMG_1.xmp", test::bytes_of(rating_packet(5)));
    auto tags = read(meta::read_metadata, cr2);
    EXPECT_TRUE(has(tags, "xmp", "xmp:Rating", "5"));
    EXPECT_EQ(
        std::count_if(tags.begin(), tags.end(), [](const auto& t) { return t.group == "xmp"; }), 1);
    EXPECT_TRUE(has(tags, "tiff", "Make", "Nikon"));
    EXPECT_TRUE(has(tags, "iptc", "Headline", "Tundra"));
    EXPECT_EQ(keys(read(meta::read_xmp_metadata, cr2)),
              (std::vector<std::string>{"xmp:xmp:Rating=5"}));
    EXPECT_EQ(keys(read(meta::read_exif_or_sidecar_metadata, cr2)),
              (std::vector<std::string>{"xmp:xmp:Rating=5"}));
    // The Exif-only reader does not consult the sidecar.
    EXPECT_FALSE(has(read(meta::read_exif_metadata, cr2), "xmp", "xmp:Rating", "5"));

    // The sidecar written in capitals is found as well, and one in any other case.
    const std::string nef = file("DSC_2.NEF", raw);
    file("DSC_2.XMP", test::bytes_of(rating_packet(3)));
    EXPECT_TRUE(has(read(meta::read_metadata, nef), "xmp", "xmp:Rating", "3"));
    // extension[1] is 'X' or 'x', so each pass gets its own base name, P_X or P_x. The check
    // before writing the sidecar shows that the rating 2 comes only from the sidecar.
    for (const char* extension : {".Xmp", ".xMP"}) {
        SCOPED_TRACE(extension);
        const std::string orf = file(std::string("P_") + extension[1] + ".ORF", raw);
        EXPECT_FALSE(has(read(meta::read_metadata, orf), "xmp", "xmp:Rating", "2"));
        file(std::string("P_") + extension[1] + extension, test::bytes_of(rating_packet(2)));
        EXPECT_TRUE(has(read(meta::read_metadata, orf), "xmp", "xmp:Rating", "2"));
    }

    // A TIFF file is not a sidecar-list type: its own packet, the sidecar ignored.
    const std::string tif = file("scan.tif", raw);
    file("scan.xmp", test::bytes_of(rating_packet(4)));
    // The .tif reports the rating 1 from its own packet, although scan.xmp says 4.
    EXPECT_TRUE(has(read(meta::read_metadata, tif), "xmp", "xmp:Rating", "1"));
    EXPECT_TRUE(has(read(meta::read_metadata, tif), "tiff", "Make", "Nikon"));
}

TEST_F(Scanner, XmpOnlyRoads) {
    // PNG: the sidecar only.
    const std::string png = file("photo.PNG", test::bytes_of("\x89PNG\r\n\x1a\n"));
    file("photo.xmp", test::bytes_of(rating_packet(2)));
    EXPECT_EQ(keys(read(meta::read_xmp_metadata, png)),
              (std::vector<std::string>{"xmp:xmp:Rating=2"}));

    // JPEG through libjpeg: only the XMP, whatever else the file holds.
    const std::string jpg =
        file("photo.JPG", test::jpeg_with({test::segment(0xE1, exif_payload("Canon")),
                                           test::xmp_segment(rating_packet(4))}));
    EXPECT_EQ(keys(read(meta::read_xmp_metadata, jpg)),
              (std::vector<std::string>{"xmp:xmp:Rating=4"}));

    // TIFF through libtiff: only tag 700; DNG through the whole-file scan, which also walks
    // the main directory.
    const auto raw = test::tiff_file("Pentax", rating_packet(3));
    EXPECT_EQ(keys(read(meta::read_xmp_metadata, file("photo.tif", raw))),
              (std::vector<std::string>{"xmp:xmp:Rating=3"}));
    auto dng = read(meta::read_xmp_metadata, file("photo.dng", raw));
    EXPECT_TRUE(has(dng, "xmp", "xmp:Rating", "3"));
    EXPECT_TRUE(has(dng, "tiff", "Make", "Pentax"));
}

// A UTF-16 packet reads like its UTF-8 form wherever it lies: a JPEG's XMP segment (through
// the whole-file scan and through libjpeg), TIFF tag 700 (the scan and libtiff) and a sidecar.
TEST_F(Scanner, Utf16PacketsInEveryPlace) {
    // A 60-entry keyword bag makes the packet long; checking entry 60 shows that the whole bag
    // survived the encoding.
    const std::string packet =
        "<?xpacket begin='\uFEFF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" +
        test::rdf_packet("xmp:Rating='3' xmp:Label='Gr\u00fcn'",
                         "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Bay</rdf:li></rdf:Alt>"
                         "</dc:title>" +
                             test::keyword_bag(60)) +
        "</x:xmpmeta><?xpacket end='w'?>";
    for (const bool big_endian : {true, false})
        for (const bool bom : {false, true}) {
            SCOPED_TRACE(std::string(big_endian ? "BE" : "LE") + (bom ? " with a mark" : ""));
            // Encoded in 2-byte units, in either byte order, with or without a byte-order mark;
            // the raw bytes then travel as a std::string inside the segment and the tag.
            const byte_vector bytes = test::encoded(packet, 2, big_endian, bom);
            const std::string text(bytes.begin(), bytes.end());
            const std::string jpg = file("a.jpg", test::jpeg_with({test::xmp_segment(text)}));
            const std::string tif = file("a.tif", test::tiff_file("Nikon", text));
            // The CR2 has no packet of its own, so its XMP can come only from a.xmp, written next
            // with the same encoded bytes.
            const std::string cr2 = file("a.CR2", test::tiff_file("Canon", ""));
            file("a.xmp", bytes);
            const struct {
                reader r;
                // References to the path strings above, which outlive this array.
                const std::string& path;
            } roads[] = {{meta::read_metadata, jpg},     {meta::read_xmp_metadata, jpg},
                         {meta::read_metadata, tif},     {meta::read_xmp_metadata, tif},
                         {meta::read_xmp_metadata, cr2}, {meta::read_metadata, cr2}};
            for (const auto& road : roads) {
                SCOPED_TRACE(road.path);
                std::string printed;
                const auto tags = read(road.r, road.path, &printed);
                EXPECT_TRUE(has(tags, "xmp", "xmp:Rating", "3")) << printed;
                EXPECT_TRUE(has(tags, "xmp", "xmp:Label", "Gr\u00fcn"));
                EXPECT_TRUE(has(tags, "xmp", "dc:title[1]", "Bay"));
                EXPECT_TRUE(has(tags, "xmp", "dc:subject[60]", "k60"));
            }
        }
}

// The broken packet in resource 1060 is logged as a caught error with its number. It costs no
// other tags: the Exif, the IPTC resource next to it and the XMP segment are all still read.
TEST_F(Scanner, DamagedXmpEndsOnlyItsOwnPacket) {
    const auto jpeg = test::jpeg_with({
        test::segment(0xE1, exif_payload("Canon")),
        test::segment(
            0xED, photoshop_payload(joined({test::resource(1060, test::bytes_of("<rdf:RDF broken")),
                                            test::resource(1028, test::iim(2, 105, "Kept"))}))),
        test::xmp_segment(rating_packet(4)),
    });
    std::string printed;
    auto tags = read(meta::read_metadata, file("a.jpg", jpeg), &printed);
    EXPECT_NE(printed.find("## Caught XMP error\n   #201 : "), std::string::npos) << printed;
    EXPECT_EQ(keys(tags), (std::vector<std::string>{"exif:Make=Canon", "iptc:Headline=Kept",
                                                    "xmp:xmp:Rating=4"}));

    // A truncated sidecar for the ORF is also caught, and the TIFF tags from the file are still
    // returned.
    file("b.xmp", test::bytes_of("<x:xmpmeta"));
    const std::string orf = file("b.ORF", test::tiff_file("Olympus", ""));
    tags = read(meta::read_metadata, orf, &printed);
    EXPECT_NE(printed.find("## Caught XMP error"), std::string::npos);
    EXPECT_TRUE(has(tags, "tiff", "Make", "Olympus"));
}

// A missing file gives exactly one "Can't open" line, and a folder gives no tags.
TEST_F(Scanner, UnreadableAndUnknownFilesGiveNothing) {
    std::string printed;
    EXPECT_TRUE(read(meta::read_metadata, dir / "missing.jpg", &printed).empty());
    EXPECT_EQ(printed, "## Can't open \"" + (dir / "missing.jpg") + "\"\n");

    EXPECT_TRUE(read(meta::read_metadata, dir.path(), &printed).empty());  // a folder

    const std::string fifo = dir / "pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO must give no tags without waiting for a writer, both through the whole-file reader
    // and through the XMP reader.
    EXPECT_TRUE(read(meta::read_metadata, fifo).empty());  // never blocks
    EXPECT_TRUE(read(meta::read_xmp_metadata, fifo).empty());
    // pipe.tif is never created, so this is a missing path through the TIFF road.
    EXPECT_TRUE(read(meta::read_xmp_metadata, dir / "pipe.tif").empty());

    // 20 bytes with a TIFF signature, below the 26 that sniffing needs. Saved as .jpg like the
    // other two inputs, it must give no tags and no output at all.
    const byte_vector short_tiff{'I', 'I', '*', 0, 8, 0, 0, 0, 1,   0,
                                 1,   1,   2,   0, 2, 0, 0, 0, 'a', 0};
    for (const auto& bytes : {byte_vector{1, 2, 3}, byte_vector(5000, 'x'), short_tiff}) {
        EXPECT_TRUE(read(meta::read_metadata, file("u.jpg", bytes), &printed).empty());
        EXPECT_EQ(printed, "");
    }
}

}  // namespace
