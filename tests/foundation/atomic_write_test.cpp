#include "foundation/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/foundation/child_process.h"
#include "tests/foundation/folder_fixture.h"

namespace {

// The file systems a commit meets: one that exchanges two names at once (ext4, tmpfs), one
// that cannot exchange but links a file under a second name (NFS), and one that can do
// neither (exFAT). The calls below answer as the chosen one does.
enum class file_system { exchanges, links, neither };
file_system simulated = file_system::exchanges;

}  // namespace

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) {
    if (simulated != file_system::exchanges && (flags & RENAME_EXCHANGE)) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    // A nameless new file still gets its name (the test folder offers O_TMPFILE); a second
    // link of a named file is what the file system refuses.
    if (simulated == file_system::neither && !(flags & AT_SYMLINK_FOLLOW)) {
        errno = EPERM;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
}

namespace {

using osb::test::names_in;
using osb::test::read_text;
using osb::test::temp_folder;

using names = std::vector<std::string>;

osb::file_identity identity(const std::string& path) {
    osb::file_identity id;
    EXPECT_TRUE(osb::identify_path(path, id));
    return id;
}

bool replace(const std::string& path, std::string_view text, const osb::file_identity& expected,
             const osb::replace_options& options = {}) {
    const std::span<const std::uint8_t> piece(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    return osb::replace_file(path, std::span(&piece, 1), expected, options);
}

TEST(AtomicWrite, ReplacesTheContentsKeepingThePermissionBits) {
    temp_folder dir;
    const std::string path = dir.file("photo.jpg", "old contents");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const auto before = identity(path);

    const std::string a = "new ", b = "contents";
    const std::span<const std::uint8_t> pieces[] = {
        {reinterpret_cast<const std::uint8_t*>(a.data()), a.size()},
        {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}};
    ASSERT_TRUE(osb::replace_file(path, pieces, before));
    EXPECT_EQ(read_text(path), "new contents");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_NE(info.st_ino, before.inode);
    EXPECT_EQ(names_in(dir.path()), names{"photo.jpg"});
}

TEST(AtomicWrite, WritesEveryPieceInOrderWhateverTheirSizesAndNumber) {
    // Pieces that straddle the stretches the writes go out in, empty pieces, one piece far
    // larger than a stretch, and more pieces than one write call takes.
    const std::vector<std::vector<std::size_t>> layouts = {
        {3 << 20},
        {(256 << 10) - 1, 2, (256 << 10) + 7, 0, 1},
        {0, 5, 0, (600 << 10), 0},
        std::vector<std::size_t>(3000, 301),
        std::vector<std::size_t>(3000, 100),  // a stretch would take more than a call may
        std::vector<std::size_t>(1500, 0),
    };
    temp_folder dir;
    const std::string path = dir.file("big.jpg", "old");
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        SCOPED_TRACE(l);
        std::vector<std::vector<std::uint8_t>> storage;
        std::string expected;
        for (std::size_t size : layouts[l]) {
            std::vector<std::uint8_t> piece(size);
            for (std::size_t i = 0; i < size; ++i)
                piece[i] = static_cast<std::uint8_t>((expected.size() + i) * 131 / 7);
            expected.append(piece.begin(), piece.end());
            storage.push_back(std::move(piece));
        }
        const std::vector<std::span<const std::uint8_t>> pieces(storage.begin(), storage.end());
        ASSERT_TRUE(osb::replace_file(path, pieces, identity(path)));
        EXPECT_TRUE(read_text(path) == expected)
            << "sizes differ: " << read_text(path).size() << " and " << expected.size();
    }
    EXPECT_EQ(names_in(dir.path()), names{"big.jpg"});
}

// An extended attribute's value, or "(none)".
std::string attribute(const std::string& path, const char* name) {
    std::vector<char> value(4096);
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    return n < 0 ? std::string("(none)") : std::string(value.data(), static_cast<std::size_t>(n));
}

bool set_attribute(const std::string& path, const char* name, std::string_view value) {
    return ::setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// An access control list as the kernel takes it: version 2, then {tag, permissions, id}
// entries in tag order, little-endian.
std::string access_list(std::initializer_list<std::array<std::uint32_t, 3>> entries) {
    std::string out;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return out;
}
constexpr std::uint32_t user_object = 0x01, named_user = 0x02, group_object = 0x04, mask = 0x10,
                        other = 0x20, no_id = 0xFFFFFFFF;

mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(AtomicWrite, KeepsTheExtendedAttributesOfTheFile) {
    temp_folder dir;
    const std::string path = dir.file("photo.jpg", "old");
    const std::string binary("a\0b\xff", 4);
    if (!set_attribute(path, "user.xdg.tags", "holiday,sea"))
        GTEST_SKIP() << "the file system keeps no user attributes here";
    ASSERT_TRUE(set_attribute(path, "user.kv.binary", binary));
    ASSERT_TRUE(set_attribute(path, "user.kv.empty", ""));

    ASSERT_TRUE(replace(path, "new", identity(path)));
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(attribute(path, "user.xdg.tags"), "holiday,sea");
    EXPECT_EQ(attribute(path, "user.kv.binary"), binary);
    EXPECT_EQ(attribute(path, "user.kv.empty"), "");
}

TEST(AtomicWrite, KeepsTheAccessListAndGivesNoneToAFileThatHadNone) {
    temp_folder dir;
    // A list that lets user 1234 write, and the owning group only read.
    const std::string list = access_list({{user_object, 6, no_id},
                                          {named_user, 6, 1234},
                                          {group_object, 4, no_id},
                                          {mask, 6, no_id},
                                          {other, 0, no_id}});
    const std::string with_list = dir.file("listed.jpg", "old");
    if (!set_attribute(with_list, "system.posix_acl_access", list))
        GTEST_SKIP() << "the file system keeps no access control lists here";
    const mode_t listed_mode = mode_of(with_list);
    EXPECT_EQ(listed_mode, 0660u);

    // A file without a list, in a folder whose default list would give the new file one.
    const std::string without_list = dir.file("plain.jpg", "old");
    ASSERT_EQ(::chmod(without_list.c_str(), 0664), 0);
    ASSERT_TRUE(set_attribute(dir.path(), "system.posix_acl_default",
                              access_list({{user_object, 7, no_id},
                                           {named_user, 7, 1234},
                                           {group_object, 5, no_id},
                                           {mask, 7, no_id},
                                           {other, 0, no_id}})));

    ASSERT_TRUE(replace(with_list, "new", identity(with_list)));
    EXPECT_TRUE(attribute(with_list, "system.posix_acl_access") == list);
    EXPECT_EQ(mode_of(with_list), listed_mode);

    ASSERT_TRUE(replace(without_list, "new", identity(without_list)));
    EXPECT_EQ(attribute(without_list, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(mode_of(without_list), 0664u);
}

// A group that root shares a photo with, and the unprivileged writer belongs to.
constexpr gid_t shared = 4242;

// A photo of root's in a folder anyone may write, given to the shared group with `mode`.
std::string shared_photo(const temp_folder& dir, mode_t mode) {
    EXPECT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.file("photo.jpg", "theirs");
    EXPECT_EQ(::chown(path.c_str(), 0, shared), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

// Replaces the photo from an unprivileged child in the shared group; the child ends with 0
// when the replace worked.
osb::test::child_result replace_as_group_member(const std::string& path) {
    return osb::test::run_in_child([&] {
        if (!osb::test::drop_privileges(shared)) return 10;
        return replace(path, "ours", identity(path)) ? 0 : 1;
    });
}

TEST(AtomicWrite, AttributesSurviveAWriterWhoMayNotSetThemAll) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can set up another user's file";
    temp_folder dir;
    // Readable and writable by the group only: the tag is set on the new file before its mode.
    const std::string path = shared_photo(dir, 0460);
    if (!set_attribute(path, "user.xdg.tags", "family"))
        GTEST_SKIP() << "the file system keeps no user attributes here";
    // An attribute only root may set: the writer passes it over rather than failing.
    const bool has_security = set_attribute(path, "security.kv.test", "root's");
    const auto result = replace_as_group_member(path);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(read_text(path), "ours");
    EXPECT_EQ(attribute(path, "user.xdg.tags"), "family");
    if (has_security) {
        EXPECT_EQ(attribute(path, "security.kv.test"), "(none)");
    }
}

// Where the list cannot be carried (here: it names a user the writer's user namespace does not
// map), the new file's group bits give the owning group what its entry gave it, not the mask.
TEST(AtomicWrite, AnAccessListThatCannotBeCarriedWidensNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "the user namespace is set up as root";
    temp_folder dir;
    const std::string path = dir.file("photo.jpg", "old");
    if (!set_attribute(path, "system.posix_acl_access",
                       access_list({{user_object, 6, no_id},
                                    {named_user, 6, 1234},
                                    {group_object, 4, no_id},
                                    {mask, 6, no_id},
                                    {other, 0, no_id}})))
        GTEST_SKIP() << "the file system keeps no access control lists here";
    ASSERT_EQ(mode_of(path), 0660u);
    const auto result = osb::test::run_in_child([&] {
        auto write = [](const char* file, std::string_view text) {
            std::ofstream out(file);
            out << text;
            return static_cast<bool>(out.flush());
        };
        if (::unshare(CLONE_NEWUSER) != 0 || !write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", "0 0 1\n") || !write("/proc/self/gid_map", "0 0 1\n"))
            return 20;
        return replace(path, "new", identity(path)) ? 0 : 1;
    });
    ASSERT_TRUE(result.exited);
    if (result.code == 20) GTEST_SKIP() << "no user namespace here";
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(attribute(path, "system.posix_acl_access"), "(none)");
    EXPECT_EQ(mode_of(path), 0640u);
}

// A user who may write another user's photo through its group keeps that group on it, so
// the owner does not lose access to their own photo.
TEST(AtomicWrite, KeepsTheGroupOfAFileOwnedBySomeoneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    temp_folder dir;
    const std::string path = shared_photo(dir, 0660);
    const auto result = replace_as_group_member(path);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(read_text(path), "ours");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, shared);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
}

TEST(AtomicWrite, ReplacesAFileWithTheLongestName) {
    temp_folder dir;
    const std::string name(255, 'n');
    const std::string path = dir.file(name, "old");
    ASSERT_TRUE(replace(path, "new", identity(path)));
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(names_in(dir.path()), names{name});
}

TEST(AtomicWrite, CreatesANewFileOnlyWhileNothingIsThere) {
    temp_folder dir;
    const std::string path = dir / "photo.xmp";
    const auto none = identity(path);
    EXPECT_FALSE(none.exists);
    const mode_t mask = ::umask(027);  // each test runs in a process of its own
    ASSERT_TRUE(replace(path, "<x/>", none));
    ::umask(mask);
    EXPECT_EQ(read_text(path), "<x/>");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);  // 0666 less the creation mask

    // Another program makes the file between our look and the commit: its file stays.
    const std::string other = dir / "other.xmp";
    osb::replace_options options;
    options.before_commit = [&] { std::ofstream(other) << "theirs"; };
    EXPECT_FALSE(replace(other, "ours", identity(other), options));
    EXPECT_EQ(read_text(other), "theirs");
    EXPECT_EQ(names_in(dir.path()), (names{"other.xmp", "photo.xmp"}));
}

TEST(AtomicWrite, GivesUpWhenTheFileChangedSinceItWasRead) {
    temp_folder dir;
    const std::string path = dir.file("photo.jpg", "as read");
    const auto before = identity(path);

    // Changed before the call.
    std::ofstream(path, std::ios::app) << "+";
    EXPECT_FALSE(replace(path, "new", before));
    EXPECT_EQ(read_text(path), "as read+");

    // Changed while the new contents were being written: same size, new times.
    const auto now = identity(path);
    osb::replace_options options;
    options.before_commit = [&] { std::ofstream(path, std::ios::binary) << "as reaX!"; };
    EXPECT_FALSE(replace(path, "new", now, options));
    EXPECT_EQ(read_text(path), "as reaX!");
    EXPECT_EQ(names_in(dir.path()), names{"photo.jpg"});
}

TEST(AtomicWrite, ACrashBeforeTheRenameLeavesTheFileAndNoTemporary) {
    temp_folder dir;
    const std::string path = dir.file("photo.jpg", "precious");
    const auto result = osb::test::run_in_child([&] {
        osb::replace_options options;
        options.before_commit = [] { ::_exit(42); };
        return replace(path, "half", identity(path), options) ? 0 : 1;
    });
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.code, 42);
    EXPECT_EQ(read_text(path), "precious");
    EXPECT_EQ(names_in(dir.path()), names{"photo.jpg"});
}

TEST(AtomicWrite, AFullDiskLeavesTheFileAndNoTemporary) {
    for (bool ignore_signal : {true, false}) {
        SCOPED_TRACE(ignore_signal ? "write fails with EFBIG" : "killed by SIGXFSZ");
        temp_folder dir;
        const std::string path = dir.file("photo.jpg", "precious");
        const std::string big(1 << 20, 'n');
        const auto result = osb::test::run_in_child([&] {
            if (!osb::test::limit_file_size(64 * 1024, ignore_signal)) return 3;
            return replace(path, big, identity(path)) ? 0 : 1;
        });
        if (ignore_signal) {
            ASSERT_TRUE(result.exited);
            EXPECT_EQ(result.code, 1);
        } else {
            EXPECT_EQ(result.signal, SIGXFSZ);
        }
        EXPECT_EQ(read_text(path), "precious");
        EXPECT_EQ(names_in(dir.path()), names{"photo.jpg"});
    }
}

// A writer that opens the new file by the name it is given (an image codec): its contents
// take the file's place; when it fails, or its name no longer leads to the new file, the old
// file stays and nothing is left beside it; a full disk in the middle of its writes too.
TEST(AtomicWrite, ReplacesThroughAWriterThatOpensByName) {
    temp_folder dir;
    const std::string path = dir.file("photo.png", "precious");
    ::chmod(path.c_str(), 0640);
    const auto write_text = [](const std::string& name, const std::string& text) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        return static_cast<bool>(out);
    };
    EXPECT_TRUE(osb::replace_file_by(
        path, [&](const std::string& name) { return write_text(name, "new pixels"); },
        identity(path)));
    EXPECT_EQ(read_text(path), "new pixels");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
    EXPECT_EQ(names_in(dir.path()), names{"photo.png"});

    EXPECT_FALSE(osb::replace_file_by(
        path, [&](const std::string& name) { return write_text(name, "half") && false; },
        identity(path)));
    EXPECT_EQ(read_text(path), "new pixels");
    EXPECT_EQ(names_in(dir.path()), names{"photo.png"});

    // A writer that leaves another file under the name it was given.
    EXPECT_FALSE(osb::replace_file_by(
        path,
        [&](const std::string& name) {
            if (name.rfind("/proc/", 0) == 0) return false;  // a nameless file cannot be swapped
            std::filesystem::remove(name);
            return write_text(name, "swapped");
        },
        identity(path)));
    EXPECT_EQ(read_text(path), "new pixels");
    EXPECT_EQ(names_in(dir.path()), names{"photo.png"});

    const std::string fresh = dir.path() + "/new.png";
    EXPECT_TRUE(osb::replace_file_by(
        fresh, [&](const std::string& name) { return write_text(name, "first"); }, {}));
    EXPECT_EQ(read_text(fresh), "first");

    const std::string big(1 << 20, 'n');
    const auto result = osb::test::run_in_child([&] {
        if (!osb::test::limit_file_size(64 * 1024, true)) return 3;
        return osb::replace_file_by(
                   path, [&](const std::string& name) { return write_text(name, big); },
                   identity(path))
                   ? 0
                   : 1;
    });
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(read_text(path), "new pixels");
    EXPECT_EQ(names_in(dir.path()), (names{"new.png", "photo.png"}));
}

// Files prepared apart and committed together either all take their new contents or all keep
// their old ones (a file that was not there stays absent), and no temporary name is left.
TEST(AtomicWrite, FilesCommittedTogetherChangeAllOrNone) {
    struct together_case {
        const char* name;
        bool first_exists;
        int fails;  // the file whose commit fails (another program has just rewritten it), or -1
    };
    const together_case cases[] = {
        {"both replaced", true, -1}, {"new first file", false, -1},
        {"second fails", true, 1},   {"second fails, first was new", false, 1},
        {"first fails", true, 0},    {"first fails, first was new", false, 0},
    };
    struct simulation {
        simulation(file_system kind) { simulated = kind; }
        ~simulation() { simulated = file_system::exchanges; }
    };
    for (const file_system kind :
         {file_system::exchanges, file_system::links, file_system::neither})
        for (const auto& c : cases) {
            SCOPED_TRACE(kind == file_system::exchanges ? "exchanges"
                         : kind == file_system::links   ? "links, cannot exchange"
                                                        : "can neither exchange nor link");
            SCOPED_TRACE(c.name);
            const simulation fs(kind);
            temp_folder dir;
            const std::string first =
                c.first_exists ? dir.file("IMG_1.xmp", "old sidecar") : dir / "IMG_1.xmp";
            const std::string second = dir.file("IMG_1.CR2", "old photo");
            const names before = names_in(dir.path());
            const std::string failing = c.fails == 0 ? first : c.fails == 1 ? second : "";
            std::vector<std::string> renamed;
            osb::replace_options options;
            options.before_rename = [&](const std::string& path) {
                renamed.push_back(path);
                if (path != failing) return;
                // The same bytes as a new file: only the identity tells it apart.
                const std::string copy =
                    dir.file("copy", c.first_exists || path == second ? read_text(path) : "theirs");
                ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);
            };
            const std::string a = "new sidecar", b = "new photo";
            const std::span<const std::uint8_t> piece_a(
                reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
            const std::span<const std::uint8_t> piece_b(
                reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
            osb::pending_replacement pending_a, pending_b;
            ASSERT_TRUE(osb::prepare_replacement(first, std::span(&piece_a, 1), identity(first),
                                                 options, pending_a));
            ASSERT_TRUE(osb::prepare_replacement(second, std::span(&piece_b, 1), identity(second),
                                                 options, pending_b));
            EXPECT_EQ(names_in(dir.path()), before);  // nothing is in place before the commit
            osb::pending_replacement* const files[] = {&pending_a, &pending_b};
            const std::size_t failed = osb::commit_together(files);

            if (c.fails < 0) {
                EXPECT_EQ(failed, 2u);
                EXPECT_EQ(read_text(first), "new sidecar");
                EXPECT_EQ(read_text(second), "new photo");
                EXPECT_EQ(names_in(dir.path()), (names{"IMG_1.CR2", "IMG_1.xmp"}));
                continue;
            }
            EXPECT_EQ(failed, static_cast<std::size_t>(c.fails));
            EXPECT_EQ(renamed.size(), static_cast<std::size_t>(c.fails) + 1);
            EXPECT_EQ(read_text(second), "old photo");
            if (c.first_exists) {
                EXPECT_EQ(read_text(first), "old sidecar");
            } else if (c.fails == 1) {
                EXPECT_FALSE(std::filesystem::exists(first));
            }
            if (c.fails == 0 && !c.first_exists) {
                EXPECT_EQ(read_text(first), "theirs");  // what the other program made stays
                EXPECT_EQ(names_in(dir.path()), (names{"IMG_1.CR2", "IMG_1.xmp"}));
            } else {
                EXPECT_EQ(names_in(dir.path()), before);
            }
        }
}

// An undo takes back only the contents it put in place: a file that another program wrote
// after the commit stays, whether it took the file's place or rewrote the file itself.
TEST(AtomicWrite, AnUndoLeavesWhatAnotherProgramWroteSince) {
    for (const bool in_place : {false, true}) {
        SCOPED_TRACE(in_place ? "rewritten in place" : "replaced");
        temp_folder dir;
        const std::string path = dir.file("IMG_1.xmp", "old");
        const std::string text = "new";
        const std::span<const std::uint8_t> piece(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        osb::pending_replacement pending;
        ASSERT_TRUE(
            osb::prepare_replacement(path, std::span(&piece, 1), identity(path), {}, pending));
        ASSERT_TRUE(pending.commit_undoably());
        EXPECT_EQ(read_text(path), "new");
        if (in_place) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << "theirs";
        } else {
            const std::string copy = dir.file("copy", "theirs");
            ASSERT_EQ(::rename(copy.c_str(), path.c_str()), 0);
        }
        EXPECT_FALSE(pending.undo());
        EXPECT_EQ(read_text(path), "theirs");
        pending = osb::pending_replacement();  // the old version kept aside goes
        EXPECT_EQ(names_in(dir.path()), names{"IMG_1.xmp"});
    }
}

TEST(AtomicWrite, RefusesFilesTheUserCannotWrite) {
    temp_folder dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string locked = dir.file("locked.jpg", "read only");
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    const std::string sub = dir.folder("closed");
    const std::string inside = dir.file("closed/photo.jpg", "in a closed folder");
    ASSERT_EQ(::chmod(inside.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);

    const auto result = osb::test::run_in_child([&] {
        if (!osb::test::drop_privileges()) return 10;
        if (replace(locked, "changed", identity(locked))) return 1;
        if (replace(inside, "changed", identity(inside))) return 2;
        return 0;
    });
    ASSERT_TRUE(result.exited);
    if (result.code == 10) GTEST_SKIP() << "cannot run a child as an unprivileged user here";
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(read_text(locked), "read only");
    EXPECT_EQ(read_text(inside), "in a closed folder");
    EXPECT_EQ(names_in(dir.path()), (names{"closed", "locked.jpg"}));
    EXPECT_EQ(names_in(sub), names{"photo.jpg"});
}

TEST(AtomicWrite, RefusesWhatIsNotARegularFile) {
    temp_folder dir;
    const std::string target = dir.file("real.jpg", "real");
    const std::string link = dir / "link.jpg";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    osb::file_identity id;
    EXPECT_FALSE(osb::identify_path(link, id));
    EXPECT_FALSE(osb::identify_path(dir.folder("folder.jpg"), id));
    EXPECT_FALSE(replace(link, "x", osb::file_identity{}));
    EXPECT_FALSE(replace(dir.path() + "/", "x", osb::file_identity{}));
    EXPECT_EQ(read_text(target), "real");
}

}  // namespace
