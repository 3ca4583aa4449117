// Test fixtures for the metadata tests: a temporary folder removed afterwards, file helpers,
// tag lists written as {group, key, value} rows,
// a small real JPEG image made with libjpeg (with segments inserted after its start marker),
// and running the outside tools (exiftool, exiv2) that write and check realistic metadata.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "builders.h"
#include "metadata/tag.h"
#include "tests/common/command_output.h"
#include "tests/common/temp_folder.h"

namespace test {

// A temporary folder removed afterwards: tests/common/temp_folder.h.
using temp_dir = osb::test::temp_folder;

inline void write_file(const std::string& path, const byte_vector& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A tag list of {group, key, value} rows (no type, no id).
inline meta::tag_list tags_of(std::initializer_list<std::array<const char*, 3>> rows) {
    meta::tag_list tags;
    for (const auto& [group, key, value] : rows) tags.emplace_back(group, key, value, "", "");
    return tags;
}

inline byte_vector read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return byte_vector(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A baseline JPEG of a grey gradient, without any application segment but JFIF's.
inline byte_vector tiny_jpeg(int width = 16, int height = 8) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] =
                static_cast<JSAMPLE>((x * 16 + cinfo.next_scanline * 8) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    byte_vector bytes(out, out + size);
    std::free(out);
    return bytes;
}

// The JPEG with the given segments inserted right after its start marker.
inline byte_vector jpeg_with(const std::vector<byte_vector>& segments,
                             byte_vector jpeg = tiny_jpeg()) {
    byte_vector out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto& s : segments) append(out, s);
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Running the outside tools: tests/common/command_output.h.
using osb::test::run_command;
using osb::test::shell_quoted;

// An XMP APP1 segment holding the packet.
inline byte_vector xmp_segment(const std::string& packet) {
    byte_vector payload = bytes_of("http://ns.adobe.com/xap/1.0/");
    payload.push_back(0);
    append(payload, bytes_of(packet));
    return segment(0xE1, payload);
}

// A bare rdf:RDF packet with the given attributes and elements on one description.
inline std::string rdf_packet(const std::string& attributes, const std::string& elements = "") {
    return "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
           "xmlns:dc='http://purl.org/dc/elements/1.1/' " +
           attributes + ">" + elements + "</rdf:Description></rdf:RDF>";
}

// A dc:subject bag of `count` keywords ("k1", "k2", ...): with many keywords a packet holds
// more elements than the nesting guard's depth, as catalogue programs' packets do.
inline std::string keyword_bag(int count) {
    std::string out = "<dc:subject><rdf:Bag>";
    for (int i = 1; i <= count; ++i) out += "<rdf:li>k" + std::to_string(i) + "</rdf:li>";
    return out + "</rdf:Bag></dc:subject>";
}

// A one-pixel grey TIFF file that libtiff accepts, with a make, an XMP packet (tag 700) and
// an IIM headline (tag 33723) when given.
inline byte_vector tiff_file(const std::string& make, const std::string& packet,
                             const std::string& headline = "") {
    tiff_block t(false);
    std::vector<entry> entries = {
        {256, 3, 1, t.u16s({1})},
        {257, 3, 1, t.u16s({1})},
        {258, 3, 1, t.u16s({8})},
        {259, 3, 1, t.u16s({1})},
        {262, 3, 1, t.u16s({1})},
        {271, 2, static_cast<std::uint32_t>(make.size() + 1), tiff_block::ascii(make)},
        {273, 4, 1, t.u32s({8})},
        {277, 3, 1, t.u16s({1})},
        {278, 3, 1, t.u16s({1})},
        {279, 4, 1, t.u32s({1})},
    };
    if (!packet.empty())
        entries.push_back({700, 1, static_cast<std::uint32_t>(packet.size()), bytes_of(packet)});
    if (!headline.empty()) {
        auto dataset = iim(2, 105, headline);
        dataset.resize((dataset.size() + 3) / 4 * 4, 0);
        entries.push_back({33723, 4, static_cast<std::uint32_t>(dataset.size() / 4), dataset});
    }
    t.set_first_directory(t.add_directory(entries));
    return t.bytes;
}

}  // namespace test
