/*
 * Checks pix::bitmap's size tables and limits, its ways to hold pixels (an owned buffer, borrowed
 * bytes, a buffer adopted from elsewhere) together with moves and copies, pix::data's owned,
 * malloc'ed and borrowed bytes, and the defaults of the read and write option structs and
 * image_info. The ownership tests lean on ASan to report leaks and double frees, so they assert
 * pointers and emptiness rather than freeing anything by hand.
 */
#include "imaging/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/image_options.h"

namespace {

// One expected layout: the per-pixel sizes from the tables and the row and total bytes they give
// for width x height.
struct layout_case {
    pix::pixel_type type;
    int width, height;
    int bpp, channels;
    std::size_t row_bytes, total_bytes;
};

TEST(Bitmap, LayoutDerivesSizesFromTheTables) {
    // Rows are packed with nothing between them: 16-bit RGB at 3 x 3 has 6 bytes a pixel, 3 x 6 =
    // 18 a row and 3 x 18 = 54 in all.
    const layout_case cases[] = {
        {pix::pixel_rgb8, 4, 2, 3, 3, 12, 24},  {pix::pixel_rgb16, 3, 3, 6, 3, 18, 54},
        {pix::pixel_rgbf, 2, 1, 12, 3, 24, 24}, {pix::pixel_grey8, 5, 1, 1, 1, 5, 5},
        {pix::pixel_rgba8, 2, 2, 4, 4, 8, 16},  {pix::pixel_grey16, 3, 1, 2, 1, 6, 6},
        {pix::pixel_greyf, 1, 2, 4, 1, 4, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        pix::bitmap b;
        ASSERT_TRUE(b.layout(c.type, c.width, c.height));
        EXPECT_EQ(b.type(), c.type);
        EXPECT_EQ(b.bytes_per_pixel(), c.bpp);
        EXPECT_EQ(b.channels(), c.channels);
        EXPECT_EQ(b.row_bytes(), c.row_bytes);
        EXPECT_EQ(b.total_bytes(), c.total_bytes);
        EXPECT_EQ(b.pixel_count(), static_cast<std::size_t>(c.width * c.height));
        EXPECT_TRUE(b.owns());
        // 1 % height picks row 1, or row 0 for the one-row cases, so row() must sit a whole number
        // of row_bytes past pixels().
        EXPECT_EQ(b.row(1 % c.height), b.pixels() + (1 % c.height) * c.row_bytes);
    }
}

TEST(Bitmap, TablesAnswerZeroForInvalidTypes) {
    // The 16-bit maximum is 65534, not 65535, and the float maximum is 1.
    EXPECT_EQ(pix::max_sample(pix::pixel_rgb16), 65534);
    EXPECT_EQ(pix::bits_per_sample(pix::pixel_grey16), 16);
    EXPECT_EQ(pix::max_sample(pix::pixel_rgbf), 1);
    EXPECT_EQ(pix::bytes_per_pixel(13), 0);
    EXPECT_EQ(pix::channel_count(13), 0);

    pix::bitmap b;
    // Type 13 has no table entry, so layout fails, yet the bitmap still records the type, as the
    // next checks show.
    EXPECT_FALSE(b.layout(13, 4, 4));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.type(), 13u);
    EXPECT_EQ(b.bytes_per_pixel(), 0);
    EXPECT_EQ(b.channels(), 0);
    EXPECT_EQ(b.total_bytes(), 0u);
}

TEST(Bitmap, OversizeAndOverflowingSizesAreRefused) {
    struct size_case {
        pix::pixel_type type;
        std::int64_t w, h;
    };
    // Two limits show here: a cap of 2^28 pixels, since (1 << 28) + 1 by 1 fails, and a byte
    // limit, since float RGB at 16384 x 16384 is exactly 2^28 pixels but 12 bytes each, 3 GiB.
    // Zero, negative and negative-times-negative sides are refused rather than multiplied into a
    // positive size.
    const size_case refused[] = {
        {pix::pixel_rgb8, 60000, 60000},            // 3.6 G pixels
        {pix::pixel_rgb8, 0x7fffffff, 0x7fffffff},  // overflows 32 and 64 bits naively
        {pix::pixel_rgbf, 16384, 16384},            // 2^28 pixels but 3 GiB
        {pix::pixel_rgb8, (1 << 28) + 1, 1},        // one pixel over the cap
        {pix::pixel_rgb8, 0, 10},
        {pix::pixel_rgb8, 10, -1},
        {pix::pixel_rgb8, -65536, -65536},  // negative times negative
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_FALSE(pix::checked_total_bytes(c.type, c.w, c.h));
        // layout takes int, so only sizes that fit an int are also tried through it; a refused
        // layout must leave width and height at 0.
        if (c.w <= INT32_MAX && c.h <= INT32_MAX && c.w >= INT32_MIN && c.h >= INT32_MIN) {
            pix::bitmap b;
            EXPECT_FALSE(b.layout(c.type, static_cast<int>(c.w), static_cast<int>(c.h)));
            EXPECT_TRUE(b.empty());
            EXPECT_EQ(b.width(), 0);
            EXPECT_EQ(b.height(), 0);
        }
    }
    // The largest accepted sizes (computed, not allocated).
    EXPECT_EQ(pix::checked_total_bytes(pix::pixel_rgb8, 16384, 16384), std::size_t{3} << 28);
    // 2^28 pixels of 4 bytes, 1 GiB, is accepted, so the byte limit that refused 3 GiB lies above
    // it.
    EXPECT_EQ(pix::checked_total_bytes(pix::pixel_rgba8, 1 << 28, 1), std::size_t{1} << 30);
    EXPECT_EQ(pix::checked_total_bytes(pix::pixel_rgb16, 6000, 4000), 144000000u);
}

TEST(Bitmap, RelayoutReplacesTheOwnedBufferAndReleaseKeepsTheType) {
    pix::bitmap b;
    ASSERT_TRUE(b.layout(pix::pixel_rgb8, 4, 2));
    ASSERT_TRUE(b.layout(pix::pixel_rgba8, 3, 3));  // ASan reports a leak or double free
    // 3 x 3 x 4 = 36 bytes: the second layout fully replaces the first 24-byte one.
    EXPECT_EQ(b.total_bytes(), 36u);
    // release drops the pixels and sides but keeps the type, so owns() turns false and total_bytes
    // to 0.
    b.release();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.type(), pix::pixel_rgba8);
    EXPECT_EQ(b.width(), 0);
    EXPECT_EQ(b.height(), 0);
    EXPECT_EQ(b.total_bytes(), 0u);
    EXPECT_FALSE(b.owns());
}

TEST(Bitmap, BorrowedPixelsAreNeverFreedNorOverrun) {
    std::vector<std::uint8_t> pixels(24, 7);
    {
        pix::bitmap b;
        // borrow points the bitmap at the vector's bytes without copying; 4 x 2 x 3 = 24 bytes
        // fits exactly.
        ASSERT_TRUE(b.borrow(pix::pixel_rgb8, 4, 2, pixels));
        EXPECT_FALSE(b.owns());
        EXPECT_EQ(b.pixels(), pixels.data());
        ASSERT_TRUE(b.layout(pix::pixel_rgb8, 1, 1));  // must not free the vector's bytes
        ASSERT_TRUE(b.borrow(pix::pixel_rgb8, 4, 2, pixels));
        EXPECT_FALSE(b.borrow(pix::pixel_rgb8, 5, 2, pixels));  // 30 bytes wanted, 24 given
        // A refused borrow leaves the bitmap empty rather than pointing at the too-small vector.
        EXPECT_TRUE(b.empty());
    }
    // The borrowed bytes outlive the bitmap, untouched by its relayout and destruction.
    EXPECT_EQ(pixels[0], 7);

    pix::bitmap owner;
    ASSERT_TRUE(owner.layout(pix::pixel_grey8, 2, 2));
    std::memset(owner.pixels(), 9, owner.total_bytes());
    {
        pix::write_image_options options;
        // view_of makes a non-owning view, so destroying the options at the end of this block
        // leaves owner's bytes intact.
        options.source = pix::bitmap::view_of(owner);
        EXPECT_FALSE(options.source.owns());
        EXPECT_EQ(options.source.pixels(), owner.pixels());
        EXPECT_EQ(options.source.width(), 2);
    }
    EXPECT_EQ(owner.pixels()[3], 9);
}

TEST(Bitmap, BuffersMoveWithoutCopies) {
    pix::bitmap temp;
    ASSERT_TRUE(temp.layout(pix::pixel_rgb8, 4, 2));
    const std::uint8_t* pixels = temp.pixels();
    const std::size_t size = temp.total_bytes();

    pix::bitmap out;
    ASSERT_TRUE(out.layout(pix::pixel_rgb8, 1, 1));
    // take_buffer empties temp and adopt installs that same pointer in out, dropping out's own 1 x
    // 1 buffer; the size passed must cover 4 x 2 x 3 bytes.
    ASSERT_TRUE(out.adopt(pix::pixel_rgb8, 4, 2, temp.take_buffer(), size));
    EXPECT_TRUE(temp.empty());
    EXPECT_EQ(out.pixels(), pixels);
    EXPECT_TRUE(out.owns());

    // A move carries the pointer along and leaves the moved-from bitmap empty.
    pix::bitmap moved = std::move(out);
    EXPECT_EQ(moved.pixels(), pixels);
    EXPECT_TRUE(out.empty());  // NOLINT(bugprone-use-after-move)

    // A buffer too small for the layout is freed, not installed.
    EXPECT_FALSE(out.adopt(pix::pixel_rgb8, 4, 2, pix::allocate_buffer(10), 10));
    EXPECT_TRUE(out.empty());

    pix::bitmap copy;
    std::memset(moved.pixels(), 3, moved.total_bytes());
    // copy_from gives the copy its own buffer: the pointers differ while the bytes match.
    ASSERT_TRUE(copy.copy_from(moved));
    EXPECT_NE(copy.pixels(), moved.pixels());
    EXPECT_EQ(0, std::memcmp(copy.pixels(), moved.pixels(), moved.total_bytes()));
}

TEST(Data, OwnsOrBorrowsItsBytes) {
    pix::data d;
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.length(), 0u);
    EXPECT_FALSE(d.owns());

    const std::uint8_t text[] = {1, 2, 3, 4};
    // assign takes the four bytes into storage the data owns.
    ASSERT_TRUE(d.assign(text));
    EXPECT_TRUE(d.owns());
    EXPECT_EQ(d.length(), 4u);
    EXPECT_EQ(d.bytes()[3], 4);

    // A C library's malloc'ed output is handed over and freed with free().
    void* from_c = std::malloc(16);
    ASSERT_NE(from_c, nullptr);
    d.adopt_malloced(from_c, 16);  // ASan checks the old bytes are freed once
    // The adopted block is used in place: the data's bytes are the malloc'ed pointer itself.
    EXPECT_EQ(d.bytes(), from_c);
    EXPECT_EQ(d.length(), 16u);

    pix::data moved = std::move(d);
    EXPECT_TRUE(d.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.bytes(), from_c);

    std::vector<std::uint8_t> mine(8, 5);
    // After borrow the data no longer owns; release then empties it while the vector keeps its
    // bytes.
    moved.borrow(mine);
    EXPECT_FALSE(moved.owns());
    moved.release();
    EXPECT_EQ(moved.length(), 0u);
    EXPECT_EQ(mine[7], 5);

    // Allocating zero bytes fails and leaves the data empty.
    EXPECT_FALSE(moved.allocate(0));
    EXPECT_TRUE(moved.empty());
}

TEST(ImageOptions, Defaults) {
    pix::read_image_options r;
    EXPECT_EQ(r.fast, 0);
    EXPECT_EQ(r.size, 512);
    EXPECT_EQ(r.wanted_pixel_type, 5);
    EXPECT_FALSE(r.read_icc);
    EXPECT_TRUE(r.apply_orientation);
    EXPECT_TRUE(r.result.empty());
    EXPECT_EQ(r.orientation, 1u);
    EXPECT_EQ(r.temperature, 5000.0);

    pix::write_image_options w;
    EXPECT_EQ(w.compression, 0);
    EXPECT_EQ(w.quality, 80.0f);
    EXPECT_EQ(w.density, 72);
    EXPECT_FALSE(w.embed_icc);
    EXPECT_EQ(w.profile, nullptr);

    pix::image_info info;
    // Width and height start at -1, apart from any real size including 0.
    EXPECT_EQ(info.width, -1);
    EXPECT_EQ(info.height, -1);
    EXPECT_EQ(info.orientation, 1u);
}

}  // namespace
