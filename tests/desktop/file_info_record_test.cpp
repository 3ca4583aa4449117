// The file information record as the volume browsers and the ingest use it: defaults, what a
// copy carries, and the step codes of rating, colour label and flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "metadata/file_info.h"

namespace {

TEST(FileInfo, StartsEmptyAtTheCurrentTime) {
    const std::time_t before = std::time(nullptr);
    const osb::file_info empty;
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.data_size, 0);
    for (const osb::date_time& t :
         {empty.creation_time, empty.modification_time, empty.attribute_modification_time}) {
        EXPECT_GE(t.value(), before);
        EXPECT_LE(t.value(), after);
    }
    EXPECT_LE(empty.creation_time, empty.modification_time);
    EXPECT_LE(empty.modification_time, empty.attribute_modification_time);
    EXPECT_EQ(empty.rating.value(), 0);
    EXPECT_EQ(empty.color_label.value(), 0);
    EXPECT_EQ(empty.flagging.value(), 0);
    EXPECT_TRUE(empty.extras.empty());
}

TEST(FileInfo, AssignmentCopiesEveryFieldButTheExtras) {
    osb::file_info a;
    a.name = "DSC_0001.NEF";
    a.data_size = (std::int64_t{1} << 32) + 9;
    a.creation_time = osb::date_time(10);
    a.modification_time = osb::date_time(20);
    a.attribute_modification_time = osb::date_time(30);
    a.rating = meta::rating(4);
    a.color_label = meta::color_label(6);
    a.flagging = meta::flagging(-1);
    a.extras = {{"first", 1}, {"second", 2}};

    const auto expect_copied = [](const osb::file_info& b) {
        EXPECT_EQ(b.name, "DSC_0001.NEF");
        EXPECT_EQ(b.data_size, (std::int64_t{1} << 32) + 9);
        EXPECT_EQ(b.creation_time.value(), 10);
        EXPECT_EQ(b.modification_time.value(), 20);
        EXPECT_EQ(b.attribute_modification_time.value(), 30);
        EXPECT_EQ(b.rating.value(), 4);
        EXPECT_EQ(b.color_label.value(), 6);
        EXPECT_EQ(b.flagging.value(), -1);
    };

    osb::file_info assigned;
    assigned.extras = {{"own", 7}};
    assigned = a;
    expect_copied(assigned);
    ASSERT_EQ(assigned.extras.size(), 1u);  // keeps its own list
    EXPECT_EQ(assigned.extras[0].first, "own");

    const osb::file_info copied(a);
    expect_copied(copied);
    EXPECT_TRUE(copied.extras.empty());

    osb::file_info moved(std::move(a));  // a move is a copy: the list stays behind
    expect_copied(moved);
    EXPECT_TRUE(moved.extras.empty());

    // Records in a growing vector lose their lists when the vector moves them.
    std::vector<osb::file_info> records(1);
    records[0].extras = {{"kept?", 1}};
    const std::size_t capacity = records.capacity();
    while (records.capacity() == capacity) records.emplace_back();
    EXPECT_TRUE(records[0].extras.empty());
}

// The step codes 'd' (up) and 'e' (down) in a source record move the target's value, held to
// the field's range; any other byte is copied.
TEST(FileInfo, AssignmentStepsRatingLabelAndFlag) {
    enum field { rating, label, flag };
    struct step_case {
        field which;
        int target;
        int source;
        int expected;
    };
    const step_case cases[] = {
        {rating, 3, 'd', 4},  {rating, 5, 'd', 5}, {rating, -1, 'd', 0}, {rating, -1, 'e', -1},
        {rating, 0, 'e', -1}, {rating, 4, 'e', 3}, {rating, 2, 5, 5},    {rating, 5, -1, -1},
        {flag, -1, 'd', 0},   {flag, 0, 'd', 1},   {flag, 1, 'd', 1},    {flag, 1, 'e', 0},
        {flag, 0, 'e', -1},   {flag, -1, 'e', -1}, {flag, 1, -1, -1},    {label, 7, 'd', 7},
        {label, 0, 'e', 0},   {label, 3, 'd', 4},  {label, 3, 'e', 2},   {label, 2, 6, 6},
    };
    for (const step_case& c : cases) {
        // The source holds the byte itself (an assignment would read it as a step code).
        osb::file_info target, source;
        switch (c.which) {
            case rating:
                target.rating = meta::rating(c.target);
                std::construct_at(&source.rating, c.source);
                break;
            case label:
                target.color_label = meta::color_label(c.target);
                std::construct_at(&source.color_label, c.source);
                break;
            case flag:
                target.flagging = meta::flagging(c.target);
                std::construct_at(&source.flagging, c.source);
                break;
        }
        target = source;
        const int got = c.which == rating  ? target.rating.value()
                        : c.which == label ? target.color_label.value()
                                           : target.flagging.value();
        EXPECT_EQ(got, c.expected)
            << "field " << c.which << ", target " << c.target << ", source byte " << c.source;
    }
}

}  // namespace
