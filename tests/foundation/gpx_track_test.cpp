// Tests of the GPX reader on files built at test time: the walk over tracks, segments and
// points, the edges of numbers and times, encodings, hostile files (entity declarations,
// deep nesting, truncation, things that are not files) and a cross-check of the point count
// with xmllint.
#include "foundation/gpx_track.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "tests/common/command_output.h"
#include "tests/foundation/folder_fixture.h"
#include "tests/foundation/gpx_builder.h"

namespace osb {
namespace {

constexpr std::int64_t may_first = 1714557600;  // 2024-05-01T10:00:00Z

// Wraps a body in an XML declaration and a gpx root with no namespace, so each case writes only
// what lies inside the root; the body must not close the root itself.
std::string gpx(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">" + body + "</gpx>";
}

// Writes the content to track.gpx in a fresh temporary folder and reads it into an empty list. The
// folder lives until the return, so the file is still there while it is read. The tests judge only
// by the points that come back; a refused file shows up as an empty list.
std::vector<track_point> read_text_file(const std::string& content) {
    test::temp_folder folder;
    const std::string path = folder.file("track.gpx", content);
    std::vector<track_point> out;
    read_gpx_track(path, out);
    return out;
}

// Three points of the builder's walk. The builder prints latitude and longitude with seven
// decimals and elevation with one, so 1e-7 covers the rounding of the printed text. 1e-9 covers
// the last bit of an elevation such as 400.0 + 0.1.
TEST(GpxTrack, ReadsAWholeTrack) {
    std::ostringstream text;
    test::write_gpx_walk(text, 3, may_first);
    const auto points = read_text_file(text.str());
    ASSERT_EQ(points.size(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(points[i].latitude, test::walk_latitude(i), 1e-7);
        EXPECT_NEAR(points[i].longitude, test::walk_longitude(i), 1e-7);
        EXPECT_NEAR(points[i].elevation, test::walk_elevation(i), 1e-9);
        // The builder writes one point a second, so point i carries may_first + i.
        EXPECT_EQ(points[i].time.value(), may_first + static_cast<std::int64_t>(i));
    }
}

// The walk: the first "trk" of the root and every element after it are tracks; in each the
// first "trkseg" and every element after it are segments; in those only "trkpt" are points.
TEST(GpxTrack, WalksTracksSegmentsAndPoints) {
    struct walk_case {
        const char* label;
        std::string body;
        std::vector<double> latitudes;  // of the points read, in order
    };
    // Self-closing points whose latitudes differ, so the order of the latitudes read shows which
    // elements were taken as points.
    const std::string p1 = "<trkpt lat=\"1\" lon=\"0\"/>";
    const std::string p2 = "<trkpt lat=\"2\" lon=\"0\"/>";
    const std::string p3 = "<trkpt lat=\"3\" lon=\"0\"/>";
    const std::vector<walk_case> cases = {
        {"two tracks of two segments",
         "<trk><trkseg>" + p1 + "</trkseg><trkseg>" + p2 + "</trkseg></trk><trk><trkseg>" + p3 +
             "</trkseg></trk>",
         {1, 2, 3}},
        {"waypoints and routes before the track are not points",
         "<wpt lat=\"9\" lon=\"9\"/><rte><rtept lat=\"9\" lon=\"9\"/></rte><trk><trkseg>" + p1 +
             "</trkseg></trk>",
         {1}},
        {"an element before the first trk is no track",
         "<foo><trkseg>" + p1 + "</trkseg></foo><trk><trkseg>" + p2 + "</trkseg></trk>",
         {2}},
        {"every element after the first trk is walked as a track",
         "<trk><trkseg>" + p1 + "</trkseg></trk><foo><trkseg>" + p2 + "</trkseg></foo>",
         {1, 2}},
        {"elements before the first trkseg are no segments",
         "<trk><name>n</name><foo>" + p1 + "</foo><trkseg>" + p2 + "</trkseg></trk>",
         {2}},
        {"every element after the first trkseg is walked as a segment",
         "<trk><trkseg>" + p1 + "</trkseg><extensions>" + p2 + "</extensions></trk>",
         {1, 2}},
        {"a segment's extensions is no point (it was one at 0,0)",
         "<trk><trkseg>" + p1 + "<extensions><speed>3</speed></extensions>" + p2 +
             "</trkseg></trk>",
         {1, 2}},
        {"elements before the first trkpt are no points",
         "<trk><trkseg><extensions/>" + p1 + "</trkseg></trk>",
         {1}},
        {"points nested deeper are not points",
         "<trk><trkseg><a>" + p1 + "</a>" + p2 + "</trkseg></trk>",
         {2}},
        {"a root other than gpx has no tracks",
         "<kml><trk><trkseg>" + p1 + "</trkseg></trk></kml>",
         {}},
        {"a gpx without tracks", "<wpt lat=\"1\" lon=\"1\"/>", {}},
        {"an empty segment", "<trk><trkseg/></trk>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The kml case must keep its own root; every other body is placed inside a gpx root.
        const std::string content = c.body.starts_with("<kml") ? c.body : gpx(c.body);
        const auto points = read_text_file(content);
        std::vector<double> latitudes;
        // Only the latitudes are compared; an empty expected list means that no point is read.
        for (const auto& p : points) latitudes.push_back(p.latitude);
        EXPECT_EQ(latitudes, c.latitudes);
    }
}

// One trkpt in one trk and trkseg. The attributes go into its start tag and the children between
// its tags.
std::string point_with(const std::string& attributes, const std::string& children) {
    return gpx("<trk><trkseg><trkpt " + attributes + ">" + children + "</trkpt></trkseg></trk>");
}

TEST(GpxTrack, NumbersAndTimesOfAPoint) {
    struct point_case {
        const char* label;
        std::string attributes;
        std::string children;
        double lat, lon, ele;
        // The expected time is compared with time.value(), which the cases with -1 expect for a
        // time that is not valid.
        std::int64_t time;  // -1 invalid
    };
    const std::string t = "<time>2024-05-01T10:00:00Z</time>";
    // 200,000 sevens. The expected 7.777777777777778e63 is what 64 sevens give, one digit before
    // the point and 63 after.
    const std::string long_digits(200000, '7');
    const std::vector<point_case> cases = {
        {"plain", "lat=\"47.5\" lon=\"-8.25\"", "<ele>412.5</ele>" + t, 47.5, -8.25, 412.5,
         may_first},
        {"no lat or lon attribute", "", t, 0, 0, 0, may_first},
        {"exponents and signs", "lat=\"+1e1\" lon=\"-2.5E-1\"", t, 10, -0.25, 0, may_first},
        {"leading blanks, as strtod", "lat=\" 12.5\" lon=\"\t3\"", t, 12.5, 3, 0, may_first},
        {"a decimal comma stops the number", "lat=\"12,5\" lon=\"3\"", t, 12, 3, 0, may_first},
        {"text is 0", "lat=\"north\" lon=\"\"", t, 0, 0, 0, may_first},
        {"hexadecimal, as strtod", "lat=\"0x10\" lon=\"0\"", t, 16, 0, 0, may_first},
        {"a bare fraction and a bare point", "lat=\".5\" lon=\"5.\"", t, 0.5, 5, 0, may_first},
        {"an exponent without digits stops before it", "lat=\"2e\" lon=\"3e+\"", t, 2, 3, 0,
         may_first},
        {"infinity and not-a-number, as strtod", "lat=\"-inf\" lon=\"1\"", t,
         -std::numeric_limits<double>::infinity(), 1, 0, may_first},
        {"rounding of many digits", "lat=\"0.1000000000000000055511151231257827\" lon=\"1\"", t,
         0.1, 1, 0, may_first},
        {"no ele child: 0", "lat=\"1\" lon=\"1\"", t, 1, 1, 0, may_first},
        {"empty ele: 0", "lat=\"1\" lon=\"1\"", "<ele/>" + t, 1, 1, 0, may_first},
        {"ele between blank lines", "lat=\"1\" lon=\"1\"", "<ele>\n   -12.5\n  </ele>" + t, 1, 1,
         -12.5, may_first},
        {"only the first ele counts", "lat=\"1\" lon=\"1\"", "<ele>5</ele><ele>6</ele>" + t, 1, 1,
         5, may_first},
        {"a 200,000-digit ele is read from its first 64 digits", "lat=\"1\" lon=\"1\"",
         "<ele>" + long_digits + "</ele>" + t, 1, 1, 7.777777777777778e63, may_first},
        {"a leap second runs into the next minute", "lat=\"1\" lon=\"1\"",
         "<time>2024-05-01T09:59:60Z</time>", 1, 1, 0, may_first},
        {"29 February of a leap year", "lat=\"1\" lon=\"1\"", "<time>2024-02-29T00:00:00Z</time>",
         1, 1, 0, 1709164800},
        {"29 February of another year is invalid", "lat=\"1\" lon=\"1\"",
         "<time>2023-02-29T10:00:00Z</time>", 1, 1, 0, -1},
        {"hour 24 is invalid", "lat=\"1\" lon=\"1\"", "<time>2024-05-01T24:00:00Z</time>", 1, 1, 0,
         -1},
        {"minute 60 is invalid", "lat=\"1\" lon=\"1\"", "<time>2024-05-01T10:60:00Z</time>", 1, 1,
         0, -1},
        {"second 61 is invalid", "lat=\"1\" lon=\"1\"", "<time>2024-05-01T10:00:61Z</time>", 1, 1,
         0, -1},
        {"month 13 is invalid", "lat=\"1\" lon=\"1\"", "<time>2024-13-01T10:00:00Z</time>", 1, 1, 0,
         -1},
        {"one-digit fields", "lat=\"1\" lon=\"1\"", "<time>2024-5-1T10:0:0Z</time>", 1, 1, 0,
         may_first},
        {"a three-digit second", "lat=\"1\" lon=\"1\"", "<time>2024-05-01T10:00:005Z</time>", 1, 1,
         0, may_first + 5},
        {"no Z", "lat=\"1\" lon=\"1\"", "<time>2024-05-01T10:00:00</time>", 1, 1, 0, may_first},
        {"fractions of a second are left out", "lat=\"1\" lon=\"1\"",
         "<time>2024-05-01T10:00:00.750Z</time>", 1, 1, 0, may_first},
        {"a time between blank lines", "lat=\"1\" lon=\"1\"",
         "<time>\n    2024-05-01T10:00:00Z\n  </time>", 1, 1, 0, may_first},
        {"a time followed by 200,000 characters", "lat=\"1\" lon=\"1\"",
         "<time>2024-05-01T10:00:00Z" + std::string(200000, 'x') + "</time>", 1, 1, 0, may_first},
        {"a time that is no time is invalid", "lat=\"1\" lon=\"1\"", "<time>yesterday</time>", 1, 1,
         0, -1},
        {"an empty time is invalid", "lat=\"1\" lon=\"1\"", "<time/>", 1, 1, 0, -1},
        {"only the first time counts", "lat=\"1\" lon=\"1\"",
         t + "<time>2030-01-01T00:00:00Z</time>", 1, 1, 0, may_first},
        {"other children are passed over", "lat=\"1\" lon=\"1\"",
         "<name>x</name><extensions><ele>9</ele></extensions><ele>2</ele>" + t, 1, 1, 2, may_first},
    };
    // Each case builds one point. Coordinates and elevation are compared to within a few units in
    // the last place, and the time exactly.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto points = read_text_file(point_with(c.attributes, c.children));
        ASSERT_EQ(points.size(), 1u);
        EXPECT_DOUBLE_EQ(points[0].latitude, c.lat);
        EXPECT_DOUBLE_EQ(points[0].longitude, c.lon);
        EXPECT_DOUBLE_EQ(points[0].elevation, c.ele);
        EXPECT_EQ(points[0].time.value(), c.time);
    }
}

// A point with no time child gets the clock's time at reading. The bounds are read before and
// after, in whole seconds, so both checks are inclusive.
TEST(GpxTrack, APointWithoutTimeGetsTheTimeItWasRead) {
    const std::time_t before = std::time(nullptr);
    const auto points = read_text_file(point_with("lat=\"1\" lon=\"2\"", "<ele>3</ele>"));
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_GE(points[0].time.value(), before);
    EXPECT_LE(points[0].time.value(), after);
}

// Under de_DE the decimal separator is a comma. A reader that parsed by the process locale would
// stop at the point and read 12 for 12.5.
TEST(GpxTrack, NumbersIgnoreTheProcessLocale) {
    const std::string text = point_with("lat=\"12.5\" lon=\"-3.25\"", "<ele>1.5</ele>");
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    // Returns before any locale is changed when the German locale is not installed.
    ASSERT_NE(german, static_cast<locale_t>(nullptr)) << "locales-all is not installed";
    const locale_t previous = uselocale(german);
    ::setlocale(LC_ALL, "de_DE.UTF-8");
    const auto points = read_text_file(text);
    ::setlocale(LC_ALL, "C");
    // The thread is given its previous locale before the German one is freed, because freeing a
    // locale still in use by the thread is not allowed.
    uselocale(previous);
    freelocale(german);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].latitude, 12.5);
    EXPECT_EQ(points[0].longitude, -3.25);
    EXPECT_EQ(points[0].elevation, 1.5);
}

// Turns ASCII text into UTF-16: a byte order mark for the chosen order, then each byte widened
// with a zero byte on the high side. Only ASCII input comes out right.
std::string utf16(const std::string& ascii, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) {
        if (big_endian) out += '\0';
        out += c;
        if (!big_endian) out += '\0';
    }
    return out;
}

TEST(GpxTrack, Encodings) {
    const std::string body =
        "<trk><name>NAME</name><trkseg><trkpt lat=\"4\" lon=\"5\"><ele>6</ele>"
        "<time>2024-05-01T10:00:00Z</time></trkpt></trkseg></trk></gpx>";
    // Puts the given bytes in place of NAME in the track's name. Only that name changes with the
    // declaration, and the point stays the same in every case. The body already closes the root.
    auto with = [&](const std::string& declaration, const std::string& name) {
        std::string b = body;
        b.replace(b.find("NAME"), 4, name);
        return declaration + "<gpx version=\"1.1\">" + b;
    };
    struct encoding_case {
        const char* label;
        std::string content;
        bool read;
    };
    const std::string plain_decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The last two cases must fail: an encoding name the reader does not know, and name bytes that
    // the ISO-8859-1 case accepts but that are declared UTF-8 here.
    const std::vector<encoding_case> cases = {
        {"UTF-8", with(plain_decl, "Z\xC3\xBCrich"), true},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + with(plain_decl, "Z\xC3\xBCrich"), true},
        {"no declaration", with("", "walk"), true},
        {"UTF-16 little-endian",
         utf16(with("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "walk"), false), true},
        {"UTF-16 big-endian",
         utf16(with("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "walk"), true), true},
        {"ISO-8859-1", with("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Z\xFCrich"), true},
        {"US-ASCII", with("<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", "walk"), true},
        {"windows-1252", with("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "\x80 5"), true},
        {"windows-1252 in capitals",
         with("<?xml version=\"1.0\" encoding=\"WINDOWS-1252\"?>", "\x93walk\x94"), true},
        {"an unassigned windows-1252 byte",
         with("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "\x81"), false},
        {"an unknown encoding", with("<?xml version=\"1.0\" encoding=\"x-unknown\"?>", "walk"),
         false},
        {"invalid UTF-8", with(plain_decl, "Z\xFCrich"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto points = read_text_file(c.content);
        // A file that is read must give exactly the one point, with every field intact; a file
        // that is refused gives nothing.
        if (c.read) {
            ASSERT_EQ(points.size(), 1u);
            EXPECT_EQ(points[0].latitude, 4);
            EXPECT_EQ(points[0].longitude, 5);
            EXPECT_EQ(points[0].elevation, 6);
            EXPECT_EQ(points[0].time.value(), may_first);
        } else {
            EXPECT_TRUE(points.empty());
        }
    }
}

// Ten levels of entities. Each of lol1 to lol9 refers ten times to the one below, so &lol9; would
// expand to 10^9 copies of "lol", about 3 GB. The test expects refusal at the declaration, before
// any expansion.
std::string billion_laughs() {
    std::string doctype = "<!DOCTYPE gpx [\n<!ENTITY lol \"lol\">\n";
    doctype += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
    for (int i = 2; i <= 9; ++i) {
        doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) doctype += "&lol" + std::to_string(i - 1) + ";";
        doctype += "\">\n";
    }
    doctype += "]>\n";
    return "<?xml version=\"1.0\"?>\n" + doctype +
           "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"><ele>&lol9;</ele></trkpt></trkseg>"
           "</trk></gpx>";
}

// depth opening tags, the inside, then depth closing tags. Seven bytes a level, "<a>" and "</a>",
// is reserved up front for the million-deep case.
std::string nested(const std::string& inside, int depth) {
    std::string out;
    out.reserve(static_cast<std::size_t>(depth) * 7 + inside.size());
    for (int i = 0; i < depth; ++i) out += "<a>";
    out += inside;
    for (int i = 0; i < depth; ++i) out += "</a>";
    return out;
}

// Files that are refused whole: nothing is appended to what the list held, and the log says
// why.
TEST(GpxTrack, RefusedFilesAppendNothing) {
    // A valid 20-point walk. The truncated cases are cut from it, so everything before each cut is
    // well formed.
    std::ostringstream whole;
    test::write_gpx_walk(whole, 20, may_first);
    const std::string good = whole.str();
    struct refused_case {
        const char* label;
        std::string content;
        const char* logged;
    };
    // "good.size() - 8" removes "\n</gpx>\n", the root's end tag. "find(\"<trkpt\", 400) + 9" ends
    // the file after "<trkpt la", inside a start tag. The NUL case gives its length so that the
    // NUL and the end tag after it are kept.
    const std::vector<refused_case> cases = {
        {"a billion laughs", billion_laughs(), "declares entities"},
        {"one harmless entity",
         "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY e \"1\">]>" +
             point_with("lat=\"&e;\" lon=\"1\"", ""),
         "declares entities"},
        {"an external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
             point_with("lat=\"1\" lon=\"1\"", "<ele>&e;</ele>"),
         "declares entities"},
        {"a parameter entity",
         "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY % p \"x\">]>" +
             point_with("lat=\"1\" lon=\"1\"", ""),
         "declares entities"},
        {"cut in the middle of a point", good.substr(0, good.size() / 2), "not read"},
        {"cut before the root closes", good.substr(0, good.size() - 8), "not read"},
        {"cut inside a tag", good.substr(0, good.find("<trkpt", 400) + 9), "not read"},
        {"an undefined entity", point_with("lat=\"&nothing;\" lon=\"1\"", ""), "not read"},
        {"two roots", good + "<gpx/>", "not read"},
        {"not XML", "lat,lon\n47.1,8.2\n", "not read"},
        {"empty", "", "not read"},
        {"a NUL byte", std::string("<gpx>\0</gpx>", 12), "not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::temp_folder folder;
        const std::string path = folder.file("track.gpx", c.content);
        // A marker point with latitude 99 is in the list before reading. Afterwards it must be the
        // only point and keep its value, so a refused file neither clears the list nor leaves the
        // points read before a cut.
        std::vector<track_point> out(1);
        out[0].latitude = 99;
        // The recording log is made before the read so it catches the reason the reader logs; its
        // text is printed when the expected words are missing.
        recording_log log;
        read_gpx_track(path, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].latitude, 99);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
}

// A document type that declares no entity is no reason to refuse a file; nothing is fetched.
TEST(GpxTrack, DocumentTypesWithoutEntitiesAreRead) {
    // One document type names an external DTD and the other declares only an element; neither
    // declares an entity, so both files must give their point.
    const std::string body =
        "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
    for (const std::string& doctype :
         {std::string("<!DOCTYPE gpx SYSTEM \"http://example.invalid/gpx.dtd\">"),
          std::string("<!DOCTYPE gpx [<!ELEMENT gpx ANY>]>")}) {
        SCOPED_TRACE(doctype);
        const auto points = read_text_file("<?xml version=\"1.0\"?>" + doctype + body);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].longitude, 2);
    }
}

TEST(GpxTrack, ThingsThatAreNotGpxFilesAppendNothing) {
    test::temp_folder folder;
    const std::string fifo = folder / "fifo.gpx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = folder.folder("folder.gpx");
    // A FIFO with no writer, a folder, a device, a missing file and an empty path: each must give
    // no point and leave some line in the log.
    for (const std::string& path :
         {fifo, dir, std::string("/dev/zero"), folder / "missing.gpx", std::string("")}) {
        SCOPED_TRACE(path);
        std::vector<track_point> out;
        recording_log log;
        read_gpx_track(path, out);  // a FIFO without a writer must not hang
        EXPECT_TRUE(out.empty());
        EXPECT_FALSE(log.text().empty());
    }
}

// Whether xmllint (without --huge) reads the file as well-formed XML.
bool xmllint_reads(const std::string& path) {
    // std::system returns 0 only when the shell command exits with 0. The output is thrown away,
    // so only the exit status counts, and a machine without xmllint answers false.
    const std::string command = "xmllint --noout '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Elements nest at most 256 deep, as xmllint allows without --huge: a deeper file is refused
// at the first element too deep, whatever the depth (a million costs no more than 257).
TEST(GpxTrack, NestingDeeperThan256IsRefused) {
    const std::string point = "<trkpt lat=\"1\" lon=\"2\"><ele>3</ele></trkpt>";
    // gpx, trk, trkseg and trkpt are the first four levels.
    const auto inside_point = [](int depth) {
        // gpx, trk, trkseg and trkpt take four levels, so depth - 4 nested "a" elements put the
        // deepest at exactly depth. For example 256 gives 252 "a" elements, the last at level 256.
        return gpx("<trk><trkseg><trkpt lat=\"1\" lon=\"2\">" + nested("", depth - 4) +
                   "<ele>3</ele></trkpt></trkseg></trk>");
    };
    struct nesting_case {
        const char* label;
        std::string content;
        std::size_t points;
        bool xmllint_agrees;  // xmllint also reads it, or also refuses it
    };
    // At 257 the reader refuses but xmllint still reads, so xmllint_agrees is false and that
    // comparison is skipped. Nesting beside the tracks refuses the whole file, the valid track
    // after it included.
    const std::vector<nesting_case> cases = {
        {"256 deep inside a point", inside_point(256), 1, true},
        {"257 deep inside a point", inside_point(257), 0, false},  // xmllint stops at 258
        {"100,000 inside a point", inside_point(100000), 0, true},
        {"a million beside the tracks",
         gpx(nested("x", 1000000) + "<trk><trkseg>" + point + "</trkseg></trk>"), 0, true},
        {"around a point in a segment",
         gpx("<trk><trkseg>" + nested(point, 100000) + point + "</trkseg></trk>"), 0, true},
        {"never closed", gpx("<trk><trkseg>" + point + nested("", 100000).substr(0, 300000)), 0,
         true},
    };
    test::temp_folder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = folder.file("nested.gpx", c.content);
        std::vector<track_point> out;
        recording_log log;
        read_gpx_track(path, out);
        EXPECT_EQ(out.size(), c.points);
        // Every refused case, the unclosed one too, must log the nesting reason. The depth check
        // is the one that fires, not a later complaint about the file's end.
        if (c.points == 0) {
            EXPECT_TRUE(log.contains("nested more than 256 deep")) << log.text();
        }
        if (c.xmllint_agrees) {
            // xmllint must read the file exactly when the reader gives its one point.
            EXPECT_EQ(xmllint_reads(path), c.points == 1);
        }
    }
}

// A single huge token (a comment, an attribute value, a processing instruction) between two
// points is read through, and both points come out, as they do when the same bytes come in
// tokens of 1 KiB. Its time, linear in the token's length, is measured by the GPX bench.
TEST(GpxTrack, HugeTokensAreReadThrough) {
    // 32 MiB of letters, well under the 128 MiB limit of the next test.
    const std::size_t total = std::size_t{32} << 20;
    const std::string point = "<trkpt lat=\"1\" lon=\"2\"><ele>3</ele></trkpt>";
    struct token_case {
        const char* label;
        std::string open, close;  // around the run of letters, in the segment
    };
    const std::vector<token_case> cases = {
        {"a comment", "<!-- ", " -->"},
        {"an attribute value", "<note text=\"", "\"/>"},
        {"a processing instruction", "<?note ", "?>"},
    };
    test::temp_folder folder;
    // The file: a point, the letters in tokens of `piece` bytes, a point.
    const auto write = [&](const token_case& c, std::size_t piece) {
        const std::string path = folder / "tokens.gpx";
        std::ofstream file(path, std::ios::binary);
        file << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>" << point;
        const std::string letters(piece, 'a');
        for (std::size_t written = 0; written < total; written += piece)
            file << c.open << letters << c.close;
        file << point << "</trkseg></trk></gpx>";
        return path;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<track_point> small_tokens, huge_token;
        read_gpx_track(write(c, 1024), small_tokens);
        read_gpx_track(write(c, total), huge_token);
        EXPECT_EQ(small_tokens.size(), 2u);
        ASSERT_EQ(huge_token.size(), 2u);
        // The second point lies after the huge token, so reading it shows that the token was read
        // through and not cut.
        EXPECT_EQ(huge_token[1].latitude, 1);
    }
}

// A token longer than 128 MiB is refused as soon as the look ahead for its end passes that,
// before expat holds it.
TEST(GpxTrack, TokensLongerThan128MiBAreRefused) {
    test::temp_folder folder;
    const std::string path = folder / "long.gpx";
    {
        std::ofstream file(path, std::ios::binary);
        file << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg><!-- ";
        const std::string letters(1 << 20, 'a');
        // 129 pieces of 1 MiB, one MiB past the limit, inside a single comment.
        for (int mib = 0; mib < 129; ++mib) file << letters;
        file << " --><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
    }
    std::vector<track_point> out;
    recording_log log;
    read_gpx_track(path, out);
    // The point after the comment is lost too, because the whole file is refused.
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.contains("a markup token longer than 128 MiB")) << log.text();
}

TEST(GpxTrack, AppendsBehindWhatTheListHolds) {
    std::ostringstream text;
    test::write_gpx_walk(text, 2, may_first);
    test::temp_folder folder;
    const std::string path = folder.file("track.gpx", text.str());
    std::vector<track_point> out;
    read_gpx_track(path, out);
    // Reading the same file twice puts the second copy behind the first, so index 2 is the first
    // point of the second read.
    read_gpx_track(path, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[2].time.value(), may_first);
    // The list must have room for at least 16,000 points even after a two-point file, so the
    // reader reserves more than a small file needs.
    EXPECT_GE(out.capacity(), 16000u);
}

// xmllint counts the points of a generated track of 5,000 points the same way.
TEST(GpxTrack, PointCountAgreesWithXmllint) {
    test::temp_folder folder;
    const std::string path = folder / "walk.gpx";
    {
        std::ofstream file(path, std::ios::binary);
        test::write_gpx_walk(file, 5000, may_first);
    }
    std::vector<track_point> out;
    read_gpx_track(path, out);
    // The builder's root carries the GPX namespace, so the path matches by local-name() and not by
    // plain names. It counts only trkpt directly under gpx, trk and trkseg, the same shape the
    // reader walks.
    const std::string command =
        "xmllint --xpath \"count(/*[local-name()='gpx']/*[local-name()='trk']/"
        "*[local-name()='trkseg']/*[local-name()='trkpt'])\" '" +
        path + "' 2>/dev/null";
    int status = -1;
    const std::string answer = test::run_command(command, &status);
    // A status other than 0 means xmllint is missing or failed; its error output is dropped.
    ASSERT_EQ(status, 0) << "xmllint (libxml2-utils) is needed";
    EXPECT_EQ(answer, "5000\n");
    ASSERT_EQ(out.size(), 5000u);
    // Point 4999 of the walk, checked at the end of the list, shows that none were lost or
    // reordered before it.
    EXPECT_NEAR(out.back().latitude, test::walk_latitude(4999), 1e-7);
    EXPECT_EQ(out.back().time.value(), may_first + 4999);
}

}  // namespace
}  // namespace osb
