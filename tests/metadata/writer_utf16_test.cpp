// The metadata writer on photos and sidecars whose XMP packet is UTF-16: the packet is read,
// edited and written back (as UTF-8), and the outside tools and our reader read the result.
#include <gtest/gtest.h>

#include "foundation/log_recorder.h"
#include "metadata/reading/read_metadata.h"
#include "metadata/writer/write_metadata.h"
#include "writer_fixtures.h"

namespace {

meta::tag_list one_tag(const std::string& group, const std::string& key, const std::string& value) {
    meta::tag_list out;
    meta::add_tag(out, "", group, key, value, "", 1, 1);
    return out;
}

const std::string packet =
    "<?xpacket begin='\uFEFF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" +
    test::rdf_packet("xmp:Rating='2' xmp:Label='Gr\u00fcn'",
                     "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Bay</rdf:li></rdf:Alt>"
                     "</dc:title>" +
                         test::keyword_bag(60)) +
    "</x:xmpmeta><?xpacket end='w'?>";

// The keywords as exiv2 prints a bag: "k1, k2, ..., k60".
const std::string subjects = [] {
    std::string out;
    for (int i = 1; i <= 60; ++i) out += (i > 1 ? ", k" : "k") + std::to_string(i);
    return out;
}();

class WriterUtf16 : public test::tool_writer_test {
  protected:
    // The rating, label, title and keywords as exiftool and our reader see them, and exiv2
    // when the packet is one our writer wrote (exiv2 cannot read every UTF-16 packet).
    void expect_xmp(const std::string& holder, const std::string& photo, const std::string& rating,
                    bool rewritten) {
        EXPECT_EQ(test::tool("exiftool -s3 -n -XMP-xmp:Rating -XMP-xmp:Label -XMP-dc:Title " +
                             test::shell_quoted(holder)),
                  rating + "\nGr\u00fcn\nBay\n");
        if (rewritten) {
            EXPECT_EQ(test::tool("exiv2 -K Xmp.xmp.Rating -K Xmp.dc.subject -Pv " +
                                 test::shell_quoted(holder)),
                      rating + "\n" + subjects + "\n");
        }
        meta::tag_list tags;
        osb::recording_log quiet;
        meta::read_metadata(photo, tags);
        std::vector<std::string> values;
        for (const char* key : {"xmp:Rating", "xmp:Label", "dc:subject[60]"}) {
            const meta::tag* t = meta::find_tag(tags, "xmp", key);
            values.push_back(t ? t->value : "");
        }
        EXPECT_EQ(values, (std::vector<std::string>{rating, "Gr\u00fcn", "k60"}));
    }
};

// A turn and a rating, on a JPEG whose XMP segment holds the packet and on a raw file whose
// sidecar is the packet, in either byte order, with and without a byte-order mark.
TEST_F(WriterUtf16, TurnAndRatingSucceedAndTheResultReadsBack) {
    for (const bool in_sidecar : {false, true})
        for (const bool big_endian : {true, false})
            for (const bool bom : {false, true}) {
                SCOPED_TRACE(std::string(in_sidecar ? "sidecar " : "JPEG ") +
                             (big_endian ? "BE" : "LE") + (bom ? " with a mark" : ""));
                test::temp_dir dir;
                const test::byte_vector bytes = test::encoded(packet, 2, big_endian, bom);
                const std::string photo = dir / (in_sidecar ? "IMG_1.CR2" : "IMG_1.jpg");
                const std::string xmp_holder = in_sidecar ? (dir / "IMG_1.xmp") : photo;
                if (in_sidecar) {
                    test::write_file(photo, test::tiff_file("Canon", ""));
                    test::write_file(xmp_holder, bytes);
                } else {
                    test::write_file(photo, test::jpeg_with({test::xmp_segment(
                                                std::string(bytes.begin(), bytes.end()))}));
                }

                ASSERT_TRUE(quietly([&] {
                    return meta::write_metadata(photo, one_tag("exif", "Orientation", "6"));
                })) << output;
                EXPECT_EQ(test::exif_value(photo, "IFD0:Orientation"), "6");
                // A turn of a JPEG leaves its packet as it was; a raw file's sidecar is written.
                expect_xmp(xmp_holder, photo, "2", in_sidecar);

                ASSERT_TRUE(quietly([&] {
                    return meta::write_xmp_metadata(photo, one_tag("xmp", "xmp:Rating", "4"));
                })) << output;
                expect_xmp(xmp_holder, photo, "4", true);
                EXPECT_EQ(test::exif_value(photo, "IFD0:Orientation"), "6");
                EXPECT_EQ(test::names_in(dir.path()).size(), in_sidecar ? 2u : 1u);
            }
}

}  // namespace
