// The three argument lists the system gives the raw decoder: the embedded
// thumbnail, the half-size decode and the identification. Each holds the
// program name, the options and the path (which must outlive the list).
#pragma once

#include <array>
#include <string>

namespace pix {

inline constexpr const char* raw_program_name = "raw";

inline std::array<const char*, 3> raw_thumbnail_arguments(const std::string& path) {
    return {raw_program_name, "-e", path.c_str()};
}

// Verbose, 16-bit samples in the machine's byte order, sRGB, interpolation
// quality 2, not turned, the camera's white balance and embedded profile,
// half size.
inline std::array<const char*, 15> raw_decode_arguments(const std::string& path) {
    return {raw_program_name, "-v", "-T",        "-6", "-o", "1", "-q", "2", "-t", "0", "-w", "-p",
            "embed",          "-h", path.c_str()};
}

inline std::array<const char*, 4> raw_identify_arguments(const std::string& path) {
    return {raw_program_name, "-i", "-v", path.c_str()};
}

}  // namespace pix
