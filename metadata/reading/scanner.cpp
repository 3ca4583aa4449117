#include "metadata/reading/scanner.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "foundation/file_queries.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/posix_file.h"
#include "metadata/file_read.h"
#include "metadata/reading/saved_packet.h"
#include "metadata/reading/tiff_scan.h"
#include "metadata/xmp/xmp_scan.h"
#include "metadata/xmp_sidecar.h"

namespace meta {
namespace {

constexpr std::size_t head_size = 4096;

// Runs one scan step; anything thrown inside ends that step with the reader's message.
template <typename Step>
void guarded(Step&& step) {
    try {
        step();
    } catch (...) {
        osb::log(osb::log_level::warning, "metadata", "## Unknown exception");
    }
}

void scan_tiff_file_xmp(const std::string& path, tag_list& tags) {
    osb::file_identity identity;
    osb::file_handle file = open_for_read(path, identity);
    if (!file) return;
    // libtiff closes the descriptor it is given: hand it a duplicate.
    const int fd = ::dup(::fileno(file.get()));
    if (fd < 0) return;
    TIFF* tiff = TIFFFdOpen(fd, path.c_str(), "r");
    if (!tiff) {
        ::close(fd);
        return;
    }
    std::uint32_t count = 0;
    void* data = nullptr;
    // The scan reports a packet it cannot parse.
    if (TIFFSetDirectory(tiff, 0) && TIFFGetField(tiff, TIFFTAG_XMLPACKET, &count, &data) && data)
        (void)scan_xmp_packet(bytes_view(static_cast<const std::uint8_t*>(data), count), 0, 0, "",
                              tags);
    TIFFClose(tiff);
}

}  // namespace

bool xmp_road_is_jpeg_segment(std::string_view path) {
    return !osb::has_extension(path, ".tif;.dgn;.tiff") && osb::has_extension(path, ".jpeg;.jpg");
}

void scan_jpeg_head_xmp(file_head& head, tag_list& tags, jpeg_header_xmp& header) {
    header = {};
    guarded([&] {
        // The scan reports a packet it cannot parse.
        if (read_jpeg_xmp(head, header) && !header.packet.empty())
            (void)scan_xmp_packet(header.packet, 0, 0, "", tags);
        header.packet = {};
    });
}

bool is_sidecar_file(std::string_view path) {
    return osb::has_extension(path, sidecar_extensions);
}

std::string_view sniff_file_format(bytes_view b, std::uint64_t length) {
    if (length < 4 || b.size() < 4) return "    ";
    if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "JPEG";
    if (length < 26) return "    ";
    if ((b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == '*') ||
        (b[0] == 'I' && b[1] == 'I' && b[2] == '*' && b[3] == 0))
        return "TIFF";
    if (length < 42 || b.size() < 6) return "    ";
    if (b[0] == '8' && b[1] == 'B' && b[2] == 'P' && b[3] == 'S' && b[4] == 0 &&
        (b[5] == 1 || b[5] == 2))
        return "PSD ";
    return "    ";
}

bool read_sidecar_xmp(const std::string& path, tag_list& tags) {
    const std::string sidecar = xmp_sidecar_to_read(path);
    if (sidecar.empty()) return false;
    file_buffer bytes;
    const read_result result = read_file_bytes(sidecar, bytes);
    if (result != read_result::ok) {
        report_read(result, sidecar);
        return false;
    }
    // The scan reports a packet it cannot parse; the file itself was read.
    (void)scan_xmp_packet(bytes, 0, 0, "", tags);
    return true;
}

namespace {

// A file opened for the whole-file scan, looked at on its descriptor.
osb::opened_file open_for_scan(const std::string& path) {
    osb::opened_file file;
    file.descriptor = osb::open_regular_descriptor(path);
    file.looked_at = file.descriptor && osb::look_at_descriptor(file.descriptor.get(), file.dates);
    return file;
}

// The whole-file scan of the open file: its first bytes say its format, then all of it is
// read and walked.
void scan_open_file(scan_options& options, const std::string& path, const osb::opened_file& file,
                    tag_list& tags) {
    guarded([&] {
        if (!file || !file.looked_at) {
            report_read(read_result::cant_open, path);
            return;
        }
        const int fd = file.descriptor.get();
        const auto length = static_cast<std::uint64_t>(file.dates.size);
        std::array<std::uint8_t, head_size> head_buffer;
        const bytes_view head(
            head_buffer.data(),
            read_at(fd, head_buffer.data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(length, head_size)), 0));
        const std::string_view format = sniff_file_format(head, length);
        if (format == "    ") return;
        release_saved_packet(options);
        options.has_iptc_digest = false;
        file_buffer bytes;
        const read_result result = read_rest(fd, length, head, bytes);
        if (result != read_result::ok) {
            report_read(result, path);
            return;
        }
        if (format == "TIFF")
            scan_tiff(options, bytes, 0, "TIFF file", tags);
        else if (format == "PSD ")
            scan_psd(options, bytes, tags);
        else
            scan_jpeg(options, bytes, tags);
    });
}

bool scans_file(const scan_options& options) {
    return options.xmp || options.iptc || options.exif || options.gps;
}

// The sidecar when asked, then the whole-file scan when any kind of block is asked for;
// `opened`, when given, is the file already open at the path, else it is opened here.
void scan_file(scan_options& options, const std::string& path, const osb::opened_file* opened,
               tag_list& tags) {
    // No sidecar, or an unreadable one, adds nothing.
    if (options.sidecar) guarded([&] { (void)read_sidecar_xmp(path, tags); });
    if (!scans_file(options)) return;
    if (opened != nullptr)
        scan_open_file(options, path, *opened, tags);
    else
        scan_open_file(options, path, open_for_scan(path), tags);
}

// The XMP road; `opened`, when given, is the file already open for the whole-file scan.
void scan_xmp(scan_options& options, const std::string& path, const osb::opened_file* opened,
              tag_list& tags) {
    guarded([&] {
        if (options.sidecar) {
            // No sidecar, or an unreadable one, adds nothing.
            (void)read_sidecar_xmp(path, tags);
        } else if (options.xmp) {
            if (osb::has_extension(path, ".tif;.dgn;.tiff")) {
                scan_tiff_file_xmp(path, tags);
            } else if (xmp_road_is_jpeg_segment(path)) {
                file_head head = open_jpeg_head(path);
                jpeg_header_xmp header;
                if (head) scan_jpeg_head_xmp(head, tags, header);
            } else {
                scan_file(options, path, opened, tags);
            }
        }
    });
}

}  // namespace

void scan_file_metadata(scan_options& options, const std::string& path, tag_list& tags) {
    scan_file(options, path, nullptr, tags);
}

void scan_file_metadata(scan_options& options, const std::string& path,
                        const osb::opened_file& file, tag_list& tags) {
    scan_file(options, path, &file, tags);
}

void scan_xmp_metadata(scan_options& options, const std::string& path, tag_list& tags) {
    scan_xmp(options, path, nullptr, tags);
}

void scan_xmp_metadata(scan_options& options, const std::string& path,
                       const osb::opened_file& file, tag_list& tags) {
    scan_xmp(options, path, &file, tags);
}

}  // namespace meta
