// Repeated edits of TIFF-structured files (DNG-like files made at test time, with and without a
// maker note and an XMP packet): the file stops growing after the first edit, and the image
// data, the maker note and the private data that holds offsets stay byte for byte where they
// were, as exiftool and LibRaw see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "foundation/log_recorder.h"
#include "imaging/raw/raw_read.h"
#include "imaging/tiff_builder.h"
#include "metadata/writer/write_metadata.h"
#include "writer_fixtures.h"

namespace {

using test::byte_vector;

struct dng_case {
    const char* name;
    const char* file_name;  // a sidecar-list name is turned (file and sidecar), others rated
    bool big_endian;
    bool maker_note;  // a maker note in the Exif directory, and its copy in the DNG private data
    int packet;       // 0 no XMP packet, 1 a packet without padding, 2 one with 2 KB of padding
};

void PrintTo(const dng_case& c, std::ostream* os) {
    *os << c.name;
}

const std::string maker_note_text = "KVMN 01: maker note bytes that must stay where they are";

std::string packet_of(int kind) {
    std::string p =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>" +
        test::rdf_packet("xmp:Label='Green'") + "</x:xmpmeta>";
    if (kind == 2) p += std::string(2048, ' ');
    return p + "<?xpacket end='w'?>";
}

// A DNG as the raw tests make it (a thumbnail in the main directory, the raw in a
// sub-directory, Exif values), with the case's extras.
byte_vector dng_like(const dng_case& c) {
    pix::test::tiff_builder t(c.big_endian);
    const int ifd0 = t.add_directory();
    const int raw = t.add_directory();
    const int exif = t.add_directory();
    std::vector<std::uint8_t> thumb;
    for (int i = 0; i < 16 * 12; ++i) thumb.insert(thumb.end(), {220, 40, std::uint8_t(i)});
    const int thumb_blob = t.add_blob(thumb);
    t.longs(ifd0, 254, {1});
    t.longs(ifd0, 256, {16});
    t.longs(ifd0, 257, {12});
    t.shorts(ifd0, 258, {8, 8, 8});
    t.shorts(ifd0, 259, {1});
    t.shorts(ifd0, 262, {2});
    t.blob_offset(ifd0, 273, thumb_blob);
    t.shorts(ifd0, 277, {3});
    t.longs(ifd0, 278, {12});
    t.longs(ifd0, 279, {static_cast<std::uint32_t>(thumb.size())});
    t.ascii(ifd0, 271, "Kestrel");
    t.ascii(ifd0, 272, "Test One");
    t.shorts(ifd0, 274, {1});
    t.directory_offset(ifd0, 330, raw);
    t.directory_offset(ifd0, 34665, exif);
    t.bytes(ifd0, 50706, {1, 4, 0, 0});
    t.ascii(ifd0, 50708, "Kestrel Test One");
    t.rationals(ifd0, 50721,
                {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}, true);
    t.rationals(ifd0, 50728, {{1, 2}, {1, 1}, {2, 3}});
    t.shorts(ifd0, 50778, {21});
    if (c.packet != 0) {
        const std::string p = packet_of(c.packet);
        t.bytes(ifd0, 700, std::vector<std::uint8_t>(p.begin(), p.end()));
    }
    std::vector<std::uint8_t> note(maker_note_text.begin(), maker_note_text.end());
    if (c.maker_note) {
        // Adobe's private data: a copy of the maker note with its byte order and its offset.
        std::vector<std::uint8_t> data = test::bytes_of(std::string("Adobe\0MakN", 10));
        test::put_be(data, note.size() + 6, 4);
        test::append(data, test::bytes_of(c.big_endian ? "MM" : "II"));
        test::put_be(data, 0, 4);  // patched below with the maker note's offset
        test::append(data, note);
        t.bytes(ifd0, 50740, data);
    }

    std::vector<std::uint8_t> samples;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) t.put16(samples, 300 + 100 * x + ((y & 1) ? 50 : 0));
    const int raw_blob = t.add_blob(samples);
    t.longs(raw, 254, {0});
    t.longs(raw, 256, {32});
    t.longs(raw, 257, {24});
    t.shorts(raw, 258, {16});
    t.shorts(raw, 259, {1});
    t.shorts(raw, 262, {32803});
    t.blob_offset(raw, 273, raw_blob);
    t.shorts(raw, 277, {1});
    t.longs(raw, 278, {24});
    t.longs(raw, 279, {static_cast<std::uint32_t>(samples.size())});
    t.shorts(raw, 33421, {2, 2});
    t.bytes(raw, 33422, {0, 1, 1, 2});
    t.longs(raw, 50717, {4095});

    t.rationals(exif, 33434, {{1, 250}});
    t.rationals(exif, 33437, {{56, 10}});
    t.shorts(exif, 34855, {200});
    t.ascii(exif, 36867, "2014:06:01 14:03:27");
    if (c.maker_note) {
        t.undefined(exif, 37500, note);
    }
    byte_vector file = t.build();
    if (c.maker_note) {
        // The private data's copy follows its header; the maker note itself is the other one.
        const std::string header("Adobe\0MakN", 10);
        const auto data_at = std::search(file.begin(), file.end(), header.begin(), header.end());
        auto note_at = std::search(file.begin(), file.end(), note.begin(), note.end());
        if (note_at == data_at + 20)
            note_at = std::search(note_at + 1, file.end(), note.begin(), note.end());
        byte_vector offset;
        test::put_be(offset, static_cast<std::uint64_t>(note_at - file.begin()), 4);
        std::copy(offset.begin(), offset.end(), data_at + 16);
    }
    return file;
}

// The main image's strips and the raw's, found through exiftool's offsets.
byte_vector image_data(const std::string& path) {
    const byte_vector file = test::read_file(path);
    std::istringstream lines(
        test::tool("exiftool -n -s3 -IFD0:StripOffsets -IFD0:StripByteCounts -SubIFD:StripOffsets "
                   "-SubIFD:StripByteCounts " +
                   test::shell_quoted(path)));
    std::vector<std::uint64_t> v;
    for (std::uint64_t n; lines >> n;) v.push_back(n);
    byte_vector out;
    if (v.size() != 4) return out;
    for (std::size_t i = 0; i < 4; i += 2) {
        if (v[i] + v[i + 1] > file.size()) return {};
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(v[i]),
                   file.begin() + static_cast<std::ptrdiff_t>(v[i] + v[i + 1]));
    }
    return out;
}

// The maker note's offset and bytes, and the private data's bytes, as our reader finds them.
std::string offset_bearing_parts(const std::string& path) {
    const byte_vector file = test::read_file(path);
    const auto t = meta::tiff_block::parse(file);
    if (!t) return "unreadable";
    std::string out;
    if (const auto* note = t->find(meta::tiff_exif, 37500))
        out += "note at " + std::to_string(note->original.data() - file.data()) + ": " +
               std::string(note->original.begin(), note->original.end());
    if (const auto* data = t->find(meta::tiff_main, 50740))
        out += " private data: " + std::string(data->original.begin(), data->original.end());
    return out;
}

// LibRaw's decode of the raw, unturned.
byte_vector decoded(const std::string& path) {
    pix::read_image_options options;
    options.size = 128;
    options.apply_orientation = false;
    if (!pix::raw_read_image(path, options)) return {};
    const auto* p = options.result.pixels();
    return byte_vector(p, p + options.result.total_bytes());
}

class WriterTiffGrowth : public testing::TestWithParam<dng_case> {
  protected:
    void SetUp() override {
        if (!test::has_tools()) GTEST_SKIP() << "exiftool and exiv2 are needed";
    }
    test::temp_dir dir;
};

TEST_P(WriterTiffGrowth, TwentyEditsLeaveTheSizeTheFirstLeft) {
    const dng_case& c = GetParam();
    const std::string path = dir / (c.file_name);
    test::write_file(path, dng_like(c));
    const auto data = image_data(path);
    ASSERT_FALSE(data.empty());
    const auto parts = offset_bearing_parts(path);
    const auto pixels = decoded(path);
    ASSERT_FALSE(pixels.empty());
    const auto warnings = test::warnings(path);
    const bool turn = std::string(c.file_name).ends_with(".NEF");

    std::uintmax_t first_size = 0;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        meta::tag_list tags;
        const std::string value = std::to_string(turn ? 1 + i % 8 : 1 + i % 5);
        meta::add_tag(tags, "", turn ? "exif" : "xmp", turn ? "Orientation" : "xmp:Rating", value,
                      "", 1, 1);
        osb::recording_log log;
        const bool ok =
            turn ? meta::write_metadata(path, tags) : meta::write_xmp_metadata(path, tags);
        const std::string output = log.text();
        ASSERT_TRUE(ok) << output;
        const auto size = std::filesystem::file_size(path);
        if (i == 0) first_size = size;
        ASSERT_EQ(size, first_size);
    }
    EXPECT_EQ(test::exif_value(path, turn ? "IFD0:Orientation" : "XMP-xmp:Rating"),
              turn ? "4" : "5");
    if (c.packet != 0) {
        EXPECT_EQ(test::exif_value(path, "XMP-xmp:Label"), "Green");
    }
    EXPECT_EQ(image_data(path), data);
    EXPECT_EQ(offset_bearing_parts(path), parts);
    EXPECT_EQ(decoded(path), pixels);
    EXPECT_EQ(test::difference(warnings, test::warnings(path)), "");
}

INSTANTIATE_TEST_SUITE_P(
    DngLike, WriterTiffGrowth,
    testing::Values(dng_case{"plain", "plain.dng", false, false, 0},
                    dng_case{"maker_note_tight_packet", "note.dng", false, true, 1},
                    dng_case{"big_endian_padded_packet", "padded.dng", true, true, 2},
                    dng_case{"turned_raw_with_sidecar", "turned.NEF", false, true, 1},
                    dng_case{"tif_name", "scan.tif", true, false, 1}),
    [](const testing::TestParamInfo<dng_case>& info) { return info.param.name; });

}  // namespace
