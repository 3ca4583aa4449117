/*
 * Tests the lossless JPEG decoder that CR2 raw data goes through. A hand-built stream checks the
 * decoded samples, and checks that pix::test::lossless_jpeg writes the same bytes for the same
 * table. Round trips through that builder cover each precision, component count, predictor and
 * point transform. Edited and truncated copies of a valid stream must fail, log a reason, and
 * never return wrong samples. decode_cr2_lossless puts a frame's slices back into sensor columns,
 * and leaves the record untouched when the slice counts do not fit the frame.
 */
#include "imaging/cr2/cr2_lossless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "imaging/lossless_builder.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using pix::test::lossless_spec;

// One component, 2 x 2 samples of 8 bits, predictor 1, a table of three 2-bit codes (sizes 0,
// 1 and 2), written out by hand. The differences are 0, +1 / -1, +3: codes 00, 01 1, 01 0,
// 10 11, then one-bits to the byte: 0001 1010 1011 1111.
const bytes hand_built = {
    0xFF, 0xD8,
    0xFF, 0xC4, 0x00, 0x16, 0x00, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x01, 0x02,
    0xFF, 0xC3, 0x00, 0x0B, 0x08, 0x00, 0x02, 0x00, 0x02, 0x01, 0x01, 0x11, 0x00,
    0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00,
    0x1A, 0xBF, 0xFF, 0xD9,
};

TEST(DecodeLosslessJpeg, AHandBuiltStream) {
    const auto frame = pix::cr2::decode_lossless_jpeg(hand_built);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->precision, 8);
    EXPECT_EQ(frame->width, 2u);
    EXPECT_EQ(frame->height, 2u);
    EXPECT_EQ(frame->components, 1u);
    // The first sample is predicted as 2^(8-1) = 128, the rest of row 0 from the left, and the
    // start of row 1 from above: 128+0, 128+1, 128-1, 127+3.
    EXPECT_EQ(frame->samples, (std::vector<std::uint16_t>{128, 129, 127, 130}));

    // The builder, with the same table, writes the same bytes.
    lossless_spec s{.precision = 8, .width = 2, .height = 2, .components = 1,
                    .samples = {128, 129, 127, 130}};
    // counts[0] = 0 gives no 1-bit codes; counts[1] = 3 gives three 2-bit codes, 00, 01 and 10,
    // for the difference sizes 0, 1 and 2, as in the hand-written DHT bytes.
    s.table = pix::cr2::dht_table{.counts = {0, 3}, .symbols = {0, 1, 2}};
    EXPECT_EQ(pix::test::lossless_jpeg(s), hand_built);
}

// 4 precisions × 4 component counts × 7 predictors × 2 transforms gives 224 streams, each with
// data from its own seed.
TEST(DecodeLosslessJpeg, RoundTripOfEveryPredictorAndLayout) {
    std::uint32_t seed = 100;
    for (const int precision : {8, 12, 14, 16}) {
        for (std::uint32_t components = 1; components <= 4; ++components) {
            for (int predictor = 1; predictor <= 7; ++predictor) {
                for (const int transform : {0, 2}) {
                    SCOPED_TRACE(std::to_string(precision) + " bits, " +
                                 std::to_string(components) + " components, predictor " +
                                 std::to_string(predictor) + ", transform " +
                                 std::to_string(transform));
                    lossless_spec s{.precision = precision, .width = 13, .height = 7,
                                    .components = components, .predictor = predictor,
                                    .point_transform = transform};
                    // Samples are interleaved per pixel, so index `components` is the first
                    // component of the second pixel of row 0.
                    s.samples = pix::test::sensor_like(13 * 7 * components, precision, ++seed);
                    // The extremes, and the jump of half the range (a difference of size 16).
                    s.samples[0] = 0;
                    s.samples[components] = static_cast<std::uint16_t>((1 << precision) - 1);
                    s.samples[2 * components] = 0;
                    // The point transform drops the low `transform` bits, so only multiples of
                    // 2^transform can come back; with transform 2, 4095 becomes 4092.
                    for (auto& v : s.samples)
                        v = static_cast<std::uint16_t>(v >> transform << transform);
                    const auto frame = pix::cr2::decode_lossless_jpeg(pix::test::lossless_jpeg(s));
                    ASSERT_TRUE(frame);
                    EXPECT_EQ(frame->samples, s.samples);
                }
            }
        }
    }
}

// No predictor is set here, so this relies on the spec's default.
TEST(DecodeLosslessJpeg, DifferencesOfEverySize) {
    lossless_spec s{.precision = 16, .width = 40, .height = 1, .components = 1};
    s.samples = {0};
    for (int size = 1; size <= 16; ++size) {
        // Adding 2^(size-1) gives the smallest change of that size; for size 16 that is +32768.
        s.samples.push_back(static_cast<std::uint16_t>(s.samples.back() + (1 << (size - 1))));
        // Subtracting 2^size - 1 gives the largest negative change of that size, and uint16
        // arithmetic wraps: after size 2, 2 - 3 gives 65535.
        s.samples.push_back(static_cast<std::uint16_t>(s.samples.back() - ((1 << size) - 1)));
    }
    // The 1 + 32 samples are padded with 7s up to the 40 of the line.
    s.samples.resize(40, 7);
    const auto frame = pix::cr2::decode_lossless_jpeg(pix::test::lossless_jpeg(s));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->samples, s.samples);
}

// A valid stream changed by `edit`, and the words the log gives for it.
struct hostile_case {
    const char* name;
    std::function<void(bytes&)> edit;
    // A fragment looked up with recording_log::contains, not the whole message.
    const char* reason;
};

// Returns b.size() when `what` does not occur; the offsets below assume each marker is present in
// the good stream.
std::size_t find(const bytes& b, std::initializer_list<std::uint8_t> what) {
    return static_cast<std::size_t>(
        std::search(b.begin(), b.end(), what.begin(), what.end()) - b.begin());
}

// The first position from `from` on that follows a byte of data other than FF (so that
// bytes put there start afresh instead of ending a stuffed FF).
std::size_t after_whole_byte(const bytes& b, std::size_t from) {
    while (b[from - 1] == 0xFF || b[from - 2] == 0xFF) ++from;
    // Both bytes before the returned position are other than FF, so `from` must be at least 2 for
    // the look-back.
    return from;
}

TEST(DecodeLosslessJpeg, HostileAndTruncatedStreams) {
    // Two components of 48 samples per line over 8 lines, at 12 bits.
    lossless_spec s{.precision = 12, .width = 48, .height = 8, .components = 2};
    s.samples = pix::test::sensor_like(48 * 8 * 2, 12, 7);
    const bytes good = pix::test::lossless_jpeg(s);
    const std::size_t sof = find(good, {0xFF, 0xC3});
    const std::size_t sos = find(good, {0xFF, 0xDA});
    const std::size_t dht = find(good, {0xFF, 0xC4});
    // The data starts after the 2 marker bytes and the 10-byte scan header of two components: 6 +
    // 2 × 2 = 10.
    const std::size_t data = sos + 2 + 10;
    // SOF offsets: +3 length, +4 precision, +5/+6 lines, +7/+8 samples per line, +9 component
    // count, +11 first sampling factors. SOS offsets: +4 count, +5 to +8 component and table
    // pairs, +9 predictor, +11 point transform. DHT +5 and +7 are the counts of 1- and 3-bit
    // codes, and three 1-bit codes cannot exist.
    const hostile_case cases[] = {
        {"no start of image", [](bytes& b) { b[1] = 0xD9; }, "no start of image"},
        {"baseline frame", [&](bytes& b) { b[sof + 1] = 0xC0; }, "not a lossless frame"},
        {"precision 1", [&](bytes& b) { b[sof + 4] = 1; }, "precision out of range"},
        {"precision 17", [&](bytes& b) { b[sof + 4] = 17; }, "precision out of range"},
        {"no lines", [&](bytes& b) { b[sof + 5] = b[sof + 6] = 0; }, "no lines"},
        {"no samples per line", [&](bytes& b) { b[sof + 7] = b[sof + 8] = 0; }, "no lines"},
        {"five components", [&](bytes& b) { b[sof + 9] = 5; }, "component count"},
        {"subsampled", [&](bytes& b) { b[sof + 11] = 0x21; }, "subsampled"},
        {"frame cut short", [&](bytes& b) { b[sof + 3] = 9; }, "frame header cut short"},
        {"huge frame", [&](bytes& b) { b[sof + 5] = b[sof + 6] = b[sof + 7] = b[sof + 8] = 0xFF; },
         "frame too large"},
        {"more lines than data", [&](bytes& b) { b[sof + 5] = 0x10; }, "scan data cut short"},
        {"table overflow", [&](bytes& b) { b[dht + 5] = 3; b[dht + 7] = 3; }, "HufTab overflow"},
        {"table cut short", [&](bytes& b) { b[dht + 3] = 10; }, "table segment corrupt"},
        {"scan names a missing table", [&](bytes& b) { b[sos + 6] = 0x10; }, "missing table"},
        {"scan of one component", [&](bytes& b) { b[sos + 4] = 1; }, "only some components"},
        {"component not in the frame", [&](bytes& b) { b[sos + 5] = 9; }, "not in the frame"},
        {"component twice", [&](bytes& b) { b[sos + 7] = 1; }, "not in the frame"},
        {"predictor 0", [&](bytes& b) { b[sos + 9] = 0; }, "predictor out of range"},
        {"predictor 8", [&](bytes& b) { b[sos + 9] = 8; }, "predictor out of range"},
        {"point transform too large", [&](bytes& b) { b[sos + 11] = 12; }, "point transform"},
        {"no scan", [&](bytes& b) { b.resize(sos); }, "no scan"},
        {"scan before the frame", [&](bytes& b) { b[sof + 1] = 0xE1; }, "scan before the frame"},
        {"restart intervals",
         [&](bytes& b) { b.insert(b.begin() + static_cast<long>(sos), {0xFF, 0xDD, 0, 4, 0, 8}); },
         "restart intervals"},
        {"marker inside the data",
         [&](bytes& b) { b[data + 40] = 0xFF; b[data + 41] = 0xC4; }, "scan data corrupt"},
        {"marker at the data's start",
         [&](bytes& b) { b[data] = 0xFF; b[data + 1] = 0xD0; }, "scan data corrupt"},
        {"code not in the table",  // stuffed FF bytes: a run of ones, the free all-ones code
         [&](bytes& b) {
             // Ten FF 00 pairs put 80 one-bits into the data.
             const std::size_t at = after_whole_byte(b, data + 20);
             for (std::size_t i = at; i < at + 20; i += 2) { b[i] = 0xFF; b[i + 1] = 0x00; }
         },
         "code not in the table"},
        {"data cut at its middle", [&](bytes& b) { b.resize(data + (b.size() - data) / 2); },
         "scan data cut short"},
        {"end of image in the middle",
         [&](bytes& b) {
             // The end-of-image marker is placed on a whole byte at or after data + 100, so the
             // scan ends before all lines are read.
             const std::size_t at = after_whole_byte(b, data + 100);
             b[at] = 0xFF;
             b[at + 1] = 0xD9;
         },
         "scan data cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each edit starts from a fresh copy of the good stream.
        bytes b = good;
        c.edit(b);
        // The log is created before the decode so that it captures the decoder's messages.
        osb::recording_log log;
        EXPECT_FALSE(pix::cr2::decode_lossless_jpeg(b));
        EXPECT_TRUE(log.contains(c.reason)) << log.text();
    }
    // Every cut of the stream: none crashes or reads outside; a cut inside the data fails.
    const bytes scan = pix::test::lossless_scan(s);
    // Each prefix, from empty to the whole stream.
    for (std::size_t n = 0; n <= good.size(); ++n) {
        osb::recording_log log;
        const bytes cut(good.begin(), good.begin() + static_cast<long>(n));
        const auto frame = pix::cr2::decode_lossless_jpeg(cut);
        // Every cut that loses more than the last four bytes must fail.
        if (n < good.size() - 4) {
            EXPECT_FALSE(frame) << n;
        }
        // A shorter cut may decode, but then only to the exact samples.
        if (frame) {
            EXPECT_EQ(frame->samples, s.samples) << n;
        }
    }
}

// The slices {2, 3, 4} mean two slices 3 columns wide and a last one 4 wide: 3 + 3 + 4 = 10
// columns.
TEST(DecodeCr2Lossless, SlicesBecomeTheSensorsColumns) {
    // A sensor of 10 x 3 in slices of 3, 3 and 4 columns; the frame holds them one after
    // the other, each top to bottom.
    std::vector<std::uint16_t> sensor(30);
    for (std::size_t i = 0; i < sensor.size(); ++i) sensor[i] = static_cast<std::uint16_t>(100 + i * 7);
    std::vector<std::uint16_t> sliced;
    for (const auto& [first, width] : {std::pair{0, 3}, {3, 3}, {6, 4}})
        for (int y = 0; y < 3; ++y)
            for (int x = first; x < first + width; ++x) sliced.push_back(sensor[y * 10 + x]);
    // 5 samples per line × 2 components gives the 10 samples of each frame line; 30 samples in
    // all.
    const lossless_spec s{.precision = 14, .width = 5, .height = 3, .components = 2,
                          .samples = sliced};
    const bytes jpeg = pix::test::lossless_jpeg(s);

    pix::cr2::cr2_record record;
    ASSERT_TRUE(pix::cr2::decode_cr2_lossless(jpeg, {2, 3, 4}, record));
    EXPECT_EQ(record.raw_width, 10);
    EXPECT_EQ(record.raw_height, 3);
    EXPECT_EQ(record.precision, 14);
    EXPECT_EQ(record.component_count, 2);
    EXPECT_EQ(record.data_kind, pix::cr2::cr2_sensor16);
    EXPECT_EQ(record.sensor_samples, sensor);

    pix::cr2::cr2_record plain;
    // With no slices, the frame order stands and the width is 5 × 2 = 10.
    ASSERT_TRUE(pix::cr2::decode_cr2_lossless(jpeg, {}, plain));
    EXPECT_EQ(plain.raw_width, 10);
    EXPECT_EQ(plain.sensor_samples, sliced);

    struct slices_case { const char* name; pix::cr2::cr2_slices slices; };
    // 2 × 3 + 5 = 11 is more than 10; a last slice of 0 or slices of 0 columns are refused; the
    // huge counts overflow a product; 3 + 4 = 7 columns leaves 30 samples that are not whole rows.
    const slices_case bad[] = {
        {"wider than the frame", {2, 3, 5}},
        {"no last slice", {2, 5, 0}},
        {"slices of no width", {7, 0, 10}},
        {"huge counts", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"narrower, rows left over", {1, 3, 4}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        pix::cr2::cr2_record untouched;
        osb::recording_log log;
        EXPECT_FALSE(pix::cr2::decode_cr2_lossless(jpeg, c.slices, untouched));
        // A refused call writes nothing: the width stays 0 and the samples stay empty.
        EXPECT_EQ(untouched.raw_width, 0);
        EXPECT_TRUE(untouched.sensor_samples.empty());
    }
}

}  // namespace
