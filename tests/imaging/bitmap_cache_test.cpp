// The bitmap cache and read_image's use_cache: an entry answers only the same
// read of the unchanged file, failures are never kept, the budget holds, and the
// process-wide cache may be used from several threads.
#include "imaging/bitmap_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "bitmap_helpers.h"
#include "imaging/image_file.h"
#include "jpeg_fixtures.h"

namespace {

using pix::test::bytes;
using pix::test::bytes_of;

pix::bitmap solid_rgb(int w, int h, std::uint8_t value) {
    pix::bitmap b;
    EXPECT_TRUE(b.layout(pix::pixel_rgb8, w, h));
    std::memset(b.pixels(), value, b.total_bytes());
    return b;
}

const pix::file_stamp stamp{100, {5, 6}};

TEST(BitmapCache, FindAddClear) {
    pix::cache_memory_bitmap cache;
    pix::bitmap out;
    pix::cached_read_values values;
    EXPECT_FALSE(cache.find({"a"}, stamp, out, values));

    pix::bitmap a = solid_rgb(4, 4, 1);
    cache.add({"a"}, stamp, a, {6, 4000.0});
    cache.add({"b"}, stamp, solid_rgb(2, 2, 2), {});
    ASSERT_TRUE(cache.find({"b"}, stamp, out, values));
    EXPECT_EQ(bytes_of(out), bytes(12, 2));

    // The copy shares nothing with the bitmap it was made from.
    std::memset(a.pixels(), 9, a.total_bytes());
    ASSERT_TRUE(cache.find({"a"}, stamp, out, values));
    EXPECT_EQ(bytes_of(out), bytes(48, 1));
    EXPECT_EQ(values.orientation, 6u);
    EXPECT_EQ(values.temperature, 4000.0);

    // A second add of a key replaces its entry.
    cache.add({"a"}, stamp, solid_rgb(4, 4, 3), {});
    EXPECT_EQ(cache.entry_count(), 2u);
    ASSERT_TRUE(cache.find({"a"}, stamp, out, values));
    EXPECT_EQ(bytes_of(out), bytes(48, 3));

    cache.clear();
    EXPECT_FALSE(cache.find({"a"}, stamp, out, values));
    EXPECT_EQ(cache.entry_count(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);

    cache.add({"empty"}, stamp, pix::bitmap{}, {});
    EXPECT_EQ(cache.entry_count(), 0u);
}

// Only the same wishes and the same file stamp find an entry.
TEST(BitmapCache, SameWishesSameFile) {
    pix::cache_memory_bitmap cache;
    const pix::cache_key key{"/photos/a.jpg", 512, 5, 0, true};
    cache.add(key, stamp, solid_rgb(3, 3, 7), {});
    struct row {
        const char* what;
        pix::cache_key key;
        pix::file_stamp stamp;
        bool found;
    };
    const row table[] = {
        {"the same read", key, stamp, true},
        {"another path", {"/photos/b.jpg", 512, 5, 0, true}, stamp, false},
        {"another size", {"/photos/a.jpg", 0, 5, 0, true}, stamp, false},
        {"another pixel type", {"/photos/a.jpg", 512, 3, 0, true}, stamp, false},
        {"fast", {"/photos/a.jpg", 512, 5, 1, true}, stamp, false},
        {"not upright", {"/photos/a.jpg", 512, 5, 0, false}, stamp, false},
        {"another file size", key, {101, {5, 6}}, false},
        {"another modification time", key, {100, {5, 7}}, false},
    };
    for (const row& r : table) {
        pix::bitmap out = solid_rgb(1, 1, 0);
        pix::cached_read_values values;
        EXPECT_EQ(cache.find(r.key, r.stamp, out, values), r.found) << r.what;
        if (!r.found) {
            EXPECT_EQ(bytes_of(out), bytes(3, 0)) << r.what;
        }
    }
}

// Past the budget the oldest entries go; a bitmap larger than the budget is not kept.
TEST(BitmapCache, Budget) {
    EXPECT_EQ(pix::bitmap_cache().budget(), std::size_t{256} << 20);
    pix::cache_memory_bitmap cache(1000);
    for (int i = 0; i < 5; ++i)
        cache.add({"p" + std::to_string(i)}, stamp, solid_rgb(10, 10, static_cast<std::uint8_t>(i)),
                  {});  // 300 bytes each
    EXPECT_EQ(cache.entry_count(), 3u);
    EXPECT_EQ(cache.bytes(), 900u);
    pix::bitmap out;
    pix::cached_read_values values;
    EXPECT_FALSE(cache.find({"p1"}, stamp, out, values));
    EXPECT_TRUE(cache.find({"p2"}, stamp, out, values));
    EXPECT_TRUE(cache.find({"p4"}, stamp, out, values));
    cache.add({"big"}, stamp, solid_rgb(20, 20, 1), {});  // 1200 bytes
    EXPECT_EQ(cache.entry_count(), 3u);
    EXPECT_FALSE(cache.find({"big"}, stamp, out, values));
}

class CachedRead : public testing::Test {
  protected:
    void SetUp() override { pix::bitmap_cache().clear(); }
    void TearDown() override { pix::bitmap_cache().clear(); }

    // A JPEG of one grey of the given value, always the same length for one size.
    std::string write_grey(const std::string& name, std::uint8_t grey) {
        return dir.write(name, pix::test::encode(pix::test::solid(32, 24, {grey, grey, grey}), 90));
    }
    static void set_mtime(const std::string& path, timespec when) {
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    static int first_sample(const std::string& path, bool use_cache, int size = 0) {
        pix::read_image_options options;
        options.size = size;
        // A failed read leaves the result empty, which answers -1.
        (void)pix::read_image(path, options, use_cache);
        return options.result.empty() ? -1 : options.result.pixels()[0];
    }
    pix::test::temp_folder dir;
};

TEST_F(CachedRead, AnswersTheSameReadOfTheUnchangedFile) {
    const std::string path = write_grey("a.jpg", 40);
    const timespec when{1700000000, 0};
    set_mtime(path, when);
    EXPECT_NEAR(first_sample(path, true), 40, 2);
    EXPECT_EQ(pix::bitmap_cache().entry_count(), 1u);

    // New pixels of the same length under the old time: the cache answers.
    const bytes darker = pix::test::encode(pix::test::solid(32, 24, {200, 200, 200}), 90);
    ASSERT_EQ(darker.size(), std::filesystem::file_size(path));
    dir.write("a.jpg", darker);
    set_mtime(path, when);
    EXPECT_NEAR(first_sample(path, true), 40, 2);
    EXPECT_NEAR(first_sample(path, false), 200, 2);
    // Another wish reads the file.
    EXPECT_NEAR(first_sample(path, true, 12), 200, 2);

    // A new modification time: read again.
    set_mtime(path, {1700000001, 0});
    EXPECT_NEAR(first_sample(path, true), 200, 2);
    // Another size: read again.
    dir.write("a.jpg", pix::test::encode(pix::test::solid(32, 24, {90, 90, 90}), 50));
    set_mtime(path, {1700000001, 0});
    EXPECT_NEAR(first_sample(path, true), 90, 3);
}

TEST_F(CachedRead, FailuresAreNeverKept) {
    const std::string path = dir / "later.jpg";
    pix::read_image_options options;
    options.size = 0;
    EXPECT_FALSE(pix::read_image(path, options, true));
    const std::string broken = dir.write("broken.jpg", bytes{0xFF, 0xD8, 0xFF, 0xE0});
    EXPECT_FALSE(pix::read_image(broken, options, true));
    EXPECT_EQ(pix::bitmap_cache().entry_count(), 0u);
    write_grey("later.jpg", 120);
    EXPECT_NEAR(first_sample(path, true), 120, 2);
}

// A hit copies into the caller's bitmap, reusing its buffer when it has the
// layout already, and gives back the orientation and temperature of the read.
TEST_F(CachedRead, HitsReuseTheBufferAndGiveTheValues) {
    const std::string path = write_grey("b.jpg", 70);
    pix::read_image_options first;
    first.size = 0;
    ASSERT_TRUE(pix::read_image(path, first, true));
    pix::read_image_options second;
    second.size = 0;
    ASSERT_TRUE(
        second.result.layout(first.result.type(), first.result.width(), first.result.height()));
    const std::uint8_t* buffer = second.result.pixels();
    second.orientation = 77;
    ASSERT_TRUE(pix::read_image(path, second, true));
    EXPECT_EQ(second.result.pixels(), buffer);
    EXPECT_EQ(bytes_of(second.result), bytes_of(first.result));
    EXPECT_EQ(second.orientation, first.orientation);
}

// The process-wide cache is used from several threads at once, and cleared meanwhile.
TEST_F(CachedRead, SeveralThreads) {
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(
            write_grey("t" + std::to_string(i) + ".jpg", static_cast<std::uint8_t>(50 * i)));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int n = 0; n < 40; ++n) {
                const int i = (t + n) % 4;
                if (std::abs(first_sample(paths[i], true) - 50 * i) > 2) ++wrong;
                if (t == 0 && n % 10 == 0) pix::bitmap_cache().clear();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
