// The CR2 file's raw directory and its lossless data.
#include "imaging/cr2/cr2_raw_data.h"

#include <new>
#include <string_view>
#include <vector>

#include "foundation/log.h"
#include "foundation/regular_file.h"
#include "imaging/cr2/cr2_lossless.h"

namespace pix::cr2 {

namespace {

// Logs the reason as a warning and returns false, so a caller can end with `return fail(...)`.
bool fail(std::string_view why) {
    osb::log(osb::log_level::warning, "imaging", why);
    return false;
}

// The strips one after the other; empty when one lies outside the file or cannot be read.
std::vector<std::uint8_t> strip_bytes(tiff_io& io, const cr2_record& r) {
    // The sizes are checked before anything is allocated. Each strip must lie inside the file, and
    // the running total may not pass the file's length. For example, two strips of 3 MB in a 5 MB
    // file stop at the second one. Both tables are indexed by the offsets' index, so the caller
    // must first make their sizes equal.
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < r.strip_offsets.size(); ++i) {
        if (!io.fits(r.strip_offsets[i], r.strip_byte_counts[i], 1)) return {};
        total += r.strip_byte_counts[i];
        if (total > io.length()) return {};
    }
    // Allocated only after every strip has passed the checks. A bad_alloc here is caught by
    // read_cr2_raw_data.
    std::vector<std::uint8_t> bytes(total);
    std::size_t at = 0;
    for (std::size_t i = 0; i < r.strip_offsets.size(); ++i) {
        // The strips are joined in table order. Any failed seek or short read returns an empty
        // buffer rather than partial data.
        if (!io.seek(r.strip_offsets[i]) || !io.read_bytes(bytes.data() + at, r.strip_byte_counts[i]))
            return {};
        at += r.strip_byte_counts[i];
    }
    return bytes;
}

bool read_raw_data(const std::string& path, cr2_record& record) {
    const osb::file_handle file = osb::open_regular_file(path, osb::open_mode::read);
    if (!file) {
        osb::logf(osb::log_level::warning, "imaging", "can't open input file %s", path.c_str());
        return false;
    }
    tiff_io io(file.get());
    // Goes back to the machine's byte order before the header picks the file's own order.
    io.reset();
    const std::uint32_t ifd0 = io.find_tiff_header();
    if (ifd0 == 0) return fail("TIFF signature not found");
    if (TiffParseIFD(io, ifd0, record) != 0) return false;
    std::uint32_t raw = ifd0;
    // Follows the next-directory links three times: IFD0 to IFD1 to IFD2 to IFD3. A chain shorter
    // than four stops at 0, which fails below.
    for (int i = 0; i < 3 && raw != 0; ++i) raw = next_directory(io, raw);
    if (raw == 0) return fail("can't find the raw IFD segment");
    // What IFD0 said of its own strips is not the raw directory's.
    record.strip_offsets.clear();
    record.strip_byte_counts.clear();
    // Zero slices mean the data is not sliced, so a raw directory without slicing values cannot
    // inherit IFD0's.
    record.slices[0] = record.slices[1] = record.slices[2] = 0;
    if (TiffParseIFD(io, raw, record) != 0) return false;
    if (record.strip_offsets.empty() ||
        record.strip_byte_counts.size() != record.strip_offsets.size())
        return fail("no raw data in the raw IFD segment");
    const std::vector<std::uint8_t> data = strip_bytes(io, record);
    // An empty buffer is also what strips whose byte counts are all zero give, and it counts as
    // failure too.
    if (data.empty()) return fail("raw data outside the file");
    const cr2_slices slices{record.slices[0], record.slices[1], record.slices[2]};
    return decode_cr2_lossless(data, slices, record);
}

}  // namespace

// Only bad_alloc is turned into a logged false; any other exception passes to the caller.
bool read_cr2_raw_data(const std::string& path, cr2_record& record) {
    try {
        return read_raw_data(path, record);
    } catch (const std::bad_alloc&) {
        return fail("out of memory reading the raw data");
    }
}

}  // namespace pix::cr2
