// Writes the fuzz targets' seed corpora at build time: small well-formed inputs for each
// parser (TIFF blocks in both byte orders with Exif, GPS and interoperability directories and
// embedded IPTC, Photoshop and XMP blocks; JPEG files with those segments; CR2-like files with
// a thumbnail; lossless streams of sensor data; request bodies; GPX tracks), made with the
// tests' byte builders.
//
// seed_corpus OUTPUT_FOLDER: one folder per target under OUTPUT_FOLDER.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "formats/jpeg_signatures.h"
#include "foundation/gpx_builder.h"
#include "imaging/jpeg_fixtures.h"
#include "imaging/lossless_builder.h"
#include "imaging/tiff_fixtures.h"
#include "metadata/builders.h"
#include "metadata/xmp/xmp_namespaces.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using pix::test::tiff_builder;

// Root folder for every seed. main sets it from its only argument before any seed function runs,
// and write appends the target's folder name to it.
std::filesystem::path output;
// Sticky failure flag: a failed write sets it, the remaining seeds are still written, and main
// then returns 1.
bool failed = false;

// Writes one seed file as OUTPUT/target/name, creating the folder on first use and truncating any
// file left from an earlier run. A create_directories error goes into an error_code that is not
// checked here; it shows up as the stream failing below, so a missing folder and a short write are
// reported the same way. Empty content writes zero bytes and leaves an empty file.
void write(std::string_view target, std::string_view name, const bytes& content) {
    const std::filesystem::path folder = output / target;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    // One check after the write covers both a stream that never opened and a write that stopped
    // short.
    if (!out) {
        std::fprintf(stderr, "seed_corpus: cannot write %s\n", (folder / name).c_str());
        failed = true;
    }
}

// Copies the characters byte for byte, with no terminating zero.
bytes text(std::string_view s) { return bytes(s.begin(), s.end()); }

// One packet shared by the TIFF trees, the Photoshop resources, the JPEG XMP segment and the xmp
// target, so every parser meets the same properties: simple values written as attributes of
// rdf:Description, plus an Alt, a Bag and a Seq array.
const std::string_view xmp_packet =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
    "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" "
    "xmp:Rating=\"3\" xmp:Label=\"Red\" photoshop:DateCreated=\"2024-05-01T10:20:30\" "
    "aux:SerialNumber=\"123456\" aux:Lens=\"EF50mm f/1.8\" aux:Firmware=\"1.0.2\">"
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Heron</rdf:li></rdf:Alt></dc:title>"
    "<dc:subject><rdf:Bag><rdf:li>bird</rdf:li><rdf:li>lake</rdf:li></rdf:Bag></dc:subject>"
    "<dc:creator><rdf:Seq><rdf:li>Alice</rdf:li></rdf:Seq></dc:creator>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// Record-2 datasets (short and extended lengths) after the record-1 UTF-8 mark.
bytes iptc_block() {
    // Dataset 25 appears twice, so readers meet a repeated dataset. The first dataset is the only
    // one in record 1.
    return test::joined({test::iim(1, 90, "\x1B%G"), test::iim(2, 0, "\x00\x04"),
                         test::iim(2, 5, "Heron"), test::iim(2, 25, "bird"),
                         test::iim(2, 25, "lake"), test::iim(2, 55, "20240501"),
                         test::iim(2, 60, "102030+0100"), test::iim(2, 80, "Alice"),
                         test::iim(2, 120, "A heron by the lake", 4)});
}

// A TIFF tree: IFD0 (camera, orientation, dates, embedded IPTC, Photoshop and XMP blocks)
// with Exif, GPS and interoperability directories, and IFD1 with a thumbnail.
bytes tiff_tree(bool big_endian, const bytes& photoshop) {
    // All five directories are reserved before any entry is added, so entries and links can refer
    // to any of them by the index add_directory returns; build lays them out afterwards.
    tiff_builder t(big_endian);
    const int ifd0 = t.add_directory();
    const int exif = t.add_directory();
    const int gps = t.add_directory();
    const int interop = t.add_directory();
    const int ifd1 = t.add_directory();
    t.ascii(ifd0, 271, "Canon");
    t.ascii(ifd0, 272, "Canon EOS 5D Mark III");
    t.shorts(ifd0, 274, {6});
    t.rationals(ifd0, 282, {{72, 1}});
    t.rationals(ifd0, 283, {{72, 1}});
    t.shorts(ifd0, 296, {2});
    t.ascii(ifd0, 306, "2024:05:01 10:20:30");
    t.ascii(ifd0, 315, "Alice");
    const bytes iptc = iptc_block();
    // Each embedded block is stored once with add_blob and referenced by an offset entry whose
    // count is the block's byte length. The XMP packet is typed BYTE while the other two are
    // UNDEFINED, so both value types reach the reader.
    t.blob_offset(ifd0, 33723, t.add_blob(iptc), tiff_builder::UNDEFINED,
                  static_cast<std::uint32_t>(iptc.size()));
    t.blob_offset(ifd0, 34377, t.add_blob(photoshop), tiff_builder::UNDEFINED,
                  static_cast<std::uint32_t>(photoshop.size()));
    t.blob_offset(ifd0, 700, t.add_blob(text(xmp_packet)), tiff_builder::BYTE,
                  static_cast<std::uint32_t>(xmp_packet.size()));
    // Exif and GPS hang off IFD0 through offset entries, interoperability hangs off Exif, and IFD1
    // follows IFD0 in the chain. A walk therefore needs both sub-directories and the
    // next-directory link to reach everything.
    t.directory_offset(ifd0, 34665, exif);
    t.directory_offset(ifd0, 34853, gps);
    t.chain(ifd0, ifd1);

    t.rationals(exif, 33434, {{1, 125}});
    t.rationals(exif, 33437, {{28, 10}});
    t.shorts(exif, 34855, {400});
    t.ascii(exif, 36867, "2024:05:01 10:20:30");
    t.ascii(exif, 36868, "2024:05:01 10:20:30");
    t.ascii(exif, 37521, "042");
    // The only rational written with the trailing true flag, and the only one with a negative
    // numerator.
    t.rationals(exif, 37380, {{-1, 3}}, true);
    t.rationals(exif, 37386, {{50, 1}});
    t.shorts(exif, 37383, {5});
    t.directory_offset(exif, 40965, interop);

    // GPS entries mix BYTE, ASCII and multi-value RATIONAL entries, so readers see counts of one,
    // three and four.
    t.bytes(gps, 0, {2, 3, 0, 0});
    t.ascii(gps, 1, "N");
    t.rationals(gps, 2, {{47, 1}, {30, 1}, {1234, 100}});
    t.ascii(gps, 3, "E");
    t.rationals(gps, 4, {{8, 1}, {32, 1}, {0, 1}});
    t.bytes(gps, 5, {0});
    t.rationals(gps, 6, {{408, 1}});
    t.rationals(gps, 7, {{10, 1}, {20, 1}, {30, 1}});
    t.ascii(gps, 29, "2024:05:01");

    t.ascii(interop, 1, "R98");
    t.shorts(ifd1, 259, {6});
    // The thumbnail is a real 16 by 8 JPEG from the test codec, stored as a blob. The entry after
    // its offset carries thumbnail.size(), so offset and length describe exactly the stored bytes.
    const bytes thumbnail = pix::test::encode(pix::test::solid(16, 8, {200, 30, 30}));
    const int jpeg = t.add_blob(thumbnail);
    t.blob_offset(ifd1, 513, jpeg);
    t.longs(ifd1, 514, {static_cast<std::uint32_t>(thumbnail.size())});
    return t.build();
}

// Photoshop resources: the IPTC block, its digest, a thumbnail-free Exif block and the XMP.
bytes photoshop_resources(bool with_exif) {
    // Every variant has these four resources; only one of them passes a name argument.
    bytes out = test::joined({test::resource(1028, iptc_block()),
                              test::resource(1061, bytes(16, 0xAB)),
                              test::resource(1036, text("thumb"), "name"),
                              test::resource(1060, text(xmp_packet))});
    // With with_exif, a whole little-endian TIFF built by a separate tiff_builder is nested as a
    // resource. Inside tiff_tree's Photoshop block, that puts a TIFF inside a Photoshop block
    // inside a TIFF.
    if (with_exif) {
        tiff_builder t(false);
        const int ifd0 = t.add_directory();
        t.ascii(ifd0, 271, "Nikon");
        t.shorts(ifd0, 274, {3});
        test::append(out, test::resource(1058, t.build()));
    }
    return out;
}

void tiff_seeds() {
    // The two trees differ in byte order and in whether the Photoshop block nests a TIFF, so the
    // seeds cover both combinations.
    write("tiff", "tree_le", tiff_tree(false, photoshop_resources(true)));
    write("tiff", "tree_be", tiff_tree(true, photoshop_resources(false)));
    // Uses a second, lower-level builder. Entries are given with explicit tag, type and count
    // codes and a pre-encoded value, producing one big-endian directory with no sub-directories or
    // blobs.
    test::tiff_block small(true);
    small.add_directory({{271, 2, 6, test::tiff_block::ascii("Canon")},
                         {274, 3, 1, small.u16s({1})}});
    write("tiff", "small_be", small.bytes);
}

// Thin wrapper so the byte lists in jpeg_seeds read as segment(code, payload).
bytes segment(std::uint8_t code, const bytes& payload) { return test::segment(code, payload); }

void jpeg_seeds() {
    const bytes plain = pix::test::encode(pix::test::solid(16, 16, {10, 120, 240}));
    write("jpeg", "plain", plain);
    // Each payload starts with its signature bytes followed by the body, so the two APP1 kinds,
    // Exif and XMP, can be told apart by signature alone.
    bytes exif = text(formats::jpeg_signature::exif);
    test::append(exif, tiff_tree(false, photoshop_resources(false)));
    bytes xmp = text(meta::xmp_segment_signature);
    test::append(xmp, text(xmp_packet));
    bytes photoshop = text(formats::jpeg_signature::photoshop);
    test::append(photoshop, photoshop_resources(true));
    // Segments in the order cameras and editors write them, after the JFIF segment.
    bytes full = pix::test::splice_segment(plain, 0xED, photoshop, true);
    full = pix::test::splice_segment(full, 0xE1, xmp, true);
    full = pix::test::splice_segment(full, 0xE1, exif, true);
    // The camera seed is the plain image with Photoshop, XMP and Exif segments spliced in. Its
    // Exif carries the little-endian tree without the nested TIFF.
    write("jpeg", "camera", full);
    // Fill bytes between segments, a comment, restart markers and stuffed bytes in the scan.
    write("jpeg", "odd_layout",
          test::joined({{0xFF, 0xD8, 0xFF, 0xFF}, segment(0xFE, text("comment")),
                        segment(0xE1, exif), {0xFF, 0xFF}, segment(0xDA, {1, 1, 0, 0, 63, 0}),
                        {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9}}));
}

// The latin1 seed has no record-1 character set mark and carries a non-ASCII byte in its text. It
// ends with three zero bytes that are not a whole dataset, so trailing junk reaches the parser.
void iptc_seeds() {
    write("iptc", "utf8", iptc_block());
    write("iptc", "latin1",
          test::joined({test::iim(2, 0, "\x00\x04"), test::iim(2, 105, "H\xE9ron"),
                        test::iim(2, 25, "bird"), {0, 0, 0}}));
}

// iptc_only holds the same IPTC resource twice; the second passes an empty name and a different
// four-character signature argument. A zero-filled resource sits between them, so duplicate IDs
// and a non-default signature are both seen.
void psir_seeds() {
    write("psir", "with_exif", photoshop_resources(true));
    write("psir", "iptc_only",
          test::joined({test::resource(1028, iptc_block()), test::resource(1005, bytes(16, 0)),
                        test::resource(1028, iptc_block(), "", "MeSa")}));
}

// The packet seed keeps its xpacket wrapper. bare has none and writes its property as an element
// rather than an attribute, followed by an XML comment and a CDATA section inside rdf:Description.
void xmp_seeds() {
    write("xmp", "packet", text(xmp_packet));
    write("xmp", "bare",
          text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
               "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:Rating>5"
               "</xmp:Rating><!-- a comment --><![CDATA[<x>]]></rdf:Description></rdf:RDF>"
               "</x:xmpmeta>"));
    // Language alternatives of x-default and one language, at the top and inside structures.
    write("xmp", "languages",
          text("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
               "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
               "xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\"><dc:title>"
               "<rdf:Alt><rdf:li xml:lang=\"de\">Reiher</rdf:li><rdf:li xml:lang=\"x-default\">"
               "Heron</rdf:li></rdf:Alt></dc:title><Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li "
               "rdf:parseType=\"Resource\"><Iptc4xmpExt:LocationName><rdf:Alt><rdf:li "
               "xml:lang=\"x-default\">Munich</rdf:li><rdf:li xml:lang=\"de\" "
               "rdf:parseType=\"Resource\"><rdf:value>M&#xFC;nchen</rdf:value></rdf:li>"
               "</rdf:Alt></Iptc4xmpExt:LocationName></rdf:li></rdf:Bag>"
               "</Iptc4xmpExt:LocationShown></rdf:Description></rdf:RDF></x:xmpmeta>"));
}

// make_cr2 with its defaults, then with big-endian byte order and a non-default orientation set
// through designated initializers.
void cr2_seeds() {
    using pix::test::make_cr2;
    write("cr2", "plain_le", make_cr2({}));
    write("cr2", "turned_be", make_cr2({.big_endian = true, .orientation = 6}));
    // A Canon maker note and an XMP packet in IFD0, as the reader looks for them.
    tiff_builder t(false);
    const int ifd0 = t.add_directory();
    const int exif = t.add_directory();
    const int note = t.add_directory();
    const int ifd1 = t.add_directory();
    t.longs(ifd0, 256, {5184});
    t.longs(ifd0, 257, {3456});
    t.ascii(ifd0, 271, "Canon");
    t.ascii(ifd0, 272, "Canon EOS 6D");
    t.shorts(ifd0, 258, {8, 8, 8});
    t.shorts(ifd0, 274, {8});
    t.ascii(ifd0, 306, "2024:05:01 10:20:30");
    t.blob_offset(ifd0, 700, t.add_blob(text(xmp_packet)), tiff_builder::BYTE,
                  static_cast<std::uint32_t>(xmp_packet.size()));
    // These two entries each hold two LONG zeros, giving readers pointer-like arrays whose values
    // are all zero.
    t.longs(ifd0, 273, {0, 0});
    t.longs(ifd0, 279, {0, 0});
    t.longs(ifd0, 278, {3456});
    t.directory_offset(ifd0, 34665, exif);
    t.rationals(exif, 33434, {{1, 125}});
    t.rationals(exif, 33437, {{28, 10}});
    t.rationals(exif, 37386, {{50, 1}});
    t.shorts(exif, 34855, {400});
    t.rationals(exif, 41486, {{5184000, 1415}});
    t.rationals(exif, 41487, {{3456000, 943}});
    t.shorts(exif, 41488, {2});
    // The maker-note directory is linked with UNDEFINED type and a count of 64 rather than as an
    // IFD-typed pointer, so readers follow an undefined-typed value as a directory.
    t.directory_offset(exif, 37500, note, tiff_builder::UNDEFINED, 64);
    t.ascii(note, 6, "Canon EOS 6D");
    t.ascii(note, 7, "Firmware Version 1.1.6");
    t.longs(note, 12, {1234567});
    t.ascii(note, 149, "EF24-105mm f/4L IS USM");
    t.chain(ifd0, ifd1);
    // Unlike tiff_tree, the IFD1 thumbnail here comes from camera_thumbnail rather than a solid
    // test image.
    const bytes thumbnail = pix::test::camera_thumbnail();
    const int jpeg = t.add_blob(thumbnail);
    t.blob_offset(ifd1, 513, jpeg);
    t.longs(ifd1, 514, {static_cast<std::uint32_t>(thumbnail.size())});
    write("cr2", "maker_note", t.build());
    // Sensor data in the raw directory, cut into slices.
    pix::test::lossless_spec sensor{.precision = 14, .width = 24, .height = 32, .components = 2};
    sensor.samples = pix::test::sensor_like(48 * 32, 14, 4);
    // The picture size and slice list are set independently of the stream's 24 by 32 frame, so the
    // reader must combine a stream with a slice layout given separately.
    write("cr2", "sensor_data",
          pix::test::make_lossless_cr2({.picture_width = 40, .picture_height = 28,
                                        .stream = pix::test::lossless_jpeg(sensor),
                                        .slices = {1, 16, 32}}));
}

// Lossless streams of CR2-like sensor data: two and four components, several predictors,
// precisions and a point transform.
void cr2_lossless_seeds() {
    using pix::test::lossless_spec;
    // Each spec asks sensor_like for width times height times components samples: 24·8·2 = 384,
    // 10·6·4 = 240 and 16·4·1 = 64.
    lossless_spec two{.precision = 14, .width = 24, .height = 8, .components = 2};
    two.samples = pix::test::sensor_like(24 * 8 * 2, 14, 1);
    write("cr2_lossless", "two_components", pix::test::lossless_jpeg(two));
    // The specs differ in precision and predictor; the two-component one leaves the predictor at
    // its default.
    lossless_spec four{.precision = 12, .width = 10, .height = 6, .components = 4, .predictor = 6};
    four.samples = pix::test::sensor_like(10 * 6 * 4, 12, 2);
    write("cr2_lossless", "four_components", pix::test::lossless_jpeg(four));
    lossless_spec one{.precision = 16, .width = 16, .height = 4, .components = 1, .predictor = 7,
                      .point_transform = 2};
    one.samples = pix::test::sensor_like(16 * 4, 16, 3);
    // Clears the two low bits of every sample to match point_transform = 2, so the transform drops
    // only zero bits; for example, 0x1237 becomes 0x1234.
    for (auto& v : one.samples) v = static_cast<std::uint16_t>(v >> 2 << 2);
    write("cr2_lossless", "point_transform", pix::test::lossless_jpeg(one));
}

// The bodies cover pairs separated by "&26", a value holding "=", a bare key, a newline inside a
// value, and a form with a percent escape, an empty value, an empty key and an empty pair.
void request_body_seeds() {
    write("request_body", "thumbnails",
          text("datasign=7&26path=/home/alice/Pictures/2024/IMG_0001.JPG&26size=128"));
    write("request_body", "resized",
          text("datasign=12&26path=/photos/a=b.jpg&26resolution_size=1024&26&26flag"));
    write("request_body", "rating",
          text("datasign=3&26paths=/p/1.jpg\n/p/2.jpg&26rating=4&26coloring=Red&26flagging=1"));
    write("request_body", "form", text("user=alice&password=s%20cret&x=&=y&&z"));
    // A request head with dot segments and a percent escape in the path, an Expect header, and a
    // Content-Length larger than the four body bytes that follow.
    write("request_body", "head",
          text("POST /a/./b/../thumbnail_image%41?x=1 HTTP/1.1\r\nHost: h\r\n"
               "oauth_token: t\r\nContent-Length: 12\r\nExpect: 100-continue\r\n\r\nbody"));
}

void gpx_seeds() {
    std::ostringstream walk;
    // Four track points from the shared GPX builder.
    osb::test::write_gpx_walk(walk, 4, 1714557600, true);
    write("gpx", "walk", text(walk.str()));
    // edges declares a non-UTF-8 encoding and has a raw high byte in a name. It also has numbers
    // with a leading space, an exponent or a hex prefix, one point missing lon and one missing
    // lat, a leap-second time with a fraction, and a trkseg inside a rte.
    write("gpx", "edges",
          text("<?xml version=\"1.0\" encoding=\"windows-1252\"?><gpx><trk><name>\x80</name>"
               "<trkseg><trkpt lat=\" 1e1\"><ele>\n 5 </ele></trkpt><extensions/>"
               "<trkpt lon=\"0x10\"><time>2024-02-29T23:59:60.5Z</time></trkpt></trkseg>"
               "</trk><rte><trkseg><trkpt lat=\"3\" lon=\"4\"/></trkseg></rte></gpx>"));
    // An internal DTD entity is used as an attribute value, so the parser's entity handling is
    // reached.
    write("gpx", "entity",
          text("<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY e \"1\">]><gpx><trk><trkseg>"
               "<trkpt lat=\"&e;\" lon=\"1\"/></trkseg></trk></gpx>"));
}

}  // namespace

// Exits with 2 and writes nothing unless given exactly one argument. Otherwise it writes every
// target's seeds, each into its own folder, and returns 1 if any write failed.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_corpus OUTPUT_FOLDER\n");
        return 2;
    }
    output = argv[1];
    tiff_seeds();
    jpeg_seeds();
    iptc_seeds();
    psir_seeds();
    xmp_seeds();
    cr2_seeds();
    cr2_lossless_seeds();
    request_body_seeds();
    gpx_seeds();
    return failed ? 1 : 0;
}
