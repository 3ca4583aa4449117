/*
 * Tests the path helpers. Only '/' separates folders, and a backslash is part of a name. Helpers
 * that write into an out-parameter leave it as it was when the path has nothing to give, which the
 * kUnchanged sentinel makes visible. Extension matching and sidecar paths work on the last
 * component only, so a dot in a folder name never counts as an extension.
 */
#include "foundation/path.h"

#include <gtest/gtest.h>

#include <regex>

namespace osb {
namespace {

using L = string_list;
// A sentinel that shows whether a helper wrote its out-parameter at all.
const char* const kUnchanged = "<unchanged>";

// Runs of slashes collapse and a trailing slash is dropped, so "/a//b/" gives "/a/b" and "/" gives
// "".
TEST(PathNormalize, SeparatorsAndTrailingSlash) {
    struct Case {
        const char *in, *want;
    } cases[] = {
        // A backslash is a name character, kept as it is.
        {"C:\\Photos\\", "C:\\Photos\\"},
        {"/p/back\\slash.jpg/", "/p/back\\slash.jpg"},
        {"/a//b/", "/a/b"},
        {"/", ""},
        {"", ""},
        {"a///b", "a//b"},
        {"a//b//c", "a/b/c"},
        {"/p/q//", "/p/q"},
        {"\\\\srv\\x", "\\\\srv\\x"},
        {"/plain/path", "/plain/path"},
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_path(c.in), c.want) << c.in;
}

// Runs one of the out-parameter helpers with an output that starts as kUnchanged.
template <typename F>
std::string out_of(F f, std::string_view path) {
    // Starting from the sentinel tells "left alone" apart from "set to empty".
    std::string out = kUnchanged;
    f(path, out);
    return out;
}

// file_name needs a '/', so "y.jpg" and the backslash path leave it unchanged, while
// file_extension works on bare names too. The extension starts at the last dot of the last
// component, so "y.tar.gz" gives ".gz" and ".hidden" is all extension with an empty base.
TEST(PathParts, NameBaseAndExtension) {
    struct Case {
        const char *path, *name, *base, *ext;
    } cases[] = {
        {"/p/IMG.JPG", "IMG.JPG", "IMG", ".JPG"},
        {"/photo.jpg", "photo.jpg", "photo", ".jpg"},
        {"/p/q/", "q", kUnchanged, kUnchanged},
        {"/x/y.tar.gz", "y.tar.gz", "y.tar", ".gz"},
        {"/x/.hidden", ".hidden", "", ".hidden"},
        {"y.jpg", kUnchanged, kUnchanged, ".jpg"},
        {".jpg", kUnchanged, kUnchanged, ".jpg"},
        {"/p/IMG", "IMG", kUnchanged, kUnchanged},
        {"/p/IMG.", "IMG.", "IMG", "."},
        {"", kUnchanged, kUnchanged, kUnchanged},
        {"/", kUnchanged, kUnchanged, kUnchanged},
        // A dot in a folder name is no extension.
        {"/a.b/c", "c", "c", kUnchanged},
        {"/a.b/IMG", "IMG", "IMG", kUnchanged},
        {"C:\\a.b\\IMG.CR2", kUnchanged, kUnchanged, ".CR2"},
        {"/p/a.b\\IMG", "a.b\\IMG", "a", ".b\\IMG"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(out_of(file_name, c.path), c.name) << c.path;
        EXPECT_EQ(out_of(base_name, c.path), c.base) << c.path;
        EXPECT_EQ(out_of(file_extension, c.path), c.ext) << c.path;
    }
}

// The folder is what stands before the last '/', after a trailing slash is dropped, so "/p/q/"
// splits into "/p" and "q". A path with no '/' leaves both outputs unchanged.
TEST(PathParts, SplitPath) {
    struct Case {
        const char *path, *folder, *name;
    } cases[] = {
        {"/photo.jpg", "", "photo.jpg"},   {"/p/q/a.jpg", "/p/q", "a.jpg"}, {"/p/q/", "/p", "q"},
        {"a.jpg", kUnchanged, kUnchanged}, {"", kUnchanged, kUnchanged},
    };
    for (const Case& c : cases) {
        std::string folder = kUnchanged, name = kUnchanged;
        split_path(c.path, folder, name);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

// A path whose last component has a dot gains the given extension with exactly one dot, so
// "/p/IMG." with "xmp" gives "/p/IMG.xmp". "/p/.profile" becomes "/p/.xmp" because the whole name
// counts as its extension.
TEST(PathExtension, ReplaceExtensionFormsSidecarPaths) {
    struct Case {
        const char *path, *ext, *want;
    } cases[] = {
        {"/p/IMG_1.CR2", ".xmp", "/p/IMG_1.xmp"},
        {"/p/IMG_1.CR2", "xmp", "/p/IMG_1.xmp"},
        {"/p/IMG", ".xmp", "/p/IMG.xmp"},
        {"/p/IMG.", "xmp", "/p/IMG.xmp"},
        {"/p/IMG.JPG", ".xmp", "/p/IMG.xmp"},
        {"", ".xmp", ".xmp"},
        {"/p/.profile", ".xmp", "/p/.xmp"},
        {"/p//IMG.NEF", ".XMP", "/p/IMG.XMP"},
        // The sidecar stays in the photo's own folder.
        {"/a.b/IMG", ".xmp", "/a.b/IMG.xmp"},
        {"/a.b/IMG", "xmp", "/a.b/IMGxmp"},  // a path without extension takes it as given
        {"/trip.2014/IMG_1.CR2", ".xmp", "/trip.2014/IMG_1.xmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replace_extension(c.path, c.ext), c.want) << c.path << " " << c.ext;
}

// The list is split at ';' and each entry must equal the whole extension, ignoring case. Empty
// entries left by a trailing ';' match nothing, and ".jpg." is a different entry from ".jpg".
TEST(PathExtension, HasExtensionMatchesWholeEntriesIgnoringCase) {
    const char* raw = ".CRW;.CR2;.NEF";
    struct Case {
        const char *path, *list;
        bool want;
    } cases[] = {
        {"/p/a.nef", raw, true},
        {"/p/a.CR2", raw, true},
        {"/p/a.Crw", raw, true},
        {"/p/a", raw, false},
        {"", raw, false},
        {"/p/a.cr", raw, false},  // no substring match
        {"/p/a.R2", raw, false},
        {"/p/a.CR2X", raw, false},
        {"/p/a.ti", ".tif;.dgn;.tiff", false},
        {"/p/a.TIFF", ".tif;.dgn;.tiff", true},
        {"/p/a.", raw, false},     // a bare dot is no entry of the list
        {"/x.NEF/a", raw, false},  // the folder's dot does not count
        {"/p/a.jpg", ".jpeg;.jpg;", true},
        {"/p/a.jpg", "", false},
        {"/p/a.jpg", ".jpg.;x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(has_extension(c.path, c.list), c.want) << c.path << " in " << c.list;

    // This form takes the entries as a list instead of one ';'-separated text.
    EXPECT_TRUE(has_extension_in_list("/p/a.dng", {".NEF", ".DNG"}));
    EXPECT_FALSE(has_extension_in_list("/p/a.dn", {".NEF", ".DNG"}));
    EXPECT_FALSE(has_extension_in_list("/p/a.dng", {}));
}

// join_path adds a '/' unless the folder already ends in one, and an empty folder gives "/a.jpg".
// The extension gains a dot when it lacks one, and an empty extension leaves a bare dot.
// path_in_folder keeps the file name, moves it to the folder and replaces the extension only when
// one is given.
TEST(PathJoin, JoinAndPathInFolder) {
    EXPECT_EQ(join_path("/p/", "a.jpg"), "/p/a.jpg");
    EXPECT_EQ(join_path("/p", "a.jpg"), "/p/a.jpg");
    EXPECT_EQ(join_path("/p/q\\", "a.jpg"), "/p/q\\/a.jpg");  // a backslash ends no folder
    EXPECT_EQ(join_path("", "a.jpg"), "/a.jpg");
    EXPECT_EQ(join_path_with_extension("/p", "a", "jpg"), "/p/a.jpg");
    EXPECT_EQ(join_path_with_extension("/p", "a", ".jpg"), "/p/a.jpg");
    EXPECT_EQ(join_path_with_extension("/p", "a", ""), "/p/a.");
    EXPECT_EQ(path_in_folder("/src/IMG_1.CR2", "/dst", ""), "/dst/IMG_1.CR2");
    EXPECT_EQ(path_in_folder("/src/IMG_1.CR2", "/dst/", ".xmp"), "/dst/IMG_1.xmp");
    EXPECT_EQ(path_in_folder("/src.d/IMG", "/dst", ".xmp"), "/dst/IMG.xmp");
    EXPECT_EQ(path_in_folder("IMG.jpg", "/dst", ""), "/dst/IMG.jpg");
}

// These two take the text as it stands, without normalising: "/p//a" has the parent "/p/", "/p/"
// has an empty last component, and a bare name has the parent ".".
TEST(PathParts, LastComponentAndParentFolderAsTheyStand) {
    const struct {
        const char* path;
        const char* last;
        const char* parent;
    } cases[] = {
        {"/p/q/a.jpg", "a.jpg", "/p/q"}, {"/a.jpg", "a.jpg", "/"}, {"a.jpg", "a.jpg", "."},
        {"/p//a", "a", "/p/"},           {"/p/", "", "/p"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(last_component(c.path), c.last) << c.path;
        EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
    }
}

// Each folder prefix is appended, then the whole path, after any entries already in the list. "/"
// yields just "/".
TEST(PathPrefixes, EveryFolderThenThePath) {
    L out{"kept"};
    path_prefixes("/a/b/c", out);
    EXPECT_EQ(out, (L{"kept", "/a", "/a/b", "/a/b/c"}));
    out.clear();
    path_prefixes("a/b", out);
    EXPECT_EQ(out, (L{"a", "a/b"}));
    out.clear();
    path_prefixes("/", out);
    EXPECT_EQ(out, L{"/"});
}

// The expected form is day-month-year_hour-minute-second. Day and month have no leading zero, and
// the four-digit year is the only padded field.
TEST(PathTimeStamp, UnpaddedDayMonthYearAndTime) {
    std::string name = time_stamp_name();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(
        name, m, std::regex(R"(([1-9]\d?)-([1-9]\d?)-(\d{4})_(\d{1,2})-(\d{1,2})-(\d{1,2}))")))
        << name;
    EXPECT_LE(std::stoi(m[1]), 31);
    EXPECT_LE(std::stoi(m[2]), 12);
    // A two-digit hour, minute or second must not start with '0'.
    for (int i = 4; i <= 6; ++i) EXPECT_TRUE(m[i].length() == 1 || m[i].str()[0] != '0') << name;
}

}  // namespace
}  // namespace osb
