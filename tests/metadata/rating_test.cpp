/*
 * Checks the three stepped value types (rating, color_label and flagging) and the helpers that
 * turn them to and from text or read them from tag lists. Each type is built from an int and read
 * back with value(). The helpers take text or tags and either return such a value or write one
 * into a value passed in. Tables of inputs and expected values pin each range and each rounding
 * rule.
 */
#include "metadata/rating.h"

#include <gtest/gtest.h>

namespace {

using meta::color_label;
using meta::flagging;
using meta::rating;

// Per the table, assigning 'd' moves one step up and 'e' one step down from the held value, kept
// within -1..5 for rating, 0..7 for label and -1..1 for flag. For example, rating 7 with 'e' gives
// 6, held at 5, and label -3 with 'd' gives -2, held at 0.
TEST(SteppedValues, AssignmentStepsWithinRangeAndCopiesOtherBytes) {
    struct row {
        int type;  // 0 rating, 1 label, 2 flag
        int from;
        int assigned;
        int expected;
    } rows[] = {
        {0, 5, 'd', 5},  {0, 3, 'd', 4},  {0, -2, 'd', -1}, {0, 0, 'e', -1}, {0, -1, 'e', -1},
        {0, 7, 'e', 5},  {0, 2, 9, 9},  // other bytes are copied without a range check
        {1, 7, 'd', 7},  {1, -3, 'd', 0}, {1, 9, 'e', 7},   {1, 1, 'e', 0},  {1, 0, 'e', 0},
        {2, 0, 'e', -1}, {2, -1, 'd', 0}, {2, 0, 'd', 1},   {2, 1, 'd', 1},  {2, 2, 'e', 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " " << r.from << " " << r.assigned);
        int got = 0;
        if (r.type == 0) {
            rating v(r.from);
            v = rating(r.assigned);
            got = v.value();
        } else if (r.type == 1) {
            color_label v(r.from);
            v = color_label(r.assigned);
            got = v.value();
        } else {
            flagging v(r.from);
            v = flagging(r.assigned);
            got = v.value();
        }
        EXPECT_EQ(got, r.expected);
    }
    // A default-constructed color_label holds 0.
    EXPECT_EQ(color_label().value(), 0);
}

// Text is read as a number cut toward zero (3.9 gives 3, -1.5 gives -1) and then held in range (7
// gives 5, 1e300 gives 5). Text that is not a number gives 0, and a value out of range is written
// as empty text.
TEST(RatingAndFlagText, ReadAndWrite) {
    EXPECT_EQ(meta::rating_from_text("3.9").value(), 3);
    EXPECT_EQ(meta::rating_from_text("-0.5").value(), 0);
    EXPECT_EQ(meta::rating_from_text("7").value(), 5);
    EXPECT_EQ(meta::rating_from_text("-3").value(), -1);
    EXPECT_EQ(meta::rating_from_text("stars").value(), 0);
    EXPECT_EQ(meta::rating_from_text("1e300").value(), 5);
    EXPECT_EQ(meta::rating_to_text(rating(-1)), "-1");
    EXPECT_EQ(meta::rating_to_text(rating(5)), "5");
    EXPECT_EQ(meta::rating_to_text(rating(6)), "");
    EXPECT_EQ(meta::flagging_from_text("0.7").value(), 0);
    EXPECT_EQ(meta::flagging_from_text("2").value(), 1);
    EXPECT_EQ(meta::flagging_from_text("-1.5").value(), -1);
    EXPECT_EQ(meta::flagging_to_text(flagging(-1)), "-1");
    EXPECT_EQ(meta::flagging_to_text(flagging(3)), "");
}

// color_label_from_text matches names in any case and takes a leading number from text like 4
// stars. It gives 0 for empty, unknown or space-padded text, and keeps 9 and -1 as read.
TEST(ColorLabel, FromTextFromNameAndName) {
    struct row {
        const char* text;
        int expected;
    } from_text[] = {
        {"RED", 1},  {"red", 1},    {"To Do", 6},  {"purple ", 0}, {"4 stars", 4}, {"100", 1},
        {"101", 0},  {"3", 3},      {"9", 9},      {"-1", -1},     {"356", 1},     {"select", 1},
        {"Gray", 7}, {"orange", 2}, {"second", 3}, {"", 0},        {"nothing", 0},
    };
    for (const row& r : from_text) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(meta::color_label_from_text(r.text).value(), r.expected);
    }

    // color_label_from_name always writes: a name that does not match exactly, such as red, sets 0
    // rather than keeping the 5.
    color_label label(5);
    meta::color_label_from_name(label, "red");
    EXPECT_EQ(label.value(), 0);  // case counts
    meta::color_label_from_name(label, "Red");
    EXPECT_EQ(label.value(), 1);
    meta::color_label_from_name(label, "Approved");
    EXPECT_EQ(label.value(), 4);
    meta::color_label_from_name(label, "None");
    EXPECT_EQ(label.value(), 0);

    // Only known labels have a name; 0 and 8 give empty text.
    EXPECT_EQ(meta::color_label_name(color_label(2)), "Orange");
    EXPECT_EQ(meta::color_label_name(color_label(3)), "Second");
    EXPECT_EQ(meta::color_label_name(color_label(0)), "");
    EXPECT_EQ(meta::color_label_name(color_label(8)), "");
}

// Only xmp-group tags count, so the exif Rating of 4 is ignored, and a missing tag sets 0 instead
// of keeping the 2 that each value starts with. An XMP rating of -1 reads as 0 and 9 is held at 5.
// The label name is matched by case, so blue gives 0.
TEST(ReadRatingAndLabel, FromXmpTags) {
    struct row {
        const char* rating_value;  // nullptr: no tag
        const char* label_value;
        int rating;
        int label;
    } rows[] = {
        {nullptr, nullptr, 0, 0}, {"-1", "Red", 0, 1},  {"4.5", "Blue", 4, 5},
        {"9", "blue", 5, 0},      {"3", nullptr, 3, 0},
    };
    for (const row& r : rows) {
        meta::tag_list tags;
        tags.emplace_back("exif", "Rating", "4", "", "");  // not the XMP rating
        if (r.rating_value) tags.emplace_back("xmp", "xmp:Rating", r.rating_value, "string", "");
        if (r.label_value) tags.emplace_back("xmp", "xmp:Label", r.label_value, "string", "");
        rating got_rating(2);
        color_label got_label(2);
        meta::read_rating_and_label(tags, got_rating, got_label);
        EXPECT_EQ(got_rating.value(), r.rating);
        EXPECT_EQ(got_label.value(), r.label);
    }
}

}  // namespace
