#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "imaging/regular_file.h"
#include "metadata/xmp_scan.h"

namespace meta {
namespace {

struct error_manager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void error_exit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<error_manager*>(cinfo->err)->jump, 1);
}

constexpr std::size_t signature_length = xmp_segment_signature.size() + 1;  // with the NUL

bool is_xmp_segment(const jpeg_saved_marker_ptr m) {
    return m->marker == JPEG_APP0 + 1 && m->data_length >= 50 &&
           std::memcmp(m->data, xmp_segment_signature.data(), xmp_segment_signature.size()) == 0 &&
           m->data[xmp_segment_signature.size()] == 0;
}

// The header pass over an open file. Between setjmp and a longjmp out of libjpeg only
// trivially destructible objects live in this frame.
bool read_header_packet(std::FILE* file, std::vector<std::uint8_t>& packet) {
    jpeg_decompress_struct cinfo;
    error_manager errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = error_exit;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        packet.clear();
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_saved_marker_ptr last = nullptr;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (is_xmp_segment(m)) last = m;
    bool copied = true;
    if (last) {
        try {
            packet.assign(last->data + signature_length, last->data + last->data_length);
        } catch (...) {
            copied = false;
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return copied;
}

}  // namespace

bool read_jpeg_xmp(const std::string& path, std::vector<std::uint8_t>& packet) {
    packet.clear();
    pix::file_handle file = pix::open_regular_file(path, pix::open_mode::read);
    if (!file) {
        std::fprintf(stderr, "can't open %s\n", path.c_str());
        return false;
    }
    return read_header_packet(file.get(), packet);
}

}  // namespace meta
