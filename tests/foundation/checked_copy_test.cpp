// SHA-256 digests and the checked copy: the digest handed back, the staged copy placed without
// replacing anything, the source-changed test, and a copy that runs out of room.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/sha256.h"
#include "tests/common/command_output.h"
#include "tests/common/varied_bytes.h"
#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using test::names_in;
using test::read_text;
using test::temp_folder;
using test::varied_bytes;

// The digest sha256sum gives for a file, or "" when it cannot run.
std::string sha256sum_of(const std::string& path) {
    return test::run_command("sha256sum " + test::shell_quoted(path) + " 2>/dev/null")
        .substr(0, 64);
}

// Three short inputs are each hashed in one call, then a one-million-byte input is fed in pieces
// through the incremental hasher, so both ways of hashing are checked against known digests.
TEST(Sha256, StandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    // Each input is hashed in one call and compared as hex text; the input is streamed into the
    // failure message so a failing case names itself.
    for (const auto& [in, out] : cases) EXPECT_EQ(sha256_hex(sha256(in)), out) << in;

    // A million "a" fed in uneven pieces.
    sha256_hasher hasher;
    // 100 pieces of 9,999 bytes give 999,900 bytes, and the 100 bytes after bring the total to
    // exactly 1,000,000; 9,999 is not a multiple of the 64-byte SHA-256 block, so block boundaries
    // fall inside pieces.
    const std::string piece(9'999, 'a');
    for (int i = 0; i < 100; ++i) hasher.update(piece);
    hasher.update(std::string(100, 'a'));
    sha256_digest digest;
    ASSERT_TRUE(hasher.finish(digest));
    EXPECT_EQ(sha256_hex(digest),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // A hasher that has already finished must refuse a second finish rather than hand back another
    // digest.
    EXPECT_FALSE(hasher.finish(digest)) << "a finished hasher takes no more";
}

TEST(CheckedCopy, HandsBackSizeAndDigestOfWhatItCopied) {
    temp_folder dir;
    const std::size_t mib = std::size_t{1} << 20;
    // The sizes sit around a 1 MiB boundary: empty, one byte, one below, exactly at and one past
    // it, then several MiB with an odd tail.
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, mib - 1, mib, mib + 1, 3 * mib + 7}) {
        SCOPED_TRACE(size);
        const std::string content = varied_bytes(size);
        const std::string from = dir.file("a.jpg", content);
        // Each size gets its own target name, so no target exists beforehand and a copy with
        // overwrite false can succeed every time.
        const std::string to = dir / ("copy-" + std::to_string(size) + ".jpg");
        copy_check check;
        ASSERT_TRUE(copy_file(from, to, false, check));
        EXPECT_EQ(check.size, static_cast<std::int64_t>(size));
        // The digest in check is compared with one computed independently from the content that
        // was written into the source.
        EXPECT_EQ(check.digest, sha256(content));
        EXPECT_EQ(read_text(to), content);
        const std::string oracle = sha256sum_of(to);
        // When sha256sum could not run, the external comparison is skipped and the in-process
        // digest check above is the only one.
        if (!oracle.empty()) {
            EXPECT_EQ(sha256_hex(check.digest), oracle);
        }
        // The check recorded while copying must still match the untouched source.
        EXPECT_TRUE(source_unchanged(from, check));
    }
}

TEST(CheckedCopy, KeepsOrReplacesTheTargetAsCopyFileDoes) {
    // Runs once with overwrite off and once on, each in a fresh folder, so the first run leaves
    // nothing behind for the second.
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        temp_folder dir;
        const std::string from = dir.file("a.jpg", "source");
        dir.file("b.jpg", "old");
        copy_check check;
        // copy_file reports success only when it wrote the target: with overwrite false the
        // existing b.jpg makes it fail and keeps "old".
        EXPECT_EQ(copy_file(from, dir / "b.jpg", overwrite, check), overwrite);
        EXPECT_EQ(read_text(dir / "b.jpg"), overwrite ? "source" : "old");
        // Whichever way the copy went, the folder holds exactly the two names, so no temporary
        // file is left.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.jpg", "b.jpg"}));
        // These three must fail: a missing source, a target folder that does not exist, and a
        // source that is a folder.
        EXPECT_FALSE(copy_file(dir / "missing.jpg", dir / "c.jpg", false, check));
        EXPECT_FALSE(copy_file(from, dir / "no/such/folder/c.jpg", false, check));
        EXPECT_FALSE(copy_file(dir.path(), dir / "c.jpg", false, check)) << "a folder";
    }
}

TEST(CheckedCopy, StagedCopyIsPlacedWithoutReplacing) {
    temp_folder dir;
    const std::string from = dir.file("a.jpg", "new photo");
    dir.file("out/b.jpg", "old photo");
    dir.folder("elsewhere");
    {
        staged_copy staged;
        copy_check check;
        // stage_copy writes the copy to a temporary file beside the named target and leaves the
        // target itself untouched.
        ASSERT_TRUE(stage_copy(from, dir / "out/b.jpg", staged, check));
        ASSERT_TRUE(staged.staged());
        const std::vector<std::string> names = names_in(dir / "out");
        ASSERT_EQ(names.size(), 2u);
        // rfind from position 0 can only match at the start, so this tests that the first listed
        // name begins with ".copy-".
        EXPECT_EQ(names[0].rfind(".copy-", 0), 0u) << "a hidden temporary beside the target";
        EXPECT_EQ(read_text(dir / "out/b.jpg"), "old photo");

        // Both refusals leave the copy staged and b.jpg intact, so a caller can try another name.
        EXPECT_FALSE(staged.place(dir / "out/b.jpg")) << "an existing file is never replaced";
        EXPECT_FALSE(staged.place(dir / "elsewhere/b.jpg")) << "only into its own folder";
        EXPECT_TRUE(staged.staged());
        EXPECT_EQ(read_text(dir / "out/b.jpg"), "old photo");

        // A free name in the temporary's own folder succeeds and ends the staged state, which is
        // why a second place fails.
        ASSERT_TRUE(staged.place(dir / "out/c.jpg"));
        EXPECT_FALSE(staged.staged());
        EXPECT_FALSE(staged.place(dir / "out/d.jpg")) << "placed once";
    }
    // Once the staged_copy is gone, only b.jpg and the placed c.jpg remain; no temporary is left.
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"b.jpg", "c.jpg"}));
    EXPECT_EQ(read_text(dir / "out/c.jpg"), "new photo");

    // Discarded, or dropped unplaced: nothing stays behind.
    {
        staged_copy staged;
        copy_check check;
        ASSERT_TRUE(stage_copy(from, dir / "elsewhere/x.jpg", staged, check));
        // discard removes the temporary at once, before the object leaves scope.
        staged.discard();
        EXPECT_TRUE(names_in(dir / "elsewhere").empty());
        ASSERT_TRUE(stage_copy(from, dir / "elsewhere/x.jpg", staged, check));
        // Staging again into an object that already holds a staged copy leaves one temporary, not
        // two.
        ASSERT_TRUE(stage_copy(from, dir / "elsewhere/x.jpg", staged, check));
        EXPECT_EQ(names_in(dir / "elsewhere").size(), 1u) << "a second stage drops the first";
    }
    // Leaving scope with a copy still staged removes its temporary.
    EXPECT_TRUE(names_in(dir / "elsewhere").empty());
}

TEST(CheckedCopy, EmptyStagedFileIsFilledSealedAndPlaced) {
    temp_folder dir;
    dir.file("b.jpg", "old photo");
    staged_copy staged;
    copy_check check;
    // With nothing staged, seal fails and does not fill check.
    EXPECT_FALSE(staged.seal(check)) << "nothing staged";
    // stage_empty creates an empty temporary beside the target and exposes its path, so the caller
    // can write the content itself.
    ASSERT_TRUE(stage_empty(dir / "b.jpg", staged));
    ASSERT_EQ(names_in(dir.path()).size(), 2u);
    EXPECT_EQ(read_text(staged.path()), "");
    const std::string content = varied_bytes((1 << 20) + 3);
    // The test writes 1 MiB plus 3 bytes through the path, outside the staged_copy's own calls.
    std::ofstream(staged.path(), std::ios::binary) << content;
    // seal fills check with the size and digest of what the temporary holds now, as the next two
    // lines compare.
    ASSERT_TRUE(staged.seal(check));
    EXPECT_EQ(check.size, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(check.digest, sha256(content));
    EXPECT_FALSE(staged.place(dir / "b.jpg"));
    ASSERT_TRUE(staged.place(dir / "c.jpg"));
    EXPECT_EQ(read_text(dir / "c.jpg"), content);
    EXPECT_EQ(read_text(dir / "b.jpg"), "old photo");
    // stage_empty fails for a target folder that does not exist, and the listing after shows
    // nothing was left from that attempt.
    EXPECT_FALSE(stage_empty(dir / "no/such/folder/d.jpg", staged));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"b.jpg", "c.jpg"}));
}

TEST(CheckedCopy, SourceUnchangedSeesSizeAndTime) {
    temp_folder dir;
    const std::string from = dir.file("a.jpg", "photo");
    copy_check check;
    ASSERT_TRUE(copy_file(from, dir / "b.jpg", false, check));
    EXPECT_TRUE(source_unchanged(from, check));
    // The copy passes the check made for the source, so copy_file carries the source's
    // modification time over along with its size.
    EXPECT_TRUE(source_unchanged(dir / "b.jpg", check)) << "the copy keeps size and time";

    // utimensat takes access time, then modification time: access is left as it is via UTIME_OMIT,
    // and modification becomes the recorded whole seconds plus 5, which surely differs.
    const struct timespec later[2] = {{0, UTIME_OMIT},
                                      {check.source_modified_ns / 1'000'000'000 + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), later, 0), 0);
    EXPECT_FALSE(source_unchanged(from, check)) << "touched";
    // Rewriting the file with one more byte changes its size; after that, a missing path and a
    // folder must fail the check too.
    dir.file("a.jpg", "photo+");
    EXPECT_FALSE(source_unchanged(from, check)) << "grown";
    EXPECT_FALSE(source_unchanged(dir / "missing.jpg", check));
    EXPECT_FALSE(source_unchanged(dir.path(), check));
}

// A copy that may not write the whole file fails and leaves neither target nor temporary.
TEST(CheckedCopy, FullDiskLeavesNothing) {
    temp_folder dir;
    const std::string from = dir.file("a.jpg", varied_bytes(3 << 20));
    dir.folder("out");
    // The copies run in a forked child, so the size limit binds only it; exit codes 2, 3 and 4
    // name the step that went wrong, and 0 means both copies failed as they should.
    const test::child_result r = test::run_in_child([&] {
        // With SIGXFSZ ignored, a write past 1 MiB fails with EFBIG instead of killing the child,
        // so both copy calls see the failure and must report it.
        if (!test::limit_file_size(1 << 20, true)) return 2;
        staged_copy staged;
        copy_check check;
        // A 3 MiB source cannot be written under a 1 MiB limit, so staging must fail; copy_file is
        // then tried on the same target.
        if (stage_copy(from, dir / "out/b.jpg", staged, check)) return 3;
        return copy_file(from, dir / "out/b.jpg", false, check) ? 4 : 0;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.code, 0);
    // Back in the parent, the out folder must be empty: neither a partial target nor a temporary
    // is left.
    EXPECT_TRUE(names_in(dir / "out").empty());
    // The source keeps all of its 3 MiB (3 << 20 bytes).
    EXPECT_EQ(read_text(from).size(), std::size_t{3} << 20);
}

}  // namespace
}  // namespace osb
