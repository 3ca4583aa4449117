// The field types of TIFF directory entries (TIFF 6.0): their numbers, sizes and names, in one
// table for every reader and writer of TIFF structures.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace formats {

enum tiff_type : std::uint16_t {
    tiff_byte = 1,
    tiff_ascii = 2,
    tiff_short = 3,
    tiff_long = 4,
    tiff_rational = 5,
    tiff_sbyte = 6,
    tiff_undefined = 7,
    tiff_sshort = 8,
    tiff_slong = 9,
    tiff_srational = 10,
    tiff_float = 11,
    tiff_double = 12,
};

namespace detail {
struct tiff_type_row {
    std::uint8_t size;
    std::string_view name;
};
inline constexpr std::array<tiff_type_row, 13> tiff_type_rows = {{
    {0, ""},
    {1, "BYTE"},
    {1, "ASCII"},
    {2, "SHORT"},
    {4, "LONG"},
    {8, "RATIONAL"},
    {1, "SBYTE"},
    {1, "UNDEFINED"},
    {2, "SSHORT"},
    {4, "SLONG"},
    {8, "SRATIONAL"},
    {4, "FLOAT"},
    {8, "DOUBLE"},
}};
}  // namespace detail

// Bytes per value of a field type; 0 for a type of 0 or above 12.
constexpr unsigned tiff_type_size(std::uint16_t type) {
    return type < detail::tiff_type_rows.size() ? detail::tiff_type_rows[type].size : 0;
}

// The type's TIFF 6.0 name ("SHORT"); empty for a type of 0 or above 12.
constexpr std::string_view tiff_type_name(std::uint16_t type) {
    return type < detail::tiff_type_rows.size() ? detail::tiff_type_rows[type].name
                                                : std::string_view();
}

// The size of `count` values of the type, 64-bit (at most 8 x 2^32 - 8, never wrapping).
constexpr std::uint64_t tiff_value_size(std::uint16_t type, std::uint32_t count) {
    return std::uint64_t{tiff_type_size(type)} * count;
}

}  // namespace formats
