/*
 * Exercises the editable TIFF block. parse turns a stream into entries for each directory, setters
 * and remove edit those entries, and the block can be written out in two ways. appended keeps the
 * stream as it was read and places what changed after it. condensed lays out a fresh stream with
 * the main directory at 8. The builders from builders.h make input streams in either byte order,
 * and rows() flattens every entry into text so that parsed, edited and reparsed blocks can be
 * compared. Both forms must reparse to the same entries and keep the thumbnail bytes that tags 513
 * and 514 locate.
 */
#include "metadata/writer/tiff_block.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "builders.h"

namespace {

using meta::tiff_block;
using test::byte_vector;
using test::entry;

// Lowercase hex of each byte, high nibble first, so 0xEF becomes "ef"; it lets byte runs be
// compared and printed as text.
std::string hex(meta::bytes_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Every entry of every directory as "dir|tag|type|count|value"; opaque entries show their
// value field.
std::vector<std::string> rows(const tiff_block& t) {
    // Directories are visited in index order and entries in stored order, so two blocks compare
    // equal only if both orders match.
    std::vector<std::string> out;
    for (int dir = 0; dir < meta::tiff_directory_count; ++dir)
        for (const auto& e : t.entries(dir)) {
            // Pointers change with the layout: show only that they are there.
            const bool pointer = e.tag == 34665 || e.tag == 34853 || e.tag == 40965 || e.tag == 513;
            // Tags 34665, 34853, 40965 and 513 hold offsets, which differ between the appended and
            // condensed layouts, so only their presence is compared. Opaque entries show the value
            // field as stored, and the rest show their decoded data.
            out.push_back(std::to_string(dir) + "|" + std::to_string(e.tag) + "|" +
                          std::to_string(e.type) + "|" + std::to_string(e.count) + "|" +
                          (pointer    ? "ptr"
                           : e.opaque ? "raw:" + hex(e.field)
                                      : hex(e.data())));
        }
    return out;
}

// Nine bytes, an odd count, so exif_block pads one zero after them before adding the next
// directory.
const byte_vector thumbnail_image = {0xFF, 0xD8, 1, 2, 3, 4, 5, 0xFF, 0xD9};

// A JPEG-style Exif block: main directory, Exif with interoperability, GPS, and a thumbnail
// directory with its image.
byte_vector exif_block(bool big) {
    // Each directory is added before any directory that points to it, because a pointer entry
    // needs the offset that add_directory returned. The main directory comes last and is linked
    // from the header.
    test::tiff_block t(big);
    const auto interop = t.add_directory({{1, 2, 4, test::tiff_block::ascii("R98")}});
    const auto exif = t.add_directory({
        {33434, 5, 1, t.u32s({1, 250})},
        {36867, 2, 20, test::tiff_block::ascii("2020:01:02 03:04:05")},
        {40965, 4, 1, t.u32s({interop})},
    });
    const auto gps = t.add_directory({
        {0, 1, 4, {2, 3, 0, 0}},
        {1, 2, 2, test::tiff_block::ascii("N")},
        {2, 5, 3, t.u32s({10, 1, 20, 1, 30, 1})},
    });
    // The image goes in before its directory so that entry 513 can hold its offset.
    const auto image_at = static_cast<std::uint32_t>(t.bytes.size());
    test::append(t.bytes, thumbnail_image);
    // Keeps the thumbnail directory on an even offset.
    if (t.bytes.size() % 2) t.bytes.push_back(0);
    const auto thumb = t.add_directory({
        {259, 3, 1, t.u16s({6})},
        {274, 3, 1, t.u16s({1})},
        {513, 4, 1, t.u32s({image_at})},
        {514, 4, 1, t.u32s({static_cast<std::uint32_t>(thumbnail_image.size())})},
    });
    // The second argument is the next-directory link, which makes the thumbnail directory second
    // in the chain.
    const auto main = t.add_directory(
        {
            {271, 2, 6, test::tiff_block::ascii("Canon")},
            {274, 3, 1, t.u16s({1})},
            {282, 5, 1, t.u32s({72, 1})},
            {34665, 4, 1, t.u32s({exif})},
            {34853, 4, 1, t.u32s({gps})},
        },
        thumb);
    t.set_first_directory(main);
    return t.bytes;
}

// Reads the offset from 513 and the length from 514 in the block's byte order, then takes that
// range of the stream through clamped. It returns an empty view if either tag is missing.
meta::bytes_view thumbnail_of(const tiff_block& t, meta::bytes_view stream) {
    const auto* offset = t.find(meta::tiff_thumbnail, 513);
    const auto* length = t.find(meta::tiff_thumbnail, 514);
    if (!offset || !length) return {};
    const meta::byte_block b(stream, t.big_endian());
    const meta::byte_block at(offset->data(), t.big_endian());
    const meta::byte_block n(length->data(), t.big_endian());
    return b.clamped(*at.u32(0), *n.u32(0));
}

// The parameter is the byte order; true builds big-endian streams.
class TiffBlock : public testing::TestWithParam<bool> {};

TEST_P(TiffBlock, UnchangedBlockSerialisesToTheSameEntries) {
    const byte_vector bytes = exif_block(GetParam());
    const auto t = tiff_block::parse(bytes);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->changed());
    // 16 entries in all: 1 interoperability, 3 Exif, 3 GPS, 4 thumbnail and 5 main.
    EXPECT_EQ(rows(*t).size(), 16u);

    const auto appended = t->appended();
    ASSERT_TRUE(appended);
    // With nothing changed, appended returns the input unchanged, padded to an even length.
    byte_vector even = bytes;
    if (even.size() % 2) even.push_back(0);
    EXPECT_EQ(*appended, even);

    // condensed builds a new layout, so it is compared by entries, byte order and thumbnail bytes,
    // not byte for byte.
    const auto condensed = t->condensed();
    ASSERT_TRUE(condensed);
    const auto again = tiff_block::parse(*condensed);
    ASSERT_TRUE(again);
    EXPECT_EQ(rows(*again), rows(*t));
    EXPECT_EQ(again->big_endian(), GetParam());
    EXPECT_EQ(hex(thumbnail_of(*again, *condensed)), hex(thumbnail_image));
    // The first-directory offset fills bytes 4 to 7. Its low byte is at index 7 when big-endian
    // and at index 4 when little-endian, and it must be 8.
    EXPECT_EQ((*condensed)[4 + (GetParam() ? 3 : 0)], 8);  // main directory at 8
}

TEST_P(TiffBlock, ChangesReadBackInBothSerialisations) {
    const byte_vector bytes = exif_block(GetParam());
    auto t = tiff_block::parse(bytes);
    ASSERT_TRUE(t);
    t->set_short(meta::tiff_main, 274, 6);  // same size: rewritten in place
    t->set_short(meta::tiff_thumbnail, 274, 6);
    t->set_ascii(meta::tiff_exif, 36868, "2021:01:01 00:00:00");  // grows the Exif directory
    // remove returns true because the GPS directory has tag 0.
    EXPECT_TRUE(t->remove(meta::tiff_gps, 0));
    // A single rational, 28/10, for tag 33437; the stream lacks that tag, so it is added to the
    // Exif directory.
    const std::pair<std::uint32_t, std::uint32_t> f[] = {{28, 10}};
    t->set_rationals(meta::tiff_exif, 33437, f);
    EXPECT_TRUE(t->changed());
    // The edit can be read back before any serialisation.
    EXPECT_EQ(t->get_short(meta::tiff_main, 274), 6);

    for (bool append : {true, false}) {
        SCOPED_TRACE(append ? "appended" : "condensed");
        const auto out = append ? t->appended() : t->condensed();
        ASSERT_TRUE(out);
        const auto back = tiff_block::parse(*out);
        ASSERT_TRUE(back);
        // Both forms must reparse to exactly the edited entries.
        EXPECT_EQ(rows(*back), rows(*t));
        EXPECT_EQ(back->get_short(meta::tiff_main, 274), 6);
        EXPECT_EQ(back->get_short(meta::tiff_thumbnail, 274), 6);
        EXPECT_EQ(hex(thumbnail_of(*back, *out)), hex(thumbnail_image));
        ASSERT_TRUE(back->find(meta::tiff_exif, 33437));
        EXPECT_EQ(back->find(meta::tiff_exif, 33437)->type, meta::tiff_rational);
        EXPECT_FALSE(back->find(meta::tiff_gps, 0));
        if (append) {
            // The stream as read stays in front, apart from the rewritten directories.
            ASSERT_GE(out->size(), bytes.size());
            // The header must be unchanged, unless the first-directory offset moved, which shows
            // at byte 4 or byte 7 depending on byte order.
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 8, out->begin()) ||
                        bytes[4] != (*out)[4] || bytes[7] != (*out)[7]);
            // The thumbnail image stays at its input offset in the appended output.
            EXPECT_TRUE(std::equal(
                thumbnail_image.begin(), thumbnail_image.end(),
                out->begin() + (std::search(bytes.begin(), bytes.end(), thumbnail_image.begin(),
                                            thumbnail_image.end()) -
                                bytes.begin())));
        }
    }
}

// The block starts with only a main directory. Setting tags in the absent Exif and GPS directories
// creates them and must add pointers 34665 and 34853 to the main directory.
TEST_P(TiffBlock, NewSubDirectoriesAreLinkedAndEmptiedOnesUnlinked) {
    test::tiff_block b(GetParam());
    b.set_first_directory(b.add_directory({{271, 2, 2, test::tiff_block::ascii("X")}}));
    auto t = tiff_block::parse(b.bytes);
    ASSERT_TRUE(t);
    t->set_ascii(meta::tiff_exif, 36867, "2010:05:06 07:08:09");
    // A signed rational, 1234/100.
    t->set_srational(meta::tiff_gps, 6, 1234, 100);
    for (bool append : {true, false}) {
        const auto out = append ? t->appended() : t->condensed();
        ASSERT_TRUE(out);
        auto back = tiff_block::parse(*out);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->find(meta::tiff_main, 34665));
        EXPECT_TRUE(back->find(meta::tiff_main, 34853));
        ASSERT_TRUE(back->find(meta::tiff_exif, 36867));
        EXPECT_EQ(back->find(meta::tiff_gps, 6)->type, meta::tiff_srational);

        // Emptying the GPS directory again drops its pointer.
        EXPECT_TRUE(back->remove(meta::tiff_gps, 6));
        // The removal was made on the reparsed block, so both forms are checked again from that
        // block.
        for (bool append2 : {true, false}) {
            const auto out2 = append2 ? back->appended() : back->condensed();
            ASSERT_TRUE(out2);
            const auto last = tiff_block::parse(*out2);
            ASSERT_TRUE(last);
            // The pointer and the directory are both gone, while the Exif directory is kept.
            EXPECT_FALSE(last->find(meta::tiff_main, 34853));
            EXPECT_FALSE(last->has_directory(meta::tiff_gps));
            EXPECT_TRUE(last->find(meta::tiff_exif, 36867));
        }
    }
}

// Runs each TEST_P once with little-endian and once with big-endian streams.
INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffBlock, testing::Bool());

// A default-constructed block has no input stream. condensed then writes "MM", 42 and offset 8, so
// a new block is big-endian.
TEST(TiffBlockEmpty, NewBlockIsBigEndianWithTheMainDirectoryAt8) {
    tiff_block t;
    t.set_short(meta::tiff_main, 274, 3);
    const auto out = t.condensed();
    ASSERT_TRUE(out);
    const byte_vector head(out->begin(), out->begin() + 8);
    EXPECT_EQ(head, (byte_vector{'M', 'M', 0, 42, 0, 0, 0, 8}));
    const auto back = tiff_block::parse(*out);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_short(meta::tiff_main, 274), 3);
    // appended also works when there was no input stream.
    const auto appended = t.appended();
    ASSERT_TRUE(appended);
    EXPECT_EQ(tiff_block::parse(*appended)->get_short(meta::tiff_main, 274), 3);
}

// Entries the block cannot reinterpret keep their bytes in the appended form and make the
// condensed form refuse.
TEST(TiffBlockOpaque, UnknownTypesAndStrayValuesAreKeptAsTheyAre) {
    // Little-endian, so the raw field read below shows the low byte first.
    test::tiff_block b(false);
    b.set_first_directory(b.add_directory({
        {274, 3, 1, b.u16s({1})},
        {999, 77, 3, b.u32s({0xDEADBEEF})},  // unknown type
        {1000, 4, 4, {}, 0x7FFFFFF0u},       // value outside the stream
    }));
    auto t = tiff_block::parse(b.bytes);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->find(0, 999));
    // Entries whose type or value position cannot be read are kept as opaque.
    EXPECT_TRUE(t->find(0, 999)->opaque);
    EXPECT_TRUE(t->find(0, 1000)->opaque);
    t->set_short(0, 274, 8);
    // condensed refuses because it cannot move the opaque entries; appended keeps them.
    EXPECT_FALSE(t->condensed());
    const auto out = t->appended();
    ASSERT_TRUE(out);
    const auto back = tiff_block::parse(*out);
    ASSERT_TRUE(back);
    EXPECT_EQ(rows(*back), rows(*t));
    // Entry 999's value field keeps the little-endian bytes of the written u32.
    EXPECT_EQ(hex(back->find(0, 999)->field), "efbeadde");
}

// Each case builds a main directory with a make and one entry that refers to data by offset or is
// a maker note in the Exif directory. condensed must refuse, and appended must still carry the
// edit.
TEST(TiffBlockCondensed, RefusesWhatAFreshStreamCannotCarry) {
    const std::vector<std::pair<int, entry>> cases = {
        {meta::tiff_main, {273, 4, 1, {8, 0, 0, 0}}},    // strips
        {meta::tiff_main, {324, 4, 1, {8, 0, 0, 0}}},    // tiles
        {meta::tiff_main, {330, 4, 1, {8, 0, 0, 0}}},    // sub-images
        {meta::tiff_exif, {37500, 7, 4, {1, 2, 3, 4}}},  // maker note
    };
    for (const auto& [dir, e] : cases) {
        SCOPED_TRACE(e.tag);
        test::tiff_block b(true);
        std::vector<entry> main = {{271, 2, 2, test::tiff_block::ascii("X")}};
        if (dir == meta::tiff_exif) {
            // The maker note case gets its own Exif directory, linked from the main directory
            // through 34665.
            const auto exif = b.add_directory({e});
            main.push_back({34665, 4, 1, b.u32s({exif})});
        } else {
            main.push_back(e);
        }
        // Sorted so the directory lists its tags in ascending order, as TIFF directories require.
        std::sort(main.begin(), main.end(),
                  [](const entry& x, const entry& y) { return x.tag < y.tag; });
        b.set_first_directory(b.add_directory(main));
        auto t = tiff_block::parse(b.bytes);
        ASSERT_TRUE(t);
        t->set_short(meta::tiff_main, 274, 6);
        EXPECT_FALSE(t->condensed());
        const auto out = t->appended();
        ASSERT_TRUE(out);
        EXPECT_EQ(tiff_block::parse(*out)->get_short(meta::tiff_main, 274), 6);
    }
}

// A TIFF file: the main directory with a make and a packet (tag 700), then its strip.
byte_vector tiff_with_packet(bool big, const std::string& packet) {
    test::tiff_block b(big);
    const byte_vector strip = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto main = b.add_directory({
        {271, 2, 6, test::tiff_block::ascii("Canon")},
        {273, 4, 1, b.u32s({0})},
        {279, 4, 1, b.u32s({static_cast<std::uint32_t>(strip.size())})},
        {700, 1, static_cast<std::uint32_t>(packet.size()), test::bytes_of(packet)},
    });
    // Patches the value field of entry 273, which is second in the directory. The offset is main +
    // 2 (the count) + 12 (one entry) + 8 (into the entry), and it is set to the current end, where
    // the strip goes next.
    b.set_u32(main + 2 + 12 + 8, static_cast<std::uint32_t>(b.bytes.size()));
    test::append(b.bytes, strip);
    b.set_first_directory(main);
    return b.bytes;
}

// The strip where the main directory says it is.
byte_vector strip_of(const byte_vector& stream) {
    const auto t = tiff_block::parse(stream);
    const auto* offset = t ? t->find(meta::tiff_main, 273) : nullptr;
    if (!offset) return {};
    const meta::byte_block at(offset->data(), t->big_endian());
    // Nine bytes, the length of the strip that tiff_with_packet writes.
    return byte_vector(stream.begin() + *at.u32(0), stream.begin() + *at.u32(0) + 9);
}

// Sets tag 700 of a parsed stream and serialises it by appending.
byte_vector with_packet(const byte_vector& stream, const std::string& packet) {
    auto t = tiff_block::parse(stream);
    if (!t) return {};
    t->set_undefined(meta::tiff_main, 700, test::bytes_of(packet));
    auto out = t->appended();
    return out ? *out : byte_vector{};
}

std::string packet_in(const byte_vector& stream) {
    const auto t = tiff_block::parse(stream);
    const auto* e = t ? t->find(meta::tiff_main, 700) : nullptr;
    // "none" when parse fails or tag 700 is absent, so a missing packet differs from an empty one.
    return e ? std::string(e->data().begin(), e->data().end()) : "none";
}

TEST_P(TiffBlock, AppendedEditsTakeBackTheSpaceTheyFree) {
    const std::string first(40, 'a');
    const byte_vector original = tiff_with_packet(GetParam(), first);

    // A value that fits goes back into its old place, the rest of which is cleared.
    const byte_vector shorter = with_packet(original, std::string(30, 'b'));
    // Same size as the input, apart from padding to an even length.
    ASSERT_EQ(shorter.size(), original.size() + (original.size() & 1));
    EXPECT_EQ(packet_in(shorter), std::string(30, 'b'));
    // The 30 bytes of 'b' fill the old 40-byte place and the other 10 are cleared, so no run of
    // ten 'a' remains.
    EXPECT_EQ(std::search(shorter.begin(), shorter.end(), first.end() - 10, first.end()),
              shorter.end());
    EXPECT_EQ(strip_of(shorter), strip_of(original));

    // One that does not is appended, and the next edit takes that end back.
    const byte_vector longer = with_packet(shorter, std::string(60, 'c'));
    ASSERT_GT(longer.size(), shorter.size());
    // The 60-byte value at the end is overwritten where it is, so the size stays the same.
    const byte_vector again = with_packet(longer, std::string(60, 'd'));
    EXPECT_EQ(again.size(), longer.size());
    EXPECT_EQ(packet_in(again), std::string(60, 'd'));
    const byte_vector grown = with_packet(again, std::string(71, 'e'));
    // 71 bytes extend the end value by 11, plus one pad byte: 12 more than longer.
    EXPECT_EQ(grown.size(), longer.size() + 12);
    EXPECT_EQ(packet_in(grown), std::string(71, 'e'));
    const byte_vector shrunk = with_packet(grown, std::string(61, 'f'));
    // 61 bytes plus one pad byte is 62, so the end is cut back to 2 more than longer.
    EXPECT_EQ(shrunk.size(), longer.size() + 2);
    for (const auto* s : {&longer, &again, &grown, &shrunk})
        EXPECT_EQ(strip_of(*s), strip_of(original));

    // A directory that grows moves to the end once; later edits rewrite it there.
    auto t = tiff_block::parse(shrunk);
    ASSERT_TRUE(t);
    t->set_short(meta::tiff_main, 274, 6);
    t->set_undefined(meta::tiff_main, 700, test::bytes_of(std::string(61, 'g')));
    const auto moved = t->appended();
    ASSERT_TRUE(moved);
    byte_vector last = *moved;
    for (char c : std::string("hijk")) {
        last = with_packet(last, std::string(61, c));
        EXPECT_EQ(last.size(), moved->size());
    }
    const auto back = tiff_block::parse(last);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_short(meta::tiff_main, 274), 6);
    EXPECT_EQ(packet_in(last), std::string(61, 'k'));
    EXPECT_EQ(strip_of(last), strip_of(original));
    const auto* make = back->find(meta::tiff_main, 271);
    ASSERT_TRUE(make);
    // Moving the directory keeps the make's bytes.
    EXPECT_EQ(hex(make->data()), hex(test::tiff_block::ascii("Canon")));
}

// A value that shares bytes with anything kept (here the strip) is neither cleared nor
// refilled nor cut off.
TEST_P(TiffBlock, SharedSpaceIsNotTakenBack) {
    // Entries 273 and 700 both point to the one strip.
    test::tiff_block b(GetParam());
    const byte_vector strip(16, 7);
    const auto main = b.add_directory({
        {273, 4, 1, b.u32s({0})},
        {279, 4, 1, b.u32s({static_cast<std::uint32_t>(strip.size())})},
        {700, 1, static_cast<std::uint32_t>(strip.size()), {}, 0},
    });
    const auto strip_at = static_cast<std::uint32_t>(b.bytes.size());
    test::append(b.bytes, strip);
    b.set_u32(main + 2 + 8, strip_at);
    b.set_u32(main + 2 + 24 + 8, strip_at);
    b.set_first_directory(main);
    // An 8-byte packet would fit the old 16-byte place and a 24-byte one would not. Either way the
    // value must be appended and the strip left intact.
    for (const std::size_t n : {8u, 24u}) {
        const byte_vector out = with_packet(b.bytes, std::string(n, 'x'));
        ASSERT_GT(out.size(), b.bytes.size());
        EXPECT_TRUE(std::equal(strip.begin(), strip.end(), out.begin() + strip_at));
        EXPECT_EQ(packet_in(out), std::string(n, 'x'));
    }
}

TEST(TiffBlockHostile, LoopsAndBadOffsetsNeitherHangNorCrash) {
    {
        // The main directory's next link and the Exif pointer both lead back to it.
        test::tiff_block b(true);
        // The first directory added sits at 8, so next = 8 and the Exif pointer value 8 both lead
        // to itself.
        const auto main = b.add_directory({{34665, 4, 1, b.u32s({8})}}, 8);
        b.set_first_directory(main);
        const auto t = tiff_block::parse(b.bytes);
        ASSERT_TRUE(t);
        // The loop creates no thumbnail or Exif directory. The Exif pointer stays as an opaque
        // entry, so condensed refuses while appended works.
        EXPECT_FALSE(t->has_directory(meta::tiff_thumbnail));
        EXPECT_FALSE(t->has_directory(meta::tiff_exif));
        EXPECT_TRUE(t->find(0, 34665)->opaque);
        EXPECT_FALSE(t->condensed());
        EXPECT_TRUE(t->appended());
    }
    // Headers and main directories that cannot be read.
    const std::vector<byte_vector> broken = {
        {},
        {'M', 'M', 0, 42},
        {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {'X', 'X', 0, 42, 0, 0, 0, 8, 0, 0},
        {'M', 'M', 0, 43, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0},
        {'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF, 0, 0},  // count past the end
        {'M', 'M', 0, 42, 0, 0, 0, 2, 0, 0, 0, 0},        // inside the header
    };
    // The broken streams, in order: empty; cut before the offset; offset 0xFFFFFFFF; unknown
    // byte-order mark; magic 43; entry count past the end; offset inside the header.
    for (const auto& bytes : broken) EXPECT_FALSE(tiff_block::parse(bytes)) << hex(bytes);

    // An entry with a count whose size overflows 32 bits is opaque, not a huge read.
    test::tiff_block b(false);
    // Type 5 takes 8 bytes per value, so a count of 0xFFFFFFFF gives a size that overflows 32
    // bits.
    b.set_first_directory(b.add_directory({{270, 5, 0xFFFFFFFFu, {}, 8}}));
    const auto t = tiff_block::parse(b.bytes);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->find(0, 270)->opaque);
}

}  // namespace
