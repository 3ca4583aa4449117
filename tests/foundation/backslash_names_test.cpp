// A backslash is a name character on this system: every file operation names exactly the file
// it is given. Each row is a photo whose name holds backslashes, beside decoys at the paths
// the name would give if "\" were a separator; the decoys must never be read or changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/file_ops.h"
#include "foundation/file_queries.h"
#include "foundation/file_sidecars.h"
#include "foundation/file_stdio.h"
#include "foundation/folder_walk.h"
#include "foundation/fs_stream.h"
#include "foundation/path.h"
#include "tests/foundation/folder_fixture.h"

namespace osb {
namespace {

using test::read_text;
using test::temp_folder;

struct backslash_row {
    const char* name;                 // the photo, in the row's folder "p"
    const char* sidecar;              // its ".xmp" sidecar, beside it
    std::vector<const char*> decoys;  // what "\" read as "/" would name, relative to "p"
};

const backslash_row rows[] = {
    {"back\\slash.jpg", "back\\slash.xmp", {"back/slash.jpg", "back/slash.xmp"}},
    {"\\lead.jpg", "\\lead.xmp", {"lead.jpg", "lead.xmp"}},
    {"two\\\\back.jpg", "two\\\\back.xmp", {"two/back.jpg", "two/back.xmp"}},
    {"trail.jpg\\", "trail.xmp", {"trail.jpg"}},
    {"a\\b.c\\d.jpg", "a\\b.c\\d.xmp", {"a/b.c/d.jpg", "a/b.c/d.xmp"}},
};

// The row's folder: the photo, its sidecar and the decoys, each holding its own text.
struct row_folder {
    explicit row_folder(const backslash_row& row)
        : name(row.name), sidecar_name(row.sidecar) {
        photo = dir.file("p/" + name, "photo " + name);
        sidecar = dir.file("p/" + sidecar_name, "xmp");
        for (const char* decoy : row.decoys) decoys.push_back(dir.file(std::string("p/") + decoy, "decoy"));
        dir.folder("out");
    }
    // Every decoy still holds "decoy".
    bool decoys_untouched() const {
        return std::all_of(decoys.begin(), decoys.end(),
                           [](const std::string& d) { return read_text(d) == "decoy"; });
    }
    temp_folder dir;
    std::string name, sidecar_name, photo, sidecar;
    std::vector<std::string> decoys;
};

TEST(BackslashNames, PathHelpersKeepTheName) {
    EXPECT_EQ(normalize_path("/p/back\\slash.jpg"), "/p/back\\slash.jpg");
    EXPECT_EQ(normalize_path("/p//a\\\\b//"), "/p/a\\\\b");
    EXPECT_EQ(replace_extension("/p/back\\slash.CR2", ".xmp"), "/p/back\\slash.xmp");
    EXPECT_EQ(join_path("/p/folder\\", "a.jpg"), "/p/folder\\/a.jpg");
    std::string folder, name;
    split_path("/p/back\\slash.jpg", folder, name);
    EXPECT_EQ(folder, "/p");
    EXPECT_EQ(name, "back\\slash.jpg");
    std::string base;
    base_name("/p/back\\slash.jpg", base);
    EXPECT_EQ(base, "back\\slash");
}

TEST(BackslashNames, QueriedAndReadAsThemselves) {
    for (const backslash_row& row : rows) {
        SCOPED_TRACE(row.name);
        row_folder f(row);
        const std::string content = "photo " + f.name;
        EXPECT_TRUE(file_exists(f.photo));
        EXPECT_FALSE(folder_exists(f.photo));
        EXPECT_FALSE(is_read_only(f.photo));
        std::int64_t created = 0, modified = 0, changed = 0, size = 0;
        ASSERT_TRUE(get_file_dates(f.photo, created, modified, changed, size));
        EXPECT_EQ(size, static_cast<std::int64_t>(content.size()));
        EXPECT_EQ(read_whole_file(f.photo), content);
        fs_stream s;
        ASSERT_TRUE(s.open(f.photo, fs_read));
        EXPECT_EQ(s.read_rest(), content);
        EXPECT_TRUE(s.close());
        std::string folder_name;
        last_path_component(f.photo, folder_name);
        EXPECT_EQ(folder_name, "p");

        // The walk lists it under its own name.
        string_list listed;
        ASSERT_TRUE(list_files(f.dir / "p", false, {".jpg", ".jpg\\"}, listed));
        EXPECT_NE(std::find(listed.begin(), listed.end(), f.photo), listed.end());
        EXPECT_TRUE(f.decoys_untouched());
    }
}

TEST(BackslashNames, CopiedMovedAndDeletedAsThemselves) {
    const string_list sidecars = {".xmp"};
    for (const backslash_row& row : rows) {
        SCOPED_TRACE(row.name);
        row_folder f(row);
        const std::string content = "photo " + f.name;
        EXPECT_EQ(replace_extension(f.photo, ".xmp"), f.sidecar);
        const std::string out = f.dir / "out/" + f.name;
        const std::string out_sidecar = f.dir / "out/" + f.sidecar_name;

        ASSERT_TRUE(copy_with_sidecars(f.photo, out, false, sidecars));
        EXPECT_EQ(read_text(out), content);
        EXPECT_EQ(read_text(out_sidecar), "xmp");
        ASSERT_TRUE(copy_file(f.photo, out, true));
        EXPECT_EQ(read_text(out), content);
        ASSERT_TRUE(delete_with_sidecars(out, sidecars));
        EXPECT_FALSE(file_exists(out));
        EXPECT_FALSE(file_exists(out_sidecar));

        // Out and back by each form of move; the sidecar goes along where the form takes it.
        ASSERT_TRUE(move_with_sidecars(f.photo, out, sidecars));
        EXPECT_EQ(read_text(out), content);
        EXPECT_EQ(read_text(out_sidecar), "xmp");
        EXPECT_FALSE(file_exists(f.photo));
        EXPECT_FALSE(file_exists(f.sidecar));
        ASSERT_TRUE(move_file_no_replace(out, f.photo));
        ASSERT_TRUE(move_into_folder(f.photo, f.dir / "out"));
        EXPECT_EQ(read_text(out), content);
        ASSERT_TRUE(move_file(out, f.photo));
        EXPECT_EQ(read_text(f.photo), content);

        // A folder whose name ends in a backslash is made, joined and copied into as itself.
        const std::string folder = f.dir / "out/new\\";
        ASSERT_TRUE(make_folders(folder + "/inner"));
        EXPECT_TRUE(folder_exists(folder + "/inner"));
        ASSERT_TRUE(copy_file(f.photo, join_path(folder, "x.jpg"), false));
        EXPECT_EQ(read_text(folder + "/x.jpg"), content);

        ASSERT_TRUE(delete_file(f.photo));
        EXPECT_FALSE(file_exists(f.photo));
        EXPECT_TRUE(f.decoys_untouched());
    }
}

}  // namespace
}  // namespace osb
