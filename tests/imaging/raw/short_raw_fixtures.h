// Test helper: small raw files made at test time whose data LibRaw reads into buffers of its
// own, with parts the file does not hold: a Sony ARW2 and a Nikon 14-bit raw whose samples lie
// (partly) past the end, a DNG whose colour profile ends inside a curve table, DNGs whose RGB
// thumbnail is stored in strips of which one lies past the end, and lossy DNGs with an opcode
// list.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/raw/dng_fixtures.h"

namespace pix::test {

// Sensor samples of a test pattern: not a ramp, so that a decoder's blocks differ.
inline std::vector<std::uint8_t> pattern_bytes(std::size_t count) {
    std::vector<std::uint8_t> data(count);
    for (std::size_t i = 0; i < count; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return data;
}

// A Sony raw in the ARW2 layout (compression 32767, one byte per sample declared): `width` x
// `height`, of which only `data_bytes` bytes of samples are in the file.
inline bytes make_sony_arw2(int width, int height, std::size_t data_bytes) {
    tiff_builder t;
    const int ifd = t.add_directory();
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const int samples =
        t.add_blob(pattern_bytes(std::min<std::size_t>(data_bytes, std::size_t{w} * h)));
    t.longs(ifd, 254, {0});
    t.longs(ifd, 256, {w});
    t.longs(ifd, 257, {h});
    t.shorts(ifd, 258, {8});
    t.shorts(ifd, 259, {32767});
    t.shorts(ifd, 262, {32803});
    t.ascii(ifd, 271, "SONY");
    t.ascii(ifd, 272, "ILCE-7");
    t.blob_offset(ifd, 273, samples);
    t.shorts(ifd, 277, {1});
    t.longs(ifd, 278, {h});
    t.longs(ifd, 279, {w * h});  // what the layout is known by: one byte per sample
    t.shorts(ifd, 33421, {2, 2});
    t.bytes(ifd, 33422, {0, 1, 1, 2});
    return t.build();
}

// A Nikon Z raw of 14-bit samples packed seven bytes to four (LibRaw knows the layout by its
// byte count): `width` x `height`, of which only `data_bytes` bytes are in the file.
inline bytes make_nikon_14bit(int width, int height, std::size_t data_bytes) {
    tiff_builder t;
    const int ifd = t.add_directory();
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    const std::uint32_t line = (w * 7 / 4 + 15) / 16 * 16;
    const int samples =
        t.add_blob(pattern_bytes(std::min<std::size_t>(data_bytes, std::size_t{line} * h)));
    t.longs(ifd, 254, {0});
    t.longs(ifd, 256, {w});
    t.longs(ifd, 257, {h});
    t.shorts(ifd, 258, {14});
    t.shorts(ifd, 259, {1});
    t.shorts(ifd, 262, {32803});
    t.ascii(ifd, 271, "NIKON CORPORATION");
    t.ascii(ifd, 272, "NIKON Z 6");
    t.blob_offset(ifd, 273, samples);
    t.shorts(ifd, 277, {1});
    t.longs(ifd, 278, {h});
    t.longs(ifd, 279, {line * h});
    t.shorts(ifd, 33421, {2, 2});
    t.bytes(ifd, 33422, {0, 1, 1, 2});
    return t.build();
}

// An RGB colour profile whose tone curves are tables of 256 entries (Little CMS writes them
// as 'curv' tags), with primaries that move colours visibly.
inline bytes tabulated_rgb_profile() {
    cmsUInt16Number table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<cmsUInt16Number>(65535.0 * (i / 255.0) * (i / 255.0));
    cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 256, table);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.60, 0.33, 1.0}, {0.25, 0.65, 1.0}, {0.16, 0.08, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (profile == nullptr) throw std::runtime_error("no profile");
    cmsUInt32Number size = 0;
    bytes out;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        out.resize(size);
        if (!cmsSaveProfileToMem(profile, out.data(), &size)) out.clear();
    }
    cmsCloseProfile(profile);
    if (out.empty()) throw std::runtime_error("profile not saved");
    return out;
}

// A DNG whose embedded colour profile (its last bytes) ends 100 bytes into its first curve
// table; the profile's directory entry still declares its whole length.
inline bytes make_dng_with_cut_profile() {
    const bytes profile = tabulated_rgb_profile();
    dng_layout layout;
    layout.width = 48;
    layout.height = 32;
    layout.extra_entries = [&profile](tiff_builder& t, int first, int) {
        const int blob = t.add_blob(profile);
        t.blob_offset(first, 34675, blob, tiff_builder::UNDEFINED,
                      static_cast<std::uint32_t>(profile.size()));
    };
    bytes file = make_dng(layout);
    const auto start = std::search(file.begin(), file.end(), profile.begin(), profile.end());
    const std::string curv = "curv";
    const auto table = std::search(start, file.end(), curv.begin(), curv.end());
    if (start == file.end() || table == file.end()) throw std::runtime_error("no curve table");
    file.resize(static_cast<std::size_t>(table - file.begin()) + 12 + 100);
    return file;
}

// A DNG whose 16 x 12 RGB thumbnail is stored in strips of the given byte counts; the strip
// marked `missing` lies past the end of the file, the others hold the thumbnail's bytes in
// order. A block of other bytes follows the strips, so the file does not end with them.
inline bytes make_dng_with_strip_thumbnail(const std::vector<std::uint32_t>& counts,
                                           std::size_t missing) {
    constexpr std::uint32_t far_away = 0x7FFF0000u;
    const bitmap image = dng_thumbnail_image(16, 12);
    std::vector<std::uint8_t> thumb(image.pixels(), image.pixels() + image.total_bytes());
    std::vector<std::uint8_t> stored;
    for (std::size_t i = 0, at = 0; i < counts.size(); at += counts[i], ++i) {
        if (i == missing) continue;
        for (std::uint32_t k = 0; k < counts[i]; ++k)
            stored.push_back(at + k < thumb.size() ? thumb[at + k] : 0x5A);
    }
    std::vector<std::uint32_t> marks;  // offsets to be patched once the strips have their place
    for (std::size_t i = 0; i < counts.size(); ++i)
        marks.push_back(0x5EED0000u + static_cast<std::uint32_t>(i));
    dng_layout layout;
    layout.thumbnail = dng_thumbnail::none;
    layout.extra_entries = [&](tiff_builder& t, int first, int) {
        t.longs(first, 254, {1});
        t.longs(first, 256, {16});
        t.longs(first, 257, {12});
        t.shorts(first, 258, {8, 8, 8});
        t.shorts(first, 259, {1});
        t.shorts(first, 262, {2});
        t.shorts(first, 277, {3});
        t.longs(first, 278, {12 / static_cast<std::uint32_t>(counts.size())});
        t.longs(first, 273, marks);
        t.longs(first, 279, counts);
        const int strips = t.add_blob(stored);
        const int after = t.add_blob(std::vector<std::uint8_t>(512, 0x77));
        t.blob_offset(first, 33432, after, tiff_builder::UNDEFINED, 512);
        (void)strips;
    };
    bytes file = make_dng(layout);
    // The stored strips are the first blob holding their bytes; the file's first copy of them.
    const auto at = std::search(file.begin(), file.end(), stored.begin(), stored.end());
    if (at == file.end()) throw std::runtime_error("strips not found");
    auto offset = static_cast<std::uint32_t>(at - file.begin());
    const tiff_builder order;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        std::vector<std::uint8_t> mark;
        order.put32(mark, marks[i]);
        const auto where = std::search(file.begin(), file.end(), mark.begin(), mark.end());
        if (where == file.end()) throw std::runtime_error("strip offset not found");
        order.patch32(file, static_cast<std::size_t>(where - file.begin()),
                      i == missing ? far_away : offset);
        if (i != missing) offset += counts[i];
    }
    return file;
}

// How a lossy DNG's OpcodeList2 maps its samples.
enum class lossy_opcodes {
    none,          // no list: LibRaw's own curve
    other_only,    // a list without MapPolynomial
    first_plane,   // MapPolynomial for the first colour only
    every_plane,   // MapPolynomial for each of the three colours
    endless,       // every colour mapped, then a count of entries that runs past the end
};

// A DNG whose 32 x 24 image is a baseline JPEG of RGB samples (lossy DNG, compression 34892),
// with the opcode list `opcodes` says.
inline bytes make_lossy_dng(lossy_opcodes opcodes) {
    bitmap image;
    if (!image.layout(pixel_rgb8, 32, 24)) throw std::bad_alloc();
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            std::uint8_t* p = image.row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(60 + 5 * x);
            p[1] = static_cast<std::uint8_t>(40 + 6 * y);
            p[2] = 90;
        }
    tiff_builder t;
    const int first = t.add_directory();
    const int raw = t.add_directory();
    t.longs(first, 254, {1});
    t.ascii(first, 271, "Kestrel");
    t.ascii(first, 272, "Test One");
    t.directory_offset(first, 330, raw);
    t.bytes(first, 50706, {1, 4, 0, 0});
    t.ascii(first, 50708, "Kestrel Test One");
    t.rationals(first, 50721,
                {{1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 1}}, true);
    t.rationals(first, 50728, {{1, 1}, {1, 1}, {1, 1}});
    t.shorts(first, 50778, {21});
    const bytes jpeg = encode(image);
    const int strip = t.add_blob(jpeg);
    t.longs(raw, 254, {0});
    t.longs(raw, 256, {32});
    t.longs(raw, 257, {24});
    t.shorts(raw, 258, {8, 8, 8});
    t.shorts(raw, 259, {34892});
    t.shorts(raw, 262, {34892});
    t.blob_offset(raw, 273, strip);
    t.shorts(raw, 277, {3});
    t.longs(raw, 278, {24});
    t.longs(raw, 279, {static_cast<std::uint32_t>(jpeg.size())});
    t.longs(raw, 50717, {255});
    if (opcodes != lossy_opcodes::none) {
        // The list is big-endian whatever the file's order.
        const tiff_builder big(true);
        std::vector<std::uint8_t> list, entries;
        std::uint32_t count = 0;
        const auto add = [&](std::uint32_t id, const std::vector<std::uint32_t>& words,
                             const std::vector<std::uint64_t>& doubles) {
            big.put32(entries, id);
            big.put32(entries, 0x01030000);  // version
            big.put32(entries, 0);           // flags
            big.put32(entries, static_cast<std::uint32_t>(4 * words.size() + 8 * doubles.size()));
            for (auto w : words) big.put32(entries, w);
            for (auto d : doubles) {
                big.put32(entries, static_cast<std::uint32_t>(d >> 32));
                big.put32(entries, static_cast<std::uint32_t>(d));
            }
            ++count;
        };
        add(6, {0, 0, 0}, {});  // an opcode the decoder skips
        constexpr std::uint64_t zero = 0, one = 0x3FF0000000000000u;  // 0.0 and 1.0
        if (opcodes != lossy_opcodes::other_only) {
            const std::uint32_t planes = opcodes == lossy_opcodes::first_plane ? 1 : 3;
            for (std::uint32_t plane = 0; plane < planes; ++plane)
                add(8, {0, 0, 24, 32, plane, 1, 1, 1, 1}, {zero, one});
        }
        big.put32(list, opcodes == lossy_opcodes::endless ? 0xFFFFFFFFu : count);
        list.insert(list.end(), entries.begin(), entries.end());
        if (opcodes == lossy_opcodes::endless) {  // the last bytes of the file
            const int blob = t.add_blob(list);
            t.blob_offset(raw, 51009, blob, tiff_builder::UNDEFINED,
                          static_cast<std::uint32_t>(list.size()));
        } else {
            t.undefined(raw, 51009, list);
        }
    }
    return t.build();
}

}  // namespace pix::test
