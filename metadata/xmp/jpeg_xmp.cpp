#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "imaging/jpeg/exif_blocks.h"
#include "imaging/jpeg/jpeg_error.h"
#include "metadata/xmp/xmp_scan.h"

namespace meta {
namespace {

// One APP1 segment the header pass met: where its payload lies in the file, and the payload
// itself, either in the head or (past the bytes a head keeps) copied into libjpeg's memory.
struct app1_segment {
    app1_segment* next;
    std::uint64_t at;
    std::uint32_t length;
    const JOCTET* copy;
};

// libjpeg's source over a file head: the head's bytes first, then the file read on. It gives
// libjpeg the bytes its stdio source would, and ends the same way: an empty file is an error,
// a file that ends early gets an end-of-image marker and a warning. Its APP1 reader notes
// where each APP1 payload lies instead of copying it byte by byte, as libjpeg's marker saving
// would; the segments come in file order.
struct head_source {
    jpeg_source_mgr base;
    file_head* head;
    std::uint64_t position;  // of the byte after the bytes given to libjpeg
    bool start_of_file;
    bool in_head;  // the bytes given to libjpeg lie in the head
    app1_segment* first_app1;
    app1_segment* last_app1;
    JOCTET stream[4096];  // the bytes read past the head
    JOCTET end_of_image[2];
};

head_source* source_of(j_decompress_ptr cinfo) {
    return reinterpret_cast<head_source*>(cinfo->src);
}

void init_source(j_decompress_ptr) {}
void term_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
    head_source* src = source_of(cinfo);
    const bytes_view kept = src->head->read_to(src->position + 1);
    std::size_t n = 0;
    src->in_head = src->position < kept.size();
    if (src->in_head) {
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
    head_source* src = source_of(cinfo);
    if (count <= 0) return;
    while (count > static_cast<long>(src->base.bytes_in_buffer)) {
        count -= static_cast<long>(src->base.bytes_in_buffer);
        fill_input_buffer(cinfo);
    }
    src->base.next_input_byte += count;
    src->base.bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Reads the head on to `end` (as far as it keeps bytes): true when it then holds them. The
// bytes libjpeg is reading move with the head when it grows.
bool keep_to(head_source* src, std::uint64_t end) {
    const std::uint64_t reading_at = src->position - src->base.bytes_in_buffer;
    const bytes_view kept = src->head->read_to(end);
    if (src->in_head) src->base.next_input_byte = kept.data() + reading_at;
    return kept.size() >= end;
}

JOCTET next_byte(j_decompress_ptr cinfo) {
    head_source* src = source_of(cinfo);
    if (src->base.bytes_in_buffer == 0) fill_input_buffer(cinfo);
    --src->base.bytes_in_buffer;
    return *src->base.next_input_byte++;
}

// The APP1 reader: libjpeg's marker saving without the copy. Like libjpeg it reads the
// length, passes over the payload and keeps nothing for a length word below 2.
boolean read_app1(j_decompress_ptr cinfo) {
    head_source* src = source_of(cinfo);
    const unsigned high = next_byte(cinfo);
    const long length = static_cast<long>((high << 8) + next_byte(cinfo)) - 2;
    if (length < 0) return TRUE;
    auto* segment = static_cast<app1_segment*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                   sizeof(app1_segment)));
    segment->next = nullptr;
    segment->at = src->position - src->base.bytes_in_buffer;
    segment->length = static_cast<std::uint32_t>(length);
    segment->copy = nullptr;
    if (src->in_head && keep_to(src, segment->at + segment->length)) {
        skip_input_data(cinfo, length);
    } else {
        // Past the bytes a head keeps: copied, as libjpeg copies what it saves.
        auto* copy = static_cast<JOCTET*>((*cinfo->mem->alloc_large)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, segment->length + 1u));
        for (std::uint32_t i = 0; i < segment->length; ++i) copy[i] = next_byte(cinfo);
        segment->copy = copy;
    }
    if (src->last_app1)
        src->last_app1->next = segment;
    else
        src->first_app1 = segment;
    src->last_app1 = segment;
    return TRUE;
}

bytes_view payload_of(const app1_segment& s, const file_head& head) {
    if (s.copy) return {s.copy, s.length};
    return head.bytes().subspan(s.at, s.length);
}

constexpr std::size_t signature_length = xmp_segment_signature.size();  // with the NUL

bool is_xmp_payload(bytes_view p) {
    return p.size() >= 50 &&
           std::memcmp(p.data(), xmp_segment_signature.data(), signature_length) == 0;
}

// The Orientation of the first Exif segment, as the JPEG decoder takes it.
unsigned first_exif_orientation(const app1_segment* s, const file_head& head) {
    for (; s; s = s->next) {
        const bytes_view p = payload_of(*s, head);
        if (!pix::jpeg::is_exif_payload(p)) continue;
        auto entry = pix::jpeg::find_orientation_entry(p.subspan(pix::jpeg::exif_header_length));
        return entry ? entry->value : 0;
    }
    return 0;
}

// The header pass over a file head. Between setjmp and a longjmp out of libjpeg only
// trivially destructible objects live in this frame.
bool read_header_packet(file_head& head, jpeg_header_xmp& out) {
    jpeg_decompress_struct cinfo;
    pix::jpeg::error_trap errors;
    head_source source;
    cinfo.err = pix::jpeg::install_error_trap(errors);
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
    source.in_head = false;
    source.first_app1 = source.last_app1 = nullptr;
    cinfo.src = &source.base;
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, read_app1);
    jpeg_read_header(&cinfo, TRUE);
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    out.orientation = first_exif_orientation(source.first_app1, head);
    const app1_segment* last = nullptr;
    for (const app1_segment* s = source.first_app1; s; s = s->next)
        if (is_xmp_payload(payload_of(*s, head))) last = s;
    bool copied = true;
    if (last) {
        const bytes_view p = payload_of(*last, head);
        try {
            out.packet.assign(p.begin() + signature_length, p.end());
        } catch (...) {
            copied = false;
        }
    }
    jpeg_destroy_decompress(&cinfo);
    return copied;
}

}  // namespace

void report_jpeg_open_failure(const std::string& path) {
    osb::logf(osb::log_level::warning, "metadata", "can't open %s", path.c_str());
}

file_head open_jpeg_head(const std::string& path) {
    file_head head(osb::open_regular_descriptor(path));
    if (!head) report_jpeg_open_failure(path);
    return head;
}

bool read_jpeg_xmp(file_head& head, jpeg_header_xmp& out) {
    out = {};
    return read_header_packet(head, out);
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
