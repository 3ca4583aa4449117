#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "imaging/jpeg/exif_jpeg.h"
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

// libjpeg's source over a file head: the head's bytes first, then the file read on. It gives
// libjpeg the bytes its stdio source would, and ends the same way: an empty file is an error,
// a file that ends early gets an end-of-image marker and a warning.
struct head_source {
    jpeg_source_mgr base;
    file_head* head;
    std::uint64_t position;  // of the next byte to give, from the file's start
    bool start_of_file;
    JOCTET stream[4096];  // the bytes read past the head
    JOCTET end_of_image[2];
};

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<head_source*>(cinfo->src);
    const bytes_view kept = src->head->read_to(src->position + 1);
    std::size_t n = 0;
    if (src->position < kept.size()) {
        n = static_cast<std::size_t>(kept.size() - src->position);
        src->base.next_input_byte = kept.data() + src->position;
    } else {
        n = src->head->read_past(src->position, src->stream, sizeof src->stream);
        src->base.next_input_byte = src->stream;
    }
    if (n == 0) {
        if (src->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->end_of_image[0] = 0xFF;
        src->end_of_image[1] = JPEG_EOI;
        src->base.next_input_byte = src->end_of_image;
        n = 2;
    } else {
        src->position += n;
    }
    src->base.bytes_in_buffer = n;
    src->start_of_file = false;
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<head_source*>(cinfo->src);
    if (count <= 0) return;
    while (count > static_cast<long>(src->base.bytes_in_buffer)) {
        count -= static_cast<long>(src->base.bytes_in_buffer);
        fill_input_buffer(cinfo);
    }
    src->base.next_input_byte += count;
    src->base.bytes_in_buffer -= static_cast<std::size_t>(count);
}

constexpr std::size_t signature_length = xmp_segment_signature.size() + 1;  // with the NUL

bool is_xmp_segment(const jpeg_saved_marker_ptr m) {
    return m->marker == JPEG_APP0 + 1 && m->data_length >= 50 &&
           std::memcmp(m->data, xmp_segment_signature.data(), xmp_segment_signature.size()) == 0 &&
           m->data[xmp_segment_signature.size()] == 0;
}

// The header pass over a file head. Between setjmp and a longjmp out of libjpeg only
// trivially destructible objects live in this frame.
bool read_header_packet(file_head& head, jpeg_header_xmp& out) {
    jpeg_decompress_struct cinfo;
    error_manager errors;
    head_source source;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = error_exit;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        out = {};
        return false;
    }
    jpeg_create_decompress(&cinfo);
    source.base.init_source = init_source;
    source.base.fill_input_buffer = fill_input_buffer;
    source.base.skip_input_data = skip_input_data;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = term_source;
    source.base.bytes_in_buffer = 0;
    source.base.next_input_byte = nullptr;
    source.head = &head;
    source.position = 0;
    source.start_of_file = true;
    cinfo.src = &source.base;
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    out.orientation = pix::exif_orientation_in(cinfo.marker_list);
    jpeg_saved_marker_ptr last = nullptr;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (is_xmp_segment(m)) last = m;
    bool copied = true;
    if (last) {
        try {
            out.packet.assign(last->data + signature_length, last->data + last->data_length);
        } catch (...) {
            copied = false;
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return copied;
}

}  // namespace

bool read_jpeg_xmp(file_head& head, jpeg_header_xmp& out) {
    out = {};
    return read_header_packet(head, out);
}

file_head open_jpeg_head(const std::string& path) {
    file_head head(pix::open_regular_file(path, pix::open_mode::read));
    if (!head) std::fprintf(stderr, "can't open %s\n", path.c_str());
    return head;
}

bool read_jpeg_xmp(const std::string& path, std::vector<std::uint8_t>& packet) {
    packet.clear();
    file_head head = open_jpeg_head(path);
    if (!head) return false;
    jpeg_header_xmp found;
    const bool read = read_jpeg_xmp(head, found);
    packet = std::move(found.packet);
    return read;
}

}  // namespace meta
