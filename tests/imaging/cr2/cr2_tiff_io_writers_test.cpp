// The tiff_io writers: small TIFF files written with put1 .. put8 in both byte orders, read
// back by libtiff (and tiffdump); writes that cannot be made, or would pass 4 GiB, fail.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log_recorder.h"
#include "imaging/cr2/cr2_parse.h"
#include "imaging/jpeg_fixtures.h"
#include "tests/common/command_output.h"

namespace {

using pix::cr2::tiff_io;
using pix::test::temp_folder;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

struct tiff_closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// A reader and writer in the order of a file that begins "II" or "MM": the writers follow
// the order the header gives the readers.
struct ordered_io {
    file_handle input;
    file_handle output;
    std::unique_ptr<tiff_io> io;

    ordered_io(const temp_folder& dir, bool big, const std::string& output_path) {
        const std::vector<std::uint8_t> bytes =
            big ? std::vector<std::uint8_t>{'M', 'M', 0, 42, 0, 0, 0, 8}
                : std::vector<std::uint8_t>{'I', 'I', 42, 0, 8, 0, 0, 0};
        const std::string head = dir.write(big ? "head-mm.tif" : "head-ii.tif", bytes);
        input.reset(std::fopen(head.c_str(), "rb"));
        output.reset(std::fopen(output_path.c_str(), "wb"));
        io = std::make_unique<tiff_io>(input.get(), output.get());
        io->find_tiff_header();
    }
};

// One row of samples of `bits` (8, 16, 32 unsigned; 64 as doubles) in a one-strip TIFF:
// header, a directory of nine entries, the samples. Every number goes through the writers.
void write_samples(tiff_io& io, bool big, int bits, const std::vector<std::uint64_t>& samples) {
    constexpr std::uint16_t short_type = 3, long_type = 4;
    const auto count = static_cast<std::uint32_t>(samples.size());
    const std::uint32_t directory_at = 8, entries = 9;
    const std::uint32_t data_at = directory_at + 2 + entries * 12 + 4;
    const std::uint32_t data_bytes = count * static_cast<std::uint32_t>(bits / 8);
    EXPECT_TRUE(io.put1(big ? 'M' : 'I'));
    EXPECT_TRUE(io.put1(big ? 'M' : 'I'));
    EXPECT_TRUE(io.put2(42));
    EXPECT_TRUE(io.put4(directory_at));
    EXPECT_TRUE(io.put2(static_cast<std::uint16_t>(entries)));
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        EXPECT_TRUE(io.put2(tag));
        EXPECT_TRUE(io.put2(type));
        EXPECT_TRUE(io.put4(1));
        if (type == short_type) {
            EXPECT_TRUE(io.put2(static_cast<std::uint16_t>(value)));
            EXPECT_TRUE(io.put2(0));
        } else {
            EXPECT_TRUE(io.put4(value));
        }
    };
    entry(256, long_type, count);                          // ImageWidth
    entry(257, long_type, 1);                              // ImageLength
    entry(258, short_type, static_cast<std::uint32_t>(bits));  // BitsPerSample
    entry(259, short_type, 1);                             // Compression: none
    entry(262, short_type, 1);                             // Photometric: black is zero
    entry(273, long_type, data_at);                        // StripOffsets
    entry(278, long_type, 1);                              // RowsPerStrip
    entry(279, long_type, data_bytes);                     // StripByteCounts
    entry(339, short_type, bits == 64 ? 3 : 1);            // SampleFormat: float or unsigned
    EXPECT_TRUE(io.put4(0));                               // no next directory
    for (const std::uint64_t s : samples) {
        switch (bits) {
            case 8:
                EXPECT_TRUE(io.put1(static_cast<std::uint8_t>(s)));
                break;
            case 16:
                EXPECT_TRUE(io.put2(static_cast<std::uint16_t>(s)));
                break;
            case 32:
                EXPECT_TRUE(io.put4(static_cast<std::uint32_t>(s)));
                break;
            default:
                EXPECT_TRUE(io.put8(s));
                break;
        }
    }
}

// The samples libtiff reads from the file, as the bits they hold.
std::vector<std::uint64_t> read_samples(const std::string& path, int bits) {
    const std::unique_ptr<TIFF, tiff_closer> t(TIFFOpen(path.c_str(), "r"));
    if (!t) return {};
    std::uint32_t width = 0;
    std::uint16_t stored_bits = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t.get(), TIFFTAG_BITSPERSAMPLE, &stored_bits);
    if (stored_bits != bits) return {};
    std::vector<std::uint8_t> line(static_cast<std::size_t>(TIFFScanlineSize(t.get())));
    if (TIFFReadScanline(t.get(), line.data(), 0) < 0) return {};
    std::vector<std::uint64_t> out;
    const std::size_t size = static_cast<std::size_t>(bits / 8);
    for (std::uint32_t i = 0; i < width; ++i) {
        std::uint64_t v = 0;  // libtiff hands samples over in the machine's order
        if (size == 1) v = line[i];
        if (size == 2) v = *reinterpret_cast<const std::uint16_t*>(&line[2 * i]);
        if (size == 4) v = *reinterpret_cast<const std::uint32_t*>(&line[4 * i]);
        if (size == 8) std::memcpy(&v, &line[8 * i], 8);
        out.push_back(v);
    }
    return out;
}

TEST(TiffIoWriters, WhatTheyWriteLibtiffReads) {
    temp_folder dir;
    const std::vector<std::uint64_t> samples8 = {0, 1, 0x7F, 0x80, 0xFF};
    const std::vector<std::uint64_t> samples16 = {0, 0x0102, 0x8000, 0xFFFE, 0xFFFF};
    const std::vector<std::uint64_t> samples32 = {0, 0x01020304, 0x80000000u, 0xFFFFFFFEu, 7};
    std::vector<std::uint64_t> samples64;
    for (const double d : {0.0, -1.5, 3.141592653589793, 1e300, -2.5e-300})
        samples64.push_back(std::bit_cast<std::uint64_t>(d));
    const std::pair<int, const std::vector<std::uint64_t>*> cases[] = {
        {8, &samples8}, {16, &samples16}, {32, &samples32}, {64, &samples64}};
    for (const bool big : {false, true}) {
        for (const auto& [bits, samples] : cases) {
            SCOPED_TRACE(std::string(big ? "MM " : "II ") + std::to_string(bits));
            const std::string path = dir / ("w" + std::to_string(bits) + (big ? "mm" : "ii") + ".tif");
            {
                ordered_io w(dir, big, path);
                ASSERT_EQ(w.io->big_endian(), big);
                write_samples(*w.io, big, bits, *samples);
                EXPECT_FALSE(w.io->failed());
            }
            EXPECT_EQ(read_samples(path, bits), *samples);
            // tiffdump names the file's order and the width the writers put there.
            const std::string dump =
                osb::test::run_command("tiffdump " + osb::test::shell_quoted(path) + " 2>&1");
            EXPECT_NE(dump.find(big ? "Magic: 0x4d4d <big-endian>" : "Magic: 0x4949 <little-endian>"),
                      std::string::npos)
                << dump;
            EXPECT_NE(dump.find("ImageWidth (256) LONG (4) 1<5>"), std::string::npos) << dump;
        }
    }
}

// The writers put each value's bytes in the file's order, and the readers of a tiff_io in
// that order read the values back.
TEST(TiffIoWriters, TheReadersReadWhatTheyWrite) {
    temp_folder dir;
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        const std::string path = dir / "values.tif";
        {
            ordered_io w(dir, big, path);
            EXPECT_TRUE(w.io->put1(big ? 'M' : 'I'));
            EXPECT_TRUE(w.io->put1(big ? 'M' : 'I'));
            EXPECT_TRUE(w.io->put2(42));
            EXPECT_TRUE(w.io->put4(8));
            EXPECT_TRUE(w.io->put1(0xA5));
            EXPECT_TRUE(w.io->put2(0xBEEF));
            EXPECT_TRUE(w.io->put4(0xDEADBEEF));
            EXPECT_TRUE(w.io->put8(0x0123456789ABCDEFull));
        }
        const std::vector<std::uint8_t> bytes = pix::test::read_file(path);
        ASSERT_EQ(bytes.size(), 23u);
        const std::vector<std::uint8_t> values(bytes.begin() + 8, bytes.end());
        const std::vector<std::uint8_t> expected =
            big ? std::vector<std::uint8_t>{0xA5, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF, 0x01,
                                            0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}
                : std::vector<std::uint8_t>{0xA5, 0xEF, 0xBE, 0xEF, 0xBE, 0xAD, 0xDE, 0xEF,
                                            0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
        EXPECT_EQ(values, expected);
        file_handle written(std::fopen(path.c_str(), "rb"));
        tiff_io reader(written.get());
        EXPECT_EQ(reader.find_tiff_header(), 8u);
        EXPECT_EQ(reader.get1(), 0xA5);
        EXPECT_EQ(reader.get2(), 0xBEEF);
        EXPECT_EQ(reader.get4(), 0xDEADBEEFu);
        EXPECT_EQ(reader.get8(), 0x0123456789ABCDEFull);
        EXPECT_FALSE(reader.failed());
    }
}

// A writer that cannot write says so: no output file, a full device, or a write that would
// end past 4 GiB (the output is a sparse file positioned near that end).
TEST(TiffIoWriters, WritesThatCannotBeMadeFail) {
    temp_folder dir;
    osb::recording_log quiet;
    {
        tiff_io none(nullptr);
        EXPECT_FALSE(none.put1(1));
        EXPECT_FALSE(none.put2(1));
        EXPECT_FALSE(none.put4(1));
        EXPECT_FALSE(none.put8(1));
        EXPECT_TRUE(none.failed());
    }
    {
        file_handle full(std::fopen("/dev/full", "wb"));
        ASSERT_TRUE(full);
        std::setvbuf(full.get(), nullptr, _IONBF, 0);
        tiff_io io(nullptr, full.get());
        EXPECT_FALSE(io.put4(1));
        EXPECT_TRUE(io.failed());
    }
    {
        const std::string path = dir / "edge.tif";
        file_handle out(std::fopen(path.c_str(), "wb"));
        ASSERT_TRUE(out);
        tiff_io io(nullptr, out.get());
        const off_t four_gib = off_t{1} << 32;
        ASSERT_EQ(::fseeko(out.get(), four_gib - 6, SEEK_SET), 0);
        EXPECT_TRUE(io.put4(1));   // ends 2 bytes short of 4 GiB
        EXPECT_TRUE(io.put2(1));   // ends exactly there
        EXPECT_FALSE(io.failed());
        EXPECT_FALSE(io.put1(1));  // would pass it
        EXPECT_FALSE(io.put8(1));
        EXPECT_TRUE(io.failed());
        EXPECT_EQ(::ftello(out.get()), four_gib);
    }
}

}  // namespace
