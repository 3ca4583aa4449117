// The import cache's layout (buckets, file names, the fetched-file name), the fitting of sizes,
// media files and their placeholders, the fetch of FTP sources on a real FTP server, and the
// size an import would show.
#include "desktop/import_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/cache_fetch.h"
#include "desktop/import_image_info.h"
#include "desktop/media_files.h"
#include "foundation/log_recorder.h"
#include "imaging/image_file.h"
#include "tests/desktop/ftp_server.h"
#include "tests/desktop/import_fixture.h"

namespace osb::test {
namespace {

// Buckets traced from the cases: up to 160 (negatives included) goes to 128, 161..288 to 256,
// 289..544 to 512, 545..1056 to 1024 and 1057..2080 to 2048, each bucket size plus 32. Zero or
// above 2080 goes to "full". For example, 300 lands in 512. The folder gets a leading "_" with its
// slashes turned into "_", and ".jpg" is appended to the name.
TEST(ImportCacheLayout, MapsSizesAndSourcesToCacheFiles) {
    const struct {
        int size;
        const char* source;
        const char* expected;  // behind the root
    } cases[] = {
        {300, "/Users/ann/Pictures/IMG_1.JPG", "/512/_Users_ann_Pictures/IMG_1.JPG.jpg"},
        {0, "/p/a.jpg", "/full/_p/a.jpg.jpg"},
        {2081, "/p/a.jpg", "/full/_p/a.jpg.jpg"},
        {1, "/p/a.jpg", "/128/_p/a.jpg.jpg"},
        {-40, "/p/a.jpg", "/128/_p/a.jpg.jpg"},
        {160, "/p/a.jpg", "/128/_p/a.jpg.jpg"},
        {161, "/p/a.jpg", "/256/_p/a.jpg.jpg"},
        {288, "/p/a.jpg", "/256/_p/a.jpg.jpg"},
        {289, "/p/a.jpg", "/512/_p/a.jpg.jpg"},
        {544, "/p/a.jpg", "/512/_p/a.jpg.jpg"},
        {545, "/p/a.jpg", "/1024/_p/a.jpg.jpg"},
        {1056, "/p/a.jpg", "/1024/_p/a.jpg.jpg"},
        {1057, "/p/a.jpg", "/2048/_p/a.jpg.jpg"},
        {2080, "/p/a.jpg", "/2048/_p/a.jpg.jpg"},
        // The folder's "@", "?", "#", ":" and "\" become "_"; the name keeps its own.
        {128, "/Vol@1/a?b#c:d/x@y#.jpg", "/128/_Vol_1_a_b_c_d/x@y#.jpg.jpg"},
        {128, "/C:\\Photos/IMG.JPG", "/128/_C__Photos/IMG.JPG.jpg"},
        // Normalised first: doubled slashes. A backslash is a name character, kept in the name.
        {128, "/a//b\\c.jpg", "/128/_a/b\\c.jpg.jpg"},
        // Without a "/" neither folder nor name.
        {128, "bare.jpg", "/128//.jpg"},
    };
    // The root is passed without a trailing slash; every expected path starts with the bucket's
    // own "/".
    for (const auto& c : cases) {
        std::string out;
        make_cache_file_name("/root", c.size, c.source, out);
        EXPECT_EQ(out, std::string("/root") + c.expected) << c.size << " " << c.source;
    }
}

// Uses the same ranges on the larger side, with 0 for full size: 100x3000 gives 0 because 3000 is
// over 2080, 544x545 gives 1024, and -5x-7 gives 128.
TEST(ImportCacheLayout, BucketsTheLargerSide) {
    const struct {
        int width, height, bucket;
    } cases[] = {{100, 3000, 0},  {100, 200, 256}, {0, 0, 0},        {160, 10, 128}, {10, 161, 256},
                 {2080, 1, 2048}, {2081, 1, 0},    {544, 545, 1024}, {-5, -7, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(cache_size_bucket(c.width, c.height), c.bucket) << c.width << "x" << c.height;
}

// Both "/" and "\" become "_". The output is replaced, not appended to, so the earlier "old" is
// gone, and an empty path gives an empty name.
TEST(ImportCacheLayout, FlattensFetchedPaths) {
    std::string out = "old";
    flatten_path_separators("host/photos\\a.jpg", out);
    EXPECT_EQ(out, "host_photos_a.jpg");
    flatten_path_separators("", out);
    EXPECT_EQ(out, "");
}

// A remote source's cache names keep the login and the path apart: the separator's stand-in
// and the other flattened characters are escaped, so no two logins or paths share a name.
TEST(ImportCacheLayout, NamesRemoteSourcesByLoginAndPathWithoutSharing) {
    // Traced: the login, "@", then the path with ":" escaped as "%3A", "_" as "%5F" and each "/"
    // turned into "_".
    EXPECT_EQ(remote_cache_name("alice", "127.0.0.1:21/x_y/z.jpg"),
              "alice@127.0.0.1%3A21_x%5Fy_z.jpg");
    std::string out = "old";
    // 300 falls in the 512 bucket. The folder is login@ plus the flattened folder of the path, and
    // the file name keeps its "_" unescaped with ".jpg" appended.
    make_remote_cache_file_name("/r", 300, "bob", "h/DCIM/IMG_1.JPG", out);
    EXPECT_EQ(out, "/r/512/bob@h_DCIM/IMG_1.JPG.jpg");
    // Pairs that would meet if characters were only flattened: "x_y" against "x/y", a login ending
    // "@b" against a host starting "b@", and a literal "%5F" against an escaped "_".
    const struct {
        const char* user;
        const char* path;
    } sources[] = {
        {"alice", "h/x_y/z.jpg"}, {"alice", "h/x/y/z.jpg"},  {"bob", "h/x/y/z.jpg"},
        {"a@b", "h/z.jpg"},       {"a", "b@h/z.jpg"},        {"a_b", "h/z.jpg"},
        {"a/b", "h/z.jpg"},       {"a%5Fb", "h/z.jpg"},      {"alice", "h/x%5Fy/z.jpg"},
        {"alice", "h/x:y/z.jpg"}, {"alice", "h/x\\y/z.jpg"},
    };
    // Both sets must end with one entry per source, so no two sources share either a name or a
    // copy path.
    std::set<std::string> names, copies;
    for (const auto& s : sources) {
        const std::string name = remote_cache_name(s.user, s.path);
        // No "/" is allowed in the name, so it stays a single path component.
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        names.insert(name);
        make_remote_cache_file_name("/r", 128, s.user, s.path, out);
        copies.insert(out);
        // Never the folder of a local source's copy, which holds no "@".
        std::string local;
        // The local layout of the same path must differ from the remote copy's path, so the two
        // kinds of copy never overwrite each other.
        make_cache_file_name("/r", 128, s.path, local);
        EXPECT_NE(out, local);
    }
    EXPECT_EQ(names.size(), std::size(sources));
    EXPECT_EQ(copies.size(), std::size(sources));
}

// A name longer than the volume takes is fitted within its limit, keeps its extension and whole
// characters and escapes, and stays apart from every other name, long or short; a name that
// fits stays as it is (copies already on the disk keep serving).
TEST(ImportCacheLayout, FitsLongNamesWithinTheVolumesLimitAndKeepsThemApart) {
    // 241 is the limit used throughout. A name of exactly that length, like any shorter name,
    // comes back unchanged.
    const std::size_t limit = 241;
    const std::string at_limit(limit, 'a');
    EXPECT_EQ(fitted_cache_name(at_limit, limit), at_limit);
    EXPECT_EQ(fitted_cache_name("alice@h_DCIM_IMG%5F1.JPG", limit), "alice@h_DCIM_IMG%5F1.JPG");
    std::string cjk;
    // Repeats a three-byte sequence 100 times, giving 300 bytes in which a cut at an arbitrary
    // byte could fall inside a character.
    for (int i = 0; i < 100; ++i) cjk += "\xe5\x86\x99";
    // Long names that share long heads: two differ only in their last byte, two only in their
    // extension, two place "%5F" one byte apart so a cut lands in or before the escape, and two
    // differ only in their login ahead of a long multibyte run.
    const std::string names[] = {
        at_limit + "a",
        at_limit + "b",
        std::string(300, 'a') + ".JPG",
        std::string(300, 'a') + ".NEF",
        std::string(206, 'a') + "%5F" + std::string(100, 'b'),
        std::string(205, 'a') + "%5F" + std::string(100, 'b'),
        "alice@" + cjk + "_IMG%5F0001.JPG",
        "bob@" + cjk + "_IMG%5F0001.JPG",
    };
    std::set<std::string> fitted;
    for (const std::string& name : names) {
        const std::string out = fitted_cache_name(name, limit);
        SCOPED_TRACE(out);
        EXPECT_LE(out.size(), limit);
        fitted.insert(out);
        // Every fitted name must hold "%~"; the test takes everything before it as the kept head
        // of the original.
        const std::size_t mark = out.find("%~");
        ASSERT_NE(mark, std::string::npos);
        EXPECT_EQ(out.substr(0, mark), name.substr(0, mark));  // a readable head of it
        // No escape and no character is cut short before the mark.
        const std::size_t percent = out.rfind('%', mark - 1);
        EXPECT_TRUE(percent == std::string::npos || percent + 3 <= mark);
        // A byte with its top two bits set starts a multibyte UTF-8 sequence, so it must not sit
        // directly before the mark.
        EXPECT_NE(static_cast<unsigned char>(out[mark - 1]) & 0xC0, 0xC0);
        if (name.ends_with(".JPG")) {
            EXPECT_TRUE(out.ends_with(".JPG"));
        }
    }
    // All eight fitted names differ, and none equals the unchanged 241-byte name, so a long name
    // never takes a short name's place.
    EXPECT_EQ(fitted.size(), std::size(names));
    EXPECT_EQ(fitted.count(at_limit), 0u);

    // Each component of a remote copy's path and of a fetched file fits.
    std::string out;
    // Two 200-byte folders flatten into one folder component far over the limit, and the file name
    // alone is over 250 bytes.
    const std::string long_folder = "h/" + std::string(200, 'f') + "/" + std::string(200, 'g');
    make_remote_cache_file_name("/r", 300, "bob", long_folder + "/" + std::string(250, 'n'), out);
    EXPECT_TRUE(out.starts_with("/r/512/bob@h_fff"));
    // "/r/512/" is seven bytes long, so the folder component starts at index 7 and ends at the
    // next "/".
    const std::size_t folder_end = out.find('/', 7);
    EXPECT_LE(folder_end - 7, cache_name_max("/r"));
    EXPECT_LE(out.size() - folder_end - 1, cache_file_name_max("/r"));
    EXPECT_TRUE(out.ends_with(".jpg"));
}

// Traced: 4000x3000 fitted to 512 gives 512 and 3000*512/4000 = 384. 100x100 is enlarged to
// 512x512. Size 0 keeps the sides as they are, while a zero or negative side, or a negative size,
// gives 0x0. The largest int as both side and size leaves 1x2147483647 unchanged.
TEST(ImportCacheLayout, FitsTheLargerSideToTheSize) {
    const struct {
        int width, height, size, out_width, out_height;
    } cases[] = {
        {4000, 3000, 512, 512, 384}, {3000, 4000, 512, 384, 512},
        {4000, 3000, 0, 4000, 3000}, {100, 100, 512, 512, 512},
        {0, 3000, 512, 0, 0},        {3000, 0, 0, 0, 0},
        {0, 0, 128, 0, 0},           {-4, 3, 128, 0, 0},
        {4000, 3000, -1, 0, 0},      {1, 2147483647, 2147483647, 1, 2147483647},
    };
    for (const auto& c : cases) {
        // Both outputs start at -9, so every case shows that both are written, 0x0 results
        // included.
        int w = -9, h = -9;
        fit_size(c.width, c.height, c.size, w, h);
        EXPECT_EQ(w, c.out_width) << c.width << "x" << c.height << " to " << c.size;
        EXPECT_EQ(h, c.out_height) << c.width << "x" << c.height << " to " << c.size;
    }
}

class ImportCacheFolder : public import_test {};

// Clearing with no root creates nothing. Once files exist, the whole root goes, including fetched
// files at its top, while a sibling folder under the same caches folder stays.
TEST_F(ImportCacheFolder, ClearingRemovesTheRootAndMakesNothingAgain) {
    clear_cache_folder();  // no root yet: nothing happens
    EXPECT_FALSE(std::filesystem::exists(root));
    dir.file("caches/ZENTA.Cache/512/_p/a.jpg.jpg");
    dir.file("caches/ZENTA.Cache/host_a.jpg");
    const std::string beside = dir.file("caches/other/kept");
    clear_cache_folder();
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_TRUE(std::filesystem::exists(beside));
}

class ImportMedia : public import_test {};

TEST_F(ImportMedia, TellsMoviesAndSoundsByTheirOwnExtension) {
    std::vector<std::string> extensions;
    importable_extensions(extensions);
    ASSERT_FALSE(mov_is_image.load());
    ASSERT_FALSE(avi_is_image.load());
    const std::string with_preview = dir.file("Movies/clip.MOV");
    dir.file("Movies/clip.THM");
    const std::string lower_with_preview = dir.file("Movies/small.mov");
    dir.file("Movies/small.thm");
    const std::string video = placeholder(video_placeholder_name);
    const std::string audio = placeholder(audio_placeholder_name);
    const std::string unknown = placeholder(unknown_placeholder_name);
    // A movie shows a same-named .THM beside it, found whatever the case of either extension, and
    // otherwise the video placeholder. A .wav shows the audio placeholder. Only the file's last
    // extension counts, so a ".WAV.d" folder or a "clip.MOV.jpg" name is not media and shows the
    // unknown placeholder.
    const struct {
        std::string path;
        bool media;
        std::string shown;
    } cases[] = {
        {with_preview, true, dir / "Movies/clip.THM"},
        {lower_with_preview, true, dir / "Movies/small.thm"},
        {dir / "Movies/other.MOV", true, video},
        {dir / "Movies/clip.mov", true, dir / "Movies/clip.THM"},
        {"/Movies/film.Mov", true, video},
        {"/x/song.WAV", true, audio},
        {"/x/song.wav", true, audio},
        {"/x/film.AVI", true, video},
        {"/x/film.avi", true, video},
        {"/x/a.WAV.d/photo.jpg", false, unknown},
        {"/x/clip.MOV.jpg", false, unknown},
        {"/x/IMG_1.JPG", false, unknown},
        {"/x/noextension", false, unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_media_file(c.path), c.media) << c.path;
        EXPECT_EQ(media_placeholder_path(c.path), c.shown) << c.path;
    }
}

// Existing entries are kept. The readers' extensions follow in their order, then exactly six more:
// 1 + readers + 6 makes the readers + 7 checked.
TEST_F(ImportMedia, AcceptsTheReadersExtensionsThenMoviesAndSounds) {
    std::vector<std::string> readers;
    pix::get_image_extensions(readers);
    std::vector<std::string> out{"kept"};
    importable_extensions(out);
    ASSERT_EQ(out.size(), readers.size() + 7);
    EXPECT_EQ(out.front(), "kept");
    EXPECT_TRUE(std::equal(readers.begin(), readers.end(), out.begin() + 1));
    const std::vector<std::string> tail(out.end() - 6, out.end());
    EXPECT_EQ(tail, (std::vector<std::string>{".mov", ".MOV", ".WAV", ".wav", ".AVI", ".avi"}));
}

// options.size 0 reads each placeholder at full size. Each must be 500x500 and their pixel bytes
// must differ pairwise.
TEST_F(ImportMedia, PlaceholdersAreThreeDifferent500PixelPictures) {
    std::vector<std::string> seen;
    for (std::string_view name :
         {video_placeholder_name, audio_placeholder_name, unknown_placeholder_name}) {
        const std::string path = placeholder(name);
        pix::read_image_options options;
        options.size = 0;
        EXPECT_TRUE(pix::read_image(path, options, false));
        ASSERT_EQ(options.result.width(), 500) << path;
        ASSERT_EQ(options.result.height(), 500) << path;
        seen.emplace_back(options.result.bytes().begin(), options.result.bytes().end());
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[0], seen[2]);
}

class ImportFetch : public import_test {};

TEST_F(ImportFetch, OtherSchemesFetchNothing) {
    for (const char* url :
         {"http://127.0.0.1:1/a.jpg", "file:///a.jpg", "/a.jpg", "FTP://h/a.jpg"}) {
        EXPECT_EQ(download_to_cache(open_option(url, "u", "p"), root), "") << url;
    }
    EXPECT_EQ(download_to_cache(open_option("ftp://127.0.0.1:1/a.jpg", "u", "p"), ""), "");
    EXPECT_FALSE(std::filesystem::exists(root));
}

// The root does not exist beforehand. The fetch must create it and land the file directly under
// it, under the remote cache name, byte for byte, as its only entry.
TEST_F(ImportFetch, LandsTheWholeFileAndMakesTheRootFirst) {
    ftp_server server;
    ASSERT_NE(server.port(), 0);
    std::filesystem::create_directories(server.disk("photos"));
    const pix::test::bytes jpeg = quadrant_jpeg(64, 48);
    server.put("photos/a.jpg", std::string(jpeg.begin(), jpeg.end()));
    ASSERT_FALSE(std::filesystem::exists(root));

    const open_option source("ftp://" + server.server() + "/photos/a.jpg", server.user(),
                             server.password());
    const std::string local = download_to_cache(source, root);
    const std::string name = remote_cache_name(server.user(), server.server() + "/photos/a.jpg");
    EXPECT_EQ(local, root + "/" + name);
    EXPECT_EQ(read_text(local), std::string(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(names_in(root), std::vector<std::string>{name});
}

// A missing file and a wrong password both return the path the file would have taken, yet leave no
// file and no entry under the root.
TEST_F(ImportFetch, AFailedFetchLeavesNothing) {
    ftp_server server;
    ASSERT_NE(server.port(), 0);
    server.put("a.jpg", "bytes");
    recording_log log;
    const struct {
        std::string url, password;
    } cases[] = {
        {"ftp://" + server.server() + "/missing.jpg", server.password()},
        {"ftp://" + server.server() + "/a.jpg", "wrong"},
    };
    for (const auto& c : cases) {
        const std::string local =
            download_to_cache(open_option(c.url, server.user(), c.password), root);
        EXPECT_FALSE(local.empty()) << c.url;
        EXPECT_FALSE(std::filesystem::exists(local)) << c.url;
        EXPECT_TRUE(names_in(root).empty()) << c.url;
    }
    // The failures are logged, but the wrong password never appears in the log.
    EXPECT_TRUE(log.contains("Cannot fetch"));
    EXPECT_FALSE(log.contains("wrong"));
}

class ImportInfo : public import_test {};

// Traced for mode 1: 400x300 at 128 gives 128x96, at 0 gives 400x300, and turned by orientation 6
// gives 96x128. Mode 0 ignores the size. The movie shows its 500x500 placeholder, fitted to
// 128x128 in mode 1. A missing file still succeeds, at the requested square.
TEST_F(ImportInfo, PredictsTheSizeTheImportShows) {
    const std::string photo = write("p/photo.jpg", quadrant_jpeg(400, 300));
    const std::string turned = write("p/turned.jpg", quadrant_jpeg(400, 300, 6));
    const std::string movie = dir.file("p/clip.MOV");
    const struct {
        std::string path;
        int mode, size, width, height;
    } cases[] = {
        {photo, 1, 128, 128, 96},  {photo, 1, 0, 400, 300},
        {turned, 1, 128, 96, 128}, {photo, 0, 128, 400, 300},
        {movie, 1, 128, 128, 128}, {dir / "p/missing.jpg", 1, 256, 256, 256},
        {movie, 0, 128, 500, 500},
    };
    for (const auto& c : cases) {
        pix::image_info info;
        EXPECT_TRUE(read_import_image_info(open_option(c.path, "", ""), info, c.mode, c.size))
            << c.path;
        EXPECT_EQ(info.width, c.width) << c.path << " mode " << c.mode << " size " << c.size;
        EXPECT_EQ(info.height, c.height) << c.path << " mode " << c.mode << " size " << c.size;
    }
}

// The source's time is fixed to a whole second, so the later one-nanosecond move is the only
// change the first check sees.
TEST_F(ImportInfo, ACacheCopyServesOnlyWhileItsSourceIsTheSameFile) {
    const pix::test::bytes first = quadrant_jpeg(400, 300);
    const std::string photo = write("p/photo.jpg", first);
    set_modified(photo, 1'600'000'000);
    const std::string copy = cache_file(128, photo);
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
    const std::optional<source_identity> taken = read_source_identity(photo);
    ASSERT_TRUE(taken);
    // A copy as the import job writes it: the source's identity after the start marker.
    const auto put_copy = [&](const std::optional<source_identity>& stamp) {
        const pix::test::bytes small = quadrant_jpeg(40, 30);
        write("copy.jpg", stamp ? stamp_cache_copy(small, *stamp) : small);
        std::filesystem::rename(dir / "copy.jpg", copy);
    };
    put_copy(taken);
    ASSERT_EQ(cache_copy_source(copy), taken);
    pix::image_info info;
    // A stamped copy still reads as an ordinary 40-wide image.
    ASSERT_TRUE(pix::read_image_info(copy, info));  // the comment does not hinder readers
    EXPECT_EQ(info.width, 40);
    EXPECT_TRUE(cache_copy_serves(copy, read_source_identity(photo)));
    ASSERT_TRUE(read_import_image_info(open_option(photo, "", ""), info, 1, 128));
    // Compare the 128 reported later once the copy no longer serves.
    EXPECT_EQ(info.width, 400);  // a serving copy: the source as stored
    EXPECT_FALSE(cache_copy_serves(copy + ".none", read_source_identity(photo)));
    EXPECT_FALSE(cache_copy_serves(copy, std::nullopt));  // a source that cannot be read

    // Cut short by a byte, or a byte longer: its stamp does not count it, so it does not serve.
    const std::uintmax_t whole = std::filesystem::file_size(copy);
    std::filesystem::resize_file(copy, whole - 1);
    EXPECT_FALSE(cache_copy_source(copy));
    EXPECT_FALSE(cache_copy_serves(copy, read_source_identity(photo)));
    std::filesystem::resize_file(copy, whole + 1);
    EXPECT_FALSE(cache_copy_serves(copy, read_source_identity(photo)));
    put_copy(taken);

    // The source's time moved by a nanosecond; then the same name, time and size over other
    // bytes, as a card's next photo is (rename over it, or written in place); an unstamped
    // copy. None serves.
    const timespec later[2] = {{1'600'000'000, 1}, {1'600'000'000, 1}};
    ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), later, 0), 0);
    EXPECT_FALSE(cache_copy_serves(copy, read_source_identity(photo)));
    ASSERT_TRUE(read_import_image_info(open_option(photo, "", ""), info, 1, 128));
    EXPECT_EQ(info.width, 128);  // the source, fitted: the copy does not serve

    // This variant has the same length and, once its time is set, the same second as the original
    // but one different byte, so only its content tells it apart.
    pix::test::bytes other = first;
    other[other.size() / 2] ^= 0x55;
    write("next.jpg", other);
    set_modified(dir / "next.jpg", 1'600'000'000);
    std::filesystem::rename(dir / "next.jpg", photo);
    put_copy(read_source_identity(photo));
    ASSERT_TRUE(cache_copy_serves(copy, read_source_identity(photo)));
    // Puts the original bytes back over the photo by rename, with the same name, time and size;
    // the copy stamped for the variant must not serve.
    write("next.jpg", first);
    set_modified(dir / "next.jpg", 1'600'000'000);
    std::filesystem::rename(dir / "next.jpg", photo);
    EXPECT_FALSE(cache_copy_serves(copy, read_source_identity(photo))) << "renamed over";

    put_copy(read_source_identity(photo));
    ASSERT_TRUE(cache_copy_serves(copy, read_source_identity(photo)));
    // This time the bytes change in the same file and the time is reset, and the copy still must
    // not serve.
    write("p/photo.jpg", other);  // the same file written over
    set_modified(photo, 1'600'000'000);
    EXPECT_FALSE(cache_copy_serves(copy, read_source_identity(photo))) << "written in place";

    // A copy with no stamp never serves.
    put_copy(std::nullopt);
    EXPECT_FALSE(cache_copy_serves(copy, read_source_identity(photo)));
}

}  // namespace
}  // namespace osb::test
