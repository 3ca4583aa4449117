// Raw files that crash LibRaw, hold it for ever or make its picture depend on the process's
// past cost only their own answers: through the data source, each is listed, answers within a
// bound and the same on every call, and a good raw file answers right after it.
#include <gtest/gtest.h>

#include <alloca.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>

#include "imaging/raw/hostile_raw_fixtures.h"
#include "tests/common/finishes_within.h"
#include "tests/server/data_fixture.h"

namespace osb::test {
namespace {

using namespace std::chrono_literals;

struct hostile_file {
    const char* name;
    std::function<pix::test::bytes()> make;
    bool gives_a_picture;  // a screen image once the fault is mended where it starts
};

const hostile_file hostile_files[] = {
    // The RIFF parser recurses once per nested chunk: far past any thread's stack.
    {"nested.dng", [] { return pix::test::make_nested_riff(100000); }, false},
    // Each block doubles the parse: 2^40 times the work, for ever in practice.
    {"chain.nef", [] { return pix::test::make_pkts_chain(40); }, false},
    // LibRaw would run the colour transform it could not make.
    {"no-blue-curve.dng", [] { return pix::test::make_dng_without_blue_curve(); }, true},
    // LibRaw's compressed Fujifilm decoder meets the file's end inside a parallel region.
    {"cut.raf", [] { return pix::test::make_cut_compressed_fuji(); }, false},
    // The Pentax decoder's table is read where the file filled nothing.
    {"table.pef", [] { return pix::test::make_pentax_without_table(); }, true},
};

// Leaves a pattern of `seed` on the stack below the caller, where a decoder's tables may lie
// next: a table it reads unset would show it.
[[gnu::noinline]] void scribble_stack(unsigned seed) {
    constexpr std::size_t bytes = 512 * 1024;
    auto* below = static_cast<unsigned char*>(alloca(bytes));
    for (std::size_t i = 0; i < bytes; ++i) below[i] = static_cast<unsigned char>(seed * 97 + i * 13);
    asm volatile("" : : "r"(below) : "memory");
}

class RawFaults : public data_source_test {};

TEST_F(RawFaults, AHostileRawFileCostsOnlyItsOwnAnswers) {
    const pix::test::bytes good_bytes = pix::test::make_dng({});
    for (const hostile_file& hostile : hostile_files) {
        SCOPED_TRACE(hostile.name);
        const std::string folder = dir.folder(std::string("f-") + hostile.name);
        const std::string good = dir.file(std::string("f-") + hostile.name + "/good.dng",
                                          std::string(good_bytes.begin(), good_bytes.end()));
        const pix::test::bytes bytes = hostile.make();
        const std::string path = dir.file(std::string("f-") + hostile.name + "/" + hostile.name,
                                          std::string(bytes.begin(), bytes.end()));
        std::string first_thumbnail, first_screen, good_screen;
        for (unsigned call = 0; call < 3; ++call) {
            SCOPED_TRACE(call);
            // Every request here ends well within a bound: a decoder that hangs or crashes
            // shows as no answer (or the test process gone).
            const auto answers = finishes_within(120s, [&] {
                std::vector<reply> r;
                scribble_stack(call);
                r.push_back(request("fs_scan_file_list", folder));
                scribble_stack(call + 7);
                r.push_back(request("thumbnail_image", path));
                scribble_stack(call + 13);
                r.push_back(request("fullscreen_image", path));
                r.push_back(request("fullscreen_image", good));
                return r;
            });
            ASSERT_TRUE(answers.has_value()) << "no answer";
            const reply& listing = (*answers)[0];
            std::set<std::string> names;
            for (const std::string& record : list_entries(listing.answer, "files="))
                names.insert(field_map(parse_record(record)).at("name"));
            EXPECT_EQ(names, (std::set<std::string>{"good.dng", hostile.name}));
            const reply& thumbnail = (*answers)[1];
            const reply& screen = (*answers)[2];
            if (hostile.gives_a_picture) {
                EXPECT_FALSE(screen.answer.empty());
            } else {
                EXPECT_EQ(thumbnail.answer, "");
                EXPECT_EQ(screen.answer, "");
            }
            const reply& after = (*answers)[3];
            EXPECT_FALSE(after.answer.empty());
            if (call == 0) {
                first_thumbnail = thumbnail.answer;
                first_screen = screen.answer;
                good_screen = after.answer;
            }
            EXPECT_EQ(thumbnail.answer, first_thumbnail);
            EXPECT_EQ(screen.answer, first_screen);
            EXPECT_EQ(after.answer, good_screen);
        }
    }
}

}  // namespace
}  // namespace osb::test
