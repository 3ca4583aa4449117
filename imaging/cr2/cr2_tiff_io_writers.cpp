// The writers of the CR2 module's tiff_io: numbers of 1, 2, 4 and 8 bytes put on the output
// file in the order the readers follow.
#include <sys/types.h>

#include <bit>
#include <cstdint>
#include <cstdio>

#include "imaging/cr2/cr2_parse.h"

namespace pix::cr2 {

namespace {

// A TIFF file addresses its bytes with 32-bit offsets: nothing is written past 4 GiB.
constexpr std::uint64_t most_output_bytes = std::uint64_t{1} << 32;

}  // namespace

bool tiff_io::write_raw(const std::uint8_t* bytes, std::size_t n, const char* writer_name) {
    bool written = false;
    if (output_ != nullptr) {
        const off_t at = ::ftello(output_);
        written = at >= 0 && n <= most_output_bytes &&
                  static_cast<std::uint64_t>(at) <= most_output_bytes - n &&
                  std::fwrite(bytes, 1, n, output_) == n;
    }
    if (!written) {
        failed_ = true;
        report_cr2_error(writer_name);
    }
    return written;
}

bool tiff_io::put_bytes(std::uint64_t value, std::size_t n, const char* native_name,
                        const char* reversed_name) {
    const bool reversed = big_endian_ != (std::endian::native == std::endian::big);
    std::uint8_t b[8] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = big_endian_ ? n - 1 - i : i;  // where byte i (from the low end) goes
        b[k] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return write_raw(b, n, reversed ? reversed_name : native_name);
}

bool tiff_io::put1(std::uint8_t value) {
    return write_raw(&value, 1, "can't Put1()");
}
bool tiff_io::put2(std::uint16_t value) {
    return put_bytes(value, 2, "can't Put2F()", "can't Put2R()");
}
bool tiff_io::put4(std::uint32_t value) {
    return put_bytes(value, 4, "can't Put4F()", "can't Put4R()");
}
bool tiff_io::put8(std::uint64_t value) {
    return put_bytes(value, 8, "can't Put8F()", "can't Put8R()");
}

}  // namespace pix::cr2
